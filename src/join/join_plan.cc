#include "join/join_plan.h"

#include <algorithm>
#include <cstdio>

#include "timing/timeline.h"

namespace {

uint8_t counterOffsetOf(std::span<const PidOffset> offsets, uint16_t pid) {
  for (const PidOffset& entry : offsets) {
    if (entry.pid == pid) return entry.offset;
  }
  return 0;
}

const CarriedPid* findCarried(const JoinPlan& plan, uint16_t pid) {
  const uint32_t* index = plan.carriedIndex.find(pid);
  return index != nullptr ? &plan.carried[*index - 1] : nullptr;
}

// MPEG-1 and MPEG-2 audio (stream_type 0x03 and 0x04) carry the same
// frames, and multiplexers signal either for the same stream.
bool sameCodec(Codec a, Codec b) {
  auto family = [](Codec codec) { return codec == Codec::kMpeg2Audio ? Codec::kMpeg1Audio : codec; };
  return family(a) == family(b);
}

// A PID that carries a PES stream in one segment and a PMT in the other.
std::string roleChange(const SegmentFacts& pesIn, const SegmentFacts& pmtIn, bool pesFirst) {
  for (const PesPidFacts& pid : pesIn.pes) {
    if (!std::binary_search(pmtIn.pmtPids.begin(), pmtIn.pmtPids.end(), pid.pid)) continue;
    const std::string stream = pid.streamName[0] != '\0' ? pid.streamName : "a PES stream";
    return "PID " + std::to_string(pid.pid) + " carries " +
           (pesFirst ? stream + " in '" + pesIn.file + "' but a PMT in '" + pmtIn.file + "'"
                     : "a PMT in '" + pmtIn.file + "' but " + stream + " in '" + pesIn.file +
                           "'");
  }
  return "";
}

// Refuses neighbours that cannot be one stream.
std::string checkNeighbours(const SegmentFacts& previous, const SegmentFacts& next,
                            const JoinPlan& plan) {
  if (std::string refusal = roleChange(previous, next, true); !refusal.empty()) return refusal;
  if (std::string refusal = roleChange(next, previous, false); !refusal.empty()) return refusal;
  bool sharePes = false;
  for (const PesPidFacts& pid : next.pes) {
    const PesPidFacts* before = findPesFacts(previous, pid.pid);
    if (before == nullptr) continue;
    sharePes = true;
    // A change of codec, as the PMTs name them, or of kind.
    const bool codecsKnown = before->codec != Codec::kUnknown && pid.codec != Codec::kUnknown;
    // Without a PMT, only an audio or video stream_id says what a PID
    // carries: private streams carry audio, subtitles and data alike.
    auto kindKnown = [](const PesPidFacts& facts) {
      return facts.codec != Codec::kUnknown || facts.kind != StreamKind::kOther;
    };
    const bool kindsKnown = kindKnown(*before) && kindKnown(pid);
    if (codecsKnown    ? !sameCodec(before->codec, pid.codec)
        : kindsKnown ? before->kind != pid.kind
                     : false) {
      const char* was = codecsKnown ? codecName(before->codec) : streamKindName(before->kind);
      const char* is = codecsKnown ? codecName(pid.codec) : streamKindName(pid.kind);
      return "PID " + std::to_string(pid.pid) + " carries " + was + " in '" + previous.file +
             "' but " + is + " in '" + next.file + "'";
    }
  }
  // A piece that starts no PES packet on a PID (a short cut of one stream)
  // goes on with that PID of the piece before: a PES PID of either one whose
  // packets the other carries is shared too.
  // So is one an earlier piece had, when the one before carries none of it.
  for (const PesPidFacts& pid : next.pes) {
    const CarriedPid* carried = findCarried(plan, pid.pid);
    sharePes = sharePes || findCounterFacts(previous, pid.pid) != nullptr ||
               (carried != nullptr && carried->timed);
  }
  for (const PesPidFacts& pid : previous.pes) {
    sharePes = sharePes || findCounterFacts(next, pid.pid) != nullptr;
  }
  // A piece that starts no PES packet at all (tables, or a stretch of one
  // PES packet) has nothing to clash with.
  auto startsPes = [](const SegmentFacts& piece) {
    return std::any_of(piece.pes.begin(), piece.pes.end(),
                       [](const PesPidFacts& pid) { return pid.presentation.started; });
  };
  if (!sharePes && startsPes(previous) && startsPes(next)) {
    return "'" + previous.file + "' and '" + next.file + "' share no PES stream";
  }
  return "";
}

// A PID's frame duration: its own in the segment, or, with a single decode
// time there, the last one an earlier segment had.
int64_t frameOf(const PesPidFacts& pid, const JoinPlan& plan) {
  if (pid.frameDuration > 0) return pid.frameDuration;
  const CarriedPid* carried = findCarried(plan, pid.pid);
  return carried != nullptr ? carried->frameDuration : 0;
}

// Where the frames of a PES packet cut by the join end, when `after` begins
// with the rest of it: on the previous segment's line as given (the packet
// may have begun segments before it), as that PID was shifted there.
bool continuedEnds(const PesPidFacts& after, const JoinPlan& plan, int64_t& presentationEnd,
                   int64_t& decodeEnd) {
  if (!after.continues || after.continuedBack < 1 ||
      static_cast<size_t>(after.continuedBack) > plan.segments.size()) {
    return false;
  }
  const int64_t shift =
      offsetOfPid(plan, plan.segments[plan.segments.size() - after.continuedBack], after.pid) -
      offsetOfPid(plan, plan.segments.back(), after.pid);
  presentationEnd = after.continuedPresentationEnd + shift;
  decodeEnd = after.continuedDecodeEnd + shift;
  return true;
}

// Where a PID of the previous segment ends. One that had a single decode
// time there has no step of its own: the frame of the same PID in the next
// segment, or in an earlier one, stands in for it.
int64_t presentationEndOf(const PesPidFacts& before, const PesPidFacts& after,
                          const JoinPlan& plan) {
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  if (continuedEnds(after, plan, presentationEnd, decodeEnd)) return presentationEnd;
  return before.frameDuration > 0 ? before.presentationEnd
                                  : before.presentation.highest + frameOf(after, plan);
}

int64_t decodeEndOf(const PesPidFacts& before, const PesPidFacts& after, const JoinPlan& plan) {
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  if (continuedEnds(after, plan, presentationEnd, decodeEnd)) return decodeEnd;
  return before.frameDuration > 0 ? before.decodeEnd
                                  : before.decode.highest + frameOf(after, plan);
}

CarriedPid& carriedEntry(JoinPlan& plan, uint16_t pid) {
  uint32_t& index = plan.carriedIndex.entry(pid);
  if (index == 0) {
    plan.carried.push_back(CarriedPid{});
    index = static_cast<uint32_t>(plan.carried.size());
  }
  return plan.carried[index - 1];
}

// Remembers where each PID of a segment, shifted by `tsOffset` and its
// counter offsets, leaves off.
void carryOn(JoinPlan& plan, const SegmentFacts& segment, const SegmentPlan& segmentPlan) {
  for (const PesPidFacts& pid : segment.pes) {
    if (!pid.presentation.started) continue;
    CarriedPid& carried = carriedEntry(plan, pid.pid);
    carried.timed = true;
    carried.kind = pid.kind;
    const int64_t offset = offsetOfPid(plan, segmentPlan, pid.pid);
    carried.presentationEnd = pid.presentationEnd + offset;
    carried.decodeEnd = pid.decodeEnd + offset;
    carried.endHasFrame = pid.frameDuration > 0;
    carried.reordered = carried.reordered || pid.reordered;
    if (pid.frameDuration > 0) carried.frameDuration = pid.frameDuration;
  }
  const std::span<const PidOffset> offsets = listOf(plan.pidOffsets, segmentPlan.ccOffsets);
  for (const CounterFacts& counter : segment.counters) {
    CarriedPid& carried = carriedEntry(plan, counter.pid);
    carried.counted = true;
    carried.lastSegment = static_cast<uint32_t>(plan.segments.size() - 1);
    carried.givenLastCounter = counter.last;
    carried.stream = segmentPlan.stream;
    carried.lastCounter =
        static_cast<uint8_t>((counter.last + counterOffsetOf(offsets, counter.pid)) & 0x0F);
  }
  for (const PcrPidFacts& pcr : segment.pcrPids) {
    CarriedPid& carried = carriedEntry(plan, pcr.pid);
    carried.hasPcr = true;
    carried.lastPcr = pcr.last;
  }
}

// For frames presented out of decode order, the presentation times near a
// join only need to stay apart: a cut inside a group of pictures leaves
// frames in the next segment that are presented before the previous one's
// last. Returns the smallest offset from `start` on that keeps every one of
// the last presentation times of `before` and the first ones of `after` at
// least a frame from each other.
int64_t separatingOffset(const PesPidFacts& before, const PesPidFacts& after, int64_t start) {
  // Frames a rounded step apart (3753 ticks at 23.976 fps, whose frame
  // counts as 3754; 3002 to 3004 from a muxer that rounds nanoseconds) are
  // a frame apart; closer than that, they overlap.
  const int64_t frame = std::max<int64_t>(before.frameDuration - 2 * kRoundingTicks, 1);
  int64_t offset = start;
  // Each pass moves the offset forward past one clash; the number of pairs
  // bounds the passes.
  for (int pass = 0; pass <= kEdgeFrames * kEdgeFrames; ++pass) {
    bool clear = true;
    for (int i = 0; i < before.lastPresentationCount && clear; ++i) {
      for (int j = 0; j < after.firstPresentationCount; ++j) {
        const int64_t distance = nearestClockDifference(after.firstPresentations[j] + offset -
                                                        before.lastPresentations[i]);
        if (distance > -frame && distance < frame) {
          offset += frame - distance;
          clear = false;
          break;
        }
      }
    }
    if (clear) break;
  }
  return offset;
}

// How the PCRs step from `previous` to `next` as given: each PCR PID both
// carry against its own (the programs of a multiplex may each run on a
// clock of its own), or, where they share none (a clock on another PID),
// the last PCR against the first. Returns false without PCRs on both sides.
struct PcrSteps {
  int64_t least = 0;
  int64_t most = 0;
};

// With a plan, the steps are those the previous segment's offset leaves: a
// PCR PID of a program that had an offset of its own there steps from it.
bool pcrStepsOf(const SegmentFacts& previous, const SegmentFacts& next, PcrSteps& steps,
                const JoinPlan* plan = nullptr) {
  if (!previous.pcr.started || !next.pcr.started) return false;
  bool shared = false;
  for (const PcrPidFacts& pcr : next.pcrPids) {
    const PcrPidFacts* before = findPcrFacts(previous, pcr.pid);
    if (before == nullptr) continue;
    const int64_t own =
        plan == nullptr ? 0
                        : offsetOfPid(*plan, plan->segments.back(), pcr.pid) -
                              plan->segments.back().tsOffset;
    const int64_t step = nearestClockDifference(pcr.first - before->last - own);
    steps.least = shared ? std::min(steps.least, step) : step;
    steps.most = shared ? std::max(steps.most, step) : step;
    shared = true;
  }
  if (!shared) {
    steps.least = steps.most = nearestClockDifference(next.pcr.lowest - previous.pcr.highest);
  }
  return true;
}

// The timestamp offset `next` needs against `previous` as given, and whether
// the PCR asked for more than the streams. A PID that `previous` lacks but
// an earlier segment had goes on from there. Audio and video set the
// offset; what each sparse PID would need is put in plan.sparseSteps (its
// ticks the need, for now), and sets the offset only when no audio or video
// does.
// What audio and video alone need (audioVideoTimed: any of them is timed
// on both sides).
struct AudioVideoNeeds {
  bool audioVideoTimed = false;
  int64_t audioVideoNeed = 0;
};

void findOffsetNeeded(const SegmentFacts& previous, const SegmentFacts& next, JoinPlan& plan,
                      JoinStep& join, AudioVideoNeeds& needs) {
  bool anyNeed = false;
  int64_t streamNeed = 0;
  bool anyVideo = false;
  int64_t videoNeed = 0;
  bool anySparse = false;
  int64_t sparseNeed = 0;
  auto add = [&](int64_t pidNeed, const PesPidFacts& pid) {
    if (pid.kind == StreamKind::kOther) {
      plan.sparseSteps.push_back(SparseStepBack{pid.pid, pid.streamName, pidNeed});
      sparseNeed = anySparse ? std::max(sparseNeed, pidNeed) : pidNeed;
      anySparse = true;
      return;
    }
    if (pid.kind == StreamKind::kVideo) {
      videoNeed = anyVideo ? std::max(videoNeed, pidNeed) : pidNeed;
      anyVideo = true;
    }
    streamNeed = anyNeed ? std::max(streamNeed, pidNeed) : pidNeed;
    anyNeed = true;
    plan.pidNeeds.push_back({pid.pid, pid.kind == StreamKind::kVideo, pidNeed});
  };
  auto need = [&](int64_t presentationEnd, int64_t decodeEnd, const PesPidFacts& pid) {
    // Each need on its own line, so lines of other wraps compare rightly.
    const int64_t presentation = nearestClockDifference(presentationEnd - pid.presentation.lowest);
    const int64_t decode = nearestClockDifference(decodeEnd - pid.decode.lowest);
    add(std::max(presentation, decode), pid);
  };
  const SegmentPlan& previousPlan = plan.segments.back();
  const int64_t previousOffset = previousPlan.tsOffset;
  int64_t longestFrame = 0;
  join.sparseBack.first = static_cast<uint32_t>(plan.sparseSteps.size());
  plan.pidNeeds.clear();
  for (const PesPidFacts& pid : next.pes) {
    if (!pid.presentation.started) continue;
    if (pid.kind != StreamKind::kOther) longestFrame = std::max(longestFrame, pid.frameDuration);
    // Every need against the previous segment's offset: a PID of a program
    // that had an offset of its own there starts from that one.
    const int64_t own = offsetOfPid(plan, previousPlan, pid.pid) - previousOffset;
    auto ownNeed = [&](int64_t presentationEnd, int64_t decodeEnd) {
      need(presentationEnd + own, decodeEnd + own, pid);
    };
    int64_t presentationEnd = 0;
    int64_t decodeEnd = 0;
    if (continuedEnds(pid, plan, presentationEnd, decodeEnd)) {
      ownNeed(presentationEnd, decodeEnd);
      continue;
    }
    const PesPidFacts* before = findPesFacts(previous, pid.pid);
    if (before != nullptr) {
      if (!before->presentation.started) continue;
      // A piece of B-frames alone (their DTS is their PTS) is still part
      // of a reordered stream.
      if (before->reordered || pid.reordered) {
        // Decode times go forward by a frame; presentation times stay apart.
        const int64_t decodeNeed =
            nearestClockDifference(decodeEndOf(*before, pid, plan) - pid.decode.lowest);
        add(separatingOffset(*before, pid, decodeNeed) + own, pid);
      } else {
        ownNeed(presentationEndOf(*before, pid, plan), decodeEndOf(*before, pid, plan));
      }
      continue;
    }
    // On the previous segment's line as given: less its own offset.
    const CarriedPid* carried = findCarried(plan, pid.pid);
    if (carried != nullptr && carried->timed) {
      const int64_t frame = carried->endHasFrame ? 0 : frameOf(pid, plan);
      const int64_t decodeEnd = carried->decodeEnd + frame - previousOffset;
      if (carried->reordered || pid.reordered) {
        add(nearestClockDifference(decodeEnd - pid.decode.lowest), pid);
      } else {
        need(carried->presentationEnd + frame - previousOffset, decodeEnd, pid);
      }
    }
  }
  join.sparseBack.count = static_cast<uint32_t>(plan.sparseSteps.size()) - join.sparseBack.first;
  // Audio frames end on a tick rounded from their samples (1024 at 44.1
  // kHz: 2089.8 ticks), video frames often on a whole one (3003 at 29.97
  // fps): where audio asks at most two ticks more than the video, that is
  // its rounding, and the video's timeline is followed exactly. Taking the
  // audio's each time would add a tick at one join in three.
  if (anyVideo && streamNeed > videoNeed && streamNeed - videoNeed <= 2 * kRoundingTicks) {
    streamNeed = videoNeed;
  }
  needs.audioVideoTimed = anyNeed;
  needs.audioVideoNeed = streamNeed;
  if (!anyNeed && anySparse) {
    streamNeed = sparseNeed;
    anyNeed = true;
  }
  // Steps rounded to whole ticks would otherwise add up: a second's
  // segments of 59.94 fps video moved 599 ticks after 600 of them.
  if (streamNeed >= -kRoundingTicks && streamNeed <= kRoundingTicks) streamNeed = 0;
  join.offsetNeeded = streamNeed;
  PcrSteps steps;
  if (pcrStepsOf(previous, next, steps, &plan)) {
    // The first PCR must come after the last one, on each clock.
    const int64_t pcrNeed = 1 - steps.least;
    if (!anyNeed) {
      // No stream to time it (a piece that starts no PES packet): the PCR
      // only must not go back.
      join.offsetNeeded = std::max<int64_t>(pcrNeed, 0);
    } else if (pcrNeed > streamNeed) {
      join.offsetNeeded = pcrNeed;
      join.pcrForcedGap = true;
    }
    join.hasPcrStep = true;
    join.pcrStep = nearestClockDifference(steps.most + join.offsetNeeded);
  }
  // Pulled back by more than a frame by its streams: something between them
  // is missing, by their timestamps.
  if (anyNeed && !join.pcrForcedGap &&
      join.offsetNeeded < -std::max<int64_t>(longestFrame, kSeamlessTicks)) {
    join.missing = -join.offsetNeeded;
  }
}

// Keeps of the join's sparse needs those the applied offset leaves going
// back, with how far.
void keepSparseStepsBack(JoinPlan& plan, JoinStep& join, int64_t applied) {
  const uint32_t first = join.sparseBack.first;
  uint32_t kept = first;
  for (uint32_t i = first; i < first + join.sparseBack.count; ++i) {
    SparseStepBack step = plan.sparseSteps[i];
    step.ticks -= applied;
    if (step.ticks > kRoundingTicks) plan.sparseSteps[kept++] = step;
  }
  plan.sparseSteps.resize(kept);
  join.sparseBack.count = kept - first;
}

// Appends to `pool` what add() puts there, and returns it as a list.
template <typename Entry, typename Add>
ListSpan appendList(std::vector<Entry>& pool, Add add) {
  ListSpan list;
  list.first = static_cast<uint32_t>(pool.size());
  add();
  list.count = static_cast<uint32_t>(pool.size()) - list.first;
  return list;
}

// `segment`: the next one's plan, its offsets set.
void describeSharedPids(const SegmentFacts& previous, const SegmentFacts& next,
                        const SegmentPlan& segment, const JoinPlan& plan,
                        std::vector<SharedPid>& shareds) {
  for (const PesPidFacts& pid : next.pes) {
    const PesPidFacts* before = findPesFacts(previous, pid.pid);
    if (before == nullptr) continue;
    const int64_t applied = offsetOfPid(plan, segment, pid.pid) -
                            offsetOfPid(plan, plan.segments.back(), pid.pid);
    SharedPid shared;
    shared.pid = pid.pid;
    shared.streamName = pid.streamName;
    shared.timed = before->presentation.started && pid.presentation.started;
    if (shared.timed) {
      shared.presentationGap = nearestClockDifference(
          pid.presentation.lowest + applied - presentationEndOf(*before, pid, plan));
      shared.decodeGap =
          nearestClockDifference(pid.decode.lowest + applied - decodeEndOf(*before, pid, plan));
    }
    shareds.push_back(shared);
  }
}

// The counter offset that makes the first packet of `next` follow the last
// of `previous`: one more when it carries payload, the same when not.
uint8_t counterStep(const CounterFacts& previous, const CounterFacts& next, uint8_t lastShift) {
  const int wanted = previous.last + lastShift + (next.firstHasPayload ? 1 : 0);
  return static_cast<uint8_t>((wanted - next.first) & 0x0F);
}

void planCounters(const SegmentFacts& previous, const SegmentFacts& next, JoinPlan& plan,
                  SegmentPlan& segment, JoinStep& join) {
  const SegmentPlan& previousPlan = plan.segments.back();
  join.countersBroken = appendList(plan.pidOffsets, [&] {
    for (const CounterFacts& counter : next.counters) {
      const CounterFacts* before = findCounterFacts(previous, counter.pid);
      if (before == nullptr || counter.pid == kNullPid) continue;
      const uint8_t asGiven = counterStep(*before, counter, 0);
      if (asGiven != 0) plan.pidOffsets.push_back(PidOffset{counter.pid, asGiven});
    }
  });
  segment.ccOffsets = appendList(plan.pidOffsets, [&] {
    for (const CounterFacts& counter : next.counters) {
      if (counter.pid == kNullPid) continue;
      const CounterFacts* before = findCounterFacts(previous, counter.pid);
      uint8_t applied = 0;
      if (before != nullptr) {
        const uint8_t shifted =
            counterOffsetOf(listOf(plan.pidOffsets, previousPlan.ccOffsets), counter.pid);
        applied = counterStep(*before, counter, shifted);
      } else if (const CarriedPid* carried = findCarried(plan, counter.pid);
                 carried != nullptr && carried->counted) {
        // Skipped the previous segment: goes on from its last appearance.
        CounterFacts last;
        last.last = carried->lastCounter;
        applied = counterStep(last, counter, 0);
      } else {
        continue;
      }
      if (applied != 0) plan.pidOffsets.push_back(PidOffset{counter.pid, applied});
    }
  });
  join.onlyInNext = appendList(plan.pidLists, [&] {
    for (const CounterFacts& counter : next.counters) {
      if (findCounterFacts(previous, counter.pid) == nullptr) plan.pidLists.push_back(counter.pid);
    }
  });
  join.onlyInPrevious = appendList(plan.pidLists, [&] {
    for (const CounterFacts& counter : previous.counters) {
      if (findCounterFacts(next, counter.pid) == nullptr) plan.pidLists.push_back(counter.pid);
    }
  });
}

// A stream cut apart steps its PCR on by its own spacing, which is under a
// second (at most 100 ms in most streams, 0.7 s in some of audio alone).
constexpr int64_t kContinuedPcrStep = 90000;

// What the counters and PCRs of a segment say of it against the stream of
// the segment before it.
enum class Continuation {
  kBroken,     // a PID seen before does not go on from its last appearance in
               // that stream, or a PCR does not step on by under a second
  kGoesOn,     // nothing breaks, and a PID of audio, video or a PCR goes on
               // (or is first seen here, named by the tables in force)
  kUnconfirmed,  // nothing breaks, nothing confirms: tables, null packets,
                 // or PIDs first seen here that no table names
};

// The largest PCR step is put in `pcrStep` (hasPcrStep: one was measured).
Continuation continuationOf(const SegmentFacts& previous, const SegmentFacts& next,
                            const JoinPlan& plan, int64_t& pcrStep, bool& hasPcrStep) {
  const uint32_t stream = plan.segments.back().stream;
  bool confirmed = false;
  for (const CounterFacts& counter : next.counters) {
    if (counter.pid == kNullPid) continue;
    // Tables go on in any stream; what carries its pictures, sound or clock
    // tells one stream from another.
    const bool telling =
        findPesFacts(next, counter.pid) != nullptr || findPcrFacts(next, counter.pid) != nullptr;
    const CarriedPid* carried = findCarried(plan, counter.pid);
    if (carried == nullptr || !carried->counted) {
      confirmed = confirmed || (telling && namesPid(previous, counter.pid));
      continue;
    }
    CounterFacts last;
    last.last = carried->givenLastCounter;
    if (carried->stream != stream || counterStep(last, counter, 0) != 0) {
      return Continuation::kBroken;
    }
    confirmed = confirmed || telling;
  }
  pcrStep = 0;
  hasPcrStep = false;
  for (const PcrPidFacts& pcr : next.pcrPids) {
    const CarriedPid* carried = findCarried(plan, pcr.pid);
    if (carried == nullptr || !carried->hasPcr) continue;
    const int64_t step = nearestClockDifference(pcr.first - carried->lastPcr);
    if (step < 0 || step > kContinuedPcrStep) return Continuation::kBroken;
    pcrStep = hasPcrStep ? std::max(pcrStep, step) : step;
    hasPcrStep = true;
  }
  return confirmed ? Continuation::kGoesOn : Continuation::kUnconfirmed;
}

const RememberedPid* findRemembered(const StreamMemory& memory, uint16_t pid) {
  const auto at = std::lower_bound(
      memory.pids.begin(), memory.pids.end(), pid,
      [](const RememberedPid& entry, uint16_t wanted) { return entry.pid < wanted; });
  return at != memory.pids.end() && at->pid == pid ? &*at : nullptr;
}

RememberedPid& rememberedEntry(StreamMemory& memory, uint16_t pid) {
  auto at = std::lower_bound(
      memory.pids.begin(), memory.pids.end(), pid,
      [](const RememberedPid& entry, uint16_t wanted) { return entry.pid < wanted; });
  if (at == memory.pids.end() || at->pid != pid) {
    RememberedPid entry;
    entry.pid = pid;
    at = memory.pids.insert(at, entry);
  }
  return *at;
}

// Notes where the segment just planned leaves its stream, its memory put
// first among the streams remembered.
void rememberStream(JoinPlan& plan, const SegmentFacts& segment) {
  const SegmentPlan& segmentPlan = plan.segments.back();
  auto found = std::find_if(plan.streams.begin(), plan.streams.end(),
                            [&](const StreamMemory& memory) {
                              return memory.stream == segmentPlan.stream;
                            });
  if (found == plan.streams.end()) {
    if (plan.streams.size() >= kStreamsRemembered) plan.streams.pop_back();
    StreamMemory memory;
    memory.stream = segmentPlan.stream;
    plan.streams.insert(plan.streams.begin(), std::move(memory));
  } else if (found != plan.streams.begin()) {
    std::rotate(plan.streams.begin(), found, found + 1);
  }
  StreamMemory& memory = plan.streams.front();
  memory.lastSegment = static_cast<uint32_t>(plan.segments.size() - 1);
  for (const CounterFacts& counter : segment.counters) {
    RememberedPid& entry = rememberedEntry(memory, counter.pid);
    entry.counted = true;
    entry.lastCounter = counter.last;
  }
  for (const PcrPidFacts& pcr : segment.pcrPids) {
    RememberedPid& entry = rememberedEntry(memory, pcr.pid);
    entry.hasPcr = true;
    entry.lastPcr = pcr.last;
  }
  for (const PesPidFacts& pid : segment.pes) {
    if (!pid.presentation.started) continue;
    RememberedPid& entry = rememberedEntry(memory, pid.pid);
    entry.kind = pid.kind;
    entry.timed = true;
    entry.reordered = entry.reordered || pid.reordered;
    entry.presentationEnd = pid.presentationEnd;
    entry.decodeEnd = pid.decodeEnd;
    if (pid.frameDuration > 0) entry.frameDuration = pid.frameDuration;
  }
}

// Whether `next` goes on from a stream that left off segments ago (a
// programme after an ad): its PCRs step on from that stream's last ones as
// given, and either by under a second, with its counters going on from
// there or its audio and video starting within a frame of where that
// stream's ended; or over a piece of the stream that is missing, its PCR
// and its timestamps stepping on together. `hole` takes how much of the
// stream is missing between the two (0: none).
bool resumesStream(const SegmentFacts& next, const StreamMemory& memory, int64_t& hole) {
  bool pcrGoesOn = false;
  int64_t pcrStep = 0;
  for (const PcrPidFacts& pcr : next.pcrPids) {
    const RememberedPid* remembered = findRemembered(memory, pcr.pid);
    if (remembered == nullptr || !remembered->hasPcr) continue;
    const int64_t step = nearestClockDifference(pcr.first - remembered->lastPcr);
    if (step < 0) return false;
    pcrStep = pcrGoesOn ? std::max(pcrStep, step) : step;
    pcrGoesOn = true;
  }
  if (!pcrGoesOn) return false;
  bool countersGoOn = true;
  for (const CounterFacts& counter : next.counters) {
    const RememberedPid* remembered = findRemembered(memory, counter.pid);
    if (counter.pid == kNullPid || remembered == nullptr || !remembered->counted) continue;
    CounterFacts last;
    last.last = remembered->lastCounter;
    countersGoOn = countersGoOn && counterStep(last, counter, 0) == 0;
  }
  bool timed = false;
  int64_t need = 0;
  int64_t frame = kSeamlessTicks;
  for (const PesPidFacts& pid : next.pes) {
    if (pid.kind == StreamKind::kOther || !pid.presentation.started) continue;
    const RememberedPid* remembered = findRemembered(memory, pid.pid);
    if (remembered == nullptr || !remembered->timed) continue;
    const int64_t decode = nearestClockDifference(remembered->decodeEnd - pid.decode.lowest);
    const int64_t presentation =
        remembered->reordered || pid.reordered
            ? decode
            : nearestClockDifference(remembered->presentationEnd - pid.presentation.lowest);
    const int64_t pidNeed = std::max(decode, presentation);
    need = timed ? std::max(need, pidNeed) : pidNeed;
    timed = true;
    frame = std::max({frame, remembered->frameDuration, pid.frameDuration});
  }
  if (!timed) return false;
  // Starting before the stream ended is no going on from it.
  if (need > frame + kRoundingTicks) return false;
  const bool timesAgree = need >= -frame - kRoundingTicks;
  const bool shortStep = pcrStep <= kContinuedPcrStep && (countersGoOn || timesAgree);
  const bool stepsOverAHole =
      pcrStep + need >= -kPcrRunsOnTicks && pcrStep + need <= kPcrRunsOnTicks;
  if (!shortStep && !stepsOverAHole) return false;
  hole = timesAgree ? 0 : -need;
  return true;
}

// The stream remembered that `next` goes on from, other than the previous
// segment's, or null.
const StreamMemory* resumedStream(const SegmentFacts& next, const JoinPlan& plan, int64_t& hole) {
  const uint32_t current = plan.segments.back().stream;
  for (const StreamMemory& memory : plan.streams) {
    if (memory.stream != current && resumesStream(next, memory, hole)) return &memory;
  }
  return nullptr;
}

// The longest frame of the segment's audio and video.
int64_t longestFrameOf(const SegmentFacts& segment, const JoinPlan& plan) {
  int64_t longest = 0;
  for (const PesPidFacts& pid : segment.pes) {
    if (pid.kind != StreamKind::kOther) longest = std::max(longest, frameOf(pid, plan));
  }
  return longest;
}

// Counters alone may go on by chance (one PID in a piece of a few packets):
// without a PCR to confirm it, a segment goes on as given only where the
// timestamps of its audio and video (if it has any) agree within a frame;
// within 100 ms (a frame at 10 fps) where no frame duration is known yet
// (pieces of one picture whose headers carry no timing).
bool timestampsAgree(const SegmentFacts& next, const JoinPlan& plan,
                     const AudioVideoNeeds& needs) {
  constexpr int64_t kUnknownFrame = 9000;
  int64_t frame = kSeamlessTicks;
  for (const PesPidFacts& pid : next.pes) {
    if (pid.kind == StreamKind::kOther || !pid.presentation.started) continue;
    const int64_t own = frameOf(pid, plan);
    frame = std::max(frame, own > 0 ? own : kUnknownFrame);
  }
  return !needs.audioVideoTimed ||
         (needs.audioVideoNeed >= -frame && needs.audioVideoNeed <= frame);
}

// A segment that goes on from its stream as given keeps its timestamps: a
// step its streams take there (frames dropped by a variable frame rate, a
// subtitle's pause) is the stream's own, not a hole, and nothing it carries
// goes back.
void takeAsGiven(JoinPlan& plan, JoinStep& join, int64_t pcrStep, bool hasPcrStep) {
  join.offsetNeeded = 0;
  join.missing = 0;
  join.pcrForcedGap = false;
  join.hasPcrStep = hasPcrStep;
  join.pcrStep = pcrStep;
  plan.sparseSteps.resize(join.sparseBack.first);
  join.sparseBack.count = 0;
}

// Two pieces of one stream cut apart: every PID both carry goes on by its
// counters as given, and the PCR (both have one) steps no more than the
// stream's own spacing. What the streams still seem to need, within a frame, is the
// stream's own (audio that overlaps itself by a frame where a muxer looped
// a file): the join leaves the stream as it was.
// Packets lost at the end of the previous piece (a file cut short) break
// its counters but not its clock: the previous piece ends where what it
// holds ends, and where that leaves at most a frame before the next piece,
// whose PCR steps on from it by under a second, the next piece keeps its
// timestamps (a longer hole is closed and said, as any).
void keepOwnSteps(const SegmentFacts& previous, const SegmentFacts& next, const JoinPlan& plan,
                  JoinStep& join) {
  constexpr int64_t kOrdinaryPcrStep = 9000;  // 100 ms
  if (join.offsetNeeded == 0 || join.pcrForcedGap) return;
  const bool packetsLost = join.countersBroken.count != 0;
  if (packetsLost && join.offsetNeeded > 0) return;
  const bool sharesCounters =
      std::any_of(next.counters.begin(), next.counters.end(), [&](const CounterFacts& counter) {
        return counter.pid != kNullPid && findCounterFacts(previous, counter.pid) != nullptr;
      });
  if (!sharesCounters) return;
  PcrSteps steps;
  if (!pcrStepsOf(previous, next, steps)) return;
  const int64_t pcrStep = steps.most;
  if (steps.least < 0) return;
  const int64_t longestStep = packetsLost ? kContinuedPcrStep
                                          : std::max(kOrdinaryPcrStep, plan.longestPcrStep);
  if (pcrStep < 0 || pcrStep > longestStep + kRoundingTicks) return;
  const int64_t longestFrame = longestFrameOf(next, plan);
  if (join.offsetNeeded < -longestFrame || join.offsetNeeded > longestFrame) return;
  join.missing = 0;
  join.offsetNeeded = 0;
  join.pcrStep = pcrStep;
}

// "3.000 s"
std::string secondsText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(ticks) / 90000.0);
  return text;
}

