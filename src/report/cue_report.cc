#include "report/cue_report.h"

#include <cinttypes>
#include <cstdio>

#include "report/escape.h"
#include "report/inspect_report.h"

namespace {

constexpr double kTicksPerSecond = 90000.0;

std::string ticksText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ticks) / kTicksPerSecond);
  return text;
}

std::string segmentationText(const SegmentationDescriptor& segmentation) {
  std::string text = segmentationTypeName(segmentation.typeId) + ", event " +
                     std::to_string(segmentation.eventId);
  if (segmentation.cancel) return text + " cancelled";
  if (segmentation.hasDuration) text += ", duration " + ticksText(segmentation.duration);
  if (!segmentation.upid.empty()) {
    char type[16];
    std::snprintf(type, sizeof type, "0x%02X", segmentation.upidType);
    text += ", UPID " + std::string(type) + " '" + upidText(segmentation.upid) + "'";
  }
  text += ", segment " + std::to_string(segmentation.segmentNum) + " of " +
          std::to_string(segmentation.segmentsExpected);
  return text;
}

void printJsonPicture(const Cue& cue) {
  if (!cue.pictureFound) {
    std::printf("null");
    return;
  }
  std::printf("{\"pts\":%" PRId64 ",\"offset\":%" PRId64
              ",\"kind\":%s,\"random_access\":%s}",
              cue.picturePts, cue.pictureOffset,
              jsonString(pictureKindName(cue.pictureKind, cue.pictureAfterHeader)).c_str(),
              cue.pictureRandomAccess ? "true" : "false");
}

void printJsonSegmentation(const SegmentationDescriptor& segmentation) {
  std::printf("{\"event_id\":%" PRIu32 ",\"cancel\":%s,\"type_id\":%d,\"type\":%s,"
              "\"duration\":",
              segmentation.eventId, segmentation.cancel ? "true" : "false", segmentation.typeId,
              jsonString(segmentationTypeName(segmentation.typeId)).c_str());
  if (segmentation.hasDuration) {
    std::printf("%" PRId64, segmentation.duration);
  } else {
    std::printf("null");
  }
  std::printf(",\"upid_type\":%d,\"upid\":%s,\"segment_num\":%d,\"segments_expected\":%d}",
              segmentation.upidType, jsonString(upidText(segmentation.upid)).c_str(),
              segmentation.segmentNum, segmentation.segmentsExpected);
}

void printJsonCue(const Cue& cue) {
  const SpliceInfo& info = cue.info;
  std::printf("{\"pid\":%d,\"program\":%d,\"packet\":%" PRId64 ",\"offset\":%" PRId64
              ",\"time\":%s,\"command\":%s,\"repeats\":%" PRId64 ",\"pts_adjustment\":%" PRId64,
              cue.pid, cue.program, cue.place.packet, cue.place.offset,
              jsonMeasure(cue.place.timed, cue.place.time).c_str(),
              jsonString(spliceCommandName(info.commandType)).c_str(), cue.repeats,
              info.ptsAdjustment);
  if (info.commandType == static_cast<uint8_t>(SpliceCommand::kInsert)) {
    std::printf(",\"event_id\":%" PRIu32 ",\"cancel\":%s,\"out\":%s,\"immediate\":%s",
                info.eventId, info.cancel ? "true" : "false",
                info.outOfNetwork ? "true" : "false", info.immediate ? "true" : "false");
    std::printf(",\"break_duration\":");
    if (info.hasBreakDuration) {
      std::printf("%" PRId64 ",\"auto_return\":%s", info.breakDuration,
                  info.autoReturn ? "true" : "false");
    } else {
      std::printf("null,\"auto_return\":null");
    }
  }
  std::printf(",\"splice_pts\":");
  if (cue.hasSpliceTime) {
    std::printf("%" PRId64, cue.spliceTime);
  } else {
    std::printf("null");
  }
  std::printf(",\"preroll\":%s,\"picture\":", jsonMeasure(cue.hasPreroll, cue.preroll).c_str());
  printJsonPicture(cue);
  std::printf(",\"segmentations\":[");
  for (size_t i = 0; i < info.segmentations.size(); ++i) {
    if (i > 0) std::printf(",");
    printJsonSegmentation(info.segmentations[i]);
  }
  std::printf("],\"findings\":[");
  for (size_t i = 0; i < cue.findings.size(); ++i) {
    std::printf("%s%s", i > 0 ? "," : "", jsonString(cue.findings[i]).c_str());
  }
  std::printf("]}");
}

}  // namespace

