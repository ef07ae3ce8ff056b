// The stopping signals (SIGINT, SIGTERM, SIGHUP), the threads of a run, and
// the temporary files a stopped run must not leave behind.
//
// The rules, which every file in this folder keeps:
// - Only the main thread ever takes a stopping signal. Every other thread is
//   started by startThreadWithoutStopSignals and keeps them blocked for its
//   whole life, so the handler never runs beside the main thread's work.
// - The handler removes the pending temporary files, then dies of the
//   signal (exit status 128 + signal to a shell). It reads only the list of
//   pending files, which the main thread changes only with the stopping
//   signals blocked; no other thread touches it. So the handler never sees
//   the list half changed or freed.
// - Committing outputs is a point of no return: holdStopSignalsUntilExit
//   blocks the signals for the rest of the process. A signal that arrives
//   before it kills the run with the previous files in place; one that
//   arrives after it waits, and the run ends as it would have without it.
// - A stopping signal that whoever started us ignored (nohup, a background
//   job) stays ignored.
#ifndef VANTREL_IO_STOP_SIGNALS_H_
#define VANTREL_IO_STOP_SIGNALS_H_

#include <signal.h>

#include <cstdint>
#include <string>
#include <thread>

// Installs the handler, once per process.
void installStopHandlers();

// A temporary file on the list the handler removes, and the path it is to
// be renamed to, by its place on the list. The list is one block of bytes
// for many of them: thousands of pending files cost no allocation each.
using PendingFile = uint32_t;
constexpr PendingFile kNotPending = UINT32_MAX;

PendingFile addPendingFile(const std::string& tempPath, const std::string& finalPath);
void removePendingFile(PendingFile file);
// The paths of a pending file, valid while it is on the list.
const char* pendingTempPath(PendingFile file);
const char* pendingFinalPath(PendingFile file);

// Holds the stopping signals off in this thread for its lifetime.
struct StopSignalsHeld {
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
  sigset_t previous;  // the thread's mask before
};

// From here on a stopping signal no longer ends the process: it is held and
// dropped when the process exits.
void holdStopSignalsUntilExit();

// Starts a thread that runs work(argument) with the stopping signals blocked
// from its first instruction.
std::thread startThreadWithoutStopSignals(void (*work)(void*), void* argument);

#endif  // VANTREL_IO_STOP_SIGNALS_H_
