#include "app/inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/inspect_options.h"
#include "inspect/framer.h"
#include "inspect/inspection.h"
#include "inspect/packet_feed.h"
#include "io/byte_reader.h"
#include "io/failure.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/output_writer.h"
#include "io/progress.h"
#include "net/live_probe.h"
#include "net/stream_url.h"
#include "report/inspect_picture.h"
#include "report/inspect_report.h"

namespace {

int64_t bytesToRead(const InspectOptions& options) {
  int64_t total = 0;
  for (const char* input : options.inputs) {
    struct stat status;
    if (::stat(input, &status) == 0 && S_ISREG(status.st_mode)) total += status.st_size;
  }
  return total;
}

// Reads one file through the inspection. Returns the exit status: 0, or 1
// after a failure, which is reported.
int inspectFile(const std::string& path, const InspectOptions& options, Inspection& inspection,
                ByteReader& reader, size_t blockSize, Progress& progress, TimeBins* timeBins) {
  InputFile input;
  if (const int error = openInputFile(path, input); error != 0) {
    return reportFileFailure("open input file", path, error);
  }
  if (!options.svgPath.empty() && input.isRegular && namesFile(options.svgPath, input.identity)) {
    return reportFailure("output file '" + options.svgPath + "' is the input file '" + path + "'");
  }
  startInspection(inspection, options.settings, timeBins);
  // A regular file can be read back: a packet sent twice is told from a
  // lost run of 16 by its bytes.
  struct ReadBack {
    int fd;
    int64_t start;
  } readBack{input.fd, input.startOffset};
  if (input.isRegular) {
    inspection.readBack = [](void* context, int64_t offset, uint8_t* into) {
      const ReadBack& from = *static_cast<ReadBack*>(context);
      return ::pread(from.fd, into, kPacketSize, from.start + offset) ==
             static_cast<ssize_t>(kPacketSize);
    };
    inspection.readBackContext = &readBack;
  }
  // In hand between reads: the packets waiting for their time, and the
  // bytes framing has yet to decide on.
  initByteReader(reader, input.fd, blockSize, kMostBytesWaiting + kSyncWindow);
  int64_t framedTo = 0;  // framing has taken the bytes before this offset
  for (;;) {
    const bool more = readMoreBytes(reader);
    if (reader.readError != 0) return reportFileFailure("read input file", path, reader.readError);
    const BytesInHand hand{bytesInHand(reader), reader.offset};
    const size_t framedInHand = static_cast<size_t>(framedTo - reader.offset);
    framedTo += static_cast<int64_t>(frameBytes(
        inspection.framer, hand.data + framedInHand, lengthInHand(reader) - framedInHand,
        framedTo, !more,
        [&](const uint8_t* packet, int64_t offset) { feedPacket(inspection, packet, offset, hand); },
        [&](int64_t offset) { feedSyncLoss(inspection, offset); },
        [&](const uint8_t* packets, size_t count, int64_t offset) {
          return feedCommonRun(inspection, packets, count, offset);
        }));
    if (more) {
      feedFramedTo(inspection, framedTo, hand);
    } else {
      feedEnd(inspection, hand);
    }
    const int64_t keepFrom = std::min(framedTo, firstWaitingOffset(inspection));
    dropTakenBytes(reader, static_cast<size_t>(keepFrom - reader.offset));
    updateProgress(progress, reader.bytesRead);
    if (!more) break;
  }
  if (const int status = checkInputReadWhole(input, reader.bytesRead); status != 0) return status;
  finishInspection(inspection, reader.bytesRead);
  progress.earlierBytes += reader.bytesRead;
  // Noise, text or nothing at all: no report would say "clean" of it.
  if (inspection.packets == 0) {
    return reportFailure("'" + path + "' is not a transport stream: no packet found");
  }
  return 0;
}

}  // namespace

