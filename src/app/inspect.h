// vantrel-inspect: the health of recordings, file by file, and of network
// streams, live.
#ifndef VANTREL_APP_INSPECT_H_
#define VANTREL_APP_INSPECT_H_

#include <cstddef>
#include <string>

#include "net/capture.h"
#include "net/live_probe.h"

// Starts a metrics server for --metrics ADDRESS and points the sink at it;
// returns an empty string or why it could not. A program built without
// one passes null, and --metrics is refused.
using MetricsStarter = std::string (*)(const std::string& address, LiveMetricsSink& sink);

// Exit status 0 when every measured indicator is 0 in every file, 2 when
// one is not, 1 when a file could not be read (1 wins over 2).
int runInspect(int argc, const char* const* argv, size_t blockSize,
               MetricsStarter startMetrics = nullptr, const PcapWriting* pcap = nullptr);

#endif  // VANTREL_APP_INSPECT_H_
