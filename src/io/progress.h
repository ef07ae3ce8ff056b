// How a long run is going, for a person at a terminal: one line on standard
// error, redrawn at most ten times a second once the run has lasted a
// second, erased before anything else is printed there or the report goes
// out. Nothing at all when standard error is not a terminal.
#ifndef VANTREL_IO_PROGRESS_H_
#define VANTREL_IO_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
  bool enabled = false;
  int64_t totalBytes = -1;    // -1 when unknown (a pipe)
  int64_t earlierBytes = 0;   // done by earlier passes or inputs
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDrawn;
};

// Turns the line on when standard error is a terminal.
void initProgress(Progress& progress, int64_t totalBytes);

// bytesDone counts from the start of the current pass or input.
void updateProgress(Progress& progress, int64_t bytesDone);

// Erases the line if one is shown.
void eraseProgress();

// "512.0 MB  1234 MB/s  45%  3 s left"; the last two only with a total.
std::string formatProgress(int64_t bytesDone, int64_t totalBytes, double seconds);

#endif  // VANTREL_IO_PROGRESS_H_
