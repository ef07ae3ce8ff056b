#include "app/app.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "io/failure.h"
#include "io/input_file.h"
#include "app/options.h"
#include "io/output_file.h"
#include "io/output_writer.h"
#include "app/packet_loop.h"
#include "io/packet_reader.h"
#include "state/run_settings.h"
#include "report/json_report.h"
#include "report/text_report.h"
#include "state/stream_state.h"
#include "timing/adts.h"

namespace {

// The output, checked before anything is created: given, and not the input
// (writing it would destroy the input before it is read).
int checkOutputPath(const FileNames& names, const InputFile& input) {
  if (names.outputPaths.empty()) {
    return reportFailure("no output file given for modification mode (use -o)");
  }
  const std::string& path = names.outputPaths.back();
  if (input.isRegular && namesFile(path, input.identity)) {
    return reportFailure("output file '" + path + "' is the input file '" +
                         names.inputPath + "'");
  }
  return 0;
}

void printReport(const StreamState& state, const RunSettings& settings) {
  if (settings.textOutput) {
    printTextReport(state, settings);
  } else {
    printJsonReport(state, settings);
  }
}

}  // namespace

int runVantrel(int argc, const char* const* argv, size_t blockSize) {
  StreamState state;
  const char* programName = argc > 0 ? argv[0] : "vantrel";
  if (argc <= 1) {
    printUsage(programName);
    return 0;
  }
  reportFailedWritesInsteadOfDying();

  RunSettings settings;
  FileNames names;
  const ParsedOptions parsed = parseOptions(argc, argv, settings, names);
  if (parsed.outcome == OptionsOutcome::kHelp) {
    printUsage(programName);
    return 0;
  }
  if (parsed.outcome == OptionsOutcome::kMissingValue) {
    return reportFailure("value for " + parsed.missingValueOf + " not found");
  }
  if (!names.hasInput) return reportFailure("no input file given (use -i)");
  InputFile input;
  if (const int error = openInputFile(names.inputPath, input); error != 0) {
    return reportFileFailure("open input file", names.inputPath, error);
  }

  // Only a modification run touches its output, once all else is known.
  const bool writesOutput = !settings.analysisMode;
  OutputFile output;
  const OutputFileGuard discardUnlessCommitted{output};
  if (writesOutput) {
    if (const int status = checkOutputPath(names, input); status != 0) return status;
    const std::string& outputPath = names.outputPaths.back();
    if (const int error = openOutputFile(outputPath, output); error != 0) {
      return reportFileFailure("open output file", outputPath, error);
    }
    // The stream goes to standard output: the report and the trace move to
    // standard error so that the stream stays byte-exact.
    if (output.isStandardOutput) {
      std::fflush(stdout);
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
  }

  PacketReader reader;
  initPacketReader(reader, input.fd, blockSize);
  OutputWriter writer;
  if (writesOutput) initOutputWriter(writer, output.fd, reader);
  // The trace owns the terminal when there is one.
  Progress progress;
  initProgress(progress, input.isRegular ? input.identity.st_size : -1);
  progress.enabled = progress.enabled && !settings.verbose;
  const LoopFiles files{&reader, names.inputPath, writesOutput ? &writer : nullptr,
                        output.path, &progress};
  if (const int status = runPacketLoop(state, settings, files); status != 0) return status;
  if (const int status = checkInputReadWhole(input, reader.bytesRead); status != 0) {
    return status;
  }

  finishAllAudioCounters(state, settings);
  eraseProgress();
  printReport(state, settings);
  if (const int status = checkReportWritten(); status != 0) return status;
  if (writesOutput) {
    if (const int error = commitOutputFile(output); error != 0) {
      return reportFileFailure("close output file", output.path, error);
    }
  }
  warnAboutBytesOutsidePackets(input, reader.bytesRead, settings.packetIndex);
  return 0;
}
