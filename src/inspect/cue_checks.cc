#include "inspect/cue_checks.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "state/formatted.h"
#include "tables/codecs.h"
#include "timing/timeline.h"

namespace {

constexpr int64_t kTicksPerSecond = 90000;
// A picture further than this from the splice time is not the one there.
constexpr int64_t kPictureReach = kTicksPerSecond / 2;
// Pictures decoded this long after a splice time bring no nearer one.
constexpr int64_t kPictureWait = kTicksPerSecond;

double seconds(int64_t ticks) { return static_cast<double>(ticks) / kTicksPerSecond; }

// The program clock (PCR base, 90 kHz) when the packet at `place` arrived:
// the program's last PCR, moved on by the file time since it.
bool clockAt(const Inspection& inspection, uint16_t programNumber, const PacketPlace& place,
             int64_t& clock) {
  const Program* program = findProgram(inspection.tables, programNumber);
  if (program == nullptr || program->pcrPid >= 0x1FFF) return false;
  const PidRecord& record = inspection.records[program->pcrPid];
  if (!record.hasPcr) return false;
  clock = record.lastPcr / 300;
  if (place.timed && inspection.line.timed) {
    const double since = place.time - fileTimeAt(inspection.line, record.lastPcrOffset);
    clock += static_cast<int64_t>(since * kTicksPerSecond);
  }
  return true;
}

// The video PID watched for the pictures of a cue PID's program; null for
// a program without video.
const PictureWatch* pictureWatchOf(const CueChecks& checks, uint16_t pid) {
  for (const CuePid& cuePid : checks.pids) {
    if (cuePid.pid == pid && cuePid.pictures >= 0) {
      return &checks.pictures[static_cast<size_t>(cuePid.pictures)];
    }
  }
  return nullptr;
}

// The picture nearest the cue's splice time so far.
void considerPicture(Cue& cue, const SeenPicture& picture) {
  const int64_t offset = nearestClockDifference(picture.pts - cue.spliceTime);
  const int64_t distance = std::llabs(offset);
  const int64_t best = std::llabs(cue.pictureOffset);
  if (cue.pictureFound && (distance > best || (distance == best && offset < 0))) return;
  cue.pictureFound = true;
  cue.picturePts = picture.pts;
  cue.pictureOffset = offset;
  cue.pictureKind = picture.kind;
  cue.pictureAfterHeader = picture.afterHeader;
  cue.pictureRandomAccess = picture.randomAccess;
}

// Whether pictures decoded from `picture` on come too late to be nearer.
bool pastSpliceTime(const Cue& cue, const SeenPicture& picture) {
  return nearestClockDifference(picture.decode - cue.spliceTime) > kPictureWait;
}

void endPicture(Inspection& inspection, PictureWatch& watch) {
  watch.scanning = false;
  const SeenPicture picture{watch.pts, watch.decode, watch.scan.kind, watch.scan.sawHeader,
                            isRandomAccess(watch.scan)};
  watch.recent[watch.recentAt] = picture;
  watch.recentAt = (watch.recentAt + 1) % PictureWatch::kRecent;
  watch.recentCount = std::min(watch.recentCount + 1, PictureWatch::kRecent);
  if (!watch.hasLast || nearestClockDifference(picture.pts - watch.lastPts) > 0) {
    watch.hasLast = true;
    watch.lastPts = picture.pts;
  }
  std::vector<Cue>& cues = inspection.cueChecks.cues;
  size_t kept = 0;
  for (const size_t index : watch.pending) {
    considerPicture(cues[index], picture);
    if (!pastSpliceTime(cues[index], picture)) watch.pending[kept++] = index;
  }
  watch.pending.resize(kept);
}

void feedPictures(Inspection& inspection, PictureWatch& watch, const uint8_t* payload,
                  int length) {
  if (length <= 0) return;
  feedPictureScan(watch.scan, payload, static_cast<size_t>(length));
  if (watch.scan.done) endPicture(inspection, watch);
}

// A new cue with a splice time looks for its picture among the recent ones
// and waits for the rest.
void seekPicture(PictureWatch& watch, Cue& cue, size_t index) {
  bool past = false;
  for (int i = 0; i < watch.recentCount; ++i) {
    considerPicture(cue, watch.recent[i]);
    past = past || pastSpliceTime(cue, watch.recent[i]);
  }
  if (!past && watch.pending.size() < kMaxPendingCues) watch.pending.push_back(index);
}

// The index of an earlier cue of the PID with these very bytes, or -1.
int64_t repeatedCue(const CueChecks& checks, uint16_t pid, const std::vector<uint8_t>& bytes) {
  int looked = 0;
  for (size_t i = checks.cues.size(); i-- > 0 && looked < kRepeatedCueReach;) {
    if (checks.cues[i].pid != pid) continue;
    ++looked;
    if (checks.cues[i].bytes == bytes) return static_cast<int64_t>(i);
  }
  return -1;
}

void listCue(Inspection& inspection, CuePid& cuePid, const SpliceInfo& info, bool sound,
             const std::vector<uint8_t>& bytes, const PacketPlace& place) {
  CueChecks& checks = inspection.cueChecks;
  if (checks.cues.size() >= CueChecks::kMaxCues) {
    ++checks.unlisted;
    return;
  }
  Cue cue;
  cue.bytes = bytes;
  cue.pid = cuePid.pid;
  cue.program = cuePid.program;
  cue.place = place;
  cue.info = info;
  if (!sound) {
    cue.findings.emplace_back("its fields run past its section: not read");
  } else if (info.encrypted) {
    cue.findings.emplace_back("encrypted: its command cannot be read");
  } else if (info.timeSpecified && !info.cancel) {
    cue.hasSpliceTime = true;
    cue.spliceTime = spliceTimeOf(info);
    int64_t clock = 0;
    if (clockAt(inspection, cue.program, place, clock)) {
      cue.hasPreroll = true;
      cue.preroll = seconds(nearestClockDifference(cue.spliceTime - clock));
    }
  }
  const size_t index = checks.cues.size();
  checks.cues.push_back(std::move(cue));
  if (checks.cues.back().hasSpliceTime && cuePid.pictures >= 0) {
    seekPicture(checks.pictures[static_cast<size_t>(cuePid.pictures)], checks.cues.back(), index);
  }
}

// What the picture at the splice time and the pre-roll say of a cue.
void checkPictureAndPreroll(const CueChecks& checks, Cue& cue) {
  const PictureWatch* watch = pictureWatchOf(checks, cue.pid);
  if (cue.hasSpliceTime && watch != nullptr && cue.pictureFound) {
    const bool afterVideo = nearestClockDifference(cue.spliceTime - watch->lastPts) > kPictureReach;
    if (std::llabs(cue.pictureOffset) > kPictureReach) {
      if (!afterVideo) {
        cue.findings.push_back(formatted("no picture within %.1f s of the splice time (the "
                                         "nearest %+.3f s from it)",
                                         seconds(kPictureReach), seconds(cue.pictureOffset)));
      }
    } else if (!cue.pictureRandomAccess) {
      cue.findings.push_back(formatted(
          "the picture at the splice time is no random access point (%s)",
          pictureKindName(cue.pictureKind, cue.pictureAfterHeader)));
    }
  }
  if (cue.hasPreroll && cue.preroll < 0) {
    cue.findings.push_back(formatted("came %.3f s after its splice time", -cue.preroll));
  } else if (cue.hasPreroll && cue.preroll < kShortPreroll) {
    cue.findings.push_back(formatted("pre-roll %.3f s: less than the %.0f s ad insertion "
                                     "systems need to arm",
                                     cue.preroll, kShortPreroll));
  }
}

// An out (or a segmentation start) waiting for what ends it.
struct OpenSpan {
  size_t cue = 0;
  bool timed = false;
  int64_t time = 0;
  bool hasDuration = false;
  int64_t duration = 0;
  bool autoReturn = false;
  uint32_t eventId = 0;
  uint8_t endType = 0;
};

// The end of a span against its start's duration, within `tolerance`.
void checkSpanLength(Cue& end, const OpenSpan& open, int64_t tolerance, const char* what,
                     const char* durationName) {
  if (!open.hasDuration || !open.timed || !end.hasSpliceTime) return;
  const int64_t elapsed = nearestClockDifference(end.spliceTime - open.time);
  if (std::llabs(elapsed - open.duration) <= tolerance) return;
  end.findings.push_back(formatted("%s %.3f s after its start (event %" PRIu32
                                   "), whose %s is %.3f s",
                                   what, seconds(elapsed), open.eventId, durationName,
                                   seconds(open.duration)));
}

// Whether a span that should have ended did so within the video seen.
bool endsWithinVideo(const CueChecks& checks, const Cue& cue, const OpenSpan& open) {
  if (!open.hasDuration || !open.timed) return false;
  const PictureWatch* watch = pictureWatchOf(checks, cue.pid);
  return watch != nullptr && watch->hasLast &&
         nearestClockDifference(watch->lastPts - (open.time + open.duration)) > 0;
}

// One frame of the program's video: how far an in may lie from the end of
// its break (splicers work to the frame).
int64_t frameTolerance(const Inspection& inspection, const Cue& cue) {
  const PictureWatch* watch = pictureWatchOf(inspection.cueChecks, cue.pid);
  const PesPidFacts* facts =
      watch != nullptr ? findPesFacts(inspection.ends.pes, watch->pid) : nullptr;
  return facts != nullptr && facts->frameDuration > 0 ? facts->frameDuration
                                                      : kTicksPerSecond / 10;
}

// Outs and ins in pairs per program, segmentation starts and ends per
// event: in the order the cues came.
void pairCues(const Inspection& inspection, std::vector<Cue>& cues) {
  std::map<uint16_t, OpenSpan> breaks;  // by program
  std::map<std::pair<uint16_t, uint32_t>, OpenSpan> segments;  // by program and event
  for (size_t i = 0; i < cues.size(); ++i) {
    Cue& cue = cues[i];
    const SpliceInfo& info = cue.info;
    const int64_t tolerance = frameTolerance(inspection, cue);
    if (info.commandType == static_cast<uint8_t>(SpliceCommand::kInsert) && !info.encrypted) {
      const auto open = breaks.find(cue.program);
      if (info.cancel) {
        if (open != breaks.end() && open->second.eventId == info.eventId) breaks.erase(open);
      } else if (info.outOfNetwork) {
        // The same event again (sent anew with other bytes) is the same out.
        if (open != breaks.end() && open->second.eventId == info.eventId) continue;
        if (open != breaks.end() && !(open->second.autoReturn && open->second.hasDuration)) {
          cues[open->second.cue].findings.push_back(formatted(
              "an out without an in: the next out (event %" PRIu32 ") came first", info.eventId));
        }
        breaks[cue.program] = OpenSpan{i, cue.hasSpliceTime, cue.spliceTime,
                                       info.hasBreakDuration, info.breakDuration,
                                       info.autoReturn, info.eventId, 0};
      } else if (open == breaks.end()) {
        cue.findings.emplace_back("an in without an out");
      } else {
        checkSpanLength(cue, open->second, tolerance, "the in comes", "break_duration");
        breaks.erase(open);
      }
    }
    for (const SegmentationDescriptor& segmentation : info.segmentations) {
      const auto key = std::make_pair(cue.program, segmentation.eventId);
      const auto open = segments.find(key);
      if (segmentation.cancel) {
        if (open != segments.end()) segments.erase(open);
        continue;
      }
      const uint8_t endType = segmentationEndOf(segmentation.typeId);
      if (endType != 0) {
        segments[key] = OpenSpan{i, cue.hasSpliceTime, cue.spliceTime, segmentation.hasDuration,
                                 segmentation.duration, false, segmentation.eventId, endType};
      } else if (segmentation.typeId != 0 &&
                 segmentationEndOf(static_cast<uint8_t>(segmentation.typeId - 1)) ==
                     segmentation.typeId) {
        if (open == segments.end() || open->second.endType != segmentation.typeId) {
          cue.findings.push_back(formatted("%s without its start (event %" PRIu32 ")",
                                           segmentationTypeName(segmentation.typeId).c_str(),
                                           segmentation.eventId));
        } else {
          checkSpanLength(cue, open->second, tolerance,
                          segmentationTypeName(segmentation.typeId).c_str(),
                          "segmentation_duration");
          segments.erase(open);
        }
      }
    }
  }
  const CueChecks& checks = inspection.cueChecks;
  for (const auto& [program, open] : breaks) {
    Cue& cue = cues[open.cue];
    if (open.autoReturn && open.hasDuration) continue;
    if (!open.hasDuration) {
      cue.findings.emplace_back("an out without an in before the end of the file");
    } else if (endsWithinVideo(checks, cue, open)) {
      cue.findings.push_back(formatted("an out without an in: its break of %.3f s ended within "
                                       "the file, and auto_return is off",
                                       seconds(open.duration)));
    }
  }
  for (const auto& [key, open] : segments) {
    Cue& cue = cues[open.cue];
    if (endsWithinVideo(checks, cue, open)) {
      cue.findings.push_back(formatted("no %s came, though the segmentation_duration of %.3f s "
                                       "ended within the file",
                                       segmentationTypeName(open.endType).c_str(),
                                       seconds(open.duration)));
    }
  }
}

}  // namespace

