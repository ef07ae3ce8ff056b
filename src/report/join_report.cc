#include "report/join_report.h"

#include <cinttypes>
#include <cstdio>

#include "report/escape.h"
#include "report/stream_ends_report.h"
#include "tables/splice_info.h"
#include "timing/timeline.h"

namespace {

// "362880 ticks (4032.000 ms)"
std::string ticksAndMilliseconds(int64_t ticks) {
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64 " ticks (%.3f ms)", ticks,
                static_cast<double>(ticks) / 90.0);
  return text;
}

// "0:+4 256:+11"
std::string counterOffsetList(std::span<const PidOffset> offsets) {
  std::string text;
  for (const PidOffset& entry : offsets) {
    if (!text.empty()) text += ' ';
    text += std::to_string(entry.pid) + ":+" + std::to_string(entry.offset);
  }
  return text;
}

std::string pidList(std::span<const uint16_t> pids) {
  std::string text;
  for (const uint16_t pid : pids) {
    if (!text.empty()) text += ' ';
    text += std::to_string(pid);
  }
  return text;
}

// A cue's splice time on the joined line: moved with its segment.
int64_t joinedSpliceTime(const SegmentCue& cue, int64_t tsOffset) {
  constexpr int64_t kClockModulus = int64_t{1} << 33;
  return ((cue.spliceTime + tsOffset) % kClockModulus + kClockModulus) % kClockModulus;
}

// "  cue pid 500 splice_insert event 100: splice time 1196760 (sent as 898200)"
void printTextCue(const SegmentCue& cue, int64_t tsOffset) {
  std::printf("  cue pid %d %s", cue.pid, spliceCommandName(cue.commandType).c_str());
  if (cue.eventId != 0) std::printf(" event %u", cue.eventId);
  if (cue.encrypted) {
    std::printf(": encrypted, left as sent\n");
    return;
  }
  if (!cue.hasSpliceTime) {
    std::printf("\n");
    return;
  }
  std::printf(": splice time %" PRId64, joinedSpliceTime(cue, tsOffset));
  if (tsOffset != 0) std::printf(" (sent as %" PRId64 ")", cue.spliceTime);
  std::printf("\n");
}

void printJsonCue(const SegmentCue& cue, int64_t tsOffset, bool first) {
  std::printf("%s{\"pid\":%d,\"command\":%s,\"event_id\":%u,\"encrypted\":%s", first ? "" : ",",
              cue.pid, jsonString(spliceCommandName(cue.commandType)).c_str(), cue.eventId,
              cue.encrypted ? "true" : "false");
  if (cue.hasSpliceTime && !cue.encrypted) {
    std::printf(",\"splice_time\":%" PRId64 ",\"sent_splice_time\":%" PRId64,
                joinedSpliceTime(cue, tsOffset), cue.spliceTime);
  }
  std::printf("}");
}

