#include "io/output_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "io/stop_signals.h"

int writeAllBytes(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return 0;
}

namespace {

void writeJobs(void* context) {
  OutputWriter* writer = static_cast<OutputWriter*>(context);
  std::unique_lock<std::mutex> held(writer->lock);
  for (;;) {
    writer->changed.wait(held, [&] { return !writer->jobs.empty() || writer->stopping; });
    if (writer->jobs.empty()) return;
    OutputWriter::Job job = std::move(writer->jobs.front());
    writer->jobs.erase(writer->jobs.begin());
    writer->busy = true;
    // A run that stops early wants no more bytes in its output.
    const bool wanted = !writer->stopping;
    held.unlock();
    if (wanted && job.length > 0 && writer->writeError.load(std::memory_order_relaxed) == 0) {
      if (const int error = writeAllBytes(writer->fd, job.data, job.length)) {
        writer->writeError.store(error);
      }
    }
    held.lock();
    writer->busy = false;
    if (job.block) writer->freeBlocks.push_back(std::move(job.block));
    writer->changed.notify_all();
  }
}

// Queues the bytes appended so far (and the block they lie in, when it is
// given up) for the writer thread.
void queueSpan(OutputWriter& writer, BlockStorage block, std::unique_lock<std::mutex>& held) {
  if (!writer.thread.joinable()) writer.thread = startThreadWithoutStopSignals(writeJobs, &writer);
  writer.jobs.push_back(OutputWriter::Job{std::move(block), writer.spanStart, writer.spanLength});
  writer.spanStart = nullptr;
  writer.spanLength = 0;
  writer.changed.notify_all();
  (void)held;
}

BlockStorage exchangeBlock(void* context, BlockStorage block) {
  OutputWriter& writer = *static_cast<OutputWriter*>(context);
  std::unique_lock<std::mutex> held(writer.lock);
  queueSpan(writer, std::move(block), held);
  if (writer.freeBlocks.empty() && writer.blocksMade < kWriterBlocks) {
    ++writer.blocksMade;
    return allocateBlock(writer.blockCapacity);
  }
  writer.changed.wait(held, [&] { return !writer.freeBlocks.empty(); });
  BlockStorage fresh = std::move(writer.freeBlocks.back());
  writer.freeBlocks.pop_back();
  return fresh;
}

}  // namespace

OutputWriter::~OutputWriter() {
  if (!thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void initOutputWriter(OutputWriter& writer, int fd, PacketReader& reader) {
  std::unique_lock<std::mutex> held(writer.lock);
  // A writer used before takes its new output once all of the old is out.
  writer.changed.wait(held, [&] { return writer.jobs.empty() && !writer.busy; });
  if (writer.blockCapacity != reader.capacity) {
    writer.freeBlocks.clear();
    writer.blocksMade = 0;
  }
  writer.fd = fd;
  writer.blockCapacity = reader.capacity;
  writer.spanStart = nullptr;
  writer.spanLength = 0;
  writer.writeError = 0;
  writer.jobs.reserve(kWriterBlocks + 2);
  reader.exchangeBlock = exchangeBlock;
  reader.exchangeContext = &writer;
}

bool appendOutput(OutputWriter& writer, uint8_t* data, size_t length) {
  if (writer.writeError.load(std::memory_order_relaxed) != 0) return false;
  if (writer.spanStart == nullptr) {
    writer.spanStart = data;
  } else if (data != writer.spanStart + writer.spanLength) {
    // Garbage lay between: the bytes join the others, over bytes already
    // passed.
    std::memmove(writer.spanStart + writer.spanLength, data, length);
  }
  writer.spanLength += length;
  return true;
}

bool flushOutput(OutputWriter& writer) {
  if (writer.thread.joinable()) {
    std::unique_lock<std::mutex> held(writer.lock);
    if (writer.spanLength > 0) queueSpan(writer, nullptr, held);
    writer.changed.wait(held, [&] { return writer.jobs.empty() && !writer.busy; });
  } else if (writer.spanLength > 0 && writer.writeError == 0) {
    writer.writeError = writeAllBytes(writer.fd, writer.spanStart, writer.spanLength);
  }
  writer.spanStart = nullptr;
  writer.spanLength = 0;
  return writer.writeError.load() == 0;
}

bool insertOutput(OutputWriter& writer, const uint8_t* data, size_t length) {
  if (!flushOutput(writer)) return false;
  writer.writeError = writeAllBytes(writer.fd, data, length);
  return writer.writeError.load() == 0;
}