void followCuePid(Inspection& inspection, uint16_t pid) {
  const ElementaryStream* stream = findElementaryStream(inspection.tables, pid);
  if (stream == nullptr || codecOf(*stream) != Codec::kScte35) return;
  CueChecks& checks = inspection.cueChecks;
  PidRecord& record = inspection.records[pid];
  if (record.cueSource == 0) {
    checks.pids.emplace_back();
    checks.pids.back().pid = pid;
    record.cueSource = static_cast<uint16_t>(checks.pids.size());
    refreshUncommon(inspection, pid);
  }
  CuePid& cuePid = checks.pids[record.cueSource - 1];
  cuePid.program = pidUse(inspection.tables, pid).namedBy;
  const Program* program = findProgram(inspection.tables, cuePid.program);
  if (program == nullptr) return;
  for (const ElementaryStream& candidate : program->streams) {
    const VideoSyntax syntax = videoSyntaxOf(codecOf(candidate));
    if (syntax == VideoSyntax::kAny) continue;
    PidRecord& video = inspection.records[candidate.pid];
    if (video.pictureWatch == 0) {
      checks.pictures.emplace_back();
      checks.pictures.back().pid = candidate.pid;
      checks.pictures.back().syntax = syntax;
      video.pictureWatch = static_cast<uint16_t>(checks.pictures.size());
      refreshUncommon(inspection, candidate.pid);
    }
    cuePid.pictures = video.pictureWatch - 1;
    return;
  }
}

