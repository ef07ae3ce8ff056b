#include "net/prometheus_metrics.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include "tables/splice_info.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

// One input's metrics, and the totals they were last brought to (counters
// only go up by the difference).
struct StreamMetrics {
  prometheus::Counter* indicators[kIndicatorCount];
  int64_t indicatorsSent[kIndicatorCount] = {};
  prometheus::Gauge* bitrate;
  prometheus::Gauge* delayFactor;
  prometheus::Gauge* lossRate;
  prometheus::Gauge* pcrJitter;
  prometheus::Gauge* pcrOffset;
  prometheus::Gauge* up;
  prometheus::Counter* kernelDrops;
  prometheus::Counter* datagrams;
  prometheus::Counter* rtpLost;
  prometheus::Counter* rtpDuplicated;
  prometheus::Counter* rtpReordered;
  prometheus::Gauge* rtpJitter;
  prometheus::Counter* losses;
  prometheus::Counter* lostSeconds;
  // kernel drops, datagrams, RTP lost, duplicated, reordered, losses
  int64_t sent[6] = {};
  // By splice_command_type, made when a command first comes.
  std::map<int, prometheus::Counter*> cues;
  std::map<int, int64_t> cuesSent;
  // By trigger, made when a trigger first fires.
  std::map<std::string, prometheus::Counter*> captures;
  std::map<std::string, int64_t> capturesSent;
  prometheus::Counter* captureFailures = nullptr;
  int64_t captureFailuresSent = 0;
  double lostSecondsSent = 0;
};

struct Server {
  std::unique_ptr<prometheus::Exposer> exposer;
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  prometheus::Family<prometheus::Counter>* indicators = nullptr;
  prometheus::Family<prometheus::Gauge>* bitrate = nullptr;
  prometheus::Family<prometheus::Gauge>* delayFactor = nullptr;
  prometheus::Family<prometheus::Gauge>* lossRate = nullptr;
  prometheus::Family<prometheus::Gauge>* pcrJitter = nullptr;
  prometheus::Family<prometheus::Gauge>* pcrOffset = nullptr;
  prometheus::Family<prometheus::Gauge>* up = nullptr;
  prometheus::Family<prometheus::Counter>* kernelDrops = nullptr;
  prometheus::Family<prometheus::Counter>* datagrams = nullptr;
  prometheus::Family<prometheus::Counter>* rtpLost = nullptr;
  prometheus::Family<prometheus::Counter>* rtpDuplicated = nullptr;
  prometheus::Family<prometheus::Counter>* rtpReordered = nullptr;
  prometheus::Family<prometheus::Gauge>* rtpJitter = nullptr;
  prometheus::Family<prometheus::Counter>* losses = nullptr;
  prometheus::Family<prometheus::Counter>* lostSeconds = nullptr;
  prometheus::Family<prometheus::Counter>* cues = nullptr;
  prometheus::Family<prometheus::Counter>* captures = nullptr;
  prometheus::Family<prometheus::Counter>* captureFailures = nullptr;
  std::map<std::string, StreamMetrics> streams;
};

Server& server() {
  static Server instance;
  return instance;
}

StreamMetrics& metricsOf(Server& s, const std::string& stream) {
  auto found = s.streams.find(stream);
  if (found != s.streams.end()) return found->second;
  StreamMetrics& m = s.streams[stream];
  const prometheus::Labels labels{{"stream", stream}};
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    m.indicators[i] = &s.indicators->Add({{"stream", stream},
                                          {"indicator", indicatorName(indicator)},
                                          {"priority", std::to_string(indicatorPriority(indicator))}});
  }
  m.bitrate = &s.bitrate->Add(labels);
  m.delayFactor = &s.delayFactor->Add(labels);
  m.lossRate = &s.lossRate->Add(labels);
  m.pcrJitter = &s.pcrJitter->Add(labels);
  m.pcrOffset = &s.pcrOffset->Add(labels);
  m.up = &s.up->Add(labels);
  m.kernelDrops = &s.kernelDrops->Add(labels);
  m.datagrams = &s.datagrams->Add(labels);
  m.rtpLost = &s.rtpLost->Add(labels);
  m.rtpDuplicated = &s.rtpDuplicated->Add(labels);
  m.rtpReordered = &s.rtpReordered->Add(labels);
  m.rtpJitter = &s.rtpJitter->Add(labels);
  m.losses = &s.losses->Add(labels);
  m.lostSeconds = &s.lostSeconds->Add(labels);
  return m;
}

void raise(prometheus::Counter* counter, int64_t total, int64_t& sent) {
  if (total > sent) counter->Increment(static_cast<double>(total - sent));
  sent = total;
}

// A gauge with no measure yet has no number rather than 0.
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