std::string nameOf(const JoinPlan& plan, size_t segment) {
  return segment < plan.names.size() ? std::string("'") + plan.names[segment] + "'"
                                     : "segment " + std::to_string(segment + 1);
}

// What keeps the joined stream from running on at the join into `next`
// (the segment about to be added with `segment`'s offsets): audio or video that goes
// on more than 700 ms after it ended, here or after segments without it; a
// PCR that steps more than 100 ms, beyond the stream's own spacing, where
// the join made the step (it moved the segment, or its counters do not go
// on: not a stream cut apart and left as it was). Returns whether it found
// any.
bool findFaults(const SegmentFacts& previous, const SegmentFacts& next, JoinPlan& plan,
                const JoinStep& join, const SegmentPlan& segment) {
  const bool asGiven = join.offsetNeeded >= -kSeamlessTicks &&
                       join.offsetNeeded <= kSeamlessTicks && join.countersBroken.count == 0;
  const size_t index = plan.segments.size();  // of next
  const std::string joinName = "join " + std::to_string(index);
  const size_t before = plan.faults.size();
  auto fault = [&](std::string text) {
    plan.faults.push_back(JoinFault{static_cast<uint32_t>(plan.joins.size()), std::move(text)});
  };
  for (const SharedPid& pid : listOf(plan.sharedPids, join.pids)) {
    const PesPidFacts* facts = findPesFacts(next, pid.pid);
    if (!pid.timed || facts == nullptr || facts->kind == StreamKind::kOther ||
        pid.presentationGap <= kLongestPesStep) {
      continue;
    }
    fault("gap of " + secondsText(pid.presentationGap) + " in PID " + std::to_string(pid.pid) +
          " at " + joinName + (join.pcrForcedGap ? ", kept so the PCR does not go back" : ""));
  }
  for (const PesPidFacts& pid : next.pes) {
    if (pid.kind == StreamKind::kOther || !pid.presentation.started ||
        findPesFacts(previous, pid.pid) != nullptr) {
      continue;
    }
    const CarriedPid* carried = findCarried(plan, pid.pid);
    if (carried == nullptr || !carried->timed) continue;
    const int64_t absent =
        nearestClockDifference(pid.presentation.lowest + offsetOfPid(plan, segment, pid.pid) -
                               carried->presentationEnd);
    if (absent <= kLongestPesStep) continue;
    const size_t from = carried->lastSegment + 1;
    const std::string during =
        from + 1 >= index ? "during " + nameOf(plan, index - 1)
                          : "from " + nameOf(plan, from) + " to " + nameOf(plan, index - 1);
    fault("PID " + std::to_string(pid.pid) + " absent for " + secondsText(absent) + " " +
          during);
  }
  if (!asGiven && !plan.markDiscontinuity && join.hasPcrStep &&
      join.pcrStep > kLongestPcrStep && join.pcrStep > plan.longestPcrStep + kRoundingTicks) {
    char milliseconds[32];
    std::snprintf(milliseconds, sizeof milliseconds, "%.0f",
                  static_cast<double>(join.pcrStep) / 90.0);
    fault(std::string("PCR steps ") + milliseconds + " ms at " + joinName +
          ": set --discontinuity");
  }
  return plan.faults.size() != before;
}

