#include "report/inspect_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "report/cue_report.h"
#include "report/escape.h"
#include "report/stream_ends_report.h"
#include "tables/codecs.h"

namespace {

constexpr double kTicksPerSecond = 90000.0;

// Bits per second of `packets` of the file's packets: their share of its
// mean rate, or a negative value without one.
double bitRate(const Inspection& inspection, int64_t packets) {
  const double mean = meanBitRate(inspection);
  if (mean < 0 || inspection.packets == 0) return -1;
  return mean * static_cast<double>(packets) / static_cast<double>(inspection.packets);
}

std::string languageOf(const StreamDescriptors& descriptors) {
  return descriptors.language[0] == '\0' ? "" : std::string(descriptors.language);
}

// --- text ---

void printTextPlace(const IndicatorEvent& event) {
  std::printf("      packet %" PRId64 ", byte %" PRId64, event.place.packet, event.place.offset);
  if (event.place.timed) {
    std::printf(", %.3f s", event.place.time);
  } else {
    std::printf(", untimed");
  }
  if (event.pid != kNoPid) std::printf(", PID %d", event.pid);
  std::printf(": %s\n", textName(event.detail).c_str());
}

// " 'News' (provider 'Broadcaster')", or nothing for a program the SDT
// does not name.
std::string serviceText(const Inspection& inspection, const Program& program) {
  const ServiceName* service = findService(inspection.services, inspection.tables.transportStreamId, program.number);
  if (service == nullptr) return "";
  std::string text = " '" + textName(service->name) + "'";
  if (!service->provider.empty()) text += " (provider '" + textName(service->provider) + "')";
  return text;
}

void printTextPrograms(const Inspection& inspection) {
  const ProgramTables& tables = inspection.tables;
  if (tables.programs.empty()) {
    std::printf("programs: none (no PAT)\n");
    return;
  }
  std::printf("programs:\n");
  for (const Program& program : tables.programs) {
    const std::string service = serviceText(inspection, program);
    if (!program.hasPmt) {
      std::printf("  program %d%s: PMT PID %d, no PMT read\n", program.number, service.c_str(),
                  program.pmtPid);
      continue;
    }
    std::printf("  program %d%s: PMT PID %d, ", program.number, service.c_str(), program.pmtPid);
    if (program.pcrPid == 0x1FFF) {
      std::printf("no PCR PID\n");
    } else {
      std::printf("PCR PID %d\n", program.pcrPid);
    }
    for (const ElementaryStream& stream : program.streams) {
      std::printf("    PID %d: stream_type 0x%02X %s", stream.pid, stream.streamType,
                  codecName(codecOf(stream)));
      const std::string language = languageOf(stream.descriptors);
      if (!language.empty()) std::printf(", language %s", textName(language).c_str());
      std::printf("\n");
    }
  }
}

void printTextPids(const Inspection& inspection) {
  std::printf("PIDs:\n");
  std::printf("  %6s %12s %7s %12s %9s %9s %9s\n", "PID", "packets", "share", "bit/s", "PES",
              "CC errors", "scrambled");
  for (const uint16_t pid : inspection.seenPids) {
    const PidRecord& record = inspection.records[pid];
    const double share = 100.0 * static_cast<double>(record.packets) /
                         static_cast<double>(inspection.packets);
    const double rate = bitRate(inspection, record.packets);
    char rateText[32] = "-";
    if (rate >= 0) std::snprintf(rateText, sizeof rateText, "%.0f", rate);
    std::printf("  %6d %12" PRId64 " %6.2f%% %12s %9" PRId64 " %9" PRId64 " %9" PRId64 "\n", pid,
                record.packets, share, rateText, record.pes, record.ccErrors, record.scrambled);
  }
  for (const uint16_t pid : inspection.seenPids) {
    const PidRecord& record = inspection.records[pid];
    if (!record.hasPts) continue;
    std::printf("  PID %d: PTS %" PRId64 " to %" PRId64 " (headers %.3f s apart)", pid,
                record.ptsFirst, record.ptsLast,
                static_cast<double>(record.ptsLast - record.ptsFirst) / kTicksPerSecond);
    if (record.hasDts) {
      std::printf(", DTS %" PRId64 " to %" PRId64, record.dtsFirst, record.dtsLast);
    }
    // Presentation goes back at every reordered picture: where there are
    // DTSs, the steps back that matter are those of decoding.
    if (record.hasDts) {
      std::printf(", largest step %" PRId64 ", %" PRId64 " DTS steps back\n",
                  record.largestPtsStep, record.decodeStepsBack);
    } else {
      std::printf(", largest step %" PRId64 ", %" PRId64 " steps back\n", record.largestPtsStep,
                  record.ptsStepsBack);
    }
  }
}

// The first video stream of a program with a PTS, or null.
const PesPidFacts* programVideo(const Inspection& inspection, const Program& program) {
  for (const ElementaryStream& stream : program.streams) {
    const PesPidFacts* facts = findPesFacts(inspection.ends.pes, stream.pid);
    if (facts != nullptr && facts->kind == StreamKind::kVideo && facts->presentation.started) {
      return facts;
    }
  }
  return nullptr;
}

// Calls visit(audio facts, seconds after video) for each audio stream of a
// program with video.
template <typename Visit>
void forEachAudioEnd(const Inspection& inspection, const Program& program, Visit visit) {
  const PesPidFacts* video = programVideo(inspection, program);
  if (video == nullptr || !program.hasPmt) return;
  for (const ElementaryStream& stream : program.streams) {
    const PesPidFacts* audio = findPesFacts(inspection.ends.pes, stream.pid);
    if (audio == nullptr || audio->kind != StreamKind::kAudio || !audio->presentation.started) {
      continue;
    }
    visit(*audio, endAfter(*audio, *video));
  }
}

void printTextStreams(const Inspection& inspection) {
  if (inspection.ends.pes.empty()) return;
  std::printf("streams:\n");
  for (const PesPidFacts& facts : inspection.ends.pes) {
    const std::string ends = streamEndsText(facts);
    std::printf("  PID %d %s%s%s\n", facts.pid, streamDescription(facts).c_str(),
                ends.empty() ? "" : ": ", ends.c_str());
  }
  for (const Program& program : inspection.tables.programs) {
    forEachAudioEnd(inspection, program, [&](const PesPidFacts& audio, double after) {
      std::printf("  program %d: audio PID %d %s\n", program.number, audio.pid,
                  endAfterText(after).c_str());
    });
  }
}

// The limit 2.3a was counted against, in milliseconds.
std::string pcrLimitText(const InspectSettings& settings) {
  return trimmedDecimal(settings.pcrInterval * 1000, 3);
}

void printTextIndicators(const Indicators& indicators, const InspectSettings& settings) {
  std::printf("indicators:\n");
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    const IndicatorTally& tally = tallyOf(indicators, indicator);
    if (!tally.measured) {
      std::printf("  %-4s %-34s not measured\n", indicatorNumber(indicator),
                  indicatorName(indicator));
      continue;
    }
    std::printf("  %-4s %-34s %" PRId64, indicatorNumber(indicator), indicatorName(indicator),
                tally.count);
    if (indicator == Indicator::kPcrRepetitionError) {
      std::printf(" (more than %s ms between PCRs)", pcrLimitText(settings).c_str());
    }
    std::printf("\n");
    for (const IndicatorEvent& event : tally.events) printTextPlace(event);
    const int64_t untold = tally.count - static_cast<int64_t>(tally.events.size());
    if (untold > 0 && !tally.events.empty()) {
      std::printf("      and %" PRId64 " more\n", untold);
    }
  }
}