// `resumed`: the segment whose stream the next one goes on from, when that
// is not the previous one (null: none).
void printTextJoin(size_t index, const std::string& previous, const std::string& next,
                   const char* resumed, const JoinPlan& plan, const JoinStep& join) {
  const auto countersBroken = listOf(plan.pidOffsets, join.countersBroken);
  const auto onlyInPrevious = listOf(plan.pidLists, join.onlyInPrevious);
  const auto onlyInNext = listOf(plan.pidLists, join.onlyInNext);
  std::printf("join %zu '%s' -> '%s': needs offset %s\n", index + 1, textName(previous).c_str(),
              textName(next).c_str(), ticksAndMilliseconds(join.offsetNeeded).c_str());
  if (resumed != nullptr) {
    std::printf("  '%s' goes on from '%s'\n", textName(next).c_str(), textName(resumed).c_str());
  }
  if (join.missing > 0 && join.oneStream) {
    std::printf("  %.3f s missing between '%s' and '%s'\n",
                static_cast<double>(join.missing) / 90000.0,
                textName(resumed != nullptr ? resumed : previous).c_str(), textName(next).c_str());
  } else if (join.missing > 0) {
    std::printf("  '%s' starts %.3f s after '%s' ends (closed)\n", textName(next).c_str(),
                static_cast<double>(join.missing) / 90000.0, textName(previous).c_str());
  }
  for (const SharedPid& pid : listOf(plan.sharedPids, join.pids)) {
    if (!pid.timed) {
      std::printf("  pid %d %s: no timestamps\n", pid.pid, pid.streamName);
      continue;
    }
    std::printf("  pid %d %s: presentation gap %s, decode gap %s\n", pid.pid, pid.streamName,
                ticksAndMilliseconds(pid.presentationGap).c_str(),
                ticksAndMilliseconds(pid.decodeGap).c_str());
  }
  for (const SparseStepBack& step : listOf(plan.sparseSteps, join.sparseBack)) {
    std::printf("  pid %d %s goes back %s: only audio and video set the offset\n", step.pid,
                step.streamName, ticksAndMilliseconds(step.ticks).c_str());
  }
  if (join.hasPcrStep) {
    std::printf("  pcr step %s\n", ticksAndMilliseconds(join.pcrStep).c_str());
  }
  if (join.pcrForcedGap) {
    std::printf("  the gaps are left so that the PCR does not go back: '%s' starts its streams "
                "longer after its first PCR than '%s' ends them after its last\n",
                textName(next).c_str(), textName(previous).c_str());
  }
  if (countersBroken.empty()) {
    std::printf("  counters go on\n");
  } else {
    std::printf("  counters need %s\n", counterOffsetList(countersBroken).c_str());
  }
  if (!onlyInPrevious.empty()) {
    std::printf("  only in '%s': pids %s\n", textName(previous).c_str(),
                pidList(onlyInPrevious).c_str());
  }
  if (!onlyInNext.empty()) {
    std::printf("  only in '%s': pids %s\n", textName(next).c_str(), pidList(onlyInNext).c_str());
  }
  for (const JoinFault& fault : faultsOf(plan, index)) {
    std::printf("  not running on: %s\n", fault.text.c_str());
  }
  std::printf("  verdict: %s\n", join.continuous ? "continuous" : "discontinuous");
}

void printJsonPidOffsets(std::span<const PidOffset> offsets) {
  std::printf("{");
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::printf("%s\"%d\":%d", i == 0 ? "" : ",", offsets[i].pid, offsets[i].offset);
  }
  std::printf("}");
}

void printJsonPidList(std::span<const uint16_t> pids) {
  std::printf("[");
  for (size_t i = 0; i < pids.size(); ++i) std::printf("%s%d", i == 0 ? "" : ",", pids[i]);
  std::printf("]");
}

