#include "net/live_probe.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "io/failure.h"
#include "io/output_file.h"
#include "io/output_writer.h"
#include "net/mdi.h"
#include "net/pcr_jitter.h"
#include "net/rtp.h"
#include "net/stream_url.h"
#include "net/udp_receiver.h"
#include "report/escape.h"
#include "report/inspect_picture.h"
#include "report/inspect_report.h"
#include "timing/adaptation_field.h"

namespace {

constexpr double kTickSeconds = 0.1;

// Short names of the indicators for a period's line, in table order.
constexpr const char* kShortNames[kIndicatorCount] = {
    "sync_loss", "sync_byte", "pat", "cc",  "pmt", "pid", "tei",
    "crc",       "pcr",       "pcr_repetition", "pcr_discontinuity", "pcr_accuracy",
    "pts",       "cat"};

struct LiveInput;

// Each indicator's occurrence goes to the picture's bins (when drawn) and,
// when it triggers, to the capture.
struct EventHook {
  LiveInput* input = nullptr;
  const LiveSettings* settings = nullptr;
  void (*previous)(void* context, Indicator indicator, const PacketPlace& place,
                   int pid) = nullptr;
  void* previousContext = nullptr;
};

struct LiveInput {
  StreamUrl url;
  InputCapture capture;
  EventHook hook;
  double arrival = 0;  // of the datagram in hand, seconds of the real-time clock
  UdpReceiver receiver;
  std::unique_ptr<Inspection> inspection = std::make_unique<Inspection>();
  std::unique_ptr<TimeBins> bins;  // for the picture, when one is drawn
  bool pictureDrawn = false;
  RtpStats rtp;
  int64_t offset = 0;  // bytes of packets fed so far: the stream's own offsets
  int64_t datagrams = 0;
  int64_t badRtpHeaders = 0;  // datagrams of an rtp:// input without a readable header
  int64_t packetsPerDatagram = 0;  // of the last datagram with packets
  bool previousDamaged = false;  // the last packet's sync byte was not 0x47
  bool toldOfScheme = false;  // warned that the datagrams are of the other scheme
  double first = -1;       // arrival of the first datagram, seconds
  double last = -1;        // ... and of the latest
  bool lost = false;
  double clockZero = 0;  // when the probe started, seconds of the real-time clock
  double lostSince = 0;  // the last datagram before the loss, seconds of the real-time clock
  int64_t losses = 0;
  double lostSeconds = 0;  // of the losses that ended
  double worstDelayFactorMs = -1;  // of the periods so far; -1: none measured
  double worstLossRate = 0;        // of the periods so far
  double lastRate = 0;  // bits per second, of the last period
  // The period in hand: its start (seconds since the probe started), its
  // bytes, and the totals when it began.
  double periodStart = 0;
  int64_t periodBytes = 0;
  int64_t countsAtStart[kIndicatorCount] = {};
  RtpStats rtpAtStart;
  uint32_t dropsAtStart = 0;
  int64_t outsideAtStart = 0;  // bytes outside packets
  int64_t badRtpAtStart = 0;
  // The Media Delivery Index, and the PCRs of each PID against arrival.
  MdiMeter mdi;
  std::vector<PcrJitter> pcrs;
  // By PID: 1 + the place of its meter in pcrs, 0 for none; empty while
  // there are few enough to look through.
  std::vector<uint16_t> pcrSlotOfPid;
  // The stream's rate from the PCRs of its first PCR PID (bits per second,
  // 0 until half a second of them), from the PCR and offset of an anchor.
  double rate = 0;
  int64_t ratePcr = -1;       // the last PCR of the first PCR PID (unwrapped) ...
  int64_t rateOffset = 0;     // ... the offset of its packet ...
  int64_t rateLossMark = 0;   // ... and the losses seen by then
  double rateBytes = 0;       // of the pairs of PCRs with nothing lost between
  double rateTicks = 0;
};

double now() {
  timespec time;
  ::clock_gettime(CLOCK_REALTIME, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Up to this many PCR PIDs are looked through for each PCR; a stream with
// more has them found by a table of every PID (16 KiB), so that thousands
// cost no more than a few.
constexpr size_t kPcrPidsLookedThrough = 8;

PcrJitter& pcrMeter(LiveInput& input, uint16_t pid) {
  std::vector<PcrJitter>& pcrs = input.pcrs;
  std::vector<uint16_t>& slots = input.pcrSlotOfPid;
  if (!slots.empty()) {
    if (slots[pid] != 0) return pcrs[slots[pid] - 1];
  } else {
    for (PcrJitter& meter : pcrs) {
      if (meter.pid == pid) return meter;
    }
  }
  pcrs.push_back(PcrJitter{});
  pcrs.back().pid = pid;
  if (pcrs.size() > kPcrPidsLookedThrough) {
    if (slots.empty()) {
      slots.resize(8192);
      for (size_t i = 0; i < pcrs.size(); ++i) slots[pcrs[i].pid] = static_cast<uint16_t>(i + 1);
    }
    slots[pid] = static_cast<uint16_t>(pcrs.size());
  }
  return pcrs.back();
}

// Everything that says datagrams or packets went missing, so far.
int64_t lossMark(const LiveInput& input) {
  return input.inspection->packetsMissing + input.rtp.gaps + input.losses;
}

// A PCR of the packet at offset: against its arrival, and for the rate.
void takePcr(LiveInput& input, const uint8_t* packet, int64_t offset, double seconds) {
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  const ClockValue clock = decodeClock(packet + 6);
  const int64_t pcr = clock.base * 300 + clock.ext;
  const bool discontinuity = (packet[5] & 0x80) != 0;
  PcrJitter& meter = pcrMeter(input, pid);
  const bool continued = pcrArrive(meter, seconds, pcr, discontinuity);
  if (&meter != &input.pcrs.front()) return;
  // The stream's rate as sent, from the first PCR PID: the bytes between
  // two of its PCRs over their step, of the pairs with nothing lost
  // between them (what did not come would lower it), over about the last
  // ten seconds.
  const int64_t mark = lossMark(input);
  if (continued && input.ratePcr >= 0 && mark == input.rateLossMark) {
    input.rateBytes += static_cast<double>(offset - input.rateOffset);
    input.rateTicks += static_cast<double>(meter.lastPcr - input.ratePcr);
    if (input.rateTicks > 10 * 27e6) {
      input.rateBytes /= 2;
      input.rateTicks /= 2;
    }
    if (input.rateTicks >= 27e6 / 2) input.rate = input.rateBytes * 8 * 27e6 / input.rateTicks;
  }
  input.ratePcr = meter.lastPcr;
  input.rateOffset = offset;
  input.rateLossMark = mark;
}

// Media lost: on RTP the datagrams that never came, each as many packets
// as they carry; on plain UDP what the continuity counters miss.
int64_t mediaPacketsLost(const LiveInput& input) {
  return input.url.rtp ? input.rtp.lost * input.packetsPerDatagram
                       : input.inspection->packetsMissing;
}

// Whether a datagram is whole packets with no header before them.
bool isPlainPackets(const uint8_t* data, size_t length) {
  return length > 0 && length % kPacketSize == 0 && data[0] == kSyncByte;
}

// Whether a datagram is whole packets behind an RTP header.
bool isRtpPackets(const uint8_t* data, size_t length) {
  RtpHeader header;
  return data[0] != kSyncByte && readRtpHeader(data, length, header) &&
         isPlainPackets(data + header.payloadStart, header.payloadEnd - header.payloadStart);
}

// Datagrams of the other scheme are said once: every packet of them would
// count as an error for no fault of the stream.
void tellOfScheme(LiveInput& input, const Datagram& datagram) {
  if (input.toldOfScheme) return;
  const bool other = input.url.rtp ? isPlainPackets(datagram.data, datagram.length)
                                   : isRtpPackets(datagram.data, datagram.length);
  if (!other) return;
  input.toldOfScheme = true;
  const std::string rest = input.url.text.substr(6);
  reportWarning("input '" + input.url.text + "': its datagrams " +
                (input.url.rtp ? "carry no RTP header: watch it as 'udp://"
                               : "carry RTP headers: watch it as 'rtp://") +
                rest + "'");
}

// Sync by the rule a file's framing follows, on packets that datagrams
// bring in step: one packet whose sync byte is damaged is still a packet,
// a second right after it is a loss of sync, and sync is found again at a
// packet whose sync byte is in place with the next four (those of them
// the datagram holds). Returns whether the packet is inspected.
bool followSync(LiveInput& input, const uint8_t* packet, size_t left) {
  Inspection& inspection = *input.inspection;
  if (inspection.syncLost) {
    for (size_t at = 0; at < kSyncWindow && at < left; at += kPacketSize) {
      if (packet[at] != kSyncByte) return false;
    }
    noteSyncFound(inspection, input.offset);
    input.previousDamaged = false;
    return true;
  }
  if (packet[0] == kSyncByte) {
    input.previousDamaged = false;
  } else if (!input.previousDamaged) {
    input.previousDamaged = true;
  } else {
    input.previousDamaged = false;
    noteSyncLoss(inspection, input.offset);
    return false;
  }
  return true;
}

// "239.1.1.1_5000": an input's address as a file name's part.
std::string captureLabel(const StreamUrl& url) {
  std::string address = url.text.substr(url.text.find("://") + 3);
  address = address.substr(0, address.find('?'));
  for (char& c : address) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-';
    if (!kept) c = '_';
  }
  return address;
}

void onIndicatorEvent(void* context, Indicator indicator, const PacketPlace& place, int pid) {
  EventHook& hook = *static_cast<EventHook*>(context);
  if (hook.previous != nullptr) hook.previous(hook.previousContext, indicator, place, pid);
  const CaptureSettings& capture = hook.settings->capture;
  if ((capture.indicators >> static_cast<int>(indicator) & 1u) == 0) return;
  captureTrigger(hook.input->capture, capture, indicatorName(indicator), place.offset,
                 hook.input->arrival);
}

// The packets of one datagram, timed by its arrival.
void takeDatagram(LiveInput& input, const Datagram& datagram, const LiveSettings& settings) {
  ++input.datagrams;
  // Whatever it holds, the input is alive.
  if (input.first < 0) input.first = datagram.arrival;
  input.last = datagram.arrival;
  const uint8_t* payload = datagram.data;
  size_t length = datagram.length;
  if (length == 0) return;
  // An RTP header never starts with 0x47 (its version is 2).
  if ((payload[0] == kSyncByte) == input.url.rtp) tellOfScheme(input, datagram);
  if (input.url.rtp) {
    RtpHeader header;
    if (!readRtpHeader(datagram.data, datagram.length, header)) {
      ++input.badRtpHeaders;
      input.inspection->framer.bytesOutside += static_cast<int64_t>(datagram.length);
      return;
    }
    // A copy of a datagram already taken carries nothing new.
    if (!followRtp(input.rtp, header, datagram.arrival)) return;
    payload = datagram.data + header.payloadStart;
    length = header.payloadEnd - header.payloadStart;
  }
  Inspection& inspection = *input.inspection;
  const size_t whole = length - length % kPacketSize;
  // Bytes in no packet (the rest of a datagram, packets while sync is
  // lost) are counted where a file's framing counts them, for the period
  // lines and the final report alike.
  inspection.framer.bytesOutside += static_cast<int64_t>(length - whole);
  if (whole == 0) return;
  input.arrival = datagram.arrival;
  if (!settings.capture.directory.empty()) {
    captureDatagram(input.capture, settings.capture, datagram.arrival, *datagram.sender,
                    datagram.data, datagram.length, static_cast<size_t>(payload - datagram.data),
                    whole, input.offset);
  }
  const double seconds = datagram.arrival - input.first;
  useTimeLine(inspection, TimeLine{true, input.offset, seconds, 0.0});
  for (size_t at = 0; at < whole; at += kPacketSize) {
    const uint8_t* packet = payload + at;
    if (!followSync(input, packet, whole - at)) {
      inspection.framer.bytesOutside += static_cast<int64_t>(kPacketSize);
      input.offset += kPacketSize;
      continue;
    }
    if (packet[0] == kSyncByte && (packet[3] & 0x20) != 0 && packet[4] >= 7 &&
        (packet[5] & 0x10) != 0) {
      takePcr(input, packet, input.offset, seconds);
    }
    inspectPacket(inspection, packet, input.offset);
    input.offset += kPacketSize;
  }
  input.periodBytes += static_cast<int64_t>(whole);
  input.packetsPerDatagram = static_cast<int64_t>(whole / kPacketSize);
  const double drain = settings.inspect.transportRate > 0 ? settings.inspect.transportRate
                                                           : input.rate;
  mdiArrive(input.mdi, datagram.arrival - input.clockZero, static_cast<int64_t>(whole), drain,
            mediaPacketsLost(input));
}

void printCount(bool json, const char* name, int64_t value, bool& first) {
  if (json) {
    std::printf("%s\"%s\":%" PRId64, first ? "" : ",", name, value);
  } else {
    std::printf(" %s %" PRId64, name, value);
  }
  first = false;
}

// Seconds the input has been lost, those of a loss in hand up to `wall`.
double lostSecondsAt(const LiveInput& input, double wall) {
  return input.lostSeconds + (input.lost ? wall - input.lostSince : 0);
}

// The PCR PID the text line and the metrics speak of.
const PcrJitter* firstMeasured(const std::vector<PcrJitter>& meters) {
  for (const PcrJitter& meter : meters) {
    if (meter.measured) return &meter;
  }
  return nullptr;
}

// The periods PCR_FO is fitted over: --fo-window in whole periods.
int offsetWindowPeriods(const LiveSettings& settings) {
  return std::max(1, static_cast<int>(std::ceil(settings.offsetWindow / settings.every - 1e-9)));
}

void sendSample(const LiveInput& input, const LiveSettings& settings, double rate, double wall) {
  if (settings.metrics == nullptr || settings.metrics->update == nullptr) return;
  LiveSample sample{};
  sample.input = input.url.text.c_str();
  for (int i = 0; i < kIndicatorCount; ++i) {
    sample.totals[i] = tallyOf(input.inspection->indicators, static_cast<Indicator>(i)).count;
  }
  sample.bitrate = rate;
  sample.delayFactorMs = input.mdi.worstDelayFactorMs;  // -1: not measured
  sample.lossRate = input.mdi.worstLossRate;
  sample.pcrJitterMs = -1;
  if (const PcrJitter* meter = firstMeasured(input.pcrs); meter != nullptr) {
    sample.pcrJitterMs = meter->overallJitterMs;
    sample.pcrOffsetMeasured = meter->offsetMeasured;
    sample.pcrOffsetPpm = meter->frequencyOffsetPpm;
  }
  sample.lost = input.lost;
  sample.losses = input.losses;
  sample.lostSeconds = lostSecondsAt(input, wall);
  sample.kernelDrops = input.receiver.kernelDrops;
  sample.datagrams = input.datagrams;
  sample.rtp = input.url.rtp;
  sample.rtpLost = input.rtp.lost;
  sample.rtpDuplicated = input.rtp.duplicated;
  sample.rtpReordered = input.rtp.reordered;
  sample.rtpJitterMs = input.rtp.jitterTicks / 90.0;
  sample.cueCommands = input.inspection->cueChecks.commands.data();
  if (!settings.capture.directory.empty()) {
    sample.captures = &input.capture.byTrigger;
    sample.captureFailures = input.capture.failures;
  }
  settings.metrics->update(settings.metrics->context, sample);
}

// A period's report: its counts, and in JSON the running totals too.
void reportPeriod(LiveInput& input, const LiveSettings& settings, double at, double wall) {
  for (PcrJitter& meter : input.pcrs) {
    pcrFinishPeriod(meter, offsetWindowPeriods(settings), settings.every);
  }
  const Indicators& indicators = input.inspection->indicators;
  const double length = at - input.periodStart;
  const double rate = length > 0 ? static_cast<double>(input.periodBytes) * 8 / length : 0;
  const RtpStats& rtp = input.rtp;
  const RtpStats& before = input.rtpAtStart;
  const uint32_t drops = input.receiver.kernelDrops - input.dropsAtStart;
  const int64_t outside = input.inspection->framer.bytesOutside;
  const int64_t stray = outside - input.outsideAtStart;
  const int64_t badRtp = input.badRtpHeaders - input.badRtpAtStart;
  if (settings.json) {
    std::printf("{\"input\":%s,\"time\":%s,\"period\":%s,\"bitrate\":%.0f,\"counts\":{",
                jsonString(input.url.text).c_str(), shortDecimal(at).c_str(),
                shortDecimal(length).c_str(), rate);
    bool first = true;
    for (int i = 0; i < kIndicatorCount; ++i) {
      const auto indicator = static_cast<Indicator>(i);
      printCount(true, indicatorName(indicator),
                 tallyOf(indicators, indicator).count - input.countsAtStart[i], first);
    }
    std::printf("},\"totals\":{");
    first = true;
    for (int i = 0; i < kIndicatorCount; ++i) {
      const auto indicator = static_cast<Indicator>(i);
      printCount(true, indicatorName(indicator), tallyOf(indicators, indicator).count, first);
    }
    std::printf("},\"mdi\":{\"df_ms\":%s,\"mlr\":%s},\"pcr\":{",
                input.mdi.worstDelayFactorMs >= 0
                    ? shortDecimal(input.mdi.worstDelayFactorMs).c_str()
                    : "null",
                shortDecimal(input.mdi.worstLossRate).c_str());
    first = true;
    for (const PcrJitter& meter : input.pcrs) {
      if (!meter.measured) continue;
      std::printf("%s\"%d\":{\"oj_ms\":%s,\"fo_ppm\":%s,\"dr_ppm_per_hour\":%s}",
                  first ? "" : ",", meter.pid, shortDecimal(meter.overallJitterMs).c_str(),
                  jsonMeasure(meter.offsetMeasured, meter.frequencyOffsetPpm).c_str(),
                  jsonMeasure(meter.driftMeasured, meter.driftPpmPerHour).c_str());
      first = false;
    }
    std::printf("},\"datagrams\":%" PRId64 ",\"kernel_drops\":%" PRIu32
                ",\"kernel_drops_total\":%" PRIu32 ",\"input_lost\":%s,\"losses\":%" PRId64
                ",\"bytes_outside_packets\":%" PRId64 ",\"bytes_outside_packets_total\":%" PRId64
                ",\"truncated_total\":%" PRId64,
                input.datagrams, drops, input.receiver.kernelDrops,
                input.lost ? "true" : "false", input.losses, stray, outside,
                input.receiver.truncated);
    if (input.url.rtp) {
      std::printf(",\"rtp\":{\"lost\":%" PRId64 ",\"duplicated\":%" PRId64
                  ",\"reordered\":%" PRId64 ",\"bad_headers\":%" PRId64
                  ",\"jitter_ms\":%s,\"lost_total\":%" PRId64
                  ",\"duplicated_total\":%" PRId64 ",\"reordered_total\":%" PRId64
                  ",\"bad_headers_total\":%" PRId64 "}",
                  rtp.lost - before.lost, rtp.duplicated - before.duplicated,
                  rtp.reordered - before.reordered, badRtp,
                  shortDecimal(rtp.jitterTicks / 90.0).c_str(), rtp.lost, rtp.duplicated,
                  rtp.reordered, input.badRtpHeaders);
    }
    std::printf("}\n");
  } else {
    std::printf("%s %.1f s %.2f Mbit/s", textName(input.url.text).c_str(), at, rate / 1e6);
    if (input.mdi.worstDelayFactorMs >= 0) {
      std::printf(" DF %.1f ms", input.mdi.worstDelayFactorMs);
    } else {
      std::printf(" DF not measured");
    }
    std::printf(" MLR %.0f", input.mdi.worstLossRate);
    if (const PcrJitter* meter = firstMeasured(input.pcrs); meter != nullptr) {
      std::printf(" pcr_oj %.3f ms", meter->overallJitterMs);
      if (meter->offsetMeasured) {
        std::printf(" pcr_fo %.1f ppm", meter->frequencyOffsetPpm);
      } else {
        std::printf(" pcr_fo not measured");
      }
      if (meter->driftMeasured) std::printf(" pcr_dr %.1f ppm/h", meter->driftPpmPerHour);
    }
    bool first = true;
    for (int i = 0; i < kIndicatorCount; ++i) {
      const auto indicator = static_cast<Indicator>(i);
      printCount(false, kShortNames[i],
                 tallyOf(indicators, indicator).count - input.countsAtStart[i], first);
    }
    if (input.url.rtp) {
      std::printf(" rtp_lost %" PRId64 " rtp_dup %" PRId64 " rtp_reordered %" PRId64
                  " jitter %.3f ms",
                  rtp.lost - before.lost, rtp.duplicated - before.duplicated,
                  rtp.reordered - before.reordered, rtp.jitterTicks / 90.0);
      if (badRtp > 0) std::printf(" rtp_bad_headers %" PRId64, badRtp);
    }
    if (stray > 0) std::printf(" outside_packets %" PRId64 " bytes", stray);
    std::printf(" drops %" PRIu32 "%s\n", drops, input.lost ? " input lost" : "");
  }
  std::fflush(stdout);
  input.lastRate = rate;
  input.worstDelayFactorMs = std::max(input.worstDelayFactorMs, input.mdi.worstDelayFactorMs);
  input.worstLossRate = std::max(input.worstLossRate, input.mdi.worstLossRate);
  sendSample(input, settings, rate, wall);
  input.periodStart = at;
  input.periodBytes = 0;
  for (int i = 0; i < kIndicatorCount; ++i) {
    input.countsAtStart[i] = tallyOf(indicators, static_cast<Indicator>(i)).count;
  }
  input.rtpAtStart = input.rtp;
  input.dropsAtStart = input.receiver.kernelDrops;
  input.outsideAtStart = outside;
  input.badRtpAtStart = input.badRtpHeaders;
  mdiStartPeriod(input.mdi);
}

// Puts the SVG in place of the picture. Returns 0 or 1 (reported).
int writePicture(const std::string& path, const std::string& svg) {
  OutputFile picture;
  const OutputFileGuard discardUncommitted{picture};
  if (const int error = openOutputFile(path, picture); error != 0) {
    return reportFileFailure("open output file", path, error);
  }
  int error = writeAllBytes(picture.fd, reinterpret_cast<const uint8_t*>(svg.data()), svg.size());
  size_t failedIndex = 0;
  if (error == 0) error = commitOutputFiles(&picture, 1, failedIndex);
  return error == 0 ? 0 : reportFileFailure("write output file", path, error);
}

// The input's picture up to `at` (seconds since the probe started): of the
// whole run when it has a duration, else of the period in hand, after
// which the bins start again. Returns 0 or 1 (reported).
int drawPicture(LiveInput& input, const LiveSettings& settings, double at, double start) {
  Inspection& inspection = *input.inspection;
  // The input's own time runs from its first datagram.
  const double zero = input.first >= 0 ? input.first - start : at;
  const bool wholeRun = settings.duration > 0;
  PictureWindow window;
  window.start = wholeRun ? 0 : std::max(0.0, input.periodStart - zero);
  window.end = std::max(window.start, at - zero);
  window.bytes = wholeRun ? input.offset : input.periodBytes;
  for (int i = 0; i < kIndicatorCount; ++i) {
    window.counts[i] = tallyOf(inspection.indicators, static_cast<Indicator>(i)).count -
                       (wholeRun ? 0 : input.countsAtStart[i]);
  }
  markTimeBins(inspection);
  const int status = writePicture(settings.picturePath,
                                  drawInspectPicture(inspection, *input.bins, input.url.text,
                                                     settings.sameScale, &window));
  input.pictureDrawn = true;
  if (!wholeRun && input.first >= 0) restartTimeBinsAt(inspection, window.end);
  return status;
}

void reportEvent(const LiveInput& input, const LiveSettings& settings, const char* event,
                 double at, double lostFor) {
  if (settings.json) {
    std::printf("{\"input\":%s,\"event\":\"%s\",\"time\":%s", jsonString(input.url.text).c_str(),
                event, shortDecimal(at).c_str());
    if (lostFor > 0) std::printf(",\"lost_for\":%s", shortDecimal(lostFor).c_str());
    std::printf("}\n");
  } else {
    std::printf("%s %.1f s %s", textName(input.url.text).c_str(), at, event);
    if (lostFor > 0) std::printf(" after %.3f s", lostFor);
    std::printf("\n");
  }
  std::fflush(stdout);
}

// Each input's ring takes its share of --capture-memory by its rate, as
// the periods measure it; the seconds that leaves are said once, with a
// warning when they are fewer than --capture-before.
void sizeRings(std::vector<LiveInput>& inputs, const LiveSettings& settings) {
  double total = 0;
  for (const LiveInput& input : inputs) total += input.lastRate;
  if (total <= 0) return;
  for (LiveInput& input : inputs) {
    if (input.lastRate <= 0) continue;
    const auto share =
        static_cast<int64_t>(static_cast<double>(settings.capture.memory) * input.lastRate / total);
    const double seconds = sizeCaptureRing(input.capture, settings.capture, input.lastRate, share);
    if (input.capture.toldOfRing) continue;
    input.capture.toldOfRing = true;
    char line[200];
    std::snprintf(line, sizeof line, "%.1f MiB, %.1f s at %.2f Mbit/s",
                  static_cast<double>(input.capture.ring.size) / (1 << 20), seconds,
                  input.lastRate / 1e6);
    std::fprintf(stderr, "capture: input '%s' keeps %s\n", input.url.text.c_str(), line);
    if (seconds < settings.capture.before) {
      reportWarning("input '" + input.url.text + "': its capture ring holds " +
                    shortDecimal(seconds) + " s of the " + shortDecimal(settings.capture.before) +
                    " s asked (--capture-before): give more --capture-memory");
    }
  }
}

// A capture put in place: an event line naming its files and trigger.
void reportCapture(const LiveInput& input, const LiveSettings& settings, const std::string& name,
                   double at) {
  const InputCapture& capture = input.capture;
  if (settings.json) {
    std::string files;
    if (settings.capture.ts) files += jsonString(name + ".ts") + ",";
    if (settings.capture.pcap) files += jsonString(name + ".pcap") + ",";
    files += jsonString(name + ".json");
    std::printf("{\"input\":%s,\"event\":\"capture\",\"time\":%s,\"trigger\":%s,"
                "\"files\":[%s]}\n",
                jsonString(input.url.text).c_str(), shortDecimal(at).c_str(),
                jsonString(capture.trigger).c_str(), files.c_str());
  } else {
    std::printf("%s %.1f s capture %s%s (%s)\n", textName(input.url.text).c_str(), at,
                textName(name).c_str(), settings.capture.ts ? ".ts" : ".pcap",
                textName(capture.trigger).c_str());
  }
  std::fflush(stdout);
}

void closeCaptureOf(LiveInput& input, const LiveSettings& settings, double wall, double start,
                    bool end, CaptureDisk& disk) {
  if (settings.capture.directory.empty()) return;
  const int64_t failuresBefore = input.capture.failures;
  const std::string name = closeCapture(input.capture, settings.capture, wall, end, disk);
  if (!name.empty()) reportCapture(input, settings, name, wall - start);
  if (!name.empty() || input.capture.failures != failuresBefore) {
    sendSample(input, settings, input.lastRate, wall);
  }
}

// Silence past --loss-after is an input lost, told at once (and to the
// metrics); the next datagram brings it back, with how long it was gone.
// The wait for the first datagram is no loss.
void watchSilence(LiveInput& input, const LiveSettings& settings, double wall, double start) {
  if (input.last < 0) return;
  if (!input.lost && wall - input.last > settings.lossAfter) {
    input.lost = true;
    input.lostSince = input.last;
    ++input.losses;
    reportEvent(input, settings, "input lost", input.last - start, 0);
    if (!settings.capture.directory.empty() && settings.capture.onInput) {
      captureTrigger(input.capture, settings.capture, "input_lost", input.offset, input.last);
    }
    sendSample(input, settings, input.lastRate, wall);
  } else if (input.lost && input.last > input.lostSince) {
    input.lost = false;
    input.lostSeconds += input.last - input.lostSince;
    reportEvent(input, settings, "input back", input.last - start, input.last - input.lostSince);
    if (!settings.capture.directory.empty() && settings.capture.onInput) {
      captureTrigger(input.capture, settings.capture, "input_back", input.offset, input.last);
    }
    sendSample(input, settings, input.lastRate, wall);
  }
}

// The stopping signals, but those ignored by whoever started us: they
// stay ignored (a blocked signal would be queued even when ignored).
sigset_t liveStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    if (current.sa_handler != SIG_IGN) sigaddset(&set, signalNumber);
  }
  return set;
}

}  // namespace