// --- JSON ---

void printJsonPlace(const IndicatorEvent& event) {
  std::printf("{\"packet\":%" PRId64 ",\"offset\":%" PRId64 ",\"time\":", event.place.packet,
              event.place.offset);
  if (event.place.timed) {
    std::printf("%s", shortDecimal(event.place.time).c_str());
  } else {
    std::printf("null");
  }
  std::printf(",\"pid\":");
  if (event.pid == kNoPid) {
    std::printf("null");
  } else {
    std::printf("%d", event.pid);
  }
  std::printf(",\"detail\":%s}", jsonString(event.detail).c_str());
}

void printJsonPrograms(const Inspection& inspection) {
  const ProgramTables& tables = inspection.tables;
  std::printf("\"programs\":[");
  bool firstProgram = true;
  for (const Program& program : tables.programs) {
    std::printf("%s{\"number\":%d,\"pmt_pid\":%d,\"pcr_pid\":", firstProgram ? "" : ",",
                program.number, program.pmtPid);
    firstProgram = false;
    if (program.hasPmt && program.pcrPid != 0x1FFF) {
      std::printf("%d", program.pcrPid);
    } else {
      std::printf("null");
    }
    const ServiceName* service = findService(inspection.services, inspection.tables.transportStreamId, program.number);
    std::printf(",\"service_name\":%s,\"provider_name\":%s",
                service != nullptr ? jsonString(service->name).c_str() : "null",
                service != nullptr ? jsonString(service->provider).c_str() : "null");
    std::printf(",\"has_pmt\":%s,\"streams\":[", program.hasPmt ? "true" : "false");
    bool firstStream = true;
    for (const ElementaryStream& stream : program.streams) {
      if (!program.hasPmt) break;
      const std::string language = languageOf(stream.descriptors);
      std::printf("%s{\"pid\":%d,\"stream_type\":%d,\"codec\":%s,\"language\":%s}",
                  firstStream ? "" : ",", stream.pid, stream.streamType,
                  jsonString(codecName(codecOf(stream))).c_str(),
                  language.empty() ? "null" : jsonString(language).c_str());
      firstStream = false;
    }
    std::printf("],\"audio_end_after_video\":{");
    bool firstAudio = true;
    forEachAudioEnd(inspection, program, [&](const PesPidFacts& audio, double after) {
      std::printf("%s\"%d\":%s", firstAudio ? "" : ",", audio.pid, shortDecimal(after).c_str());
      firstAudio = false;
    });
    std::printf("}}");
  }
  std::printf("]");
}

