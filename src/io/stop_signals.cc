#include "io/stop_signals.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The pending files, one entry after another: a byte that is 1 while the
// entry is live and 0 once removed, the temporary path, NUL, the final
// path, NUL. The entries fill chunks of a fixed size that never move (a
// block that grew by moving would leave freed holes behind, and memory
// would grow with the number of files). Changed by the main thread with the
// stopping signals blocked; read by the handler, which runs only in the
// main thread, through the two variables below.
constexpr size_t kChunkSize = 64 * 1024;  // more than two paths of PATH_MAX
struct PendingChunk {
  size_t used = 0;
  char bytes[kChunkSize];
};
std::vector<std::unique_ptr<PendingChunk>> pendingChunks;
size_t fillingChunk = 0;  // where the next entry goes, or after
size_t livePending = 0;
std::unique_ptr<PendingChunk> const* volatile publishedChunks = nullptr;
volatile size_t publishedCount = 0;

void publishPendingList() {
  publishedChunks = pendingChunks.data();
  publishedCount = pendingChunks.size();
}

// strlen, spelled out: the handler calls nothing that is not safe in it.
size_t lengthOf(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// The first byte of an entry.
char* entryAt(PendingFile file) {
  return pendingChunks[file / kChunkSize]->bytes + file % kChunkSize;
}

void removePendingTempsAndStop(int signalNumber) {
  std::unique_ptr<PendingChunk> const* chunks = publishedChunks;
  const size_t count = publishedCount;
  for (size_t chunk = 0; chunk < count; ++chunk) {
    const char* bytes = chunks[chunk]->bytes;
    const size_t used = chunks[chunk]->used;
    for (size_t at = 0; at < used;) {
      const char* tempPath = bytes + at + 1;
      if (bytes[at] == 1) ::unlink(tempPath);
      const char* finalPath = tempPath + lengthOf(tempPath) + 1;
      at = static_cast<size_t>(finalPath + lengthOf(finalPath) + 1 - bytes);
    }
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

sigset_t stoppingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : kStoppingSignals) sigaddset(&set, signalNumber);
  return set;
}

}  // namespace

void installStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signalNumber : kStoppingSignals) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removePendingTempsAndStop;
    // Every stopping signal waits while the handler runs: it unlinks once.
    action.sa_mask = stoppingSignals();
    ::sigaction(signalNumber, &action, nullptr);
  }
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t held = stoppingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, &previous);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

PendingFile addPendingFile(const std::string& tempPath, const std::string& finalPath) {
  const size_t size = 1 + tempPath.size() + 1 + finalPath.size() + 1;
  if (size > kChunkSize) throw std::length_error("path too long for a pending file");
  const StopSignalsHeld held;
  while (fillingChunk < pendingChunks.size() &&
         pendingChunks[fillingChunk]->used + size > kChunkSize) {
    ++fillingChunk;
  }
  if (fillingChunk == pendingChunks.size()) {
    pendingChunks.push_back(std::make_unique<PendingChunk>());
    publishPendingList();
  }
  PendingChunk& chunk = *pendingChunks[fillingChunk];
  const auto file = static_cast<PendingFile>(fillingChunk * kChunkSize + chunk.used);
  char* entry = chunk.bytes + chunk.used;
  entry[0] = 1;
  std::memcpy(entry + 1, tempPath.c_str(), tempPath.size() + 1);
  std::memcpy(entry + 1 + tempPath.size() + 1, finalPath.c_str(), finalPath.size() + 1);
  chunk.used += size;
  ++livePending;
  return file;
}

void removePendingFile(PendingFile file) {
  if (file == kNotPending) return;
  const StopSignalsHeld held;
  entryAt(file)[0] = 0;
  // Once none is live the chunks are filled again from the first.
  if (--livePending == 0) {
    for (const std::unique_ptr<PendingChunk>& chunk : pendingChunks) chunk->used = 0;
    fillingChunk = 0;
  }
}

const char* pendingTempPath(PendingFile file) { return entryAt(file) + 1; }

const char* pendingFinalPath(PendingFile file) {
  const char* tempPath = pendingTempPath(file);
  return tempPath + lengthOf(tempPath) + 1;
}

void holdStopSignalsUntilExit() {
  const sigset_t held = stoppingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::thread startThreadWithoutStopSignals(void (*work)(void*), void* argument) {
  // A new thread starts with its creator's mask.
  const StopSignalsHeld held;
  return std::thread(work, argument);
}
