#include "io/failure.h"

#include "io/progress.h"
#include "report/escape.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void openClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor: this one.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void reportFailedWritesInsteadOfDying() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

int reportFailure(const std::string& message) {
  eraseProgress();
  std::fflush(stdout);
  std::fprintf(stderr, "Error: %s\n", textName(message).c_str());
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
  std::fprintf(stderr, "warning: %s\n", textName(message).c_str());
}

int checkReportWritten(const char* what) {
  eraseProgress();
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "Error: cannot write %s: %s\n", what, std::strerror(error));
  return 1;
}