void blockLiveStopSignals() {
  const sigset_t stopping = liveStopSignals();
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
}

int runLiveProbe(const std::vector<std::string>& urls, const LiveSettings& settings) {
  std::vector<LiveInput> inputs(urls.size());
  for (size_t i = 0; i < urls.size(); ++i) {
    LiveInput& input = inputs[i];
    if (std::string error = parseStreamUrl(urls[i], input.url); !error.empty()) {
      return reportFailure("input '" + urls[i] + "': " + error);
    }
    // One address watched twice would split its datagrams between two
    // inputs of one name, or give one of them nothing.
    for (size_t k = 0; k < i; ++k) {
      if (sameStreamAddress(inputs[k].url, input.url)) {
        return reportFailure("input '" + urls[i] + "' is input '" + urls[k] +
                             "' again: give each address once");
      }
    }
    if (std::string error = openUdpReceiver(input.url, settings.receiveBuffer, input.receiver);
        !error.empty()) {
      return reportFailure("input '" + urls[i] + "': cannot " + error);
    }
    if (input.receiver.grantedBuffer < input.receiver.requestedBuffer) {
      reportWarning("input '" + urls[i] + "': the kernel grants a receive buffer of " +
                    std::to_string(input.receiver.grantedBuffer) + " bytes, not " +
                    std::to_string(input.receiver.requestedBuffer) +
                    " (net.core.rmem_max): bursts may be dropped");
    }
    if (!settings.picturePath.empty()) input.bins = std::make_unique<TimeBins>();
    startInspection(*input.inspection, settings.inspect, input.bins.get());
    input.inspection->timedByArrival = true;
    if (!settings.capture.directory.empty()) {
      initInputCapture(input.capture, settings.capture, input.url.text, captureLabel(input.url),
                       input.url.group, urls.size());
      Indicators& indicators = input.inspection->indicators;
      input.hook = EventHook{&input, &settings, indicators.onEvent, indicators.eventContext};
      indicators.onEvent = onIndicatorEvent;
      indicators.eventContext = &input.hook;
    }
  }
  if (!settings.capture.directory.empty()) {
    // Each ring is sized by its input's rate once a period has measured it.
    std::fprintf(stderr,
                 "capture: into '%s', the last %s s of each input kept within %.1f MiB in all\n",
                 settings.capture.directory.c_str(), shortDecimal(settings.capture.before).c_str(),
                 static_cast<double>(settings.capture.memory) / (1 << 20));
  }

  // A picture that could not be written is said before the watch starts.
  if (!settings.picturePath.empty()) {
    OutputFile picture;
    if (const int error = openOutputFile(settings.picturePath, picture); error != 0) {
      return reportFileFailure("open output file", settings.picturePath, error);
    }
    discardOutputFile(picture);
  }

  // The stopping signals are read here, not taken by a handler.
  const sigset_t stopping = liveStopSignals();
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  const int signals = ::signalfd(-1, &stopping, SFD_CLOEXEC | SFD_NONBLOCK);
  const int ticks = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  const int waiting = ::epoll_create1(EPOLL_CLOEXEC);
  if (signals < 0 || ticks < 0 || waiting < 0) return reportFailure("cannot wait for the inputs");
  itimerspec tick{};
  tick.it_interval.tv_nsec = static_cast<long>(kTickSeconds * 1e9);
  tick.it_value = tick.it_interval;
  ::timerfd_settime(ticks, 0, &tick, nullptr);
  auto watch = [&](int fd, uint64_t tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    ::epoll_ctl(waiting, EPOLL_CTL_ADD, fd, &event);
  };
  constexpr uint64_t kSignalTag = UINT64_MAX;
  constexpr uint64_t kTickTag = UINT64_MAX - 1;
  watch(signals, kSignalTag);
  watch(ticks, kTickTag);
  for (size_t i = 0; i < inputs.size(); ++i) watch(inputs[i].receiver.fd, i);

  const double start = now();
  for (LiveInput& input : inputs) {
    input.clockZero = start;
    // An interval longer than a period would leave periods without one.
    input.mdi.interval = std::min(1.0, settings.every);
  }
  CaptureDisk disk;  // this run's captures, for --capture-disk
  ReceiveArea area;
  initReceiveArea(area);
  Datagram datagrams[kDatagramBatch];
  bool running = true;
  int failed = 0;
  while (running) {
    epoll_event events[16];
    const int ready = ::epoll_wait(waiting, events, 16, -1);
    for (int e = 0; e < ready; ++e) {
      const uint64_t tag = events[e].data.u64;
      if (tag == kSignalTag) {
        running = false;
      } else if (tag == kTickTag) {
        uint64_t expirations;
        if (::read(ticks, &expirations, sizeof expirations) < 0) continue;
        const double wall = now();
        bool periodEnded = false;
        for (LiveInput& input : inputs) {
          periodEnded = periodEnded || wall - start - input.periodStart >= settings.every;
          watchSilence(input, settings, wall, start);
          closeCaptureOf(input, settings, wall, start, false, disk);
          if (wall - start - input.periodStart >= settings.every) {
            // Periods end on whole multiples of --every from the start, so
            // that they do not drift by the lateness of each tick.
            const double end = std::floor((wall - start) / settings.every) * settings.every;
            if (input.bins != nullptr && drawPicture(input, settings, end, start) != 0) {
              failed = 1;
            }
            mdiCloseIntervals(input.mdi, end, mediaPacketsLost(input));
            reportPeriod(input, settings, end, wall);
          }
        }
        if (periodEnded && !settings.capture.directory.empty()) sizeRings(inputs, settings);
        if (settings.duration > 0 && wall - start >= settings.duration) running = false;
      } else {
        LiveInput& input = inputs[tag];
        // A busy input takes its turn with the others after a few batches.
        for (int batch = 0; batch < 8; ++batch) {
          const int64_t truncatedBefore = input.receiver.truncated;
          const int count = receiveDatagrams(input.receiver, area, datagrams);
          if (count < 0) {
            failed = 1;
            reportFailure("input '" + input.url.text + "': cannot receive");
            running = false;
            break;
          }
          if (truncatedBefore == 0 && input.receiver.truncated > 0) {
            reportWarning("input '" + input.url.text +
                          "': a datagram was cut short by the kernel: left out, and counted");
          }
          for (int d = 0; d < count; ++d) takeDatagram(input, datagrams[d], settings);
          if (count < kDatagramBatch) break;
        }
        if (input.lost && input.last > input.lostSince) watchSilence(input, settings, now(), start);
      }
    }
  }
  ::close(waiting);
  ::close(ticks);
  ::close(signals);

  bool anyIndicator = false;
  const double wallEnd = now();
  const double end = wallEnd - start;
  for (LiveInput& input : inputs) {
    closeUdpReceiver(input.receiver);
    // An input that never brought a datagram is no stream, as a file with
    // no packet is none.
    if (input.first < 0) {
      failed = 1;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", end);
      reportFailure("input '" + input.url.text + "': no datagram received in " + seconds + " s");
      continue;
    }
    finishInspection(*input.inspection, input.offset);
    // What is open is put in place with what it has.
    closeCaptureOf(input, settings, wallEnd, start, true, disk);
    // The last picture: of the whole run, or of the period in hand when
    // none was drawn yet (a period cut short does not replace a whole one).
    if (input.bins != nullptr && (settings.duration > 0 || !input.pictureDrawn) &&
        drawPicture(input, settings, end, start) != 0) {
      failed = 1;
    }
    LiveTotals totals;
    totals.datagrams = input.datagrams;
    totals.kernelDrops = input.receiver.kernelDrops;
    totals.truncated = input.receiver.truncated;
    totals.rtp = input.url.rtp;
    // The datagrams still awaited at the end never came.
    totals.rtpLost = input.rtp.lost + rtpAwaited(input.rtp);
    totals.rtpDuplicated = input.rtp.duplicated;
    totals.rtpReordered = input.rtp.reordered;
    totals.rtpBadHeaders = input.badRtpHeaders;
    // The period cut short by the end counts in the run's measures.
    mdiCloseIntervals(input.mdi, end, mediaPacketsLost(input));
    for (PcrJitter& meter : input.pcrs) {
      pcrFinishPeriod(meter, offsetWindowPeriods(settings), settings.every);
    }
    totals.worstDelayFactorMs = std::max(input.worstDelayFactorMs, input.mdi.worstDelayFactorMs);
    totals.worstLossRate = std::max(input.worstLossRate, input.mdi.worstLossRate);
    totals.packetsLost = input.url.rtp ? totals.rtpLost * input.packetsPerDatagram
                                       : input.inspection->packetsMissing;
    totals.offsetWindow = offsetWindowPeriods(settings) * settings.every;
    for (const PcrJitter& meter : input.pcrs) {
      LivePcrTotals pcr;
      pcr.pid = meter.pid;
      pcr.worstJitterMs = meter.worstJitterMs;
      pcr.offsetMeasured = meter.offsetsMeasured > 0;
      pcr.lastOffsetPpm = meter.lastOffsetPpm;
      pcr.lowestOffsetPpm = meter.lowestOffsetPpm;
      pcr.highestOffsetPpm = meter.highestOffsetPpm;
      pcr.driftMeasured = meter.anyDrift;
      pcr.worstDriftPpmPerHour = meter.worstDriftPpmPerHour;
      totals.pcrs.push_back(pcr);
    }
    // Silent at the end for longer than --loss-after: lost, whether or
    // not a tick said so yet.
    if (!input.lost && wallEnd - input.last > settings.lossAfter) {
      input.lost = true;
      input.lostSince = input.last;
      ++input.losses;
    }
    totals.losses = input.losses;
    totals.lostSeconds = lostSecondsAt(input, wallEnd);
    totals.capturing = !settings.capture.directory.empty();
    totals.captures = input.capture.written;
    totals.captureFailures = input.capture.failures;
    totals.captureSkipped = input.capture.skipped;
    if (input.lost) totals.lostForLast = wallEnd - input.lostSince;
    // A feed that stopped for good is a fault, whatever its packets were.
    anyIndicator = anyIndicator || indicatorTotal(input.inspection->indicators) > 0 || input.lost;
    if (settings.json) {
      printInspectJson(*input.inspection, input.url.text, &totals);
    } else {
      printInspectText(*input.inspection, input.url.text, &totals);
    }
  }
  std::fflush(stdout);
  if (failed != 0) return 1;
  return anyIndicator ? 2 : 0;
}
