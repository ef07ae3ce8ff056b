// What joining needs to know of one segment: per PES PID where its
// presentation and decode times start and end on an unwrapped line, per PID
// its first and last continuity counter, and the span of its PCR.
#ifndef VANTREL_JOIN_SEGMENT_FACTS_H_
#define VANTREL_JOIN_SEGMENT_FACTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frames/video_sequence.h"
#include "state/pid_map.h"
#include "state/stream_observer.h"
#include "state/stream_state.h"
#include "tables/codecs.h"
#include "join/frame_chain.h"
#include "timing/timeline.h"

// A frame of 59.94 or 23.976 fps video, or of 44.1 kHz audio, is no whole
// number of ticks: its steps are one or the other whole number beside it
// (1501 or 1502 at 59.94 fps). A need within this much is rounding.
constexpr int64_t kRoundingTicks = 1;

// How many presentation times at each end of a segment are kept for a
// stream whose frames are reordered: enough to cover any GOP's reordering.
constexpr int kEdgeFrames = 16;

// What sets the pace at a join: audio and video PIDs govern the offset with
// their frames; other PES PIDs (subtitles, teletext, metadata) only must not
// go back.
enum class StreamKind { kOther, kVideo, kAudio };

struct PesPidFacts {
  uint16_t pid = 0;
  const char* streamName = "";  // for the report
  uint8_t streamId = 0;         // of its first PES header
  Codec codec = Codec::kUnknown;  // as the PMT names it
  Codec detectedCodec = Codec::kUnknown;  // without a PMT, by its frames
  StreamKind kind = StreamKind::kOther;  // by the codec, else by stream_id
  Timeline presentation;  // PTS of the PES headers
  Timeline decode;        // DTS, or the PTS of a header without DTS
  // Frames presented out of decode order (a DTS seen): the first and the
  // last kEdgeFrames PTS on the line above, in stream order; the last ones
  // in a ring from lastPresentationsAt.
  bool reordered = false;
  int64_t firstPresentations[kEdgeFrames] = {};
  int firstPresentationCount = 0;
  int64_t lastPresentations[kEdgeFrames] = {};
  int lastPresentationCount = 0;
  int lastPresentationsAt = 0;
  // Audio whose frames are counted (AAC in ADTS, MPEG-1/2 audio): the end
  // of the last frame of each PES packet.
  bool countedFrames = false;
  int64_t framesPresentationEnd = 0;
  int64_t framesDecodeEnd = 0;
  int32_t samplesPerFrame = 0;
  int32_t sampleRate = 0;
  // Filled by finishSegmentFacts, in 90 kHz ticks: one frame (rounded for
  // counted audio; one tick for a PID of kind kOther, which adds no
  // duration), and the time the last frame ends, on the lines above.
  int64_t frameDuration = 0;
  // Video: a frame as its sequence header times it (0: none seen); what
  // frameDuration falls back on without a step of its own.
  int64_t codecFrameDuration = 0;
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  // Bytes of the last PES packet its PES_packet_length says are still to
  // come (-1: not given); more than 0 at the end: the packet is cut short.
  int64_t pesBytesLeft = -1;
  // Audio frames before the segment's first PES header that go on from a PES
  // packet of an earlier segment (a cut inside a PES packet): where that
  // packet's frames end, on that segment's line, and how many segments back
  // it is (1: the previous one).
  bool continues = false;
  int continuedBack = 0;
  int64_t continuedPresentationEnd = 0;
  int64_t continuedDecodeEnd = 0;
};

struct CounterFacts {
  uint16_t pid = 0;
  uint8_t first = 0;
  bool firstHasPayload = false;
  uint8_t last = 0;
  bool firstInsideUnit = false;  // its payload goes on from an earlier packet
};

struct SegmentFacts {
  std::string file;
  std::vector<PesPidFacts> pes;           // ascending PID; named PIDs only
  std::vector<CounterFacts> counters;     // ascending PID; every PID
  Timeline pcr;
  // The longest step between two PCRs in a row here (a discontinuity
  // aside): a join that steps no more keeps the stream's own spacing.
  int64_t longestPcrStep = 0;
};

// An audio PID whose frames the collector follows itself.
struct ChainedPid {
  uint16_t pid = 0;
  Codec codec = Codec::kUnknown;  // as its PMT names it, or its frames show
  FrameChain chain;
  bool inPes = false;  // a PES packet with timestamps has started
  int64_t pesPresentation = 0;  // its timestamps, on the PID's lines
  int64_t pesDecode = 0;
  // Segments back to the one the PES packet in hand started in: 0 for this
  // one; then its timestamps are on that segment's lines.
  int pesBack = 0;
  // Only in a collector's `carried`: the PID's last continuity counter.
  uint8_t lastCounter = 0;
};

// Gathers the facts while a StreamState is filled: point the state's
// observer at `observer`, run the packets, then call finishSegmentFacts.
struct SegmentFactsCollector {
  const StreamState* state = nullptr;  // for the codecs its PMT names
  // Per PID: 0 undecided, kNotChained, or an index into chains plus one.
  PidMap<uint32_t> chainIndex;
  std::vector<ChainedPid> chains;
  // The chains as the previous segment left them, before their last frame
  // was taken as whole: a segment whose first bytes of the PID go on from
  // there (no PES header, or counters that run on) follows its frames on.
  std::vector<ChainedPid> carried;
  // Per video PID: 0 undecided, kNotChained for none, or an index into
  // videoScans plus one.
  PidMap<uint32_t> videoScanIndex;
  std::vector<VideoSequenceScan> videoScans;
  // What is known of each video PID, kept from piece to piece: the syntax
  // a PMT named (for pieces without one) and the last frame duration a
  // sequence header gave (for pieces without one).
  struct KnownVideo {
    VideoSyntax syntax;
    int64_t frameTicks;
  };
  PidMap<KnownVideo> knownVideo;
  SegmentFacts facts;
  PidMap<uint32_t> pesIndex;  // into facts.pes, plus one; 0 while absent
  // Beside facts.pes, index for index: needed only until the frame
  // durations are known, so not kept with the facts of every segment.
  std::vector<StepCounts> decodeSteps;
  // Beside them: the last decode step over a second (a discontinuity to the
  // line); one that comes again is a slow stream's frame (0.5 fps video).
  std::vector<int64_t> decodeJumps;
  PidMap<uint8_t> firstPayload;  // 1: has payload, 2: ... that starts no unit
  StreamObserver observer;
};

// Starts (or starts again, keeping its memory) a collector for the file that
// `state` is filled from.
void initSegmentFactsCollector(SegmentFactsCollector& collector, const std::string& file,
                               const StreamState& state);

// After the last packet and finishAllAudioCounters: takes the names and
// counters from the state and works out each PID's frame duration and ends.
void finishSegmentFacts(SegmentFactsCollector& collector, const StreamState& state);

// "video", "audio" or "other".
const char* streamKindName(StreamKind kind);

// The PES facts of pid, or null.
const PesPidFacts* findPesFacts(const SegmentFacts& facts, uint16_t pid);
const CounterFacts* findCounterFacts(const SegmentFacts& facts, uint16_t pid);

#endif  // VANTREL_JOIN_SEGMENT_FACTS_H_
