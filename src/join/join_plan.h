// Planning a join of segments in play order: one timestamp offset per
// segment (for all its PIDs and its PCR/OPCR, so that audio, video and clock
// keep their relation) and a continuity-counter offset per PID, so that
// every stream goes on across each join without going back.
#ifndef VANTREL_JOIN_JOIN_PLAN_H_
#define VANTREL_JOIN_JOIN_PLAN_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "join/segment_facts.h"

// A PCR that steps at most this much (0.2 s) once the timestamps are made
// to run on runs on with them.
constexpr int64_t kPcrRunsOnTicks = 18000;

// A join within this many ticks of needing no offset (1 ms) is seamless.
constexpr int64_t kSeamlessTicks = 90;

// Presentation times of audio or video more than 700 ms apart are a hole a
// decoder sees (the longest PTS repetition an inspection lets pass).
constexpr int64_t kLongestPesStep = 63000;

// A PCR that steps more than 100 ms at a join, unmarked, is a discontinuity
// decoders do not expect.
constexpr int64_t kLongestPcrStep = 9000;

constexpr uint16_t kNullPid = 8191;

struct PidOffset {
  uint16_t pid;
  uint8_t offset;  // 1 to 15
};

// A list of the plan's, as its place in one of the plan's pools.
struct ListSpan {
  uint32_t first = 0;
  uint32_t count = 0;
};

// A program of a multiplex with its own offset: its PIDs (those its PMT
// names, the PMT's and the PCR's) shift by it instead of the segment's.
struct ProgramOffset {
  uint16_t number = 0;
  uint16_t pcrPid = 0x1FFF;
  int64_t tsOffset = 0;
  ListSpan pids;  // in JoinPlan::programPids, ascending
};

struct SegmentPlan {
  // Added to every PTS, DTS, PCR and OPCR; 0 for the first segment. The
  // PIDs of a program listed in `programs` take that program's instead.
  int64_t tsOffset = 0;
  // In JoinPlan::programOffsets: every program of a segment of two or more.
  ListSpan programs;
  // The stream it belongs to: the index of the first segment of it. A
  // segment that goes on from the one before as given (every PID's
  // counters and every PCR running on) belongs to its stream.
  uint32_t stream = 0;
  ListSpan ccOffsets;  // in JoinPlan::pidOffsets: ascending PID, only those that move
  ListSpan ends;       // in JoinPlan::streamEnds: ascending PID
};

// Where a PES stream of a segment starts and ends, on its own line as read.
struct SegmentStreamEnd {
  uint16_t pid = 0;
  const char* streamName = "";
  int64_t start = 0;    // the lowest PTS
  int64_t highest = 0;  // the highest PTS: its last frame's
  int64_t end = 0;      // the end of the last frame
};

// A PES PID that both neighbours carry.
struct SharedPid {
  uint16_t pid = 0;
  bool timed = false;  // both segments have its timestamps
  const char* streamName = "";
  // After the join, in ticks: the next segment's first time less the
  // previous one's end; negative is an overlap.
  int64_t presentationGap = 0;
  int64_t decodeGap = 0;
};

// A sparse PID (subtitles, teletext, metadata) that goes back at a join:
// only audio and video set the offset, and it keeps its timestamps.
struct SparseStepBack {
  uint16_t pid = 0;
  const char* streamName = "";
  int64_t ticks = 0;  // how far it goes back
};

struct JoinStep {
  // The timestamp offset the next segment needs against the previous one as
  // given; 0 for a seamless join.
  int64_t offsetNeeded = 0;
  // Ticks missing between the two: the next segment starts more than a
  // frame after the previous one ends (a lost HLS segment, say); 0 if not.
  int64_t missing = 0;
  int64_t pcrStep = 0;  // after the join: next first PCR less previous last
  bool hasPcrStep = false;
  // The PCR rule asked more than the streams did: the gaps above 0 are left
  // so that the clock does not go back.
  bool pcrForcedGap = false;
  bool continuous = false;
  // The two are one stream (a segment lost between them, say): their
  // counters go on, or their PCR runs on with their timestamps. Only then
  // is a gap "missing", and kept by keepGaps.
  bool oneStream = false;
  // A gap stays after the offset: kept by keepGaps, or so that the PCR does
  // not go back.
  bool gapKept = false;
  // The next segment goes on from an earlier segment than the previous one
  // (a programme after an ad): that segment's index, else -1. `missing` is
  // then the hole against it, and `oneStream` says so.
  int32_t resumes = -1;
  ListSpan pids;  // in JoinPlan::sharedPids
  // PIDs present in both (the null PID aside) whose counters do not go on
  // as given, with the offset they need; in JoinPlan::pidOffsets.
  ListSpan countersBroken;
  // In JoinPlan::pidLists: every PID, not only PES ones.
  ListSpan onlyInPrevious;
  ListSpan onlyInNext;
  ListSpan sparseBack;  // in JoinPlan::sparseSteps
};

// What keeps the joined stream from running on at a join, as a sentence.
struct JoinFault {
  uint32_t join = 0;  // its index in JoinPlan::joins
  std::string text;
};