bool readCueSection(Inspection& inspection, uint16_t pid, const uint8_t* section, size_t length,
                    const PacketPlace& place) {
  CueChecks& checks = inspection.cueChecks;
  CuePid& cuePid = checks.pids[inspection.records[pid].cueSource - 1];
  ++checks.commands[length > 13 ? section[13] : 0];
  SpliceInfo info;
  const bool sound = readSpliceInfo(section, length, info);
  const auto command = static_cast<SpliceCommand>(info.commandType);
  if (sound && !info.encrypted &&
      (command == SpliceCommand::kNull || command == SpliceCommand::kBandwidthReservation) &&
      info.segmentations.empty()) {
    ++cuePid.heartbeats;
    return true;
  }
  const std::vector<uint8_t> bytes(section, section + length);
  const int64_t earlier = repeatedCue(checks, pid, bytes);
  if (earlier >= 0) {
    ++checks.cues[static_cast<size_t>(earlier)].repeats;
    return sound;
  }
  listCue(inspection, cuePid, info, sound, bytes, place);
  return sound;
}

void watchPictureStart(Inspection& inspection, PidRecord& record, const int64_t* pts,
                       const int64_t* dts, const uint8_t* payload, int length) {
  PictureWatch& watch = inspection.cueChecks.pictures[record.pictureWatch - 1];
  if (watch.scanning) endPicture(inspection, watch);
  if (pts == nullptr) return;
  watch.scanning = true;
  watch.pts = *pts;
  watch.decode = dts != nullptr ? *dts : *pts;
  startPictureScan(watch.scan, watch.syntax);
  feedPictures(inspection, watch, payload, length);
}

void watchPicturePayload(Inspection& inspection, PidRecord& record, const uint8_t* payload,
                         int length) {
  PictureWatch& watch = inspection.cueChecks.pictures[record.pictureWatch - 1];
  if (watch.scanning) feedPictures(inspection, watch, payload, length);
}

void finishCueChecks(Inspection& inspection) {
  CueChecks& checks = inspection.cueChecks;
  for (PictureWatch& watch : checks.pictures) {
    if (watch.scanning) endPicture(inspection, watch);
    watch.pending.clear();
  }
  for (Cue& cue : checks.cues) checkPictureAndPreroll(checks, cue);
  pairCues(inspection, checks.cues);
}