void printJsonStreams(const Inspection& inspection) {
  std::printf("\"streams\":{");
  bool first = true;
  for (const PesPidFacts& facts : inspection.ends.pes) {
    std::printf("%s\"%d\":{%s}", first ? "" : ",", facts.pid, streamEndsJson(facts).c_str());
    first = false;
  }
  std::printf("}");
}

void printJsonValue(bool present, int64_t value) {
  if (present) {
    std::printf("%" PRId64, value);
  } else {
    std::printf("null");
  }
}

// A rate from a wild clock may be beyond any integer: then null.
void printJsonRate(double rate) {
  const bool known = rate >= 0 && rate < 1e18;
  printJsonValue(known, known ? std::llround(rate) : 0);
}

void printJsonPids(const Inspection& inspection) {
  std::printf("\"pids\":{");
  bool first = true;
  for (const uint16_t pid : inspection.seenPids) {
    const PidRecord& record = inspection.records[pid];
    std::printf("%s\"%d\":{\"packets\":%" PRId64 ",\"share\":%s,\"bitrate\":", first ? "" : ",",
                pid, record.packets,
                shortDecimal(static_cast<double>(record.packets) /
                             static_cast<double>(inspection.packets))
                    .c_str());
    first = false;
    const double rate = bitRate(inspection, record.packets);
    printJsonRate(rate);
    std::printf(",\"pes\":%" PRId64 ",\"cc_errors\":%" PRId64 ",\"scrambled\":%" PRId64,
                record.pes, record.ccErrors, record.scrambled);
    std::printf(",\"pts_first\":");
    printJsonValue(record.hasPts, record.ptsFirst);
    std::printf(",\"pts_last\":");
    printJsonValue(record.hasPts, record.ptsLast);
    std::printf(",\"dts_first\":");
    printJsonValue(record.hasDts, record.dtsFirst);
    std::printf(",\"dts_last\":");
    printJsonValue(record.hasDts, record.dtsLast);
    std::printf(",\"pts_span\":%s",
                record.hasPts ? shortDecimal(static_cast<double>(record.ptsLast - record.ptsFirst) /
                                             kTicksPerSecond)
                                    .c_str()
                              : "null");
    std::printf(",\"largest_step\":");
    printJsonValue(record.hasPts, record.largestPtsStep);
    // Of the DTS where there is one (reordering sends the PTS back).
    std::printf(",\"steps_back\":");
    printJsonValue(record.hasPts, record.hasDts ? record.decodeStepsBack : record.ptsStepsBack);
    std::printf(",\"steps_back_of\":%s",
                !record.hasPts ? "null" : record.hasDts ? "\"DTS\"" : "\"PTS\"");
    std::printf("}");
  }
  std::printf("}");
}

