#include "io/failure.h"

#include "io/progress.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void reportFailedWritesInsteadOfDying() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int reportFailure(const std::string& message) {
  eraseProgress();
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", message.c_str());
  return 1;
}

int reportFileFailure(const char* action, const std::string& path, int error) {
  return reportFailure(std::string("cannot ") + action + " '" + path +
                       "': " + std::strerror(error));
}

int reportShrunkInput(const std::string& path, int64_t bytesRead, int64_t size) {
  return reportFailure("input file '" + path + "' shrank while it was read: " +
                       std::to_string(bytesRead) + " of " + std::to_string(size) +
                       " bytes read");
}

void reportWarning(const std::string& message) {
  eraseProgress();
  std::fflush(stdout);
  std::fprintf(stderr, "warning: %s\n", message.c_str());
}

int checkReportWritten() {
  eraseProgress();
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "Error: cannot write the report: %s\n", std::strerror(error));
  return 1;
}
