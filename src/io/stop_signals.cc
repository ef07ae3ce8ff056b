#include "io/stop_signals.h"

#include <unistd.h>

#include <cstring>

struct PendingTemp {
  PendingTemp* previous;
  PendingTemp* next;
  char* path;  // sized to the path: thousands may be pending at once
};

namespace {

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Changed by the main thread with the stopping signals blocked; read by the
// handler, which runs only in the main thread.
PendingTemp* volatile pendingTemps = nullptr;

void removePendingTempsAndStop(int signalNumber) {
  for (PendingTemp* temp = pendingTemps; temp != nullptr; temp = temp->next) {
    ::unlink(temp->path);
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

PendingTemp* addPendingTemp(const std::string& path) {
  PendingTemp* temp = new PendingTemp{nullptr, nullptr, new char[path.size() + 1]};
  std::memcpy(temp->path, path.c_str(), path.size() + 1);
  const StopSignalsHeld held;
  temp->next = pendingTemps;
  if (temp->next != nullptr) temp->next->previous = temp;
  pendingTemps = temp;
  return temp;
}

void removePendingTemp(PendingTemp* temp) {
  if (temp == nullptr) return;
  {
    const StopSignalsHeld held;
    if (temp->previous != nullptr) {
      temp->previous->next = temp->next;
    } else {
      pendingTemps = temp->next;
    }
    if (temp->next != nullptr) temp->next->previous = temp->previous;
  }
  delete[] temp->path;
  delete temp;
}

const char* pendingTempPath(const PendingTemp* temp) { return temp->path; }

void holdStopSignalsUntilExit() {
  const sigset_t held = stoppingSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

std::thread startThreadWithoutStopSignals(void (*work)(void*), void* argument) {
  // A new thread starts with its creator's mask.
  const StopSignalsHeld held;
  return std::thread(work, argument);
}