// An SCTE-35 cue of a segment.
struct PlannedCue {
  uint32_t segment = 0;  // its index in JoinPlan::segments
  SegmentCue cue;
};

// A PID as it last appeared in the sequence, so that one that skips
// segments goes on where it left off: its times on the joined line (its
// segment's own line plus the segment's offset) and its last counter as
// written.
struct CarriedPid {
  bool timed = false;
  StreamKind kind = StreamKind::kOther;
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  // The ends above take in the last frame's duration: its segment had a
  // step of its own. frameDuration is the last one any segment had.
  bool endHasFrame = false;
  int64_t frameDuration = 0;
  // Its frames are presented out of decode order: only its decode time
  // must go on (the presentation times near its end are not kept).
  bool reordered = false;
  bool counted = false;
  uint8_t lastCounter = 0;
  uint32_t lastSegment = 0;  // the index of the segment it last appeared in
  // As read, before any counter offset; and its PCR as read, if it has one.
  uint8_t givenLastCounter = 0;
  bool hasPcr = false;
  int64_t lastPcr = 0;
  uint32_t stream = 0;  // the stream of the segment it last appeared in
};

// A PID as the last segment of a stream left it, on that stream's own line
// as given (before any offset): where a later segment that goes on from the
// stream, after other segments, must start.
struct RememberedPid {
  uint16_t pid = 0;
  StreamKind kind = StreamKind::kOther;
  bool counted = false;
  uint8_t lastCounter = 0;
  bool hasPcr = false;
  int64_t lastPcr = 0;
  bool timed = false;
  bool reordered = false;
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  int64_t frameDuration = 0;
};

// The streams of the sequence most recently played, as they left off.
struct StreamMemory {
  uint32_t stream = 0;       // its first segment
  uint32_t lastSegment = 0;  // the last segment of it so far
  std::vector<RememberedPid> pids;  // ascending PID
};

// Streams remembered: a programme and the ads of a break between two of its
// pieces.
constexpr size_t kStreamsRemembered = 8;

// The plan of a whole sequence. The small lists of every segment and join
// lie one after another in the pools below, so that thousands of segments
// cost a few hundred bytes each and no allocation of their own.
struct JoinPlan {
  std::vector<SegmentPlan> segments;
  std::vector<JoinStep> joins;  // joins[i] is between segments i and i+1
  bool continuous = true;
  // Set before planning: a hole stays a hole (offsets only move a segment
  // later), for sequences meant to keep their timing.
  bool keepGaps = false;
  // Set before planning: no segment is moved (its joins are marked with the
  // discontinuity_indicator instead); counters still go on.
  bool markDiscontinuity = false;
  std::vector<PidOffset> pidOffsets;
  std::vector<SegmentStreamEnd> streamEnds;
  std::vector<SharedPid> sharedPids;
  std::vector<uint16_t> pidLists;
  std::vector<SparseStepBack> sparseSteps;
  // Few or none: each names its segment or join rather than every segment
  // and join holding a list.
  std::vector<ProgramOffset> programOffsets;
  std::vector<uint16_t> programPids;
  // Scratch of one join: what each audio and video PID of the next segment
  // needs, against the previous segment's offset.
  struct PidNeed {
    uint16_t pid;
    bool video;
    int64_t need;
  };
  std::vector<PidNeed> pidNeeds;
  std::vector<PlannedCue> cues;    // in segment order
  std::vector<JoinFault> faults;   // in join order
  // Set before planning: the files' names, for the faults' sentences (may
  // be empty); not owned.
  std::span<const char* const> names;
  // The longest PCR step inside any segment: the streams' own spacing,
  // which a join may keep.
  int64_t longestPcrStep = 0;
  // The latest first; at most kStreamsRemembered.
  std::vector<StreamMemory> streams;
  // Every PID seen so far: an index into `carried`, plus one.
  PidMap<uint32_t> carriedIndex;
  std::vector<CarriedPid> carried;
};

// The offset a PID of a segment takes: its program's, or the segment's.
int64_t offsetOfPid(const JoinPlan& plan, const SegmentPlan& segment, uint16_t pid);

// The cues of segment i, the faults of join i.
std::span<const PlannedCue> cuesOf(const JoinPlan& plan, size_t segment);
std::span<const JoinFault> faultsOf(const JoinPlan& plan, size_t join);

// The entries of a list in its pool.
template <typename Entry>
std::span<const Entry> listOf(const std::vector<Entry>& pool, ListSpan list) {
  return {pool.data() + list.first, list.count};
}

// Plans the join of segments (two or more). Returns an empty string, or the
// reason the segments cannot be joined: two neighbours sharing no PES PID,
// or a shared PID carrying another kind of stream.
std::string planJoin(const std::vector<SegmentFacts>& segments, JoinPlan& plan);

// The same one segment at a time, in play order, so that only two segments'
// facts need be held: `previous` is null for the first segment, and `plan`
// starts empty.
std::string planNextSegment(const SegmentFacts* previous, const SegmentFacts& next,
                            JoinPlan& plan);

#endif  // VANTREL_JOIN_JOIN_PLAN_H_