void update(void* context, const LiveSample& sample) {
  Server& s = *static_cast<Server*>(context);
  StreamMetrics& m = metricsOf(s, sample.input);
  for (int i = 0; i < kIndicatorCount; ++i) {
    raise(m.indicators[i], sample.totals[i], m.indicatorsSent[i]);
  }
  m.bitrate->Set(sample.bitrate);
  m.delayFactor->Set(sample.delayFactorMs >= 0 ? sample.delayFactorMs : kNotMeasured);
  m.lossRate->Set(sample.lossRate);
  m.pcrJitter->Set(sample.pcrJitterMs >= 0 ? sample.pcrJitterMs : kNotMeasured);
  m.pcrOffset->Set(sample.pcrOffsetMeasured ? sample.pcrOffsetPpm : kNotMeasured);
  m.up->Set(sample.lost ? 0 : 1);
  raise(m.kernelDrops, sample.kernelDrops, m.sent[0]);
  raise(m.datagrams, sample.datagrams, m.sent[1]);
  raise(m.losses, sample.losses, m.sent[5]);
  if (sample.lostSeconds > m.lostSecondsSent) {
    m.lostSeconds->Increment(sample.lostSeconds - m.lostSecondsSent);
    m.lostSecondsSent = sample.lostSeconds;
  }
  for (int command = 0; sample.cueCommands != nullptr && command < 256; ++command) {
    if (sample.cueCommands[command] == 0) continue;
    prometheus::Counter*& counter = m.cues[command];
    if (counter == nullptr) {
      counter = &s.cues->Add({{"stream", sample.input},
                              {"command", spliceCommandName(static_cast<uint8_t>(command))}});
    }
    raise(counter, sample.cueCommands[command], m.cuesSent[command]);
  }
  if (sample.captures != nullptr) {
    if (m.captureFailures == nullptr) {
      m.captureFailures = &s.captureFailures->Add({{"stream", sample.input}});
    }
    raise(m.captureFailures, sample.captureFailures, m.captureFailuresSent);
    for (const auto& [trigger, count] : *sample.captures) {
      prometheus::Counter*& counter = m.captures[trigger];
      if (counter == nullptr) {
        counter = &s.captures->Add({{"stream", sample.input}, {"trigger", trigger}});
      }
      raise(counter, count, m.capturesSent[trigger]);
    }
  }
  if (sample.rtp) {
    raise(m.rtpLost, sample.rtpLost, m.sent[2]);
    raise(m.rtpDuplicated, sample.rtpDuplicated, m.sent[3]);
    raise(m.rtpReordered, sample.rtpReordered, m.sent[4]);
    m.rtpJitter->Set(sample.rtpJitterMs);
  }
}

}  // namespace

std::string startPrometheusMetrics(const std::string& address, LiveMetricsSink& sink) {
  Server& s = server();
  // ":9464" listens on every address.
  const std::string bound = !address.empty() && address[0] == ':' ? "0.0.0.0" + address : address;
  try {
    // Threads enough that idle or slow connections leave some free, and
    // a connection that sends no request is dropped after two seconds
    // (the default, 30 s with two threads, let two idle connections stop
    // every scrape); one request a connection.
    s.exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
        "listening_ports", bound, "num_threads", "8", "request_timeout_ms", "2000",
        "enable_keep_alive", "no"});
  } catch (const std::exception& error) {
    // Debian's civetweb, under prometheus-cpp, is built without IPv6.
    if (address[0] == '[') {
      return "cannot serve metrics on '" + address +
             "': the HTTP server here takes IPv4 addresses only (e.g. ':9464')";
    }
    return "cannot serve metrics on '" + address + "': " + error.what();
  }
  // Port 0 asks the system for one: it is told, or nobody could scrape it.
  if (address.size() >= 2 && address.compare(address.size() - 2, 2, ":0") == 0) {
    const std::vector<int> ports = s.exposer->GetListeningPorts();
    if (!ports.empty()) {
      std::fprintf(stderr, "metrics served on %s%d\n",
                   bound.substr(0, bound.size() - 1).c_str(), ports[0]);
    }
  }
  auto counters = [&](const char* name, const char* help) {
    return &prometheus::BuildCounter().Name(name).Help(help).Register(*s.registry);
  };
  auto gauges = [&](const char* name, const char* help) {
    return &prometheus::BuildGauge().Name(name).Help(help).Register(*s.registry);
  };
  s.indicators = counters("vantrel_indicator_total", "TR 101 290 indicators counted");
  s.bitrate = gauges("vantrel_bitrate_bits_per_second", "Bit rate of the last period");
  s.delayFactor = gauges("vantrel_mdi_delay_factor_ms", "MDI Delay Factor, the period's worst");
  s.lossRate = gauges("vantrel_mdi_media_loss_rate",
                      "MDI Media Loss Rate, packets a second, the period's worst");
  s.pcrJitter = gauges("vantrel_pcr_overall_jitter_ms", "PCR_OJ by arrival, the last period");
  s.pcrOffset = gauges("vantrel_pcr_frequency_offset_ppm", "PCR_FO over the --fo-window");
  s.up = gauges("vantrel_input_up", "1 while datagrams come, 0 once the input is lost");
  s.kernelDrops = counters("vantrel_kernel_drops_total", "Datagrams dropped for a full buffer");
  s.datagrams = counters("vantrel_datagrams_total", "Datagrams received");
  s.rtpLost = counters("vantrel_rtp_lost_total", "RTP datagrams lost");
  s.rtpDuplicated = counters("vantrel_rtp_duplicated_total", "RTP datagrams received twice");
  s.rtpReordered = counters("vantrel_rtp_reordered_total", "RTP datagrams out of order");
  s.rtpJitter = gauges("vantrel_rtp_jitter_ms", "RFC 3550 interarrival jitter");
  s.losses = counters("vantrel_input_losses_total", "Times the input was lost (--loss-after)");
  s.lostSeconds = counters("vantrel_input_lost_seconds_total", "Seconds the input was lost");
  s.cues = counters("vantrel_scte35_cues_total",
                    "SCTE-35 sections read, by splice command (heartbeats and repeats too)");
  s.captures = counters("vantrel_captures_total", "Captures written (--capture), by trigger");
  s.captureFailures = counters("vantrel_capture_failures_total",
                               "Captures abandoned: their folder or disk could not take them");
  s.exposer->RegisterCollectable(s.registry);
  sink.context = &s;
  sink.update = update;
  return "";
}
