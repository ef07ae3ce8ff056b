#include "io/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace {

// The temporary files that a stopping signal must take with it, in a list
// that changes only while the stopping signals are held off.
struct PendingTemp {
  char path[PATH_MAX];
  PendingTemp* next;
};
PendingTemp* volatile pendingTemps = nullptr;

void removePendingTempsAndStop(int signalNumber) {
  for (PendingTemp* temp = pendingTemps; temp != nullptr; temp = temp->next) {
    ::unlink(temp->path);
  }
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void installStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signalNumber : kStoppingSignals) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    // A signal ignored by whoever started us (nohup, a background job) stays
    // ignored.
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = removePendingTempsAndStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

// Holds the stopping signals off while the list of temporary files changes,
// so that the handler never sees a file without its name or the reverse.
struct StopSignalsHeld {
  sigset_t previous;
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : kStoppingSignals) sigaddset(&held, signalNumber);
    ::sigprocmask(SIG_BLOCK, &held, &previous);
  }
  ~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Requires: the stopping signals held off.
void addPendingTemp(const std::string& path) {
  PendingTemp* temp = new PendingTemp;
  std::memcpy(temp->path, path.c_str(), path.size() + 1);
  temp->next = pendingTemps;
  pendingTemps = temp;
}

// Requires: the stopping signals held off.
void removePendingTemp(const std::string& path) {
  for (PendingTemp* volatile* link = &pendingTemps; *link != nullptr; link = &(*link)->next) {
    PendingTemp* temp = *link;
    if (path == temp->path) {
      *link = temp->next;
      delete temp;
      return;
    }
  }
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Follows symbolic links at the last component to the path of the file they
// name, which need not exist yet. Returns 0 or errno.
int followLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      target = current;
      return 0;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), link, sizeof link - 1);
    if (length < 0) return errno;
    link[length] = '\0';
    current = link[0] == '/' ? std::string(link) : directoryOf(current) + "/" + link;
  }
  return ELOOP;
}

// True when fd is standard output's file or pipe. A device shared with
// standard output (/dev/null, a terminal) does not count: nothing there is
// a stream to keep apart from the report.
bool isStandardOutputFile(int fd) {
  struct stat output;
  struct stat standardOutput;
  return ::fstat(fd, &output) == 0 && ::fstat(STDOUT_FILENO, &standardOutput) == 0 &&
         !S_ISCHR(output.st_mode) && output.st_dev == standardOutput.st_dev &&
         output.st_ino == standardOutput.st_ino;
}

int openDirectly(const std::string& path, bool truncate, OutputFile& output) {
  // Never O_CREAT: nothing is created under /dev or /proc.
  output.fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
  if (output.fd < 0) return errno;
  output.isStandardOutput = isStandardOutputFile(output.fd);
  return 0;
}

int createTemporary(const std::string& finalPath, const struct stat* replaced,
                    OutputFile& output) {
  installStopHandlers();
  const std::string stem =
      directoryOf(finalPath) + "/." + fileNameOf(finalPath) + ".vantrel-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string candidate = stem + std::to_string(::getpid()) + "-" +
                                  std::to_string(now.tv_nsec + attempt);
    if (candidate.size() >= PATH_MAX) return ENAMETOOLONG;
    const StopSignalsHeld held;
    // 0666 less the umask, as for any new file.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    addPendingTemp(candidate);
    output.fd = fd;
    output.tempPath = candidate;
    output.finalPath = finalPath;
    if (replaced != nullptr && ::fchmod(fd, replaced->st_mode & 07777) != 0) {
      const int error = errno;
      discardOutputFile(output);
      return error;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool namesFile(const std::string& path, const struct stat& file) {
  struct stat named;
  return ::stat(path.c_str(), &named) == 0 && named.st_dev == file.st_dev &&
         named.st_ino == file.st_ino;
}

int openOutputFile(const std::string& path, OutputFile& output) {
  output = OutputFile{};
  output.path = path;
  if (path.empty()) return ENOENT;
  struct stat named;
  const bool exists = ::stat(path.c_str(), &named) == 0;
  const bool underSystem = startsWith(path, "/dev/") || startsWith(path, "/proc/");
  if (underSystem || (exists && !S_ISREG(named.st_mode))) {
    return openDirectly(path, exists && S_ISREG(named.st_mode), output);
  }
  struct stat standardOutput;
  if (exists && ::fstat(STDOUT_FILENO, &standardOutput) == 0 && namesFile(path, standardOutput)) {
    return openDirectly(path, true, output);
  }
  if (path.back() == '/') return EISDIR;

  std::string finalPath;
  if (const int error = followLinks(path, finalPath); error != 0) return error;
  // An existing file we may not write stays refused, as opening it would be.
  if (exists && ::access(finalPath.c_str(), W_OK) != 0) return errno;
  return createTemporary(finalPath, exists ? &named : nullptr, output);
}

int closeOutputFile(OutputFile& output) {
  if (output.fd < 0) return 0;
  const int closed = ::close(output.fd);
  output.fd = -1;
  return closed == 0 ? 0 : errno;
}

int commitOutputFile(OutputFile& output) {
  if (const int error = closeOutputFile(output); error != 0) {
    discardOutputFile(output);
    return error;
  }
  if (output.tempPath.empty()) return 0;
  const StopSignalsHeld held;
  if (::rename(output.tempPath.c_str(), output.finalPath.c_str()) != 0) {
    const int error = errno;
    discardOutputFile(output);
    return error;
  }
  removePendingTemp(output.tempPath);
  output.tempPath.clear();
  return 0;
}

void discardOutputFile(OutputFile& output) {
  if (output.fd >= 0) ::close(output.fd);
  output.fd = -1;
  if (output.tempPath.empty()) return;
  const StopSignalsHeld held;
  ::unlink(output.tempPath.c_str());
  removePendingTemp(output.tempPath);
  output.tempPath.clear();
}
