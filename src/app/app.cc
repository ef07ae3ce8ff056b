#include "app/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/failure.h"
#include "app/options.h"
#include "app/output_writer.h"
#include "app/packet_loop.h"
#include "app/packet_reader.h"
#include "app/run_settings.h"
#include "state/stream_state.h"

namespace {

// Closes the descriptor when the run is left on any path.
struct OwnedFd {
  int fd = -1;
  OwnedFd() = default;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now and returns errno of a failed close, or 0.
  int closeNow() {
    const int result = fd >= 0 ? ::close(fd) : 0;
    fd = -1;
    return result == 0 ? 0 : errno;
  }
};

// True when path names the same regular file as `input`: opening it for
// writing would empty the input before it is read.
bool isSameRegularFile(const struct stat& input, const std::string& path) {
  struct stat output;
  if (::stat(path.c_str(), &output) != 0) return false;
  return S_ISREG(input.st_mode) && input.st_dev == output.st_dev &&
         input.st_ino == output.st_ino;
}

}  // namespace

int runVantrel(int argc, const char* const* argv, size_t blockSize) {
  StreamState state;
  const char* programName = argc > 0 ? argv[0] : "vantrel";
  if (argc <= 1) {
    printUsage(programName);
    return 0;
  }
  RunSettings settings;
  const ParsedOptions parsed = parseOptions(argc, argv, settings);

  // The input is opened before any output is created, so that an output of
  // the same name cannot stand in for a missing input; it is not opened for
  // a run that ends with the usage text (a FIFO would block).
  OwnedFd input;
  int inputOpenError = 0;
  if (settings.hasInput && parsed.outcome == OptionsOutcome::kRun) {
    input.fd = ::open(settings.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) inputOpenError = errno;
  }
  struct stat inputIdentity {};
  const bool inputExists =
      input.fd >= 0 ? ::fstat(input.fd, &inputIdentity) == 0
                    : settings.hasInput && ::stat(settings.inputPath.c_str(), &inputIdentity) == 0;
  // Refuse before any output is created or emptied.
  if (inputExists) {
    for (const std::string& path : settings.outputPaths) {
      if (isSameRegularFile(inputIdentity, path)) {
        return reportFailure("output file '" + path + "' is the input file '" +
                             settings.inputPath + "'");
      }
    }
  }
  // Every output named is created or emptied; the last one is written.
  OwnedFd output;
  int outputOpenError = 0;
  for (const std::string& path : settings.outputPaths) {
    output.closeNow();
    output.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    outputOpenError = output.fd < 0 ? errno : 0;
  }

  if (parsed.outcome == OptionsOutcome::kHelp) {
    printUsage(programName);
    return 0;
  }
  if (parsed.outcome == OptionsOutcome::kMissingValue) {
    std::printf("Error: value for %s not found\n", parsed.missingValueOf.c_str());
    return 0;
  }
  if (!settings.hasInput) return reportFailure("no input file given (use -i)");
  if (input.fd < 0) {
    return reportFileFailure("open input file", settings.inputPath, inputOpenError);
  }
  const bool writesOutput = !settings.analysisMode;
  const std::string outputPath =
      settings.outputPaths.empty() ? std::string() : settings.outputPaths.back();
  if (writesOutput && settings.outputPaths.empty()) {
    return reportFailure("no output file given for modification mode (use -o)");
  }
  if (writesOutput && output.fd < 0) {
    return reportFileFailure("open output file", outputPath, outputOpenError);
  }

  PacketReader reader;
  initPacketReader(reader, input.fd, blockSize);
  OutputWriter writer;
  if (writesOutput) initOutputWriter(writer, output.fd);
  const LoopFiles files{&reader, settings.inputPath, writesOutput ? &writer : nullptr,
                        outputPath};
  const int status = runPacketLoop(state, settings, files);
  if (status != 0) return status;

  input.closeNow();
  if (const int error = output.closeNow(); error != 0 && writesOutput) {
    return reportFileFailure("close output file", outputPath, error);
  }
  return 0;
}