std::string cueSummary(const Cue& cue) {
  const SpliceInfo& info = cue.info;
  std::string text = spliceCommandName(info.commandType);
  if (info.commandType == static_cast<uint8_t>(SpliceCommand::kInsert)) {
    text += info.cancel ? " cancel" : info.outOfNetwork ? " out" : " in";
    text += ", event " + std::to_string(info.eventId);
    if (info.immediate) text += ", immediate";
  }
  if (cue.hasSpliceTime) text += ", splice PTS " + std::to_string(cue.spliceTime);
  if (info.ptsAdjustment != 0) {
    text += " (pts_adjustment " + std::to_string(info.ptsAdjustment) + ")";
  }
  if (info.hasBreakDuration) {
    text += ", break " + ticksText(info.breakDuration);
    if (info.autoReturn) text += ", auto return";
  }
  return text;
}

void printTextCues(const Inspection& inspection) {
  const CueChecks& checks = inspection.cueChecks;
  if (checks.pids.empty()) return;
  std::printf("cues:\n");
  for (const CuePid& cuePid : checks.pids) {
    int64_t listed = 0;
    for (const Cue& cue : checks.cues) listed += cue.pid == cuePid.pid ? 1 : 0;
    std::printf("  PID %d (program %d): %" PRId64 " cue%s, %" PRId64 " heartbeat%s\n",
                cuePid.pid, cuePid.program, listed, listed == 1 ? "" : "s", cuePid.heartbeats,
                cuePid.heartbeats == 1 ? "" : "s");
  }
  for (const Cue& cue : checks.cues) {
    std::printf("  packet %" PRId64 ", byte %" PRId64, cue.place.packet, cue.place.offset);
    if (cue.place.timed) {
      std::printf(", %.3f s", cue.place.time);
    } else {
      std::printf(", untimed");
    }
    std::printf(", PID %d: %s", cue.pid, cueSummary(cue).c_str());
    if (cue.repeats > 0) std::printf(", sent %" PRId64 " times", cue.repeats + 1);
    if (cue.hasPreroll) std::printf("; pre-roll %.3f s", cue.preroll);
    if (cue.pictureFound) {
      std::printf("; picture %s at %+.3f s",
                  pictureKindName(cue.pictureKind, cue.pictureAfterHeader),
                  static_cast<double>(cue.pictureOffset) / kTicksPerSecond);
    }
    std::printf("\n");
    for (const SegmentationDescriptor& segmentation : cue.info.segmentations) {
      std::printf("      segmentation: %s\n", textName(segmentationText(segmentation)).c_str());
    }
    for (const std::string& finding : cue.findings) {
      std::printf("      finding: %s\n", finding.c_str());
    }
  }
  if (checks.unlisted > 0) std::printf("  and %" PRId64 " more\n", checks.unlisted);
}

void printJsonCues(const Inspection& inspection) {
  const CueChecks& checks = inspection.cueChecks;
  std::printf("\"cue_pids\":[");
  for (size_t i = 0; i < checks.pids.size(); ++i) {
    const CuePid& cuePid = checks.pids[i];
    std::printf("%s{\"pid\":%d,\"program\":%d,\"heartbeats\":%" PRId64 "}", i > 0 ? "," : "",
                cuePid.pid, cuePid.program, cuePid.heartbeats);
  }
  std::printf("],\"cues\":[");
  for (size_t i = 0; i < checks.cues.size(); ++i) {
    if (i > 0) std::printf(",");
    printJsonCue(checks.cues[i]);
  }
  std::printf("],\"cues_unlisted\":%" PRId64, checks.unlisted);
}