void printJsonJoin(size_t index, const std::string& previous, const std::string& next,
                   const char* resumed, const JoinPlan& plan, const JoinStep& join) {
  const auto pids = listOf(plan.sharedPids, join.pids);
  const auto countersBroken = listOf(plan.pidOffsets, join.countersBroken);
  std::printf("{\"previous\":%s,\"next\":%s,\"offset_needed\":%" PRId64,
              jsonString(previous).c_str(), jsonString(next).c_str(), join.offsetNeeded);
  if (resumed != nullptr) std::printf(",\"goes_on_from\":%s", jsonString(resumed).c_str());
  if (join.missing > 0) {
    std::printf(join.oneStream ? ",\"missing_ticks\":%" PRId64 : ",\"closed_gap_ticks\":%" PRId64,
                join.missing);
  }
  std::printf(",\"pids\":{");
  for (size_t i = 0; i < pids.size(); ++i) {
    const SharedPid& pid = pids[i];
    std::printf("%s\"%d\":{\"stream\":%s", i == 0 ? "" : ",", pid.pid,
                jsonString(pid.streamName).c_str());
    if (pid.timed) {
      std::printf(",\"presentation_gap\":%" PRId64 ",\"decode_gap\":%" PRId64,
                  pid.presentationGap, pid.decodeGap);
    }
    std::printf("}");
  }
  std::printf("}");
  const auto sparseBack = listOf(plan.sparseSteps, join.sparseBack);
  if (!sparseBack.empty()) {
    std::printf(",\"sparse_back\":{");
    for (size_t i = 0; i < sparseBack.size(); ++i) {
      std::printf("%s\"%d\":%" PRId64, i == 0 ? "" : ",", sparseBack[i].pid, sparseBack[i].ticks);
    }
    std::printf("}");
  }
  if (join.hasPcrStep) std::printf(",\"pcr_step\":%" PRId64, join.pcrStep);
  std::printf(",\"pcr_forced_gap\":%s,\"counters_go_on\":%s,\"cc_needed\":",
              join.pcrForcedGap ? "true" : "false",
              countersBroken.empty() ? "true" : "false");
  printJsonPidOffsets(countersBroken);
  std::printf(",\"only_in_previous\":");
  printJsonPidList(listOf(plan.pidLists, join.onlyInPrevious));
  std::printf(",\"only_in_next\":");
  printJsonPidList(listOf(plan.pidLists, join.onlyInNext));
  std::printf(",\"faults\":[");
  bool firstFault = true;
  for (const JoinFault& fault : faultsOf(plan, index)) {
    std::printf("%s%s", firstFault ? "" : ",", jsonString(fault.text).c_str());
    firstFault = false;
  }
  std::printf("],\"continuous\":%s}", join.continuous ? "true" : "false");
}

}  // namespace

namespace {

// What keeps the sequence from running on, the first few of it: "PID 257
// absent for 3.000 s during 'ad.ts'; PCR steps 155 ms at join 5: set
// --discontinuity".
std::string faultsText(const JoinPlan& plan) {
  constexpr size_t kFaultsTold = 3;
  std::string text;
  for (size_t i = 0; i < plan.faults.size() && i < kFaultsTold; ++i) {
    if (!text.empty()) text += "; ";
    text += plan.faults[i].text;
  }
  if (plan.faults.size() > kFaultsTold) {
    text += "; and " + std::to_string(plan.faults.size() - kFaultsTold) + " more";
  }
  return text;
}

const char* resumedName(const std::vector<const char*>& files, const JoinStep& join) {
  return join.resumes >= 0 && static_cast<size_t>(join.resumes) < files.size()
             ? files[static_cast<size_t>(join.resumes)]
             : nullptr;
}

// What was written: every stream goes on, but at the joins where a gap was
// kept (a hole kept, or so that the PCR does not go back), and for what
// keeps it from running on.
std::string joinedVerdict(const JoinPlan& plan) {
  if (plan.markDiscontinuity) return "each join marked with discontinuity_indicator, no timestamp moved";
  size_t kept = 0;
  for (const JoinStep& join : plan.joins) kept += join.gapKept ? 1 : 0;
  std::string verdict = kept == 0 ? "continuous"
                                  : "gaps kept at " + std::to_string(kept) +
                                        (kept == 1 ? " join" : " joins");
  if (!plan.faults.empty()) {
    verdict = (kept == 0 ? "not continuous" : verdict) + ": " + faultsText(plan);
  }
  return verdict;
}

}  // namespace

