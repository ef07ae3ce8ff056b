#include "io/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

bool lineShown = false;

}  // namespace

void initProgress(Progress& progress, int64_t totalBytes) {
  progress = Progress{};
  progress.enabled = ::isatty(STDERR_FILENO) == 1;
  progress.totalBytes = totalBytes;
  progress.started = progress.lastDrawn = Clock::now();
}

std::string formatProgress(int64_t bytesDone, int64_t totalBytes, double seconds) {
  const double megabytes = static_cast<double>(bytesDone) / 1e6;
  const double rate = seconds > 0 ? megabytes / seconds : 0;
  char line[128];
  int length = std::snprintf(line, sizeof line, "%.1f MB  %.0f MB/s", megabytes, rate);
  if (totalBytes > 0 && length > 0) {
    const double fraction = static_cast<double>(bytesDone) / static_cast<double>(totalBytes);
    const double left = rate > 0 ? (static_cast<double>(totalBytes - bytesDone) / 1e6) / rate : 0;
    std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "  %d%%  %.0f s left",
                  static_cast<int>(fraction * 100), left > 0 ? left : 0);
  }
  return line;
}

void updateProgress(Progress& progress, int64_t bytesDone) {
  if (!progress.enabled) return;
  const Clock::time_point now = Clock::now();
  if (now - progress.started < kQuietStart || now - progress.lastDrawn < kRedrawEvery) return;
  progress.lastDrawn = now;
  const double seconds = std::chrono::duration<double>(now - progress.started).count();
  const std::string line =
      formatProgress(progress.earlierBytes + bytesDone, progress.totalBytes, seconds);
  // Carriage return, the line, then clear what a longer line left.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  lineShown = true;
}

void eraseProgress() {
  if (!lineShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  lineShown = false;
}