void printJsonIndicators(const Indicators& indicators, const InspectSettings& settings) {
  std::printf("\"indicators\":{");
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    const IndicatorTally& tally = tallyOf(indicators, indicator);
    std::printf("%s\"%s\":{\"priority\":%d,\"count\":", i == 0 ? "" : ",",
                indicatorName(indicator), indicatorPriority(indicator));
    printJsonValue(tally.measured, tally.count);
    if (indicator == Indicator::kPcrRepetitionError) {
      std::printf(",\"limit_ms\":%s", pcrLimitText(settings).c_str());
    }
    std::printf(",\"events\":[");
    for (size_t e = 0; e < tally.events.size(); ++e) {
      if (e > 0) std::printf(",");
      printJsonPlace(tally.events[e]);
    }
    std::printf("]}");
  }
  std::printf("}");
}

}  // namespace

std::string shortDecimal(double value) { return trimmedDecimal(value, 6); }

std::string jsonMeasure(bool measured, double value) {
  return measured ? shortDecimal(value) : "null";
}

namespace {

void printTextLive(const LiveTotals& live) {
  std::printf("live: %" PRId64 " datagrams, %" PRIu32 " dropped by the kernel, %" PRId64
              " cut short",
              live.datagrams, live.kernelDrops, live.truncated);
  if (live.rtp) {
    std::printf("; RTP %" PRId64 " lost, %" PRId64 " duplicated, %" PRId64 " reordered, %" PRId64
                " bad headers",
                live.rtpLost, live.rtpDuplicated, live.rtpReordered, live.rtpBadHeaders);
  }
  if (live.worstDelayFactorMs >= 0) {
    std::printf("; worst DF %.1f ms", live.worstDelayFactorMs);
  } else {
    std::printf("; DF not measured");
  }
  std::printf("; media packets lost %" PRId64 " (worst MLR %.0f)", live.packetsLost,
              live.worstLossRate);
  std::printf("; input losses %" PRId64 " (%.3f s in all)\n", live.losses, live.lostSeconds);
  if (live.capturing) {
    std::printf("live captures: %zu", live.captures.size());
    for (size_t i = 0; i < live.captures.size(); ++i) {
      std::printf("%s%s", i == 0 ? " (" : ", ", textName(live.captures[i]).c_str());
    }
    std::printf("%s; %" PRId64 " abandoned; %" PRId64 " triggers past --capture-limit\n",
                live.captures.empty() ? "" : ")", live.captureFailures, live.captureSkipped);
  }
  for (const LivePcrTotals& pcr : live.pcrs) {
    std::printf("live PCR PID %d: ", pcr.pid);
    if (pcr.worstJitterMs >= 0) {
      std::printf("worst PCR_OJ %.3f ms", pcr.worstJitterMs);
    } else {
      std::printf("PCR_OJ not measured");
    }
    if (pcr.offsetMeasured) {
      std::printf("; PCR_FO %.1f ppm (%.1f to %.1f over windows of %s s)", pcr.lastOffsetPpm,
                  pcr.lowestOffsetPpm, pcr.highestOffsetPpm,
                  shortDecimal(live.offsetWindow).c_str());
    } else {
      std::printf("; PCR_FO not measured (a window of %s s)",
                  shortDecimal(live.offsetWindow).c_str());
    }
    if (pcr.driftMeasured) {
      std::printf("; worst PCR_DR %.1f ppm/h", pcr.worstDriftPpmPerHour);
    } else {
      std::printf("; PCR_DR not measured");
    }
    std::printf("\n");
  }
}

void printJsonLive(const LiveTotals& live) {
  std::printf(",\"live\":{\"datagrams\":%" PRId64 ",\"kernel_drops\":%" PRIu32
              ",\"truncated\":%" PRId64 ",\"rtp\":",
              live.datagrams, live.kernelDrops, live.truncated);
  if (live.rtp) {
    std::printf("{\"lost\":%" PRId64 ",\"duplicated\":%" PRId64 ",\"reordered\":%" PRId64
                ",\"bad_headers\":%" PRId64 "}",
                live.rtpLost, live.rtpDuplicated, live.rtpReordered, live.rtpBadHeaders);
  } else {
    std::printf("null");
  }
  std::printf(",\"worst_df_ms\":%s,\"packets_lost\":%" PRId64 ",\"worst_mlr\":%s"
              ",\"losses\":%" PRId64 ",\"lost_seconds\":%s,\"lost_for_last\":%s"
              ",\"fo_window_s\":%s,\"pcr\":{",
              jsonMeasure(live.worstDelayFactorMs >= 0, live.worstDelayFactorMs).c_str(),
              live.packetsLost, shortDecimal(live.worstLossRate).c_str(), live.losses,
              shortDecimal(live.lostSeconds).c_str(),
              jsonMeasure(live.lostForLast >= 0, live.lostForLast).c_str(),
              shortDecimal(live.offsetWindow).c_str());
  bool first = true;
  for (const LivePcrTotals& pcr : live.pcrs) {
    std::printf("%s\"%d\":{\"worst_oj_ms\":%s,\"fo_ppm\":%s,\"fo_ppm_lowest\":%s,"
                "\"fo_ppm_highest\":%s,\"worst_dr_ppm_per_hour\":%s}",
                first ? "" : ",", pcr.pid,
                jsonMeasure(pcr.worstJitterMs >= 0, pcr.worstJitterMs).c_str(),
                jsonMeasure(pcr.offsetMeasured, pcr.lastOffsetPpm).c_str(),
                jsonMeasure(pcr.offsetMeasured, pcr.lowestOffsetPpm).c_str(),
                jsonMeasure(pcr.offsetMeasured, pcr.highestOffsetPpm).c_str(),
                jsonMeasure(pcr.driftMeasured, pcr.worstDriftPpmPerHour).c_str());
    first = false;
  }
  std::printf("}");
  if (live.capturing) {
    std::printf(",\"captures\":[");
    for (size_t i = 0; i < live.captures.size(); ++i) {
      std::printf("%s%s", i == 0 ? "" : ",", jsonString(live.captures[i]).c_str());
    }
    std::printf("],\"capture_failures\":%" PRId64 ",\"capture_skipped\":%" PRId64,
                live.captureFailures, live.captureSkipped);
  }
  std::printf("}");
}

}  // namespace