void printJoinTextReport(const std::vector<const char*>& files, const JoinPlan& plan,
                         bool written) {
  for (size_t i = 0; i < files.size(); ++i) {
    const SegmentPlan& segment = plan.segments[i];
    std::printf("segment %zu '%s': offset %s, ", i + 1, textName(files[i]).c_str(),
                ticksAndMilliseconds(segment.tsOffset).c_str());
    const auto ccOffsets = listOf(plan.pidOffsets, segment.ccOffsets);
    if (ccOffsets.empty()) {
      std::printf("counters unchanged\n");
    } else {
      std::printf("counter offsets %s\n", counterOffsetList(ccOffsets).c_str());
    }
    for (const ProgramOffset& program : listOf(plan.programOffsets, segment.programs)) {
      if (program.tsOffset == segment.tsOffset) continue;
      std::printf("  program %d (pids %s): offset %s of its own\n", program.number,
                  pidList(listOf(plan.programPids, program.pids)).c_str(),
                  ticksAndMilliseconds(program.tsOffset).c_str());
    }
    for (const SegmentStreamEnd& end : listOf(plan.streamEnds, segment.ends)) {
      std::printf("  pid %d %s: %s\n", end.pid, end.streamName,
                  streamEndsText(end.start, end.highest, end.end).c_str());
    }
    for (const PlannedCue& planned : cuesOf(plan, i)) {
      printTextCue(planned.cue, offsetOfPid(plan, segment, planned.cue.pid));
    }
  }
  for (size_t i = 0; i < plan.joins.size(); ++i) {
    printTextJoin(i, files[i], files[i + 1], resumedName(files, plan.joins[i]), plan,
                  plan.joins[i]);
  }
  std::printf("sequence: %s%s\n", plan.continuous ? "continuous" : "not continuous",
              plan.faults.empty() ? "" : (": " + faultsText(plan)).c_str());
  if (written) std::printf("joined: %s\n", joinedVerdict(plan).c_str());
}

void printJoinJsonReport(const std::vector<const char*>& files, const JoinPlan& plan,
                         bool written, const std::string& extraFields) {
  std::printf("{\"segments\":[");
  for (size_t i = 0; i < files.size(); ++i) {
    const SegmentPlan& segment = plan.segments[i];
    std::printf("%s{\"file\":%s,\"ts_offset\":%" PRId64 ",\"pcr_offset\":%" PRId64
                ",\"cc_offsets\":",
                i == 0 ? "" : ",", jsonString(files[i]).c_str(), segment.tsOffset,
                segment.tsOffset);
    printJsonPidOffsets(listOf(plan.pidOffsets, segment.ccOffsets));
    const auto programs = listOf(plan.programOffsets, segment.programs);
    if (!programs.empty()) {
      std::printf(",\"programs\":[");
      for (size_t k = 0; k < programs.size(); ++k) {
        std::printf("%s{\"number\":%d,\"pcr_pid\":%d,\"ts_offset\":%" PRId64 ",\"pids\":",
                    k == 0 ? "" : ",", programs[k].number, programs[k].pcrPid,
                    programs[k].tsOffset);
        printJsonPidList(listOf(plan.programPids, programs[k].pids));
        std::printf("}");
      }
      std::printf("]");
    }
    std::printf(",\"streams\":{");
    bool firstEnd = true;
    for (const SegmentStreamEnd& end : listOf(plan.streamEnds, segment.ends)) {
      std::printf("%s\"%d\":{\"stream\":%s,%s}", firstEnd ? "" : ",", end.pid,
                  jsonString(end.streamName).c_str(),
                  streamEndsJson(end.start, end.highest, end.end).c_str());
      firstEnd = false;
    }
    std::printf("},\"cues\":[");
    bool firstCue = true;
    for (const PlannedCue& planned : cuesOf(plan, i)) {
      printJsonCue(planned.cue, offsetOfPid(plan, segment, planned.cue.pid), firstCue);
      firstCue = false;
    }
    std::printf("]}");
  }
  std::printf("],\"joins\":[");
  for (size_t i = 0; i < plan.joins.size(); ++i) {
    if (i > 0) std::printf(",");
    printJsonJoin(i, files[i], files[i + 1], resumedName(files, plan.joins[i]), plan,
                  plan.joins[i]);
  }
  std::printf("],\"continuous\":%s", plan.continuous ? "true" : "false");
  if (written) std::printf(",\"joined\":%s", jsonString(joinedVerdict(plan)).c_str());
  std::printf("%s}\n", extraFields.c_str());
}
