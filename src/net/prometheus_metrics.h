// Serving the live probe's figures to Prometheus: /metrics in the text
// format on HOST:PORT, by the prometheus-cpp pull exposer (its own server
// thread; the probe's thread only updates the metrics, which the library
// keeps atomic).
//
//   vantrel_indicator_total{stream,indicator,priority}   counter
//   vantrel_bitrate_bits_per_second{stream}               gauge
//   vantrel_mdi_delay_factor_ms{stream}                   gauge
//   vantrel_mdi_media_loss_rate{stream}                   gauge (packets/s)
//   vantrel_pcr_overall_jitter_ms{stream}                 gauge
//   vantrel_input_up{stream}                              gauge (0: lost)
//   vantrel_kernel_drops_total{stream}                    counter
//   vantrel_datagrams_total{stream}                       counter
//   vantrel_rtp_lost_total, _duplicated_total, _reordered_total{stream}  counters
//   vantrel_rtp_jitter_ms{stream}                         gauge
//   vantrel_scte35_cues_total{stream,command}             counter (sections read,
//                                                         heartbeats and repeats too)
#ifndef VANTREL_NET_PROMETHEUS_METRICS_H_
#define VANTREL_NET_PROMETHEUS_METRICS_H_

#include <string>

#include "net/live_probe.h"

// Starts serving on address ("127.0.0.1:9464", "[::1]:9464", ":9464") and
// points sink at the metrics. Returns an empty string, or why it could not.
// The server runs until the process exits.
std::string startPrometheusMetrics(const std::string& address, LiveMetricsSink& sink);

#endif  // VANTREL_NET_PROMETHEUS_METRICS_H_
