// vantrel-inspect is the library plus this entry point.
#include "app/inspect.h"
#include "io/packet_reader.h"
#include "net/pcap_file.h"
#include "net/prometheus_metrics.h"

int main(int argc, char** argv) {
  return runInspect(argc, argv, blockSizeFromEnvironment(), startPrometheusMetrics,
                    libpcapWriting());
}