void printInspectText(const Inspection& inspection, const std::string& fileName,
                      const LiveTotals* live) {
  const double duration = inspectionDuration(inspection);
  std::printf("file '%s': %" PRId64 " bytes, %" PRId64 " packets, %" PRId64
              " bytes outside packets\n",
              textName(fileName).c_str(), inspection.size, inspection.packets,
              inspection.framer.bytesOutside);
  if (duration >= 0) {
    const double rate = bitRate(inspection, inspection.packets);
    std::printf("duration %.3f s", duration);
    if (rate >= 0) std::printf(", %.0f bit/s", rate);
    std::printf("\n");
  } else {
    std::printf("duration unknown: no pair of PCRs on the clock's PID started a clock\n");
  }
  printTextPrograms(inspection);
  printTextPids(inspection);
  printTextStreams(inspection);
  printTextCues(inspection);
  printTextIndicators(inspection.indicators, inspection.settings);
  if (live != nullptr) printTextLive(*live);
  std::printf("verdict: %s", inspectionVerdict(inspection).c_str());
  // A feed that stopped for good is never "clean" and nothing more.
  if (live != nullptr && live->lostForLast >= 0) {
    std::printf("; input lost for the last %.3f s", live->lostForLast);
  }
  std::printf("\n");
}

void printInspectJson(const Inspection& inspection, const std::string& fileName,
                      const LiveTotals* live) {
  const double duration = inspectionDuration(inspection);
  std::printf("{\"file\":%s,\"size\":%" PRId64 ",\"packets\":%" PRId64
              ",\"bytes_outside_packets\":%" PRId64 ",\"duration\":",
              jsonString(fileName).c_str(), inspection.size, inspection.packets,
              inspection.framer.bytesOutside);
  if (duration >= 0) {
    std::printf("%s", shortDecimal(duration).c_str());
  } else {
    std::printf("null");
  }
  std::printf(",\"bitrate\":");
  const double rate = bitRate(inspection, inspection.packets);
  printJsonRate(rate);
  std::printf(",\"errors\":%" PRId64 ",", indicatorTotal(inspection.indicators));
  printJsonPrograms(inspection);
  std::printf(",");
  printJsonPids(inspection);
  std::printf(",");
  printJsonStreams(inspection);
  std::printf(",");
  printJsonCues(inspection);
  std::printf(",");
  printJsonIndicators(inspection.indicators, inspection.settings);
  if (live != nullptr) printJsonLive(*live);
  std::printf("}\n");
}