const ProgramOffset* findProgram(const JoinPlan& plan, const SegmentPlan& segment,
                                 uint16_t number, uint16_t pcrPid) {
  for (const ProgramOffset& program : listOf(plan.programOffsets, segment.programs)) {
    if (program.number == number && program.pcrPid == pcrPid) return &program;
  }
  return nullptr;
}

// What a program's own audio, video and clock need against the previous
// segment's offset; false if none of them goes on from there.
bool programNeed(const SegmentFacts& previous, const SegmentFacts& next,
                 const ProgramFacts& program, const JoinPlan& plan, int64_t& need) {
  bool any = false;
  bool anyVideo = false;
  int64_t videoNeed = 0;
  for (const JoinPlan::PidNeed& pidNeed : plan.pidNeeds) {
    if (!std::binary_search(program.pids.begin(), program.pids.end(), pidNeed.pid)) continue;
    need = any ? std::max(need, pidNeed.need) : pidNeed.need;
    any = true;
    if (pidNeed.video) {
      videoNeed = anyVideo ? std::max(videoNeed, pidNeed.need) : pidNeed.need;
      anyVideo = true;
    }
  }
  // Audio at most two ticks after the video is its rounding, as for the
  // whole segment.
  if (anyVideo && need > videoNeed && need - videoNeed <= 2 * kRoundingTicks) need = videoNeed;
  const PcrPidFacts* before = findPcrFacts(previous, program.pcrPid);
  const PcrPidFacts* after = findPcrFacts(next, program.pcrPid);
  if (before != nullptr && after != nullptr) {
    const SegmentPlan& previousPlan = plan.segments.back();
    const int64_t own = offsetOfPid(plan, previousPlan, program.pcrPid) - previousPlan.tsOffset;
    const int64_t pcrNeed = 1 - nearestClockDifference(after->first - before->last - own);
    if (pcrNeed > need || !any) need = pcrNeed;
    any = true;
  }
  return any;
}

