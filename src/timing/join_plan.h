// Planning a join of segments in play order: one timestamp offset per
// segment (for all its PIDs and its PCR/OPCR, so that audio, video and clock
// keep their relation) and a continuity-counter offset per PID, so that
// every stream goes on across each join without going back.
#ifndef VANTREL_TIMING_JOIN_PLAN_H_
#define VANTREL_TIMING_JOIN_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "timing/segment_facts.h"

// A join within this many ticks of needing no offset (1 ms) is seamless.
constexpr int64_t kSeamlessTicks = 90;

constexpr uint16_t kNullPid = 8191;

struct PidOffset {
  uint16_t pid;
  uint8_t offset;  // 1 to 15
};

struct SegmentPlan {
  // Added to every PTS, DTS, PCR and OPCR; 0 for the first segment.
  int64_t tsOffset = 0;
  std::vector<uint16_t> pesPids;  // ascending: the PIDs whose PTS and DTS move
  std::vector<PidOffset> ccOffsets;  // ascending PID, only those that move
};

// A PES PID that both neighbours carry.
struct SharedPid {
  uint16_t pid = 0;
  const char* streamName = "";
  bool timed = false;  // both segments have its timestamps
  // After the join, in ticks: the next segment's first time less the
  // previous one's end; negative is an overlap.
  int64_t presentationGap = 0;
  int64_t decodeGap = 0;
};

struct JoinStep {
  // The timestamp offset the next segment needs against the previous one as
  // given; 0 for a seamless join.
  int64_t offsetNeeded = 0;
  // The PCR rule asked more than the streams did: the gaps above 0 are left
  // so that the clock does not go back.
  bool pcrForcedGap = false;
  bool hasPcrStep = false;
  int64_t pcrStep = 0;  // after the join: next first PCR less previous last
  std::vector<SharedPid> pids;
  // PIDs present in both (the null PID aside) whose counters do not go on
  // as given, with the offset they need.
  std::vector<PidOffset> countersBroken;
  std::vector<uint16_t> onlyInPrevious;  // every PID, not only PES ones
  std::vector<uint16_t> onlyInNext;
  bool continuous = false;
};

struct JoinPlan {
  std::vector<SegmentPlan> segments;
  std::vector<JoinStep> joins;  // joins[i] is between segments i and i+1
  bool continuous = true;
};

// Plans the join of segments (two or more). Returns an empty string, or the
// reason the segments cannot be joined: two neighbours sharing no PES PID,
// or a shared PID carrying another kind of stream.
std::string planJoin(const std::vector<SegmentFacts>& segments, JoinPlan& plan);

// The same one segment at a time, in play order, so that only two segments'
// facts need be held: `previous` is null for the first segment, which
// starts a new plan.
std::string planNextSegment(const SegmentFacts* previous, const SegmentFacts& next,
                            JoinPlan& plan);

#endif  // VANTREL_TIMING_JOIN_PLAN_H_