int runInspect(int argc, const char* const* argv, size_t blockSize,
               MetricsStarter startMetrics, const PcapWriting* pcap) {
  openClosedStandardDescriptors();
  reportFailedWritesInsteadOfDying();
  const char* programName = argc > 0 ? argv[0] : "vantrel-inspect";
  if (argc <= 1) return stopBeforeRun(ParseOutcome::kEmpty, printInspectUsage, programName);
  InspectOptions options;
  const ParseOutcome outcome = parseInspectOptions(argc, argv, options);
  if (outcome != ParseOutcome::kRun) {
    return stopBeforeRun(outcome, printInspectUsage, programName);
  }
  if (options.inputs.empty()) return reportFailure("no input file given (see -h)");
  // Network inputs are watched live, all of them in one process.
  const size_t network = static_cast<size_t>(std::count_if(
      options.inputs.begin(), options.inputs.end(), [](const char* input) {
        return isStreamUrl(input);
      }));
  if (network == 0 && !options.metricsAddress.empty()) {
    return reportFailure("--metrics serves network inputs only (see -h)");
  }
  if (network == 0 && !options.capture.directory.empty()) {
    return reportFailure("--capture keeps network inputs only (see -h)");
  }
  if (network > 0) {
    if (network != options.inputs.size()) {
      return reportFailure("give files or network inputs, not both (see -h)");
    }
    if (options.svgPath == "-") {
      return reportFailure(
          "--svg - draws a file only: a network input's picture is rewritten every period, "
          "give it a file name");
    }
    LiveSettings live;
    LiveMetricsSink sink;
    // Before the metrics server's threads start, so that they keep them too.
    blockLiveStopSignals();
    if (!options.metricsAddress.empty()) {
      if (startMetrics == nullptr) return reportFailure("--metrics is not built into this program");
      if (std::string error = startMetrics(options.metricsAddress, sink); !error.empty()) {
        return reportFailure(error);
      }
      live.metrics = &sink;
    }
    live.inspect = options.settings;
    live.json = options.json;
    live.every = options.every > 0 ? options.every : live.every;
    live.duration = options.duration;
    live.lossAfter = options.lossAfter;
    live.offsetWindow = options.offsetWindow;
    live.receiveBuffer = static_cast<int>(options.receiveBuffer);
    live.picturePath = options.svgPath;
    live.sameScale = options.sameScale;
    live.capture = options.capture;
    if (live.capture.pcap && pcap == nullptr) {
      return reportFailure("--capture-format pcap is not built into this program");
    }
    live.capture.pcapWriting = pcap;
    return runLiveProbe(std::vector<std::string>(options.inputs.begin(), options.inputs.end()),
                        live);
  }

  // The picture, when asked for: complete or absent, like every output.
  OutputFile picture;
  const OutputFileGuard discardUncommitted{picture};
  std::unique_ptr<TimeBins> timeBins;
  if (!options.svgPath.empty()) {
    if (const int error = openOutputFile(options.svgPath, picture); error != 0) {
      return reportFileFailure("open output file", options.svgPath, error);
    }
    moveReportOffStream(picture);
    timeBins = std::make_unique<TimeBins>();
  }

  Progress progress;
  initProgress(progress, bytesToRead(options));
  // One record and one block serve every file: memory stays flat however
  // many there are.
  auto inspection = std::make_unique<Inspection>();
  ByteReader reader;
  bool failed = false;
  bool anyIndicator = false;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    const std::string path = options.inputs[i];
    if (inspectFile(path, options, *inspection, reader, blockSize, progress, timeBins.get()) != 0) {
      failed = true;
      continue;
    }
    eraseProgress();
    if (timeBins != nullptr) {
      const std::string svg = drawInspectPicture(*inspection, *timeBins, path, options.sameScale);
      int error = writeAllBytes(picture.fd, reinterpret_cast<const uint8_t*>(svg.data()),
                                svg.size());
      if (error == 0) error = closeOutputFile(picture);
      if (error != 0) return reportFileFailure("write output file", options.svgPath, error);
    }
    if (options.json) {
      printInspectJson(*inspection, path);
    } else {
      if (i > 0) std::printf("\n");
      printInspectText(*inspection, path);
    }
    anyIndicator = anyIndicator || indicatorTotal(inspection->indicators) > 0;
  }
  eraseProgress();
  if (checkReportWritten() != 0 || failed) return 1;
  if (timeBins != nullptr) {
    size_t failedIndex = 0;
    if (const int error = commitOutputFiles(&picture, 1, failedIndex); error != 0) {
      return reportFileFailure("put in place output file", picture.path, error);
    }
  }
  return anyIndicator ? 2 : 0;
}