// The PCR step after the join, once the programs have their offsets: the
// largest of each PCR PID's against its own.
void repeatPcrStep(const SegmentFacts& previous, const SegmentFacts& next, const JoinPlan& plan,
                   const SegmentPlan& segment, JoinStep& join) {
  bool any = false;
  for (const PcrPidFacts& pcr : next.pcrPids) {
    const PcrPidFacts* before = findPcrFacts(previous, pcr.pid);
    if (before == nullptr) continue;
    const int64_t step = nearestClockDifference(pcr.first + offsetOfPid(plan, segment, pcr.pid) -
                                                before->last -
                                                offsetOfPid(plan, plan.segments.back(), pcr.pid));
    join.pcrStep = any ? std::max(join.pcrStep, step) : step;
    any = true;
  }
  join.hasPcrStep = join.hasPcrStep || any;
}

// Each program of a multiplex its own offset (segment.programs): the
// segment's, unless the join closes what the streams need (`closing`) and a
// program's own streams and clock need another. A PID that two programs
// name cannot follow both when they move apart: the join is refused.
std::string planPrograms(const SegmentFacts& previous, const SegmentFacts& next, JoinPlan& plan,
                         const JoinStep& join, int64_t applied, bool closing,
                         SegmentPlan& segment) {
  if (next.programs.size() < 2) return "";
  // The first segment: every program at 0.
  const SegmentPlan first;
  const SegmentPlan& previousPlan = plan.segments.empty() ? first : plan.segments.back();
  segment.programs.first = static_cast<uint32_t>(plan.programOffsets.size());
  for (const ProgramFacts& program : next.programs) {
    ProgramOffset entry;
    entry.number = program.number;
    entry.pcrPid = program.pcrPid;
    entry.pids = appendList(plan.programPids, [&] {
      plan.programPids.insert(plan.programPids.end(), program.pids.begin(), program.pids.end());
    });
    const ProgramOffset* before = findProgram(plan, previousPlan, program.number, program.pcrPid);
    // As the segment moves, from where the program stood.
    int64_t offset = (before != nullptr ? before->tsOffset : previousPlan.tsOffset) + applied;
    int64_t need = 0;
    if (closing && programNeed(previous, next, program, plan, need)) {
      const int64_t own = before != nullptr ? before->tsOffset - previousPlan.tsOffset : 0;
      int64_t ownNeed = need - own;
      if (ownNeed >= -kRoundingTicks && ownNeed <= kRoundingTicks) ownNeed = 0;
      offset = previousPlan.tsOffset + own + ownNeed;
      // Within the muxer's rounding of the segment's, the segment's.
      if (own == 0 && std::llabs(need - join.offsetNeeded) <= 2 * kRoundingTicks) {
        offset = segment.tsOffset;
      }
    }
    entry.tsOffset = nearestClockDifference(offset);
    plan.programOffsets.push_back(entry);
  }
  segment.programs.count =
      static_cast<uint32_t>(plan.programOffsets.size()) - segment.programs.first;
  const auto programs = listOf(plan.programOffsets, segment.programs);
  for (size_t a = 0; a < programs.size(); ++a) {
    for (size_t b = a + 1; b < programs.size(); ++b) {
      if (programs[a].tsOffset == programs[b].tsOffset) continue;
      for (const uint16_t pid : listOf(plan.programPids, programs[a].pids)) {
        const auto other = listOf(plan.programPids, programs[b].pids);
        if (!std::binary_search(other.begin(), other.end(), pid)) continue;
        return "PID " + std::to_string(pid) + " of '" + next.file + "' is in programs " +
               std::to_string(programs[a].number) + " and " + std::to_string(programs[b].number) +
               ", which need offsets " +
               std::to_string(std::llabs(programs[a].tsOffset - programs[b].tsOffset)) +
               " ticks apart";
      }
    }
  }
  return "";
}

}  // namespace

std::string planJoin(const std::vector<SegmentFacts>& segments, JoinPlan& plan) {
  plan = JoinPlan{};
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string refusal = planNextSegment(i == 0 ? nullptr : &segments[i - 1],
                                                segments[i], plan);
    if (!refusal.empty()) return refusal;
  }
  return "";
}

std::string planNextSegment(const SegmentFacts* previous, const SegmentFacts& next,
                            JoinPlan& plan) {
  SegmentPlan segment;
  segment.ends = appendList(plan.streamEnds, [&] {
    for (const PesPidFacts& pid : next.pes) {
      if (!pid.presentation.started) continue;
      plan.streamEnds.push_back(SegmentStreamEnd{pid.pid, pid.streamName, pid.presentation.lowest,
                                                 pid.lastFramePresentation,
                                                 pid.presentationEnd});
    }
  });
  plan.longestPcrStep = std::max(plan.longestPcrStep, next.longestPcrStep);
  for (const SegmentCue& cue : next.cues) {
    plan.cues.push_back(PlannedCue{static_cast<uint32_t>(plan.segments.size()), cue});
  }
  if (previous == nullptr) {
    planPrograms(next, next, plan, JoinStep{}, 0, false, segment);
    plan.segments.push_back(segment);
    carryOn(plan, next, plan.segments.back());
    rememberStream(plan, next);
    return "";
  }
  int64_t pcrStep = 0;
  bool hasPcrStep = false;
  const Continuation continuation = continuationOf(*previous, next, plan, pcrStep, hasPcrStep);
  JoinStep join;
  AudioVideoNeeds needs;
  findOffsetNeeded(*previous, next, plan, join, needs);
  const bool goesOn = continuation == Continuation::kGoesOn &&
                      (hasPcrStep || timestampsAgree(next, plan, needs));
  // One stream as given cannot clash with itself.
  if (!goesOn) {
    const std::string refusal = checkNeighbours(*previous, next, plan);
    if (!refusal.empty()) return refusal;
  }
  planCounters(*previous, next, plan, segment, join);
  const int64_t neededBefore = join.offsetNeeded;
  if (goesOn) {
    takeAsGiven(plan, join, pcrStep, hasPcrStep);
  } else {
    keepOwnSteps(*previous, next, plan, join);
  }
  join.oneStream = join.countersBroken.count == 0 ||
                   (join.hasPcrStep && join.pcrStep >= -kPcrRunsOnTicks &&
                    join.pcrStep <= kPcrRunsOnTicks);
  // Back from an ad: what is missing is measured against the programme's
  // own last piece, and only that hole may be kept.
  int64_t resumedHole = 0;
  const StreamMemory* resumed = goesOn ? nullptr : resumedStream(next, plan, resumedHole);
  if (resumed != nullptr) {
    join.resumes = static_cast<int32_t>(resumed->lastSegment);
    join.missing = resumedHole;
    join.oneStream = true;
  }
  // A hole kept leaves the segment where it is against the previous one;
  // the step between two streams made apart is always closed.
  const int64_t applied = plan.markDiscontinuity ? 0
                          : resumed != nullptr
                              ? join.offsetNeeded + (plan.keepGaps ? resumedHole : 0)
                          : plan.keepGaps && join.oneStream ? std::max<int64_t>(join.offsetNeeded, 0)
                                                            : join.offsetNeeded;
  join.gapKept = !plan.markDiscontinuity &&
                 (join.pcrForcedGap ||
                  (resumed != nullptr ? plan.keepGaps && resumedHole > 0
                                      : applied != join.offsetNeeded));
  if (join.hasPcrStep) join.pcrStep += applied - join.offsetNeeded;
  keepSparseStepsBack(plan, join, applied);
  // Against the previous segment as it has itself been shifted.
  segment.tsOffset = nearestClockDifference(plan.segments.back().tsOffset + applied);
  // A join that closes what the streams need gives each program of a
  // multiplex what its own streams and clock need.
  const bool closing = !plan.markDiscontinuity && !goesOn && join.offsetNeeded == neededBefore &&
                       applied == join.offsetNeeded;
  if (std::string refusal = planPrograms(*previous, next, plan, join, applied, closing, segment);
      !refusal.empty()) {
    return refusal;
  }
  if (segment.programs.count > 0) {
    repeatPcrStep(*previous, next, plan, segment, join);
    // Each program's clock runs on with its own streams: one stream.
    if (resumed == nullptr && join.hasPcrStep && join.pcrStep >= -kPcrRunsOnTicks &&
        join.pcrStep <= kPcrRunsOnTicks) {
      join.oneStream = true;
    }
  }
  join.pids = appendList(plan.sharedPids, [&] {
    describeSharedPids(*previous, next, segment, plan, plan.sharedPids);
  });
  const bool faulty = findFaults(*previous, next, plan, join, segment);
  // A segment that breaks nothing and is not moved stays in the stream (a
  // piece of tables, or of a PID the tables do not name yet): the pieces
  // after it still go on from those before it.
  const bool ofThisStream =
      goesOn || (continuation == Continuation::kUnconfirmed && applied == 0 &&
                 join.countersBroken.count == 0);
  segment.stream = resumed != nullptr ? resumed->stream
                   : ofThisStream     ? plan.segments.back().stream
                                      : static_cast<uint32_t>(plan.segments.size());
  join.continuous = join.offsetNeeded >= -kSeamlessTicks && join.offsetNeeded <= kSeamlessTicks &&
                    join.countersBroken.count == 0 && !faulty;
  plan.continuous = plan.continuous && join.continuous;
  plan.segments.push_back(segment);
  plan.joins.push_back(join);
  carryOn(plan, next, plan.segments.back());
  rememberStream(plan, next);
  return "";
}

namespace {

// The entries of a pool kept in the order of their `index` field that
// carry the given one.
template <typename Entry>
std::span<const Entry> entriesAt(const std::vector<Entry>& pool, uint32_t Entry::*index,
                                 size_t key) {
  const auto first = std::lower_bound(
      pool.begin(), pool.end(), key,
      [index](const Entry& entry, size_t wanted) { return entry.*index < wanted; });
  auto last = first;
  while (last != pool.end() && (*last).*index == key) ++last;
  return {first, last};
}

}  // namespace

int64_t offsetOfPid(const JoinPlan& plan, const SegmentPlan& segment, uint16_t pid) {
  for (const ProgramOffset& program : listOf(plan.programOffsets, segment.programs)) {
    const auto pids = listOf(plan.programPids, program.pids);
    if (std::binary_search(pids.begin(), pids.end(), pid)) return program.tsOffset;
  }
  return segment.tsOffset;
}

std::span<const PlannedCue> cuesOf(const JoinPlan& plan, size_t segment) {
  return entriesAt(plan.cues, &PlannedCue::segment, segment);
}

std::span<const JoinFault> faultsOf(const JoinPlan& plan, size_t join) {
  return entriesAt(plan.faults, &JoinFault::join, join);
}
