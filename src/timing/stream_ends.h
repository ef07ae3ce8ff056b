// Where each PES stream starts and ends: the one reading every program
// shares. Per PID its presentation and decode times on an unwrapped line
// (in stream order, and their lowest and highest), the frames after its last
// timestamps (audio frames counted by their headers, whatever the codec;
// video frames timed by the sequence header or the decode step), so that
// its end is the end of its last frame, and what its first headers say of
// it (picture size and rate, sample rate and channels).
//
// A stream read in pieces (the segments of a join) is read with one reader
// restarted for each piece: audio frames that run across a cut go on from
// where the previous piece left them.
#ifndef VANTREL_TIMING_STREAM_ENDS_H_
#define VANTREL_TIMING_STREAM_ENDS_H_

#include <cstdint>
#include <vector>

#include "frames/frame_chain.h"
#include "frames/video_sequence.h"
#include "state/pid_map.h"
#include "tables/codecs.h"
#include "tables/program_tables.h"
#include "timing/timeline.h"

// A frame of 59.94 or 23.976 fps video, or of 44.1 kHz audio, is no whole
// number of ticks: its steps are one or the other whole number beside it
// (1501 or 1502 at 59.94 fps). A need within this much is rounding.
constexpr int64_t kRoundingTicks = 1;

// How many presentation times at each end of a stream are kept for a
// stream whose frames are reordered: enough to cover any GOP's reordering.
constexpr int kEdgeFrames = 16;

// What sets the pace: audio and video PIDs have frames that last; other PES
// PIDs (subtitles, teletext, metadata) only must not go back.
enum class StreamKind { kOther, kVideo, kAudio };

// What the first audio frame headers say.
struct AudioParameters {
  int32_t sampleRate = 0;  // Hz; 0: unknown
  int32_t channels = 0;    // 0: unknown
  int32_t bitRate = 0;     // bits per second; 0: unknown
};

struct PesPidFacts {
  uint16_t pid = 0;
  const char* streamName = "";  // for the reports
  uint8_t streamId = 0;         // of its first PES header
  Codec codec = Codec::kUnknown;  // as the PMT names it
  Codec detectedCodec = Codec::kUnknown;  // without a PMT, by its frames
  StreamKind kind = StreamKind::kOther;  // by the codec, else by stream_id
  Timeline presentation;  // PTS of the PES headers
  Timeline decode;        // DTS, or the PTS of a header without DTS
  // The latest PTS and DTS as read (33-bit); -1 before the first.
  int64_t latestPts = -1;
  int64_t latestDts = -1;
  int64_t ptsCount = 0;  // PES headers with a PTS so far
  // Frames presented out of decode order (a DTS seen): the first and the
  // last kEdgeFrames PTS on the line above, in stream order; the last ones
  // in a ring from lastPresentationsAt.
  bool reordered = false;
  int64_t firstPresentations[kEdgeFrames] = {};
  int firstPresentationCount = 0;
  int64_t lastPresentations[kEdgeFrames] = {};
  int lastPresentationCount = 0;
  int lastPresentationsAt = 0;
  // Audio whose frames are counted: the end of the last frame of each PES
  // packet, and the start of that last frame, at their highest.
  bool countedFrames = false;
  int64_t framesPresentationEnd = 0;
  int64_t framesDecodeEnd = 0;
  int64_t framesLastPresentation = 0;
  int32_t samplesPerFrame = 0;
  int32_t sampleRate = 0;
  // Filled by finishStreamEnds, in 90 kHz ticks: one frame (rounded for
  // counted audio; one tick for a PID of kind kOther, which adds no
  // duration), and the time the last frame ends, on the lines above.
  int64_t frameDuration = 0;
  // Video: a frame as its sequence header times it (0: none seen); what
  // frameDuration falls back on without a step of its own.
  int64_t codecFrameDuration = 0;
  int64_t presentationEnd = 0;
  int64_t decodeEnd = 0;
  // The presentation time of the last frame: the highest PTS, or for
  // counted audio the time of the last frame after it.
  int64_t lastFramePresentation = 0;
  // Bytes of the last PES packet its PES_packet_length says are still to
  // come (-1: not given); more than 0 at the end: the packet is cut short.
  int64_t pesBytesLeft = -1;
  // Audio frames before the piece's first PES header that go on from a PES
  // packet of an earlier piece (a cut inside a PES packet): where that
  // packet's frames end, on that piece's line, and how many pieces back it
  // is (1: the previous one).
  bool continues = false;
  int continuedBack = 0;
  int64_t continuedPresentationEnd = 0;
  int64_t continuedDecodeEnd = 0;
  // What the first headers say.
  bool hasVideo = false;
  VideoSequence video;
  AudioParameters audio;
};

// An audio PID whose frames the reader follows.
struct ChainedPid {
  uint16_t pid = 0;
  Codec codec = Codec::kUnknown;  // as its PMT names it, or its frames show
  FrameChain chain;
  bool inPes = false;  // a PES packet with timestamps has started
  // Its timestamps, on the PID's lines: those of the last PES header that
  // had any. A PES packet without them goes on from the frames before it,
  // `pesOffset` samples after those timestamps (as a decoder plays it).
  int64_t pesPresentation = 0;
  int64_t pesDecode = 0;
  int64_t pesOffset = 0;
  int64_t ptsCountSeen = -1;
  // The same as read (33-bit); -1 when absent.
  int64_t pesPts = -1;
  int64_t pesDts = -1;
  // Pieces back to the one the PES packet in hand started in: 0 for this
  // one; then its timestamps are on that piece's lines.
  int pesBack = 0;
  // Only in a reader's `carried`: the PID's last continuity counter.
  uint8_t lastCounter = 0;
};

// The frames of one audio PES packet, once they are all counted: its
// timestamps as read (-1: absent), the samples of its frames before the
// last one, and the last one's. For a caller that extends its own ranges.
struct PesFrames {
  uint16_t pid;
  int64_t pts;
  int64_t dts;
  int64_t samplesBeforeLast;
  int32_t lastFrameSamples;
  int32_t sampleRate;
};

struct StreamEndsReader {
  const ProgramTables* tables = nullptr;  // for the codecs a PMT names
  // Per PID its first continuity counter in this piece (for frames carried
  // on from the previous piece); may be null.
  const PidMap<uint8_t>* firstCounters = nullptr;
  // Told of each audio PES packet whose frames are counted; may be null.
  void (*pesFrames)(void* context, const PesFrames& frames) = nullptr;
  void* pesFramesContext = nullptr;

  // Per PID: 0 undecided, kNotChained, or an index into chains plus one.
  PidMap<uint32_t> chainIndex;
  std::vector<ChainedPid> chains;
  // The chains as the previous piece left them, before their last frame
  // was taken as whole: a piece whose first bytes of the PID go on from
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
  std::vector<PesPidFacts> pes;  // ascending PID once finished
  PidMap<uint32_t> pesIndex;     // into pes, plus one; 0 while absent
  // Beside pes, index for index: needed only until the frame durations are
  // known.
  std::vector<StepCounts> decodeSteps;
  // Beside them: the last decode step over a second (a discontinuity to the
  // line); one that comes again is a slow stream's frame (0.5 fps video).
  std::vector<int64_t> decodeJumps;
  PidMap<uint8_t> firstPayload;  // 1: has payload, 2: ... that starts no unit
};

constexpr uint32_t kNotChained = 0xFFFFFFFF;

// Sequence headers open an access unit: only the first bytes of each video
// PES packet are looked at (after an access unit delimiter, say), so that a
// stream without them costs no scan of every picture. A stream that shows
// none in the first kVideoScanPes PES packets is looked at no further.
constexpr int kVideoScanBytes = 512;
constexpr int kVideoScanPes = 1000;

// Starts (or starts again, keeping its memory and what it carries from the
// previous piece) a reader for the next file or piece.
void startStreamEnds(StreamEndsReader& reader, const ProgramTables& tables,
                     const PidMap<uint8_t>* firstCounters = nullptr);

// The first packet of a PID.
void readFirstPacket(StreamEndsReader& reader, uint16_t pid, bool hasPayload, bool startsUnit);
// A PES header with this stream_id; bytesLeft of its PES packet lie after
// this transport packet (-1: its length is not given).
void readPesStart(StreamEndsReader& reader, uint16_t pid, uint8_t streamId, int bytesLeft);
// Its timestamps as read (33-bit); null when absent.
void readPesTimestamps(StreamEndsReader& reader, uint16_t pid, const int64_t* pts,
                       const int64_t* dts);
// The payload bytes of a PES packet as they pass: in the packet that starts
// it (startsPes), those after its header. Payload that starts no unit on a
// PID without a PES header yet may go on from a PES packet begun before.
// Returns true while the PID's payload tells the reading more: audio whose
// frames are followed, video whose sequence header is still to come.
bool readPesPayload(StreamEndsReader& reader, uint16_t pid, const uint8_t* bytes, int length,
                    bool startsPes);
// Frames counted by a caller for a PID the reader does not follow itself.
void readCountedFrames(StreamEndsReader& reader, uint16_t pid, int32_t frameCount,
                       int32_t samplesPerFrame, int32_t sampleRate);
// The PID's next timestamps start a new part of its lines.
void readDiscontinuity(StreamEndsReader& reader, uint16_t pid);

// After the last packet: each PID's codec and kind, its frame duration and
// ends; `pes` sorted by PID. lastCounters (may be null) are kept with the
// chains carried into the next piece.
void finishStreamEnds(StreamEndsReader& reader, const PidMap<uint8_t>* lastCounters = nullptr);

// The syntax of a video codec's elementary stream (kAny: not one read).
VideoSyntax videoSyntaxOf(Codec codec);

// "video", "audio" or "other".
const char* streamKindName(StreamKind kind);

// The facts of pid among those sorted by PID, or null.
const PesPidFacts* findPesFacts(const std::vector<PesPidFacts>& pes, uint16_t pid);

#endif  // VANTREL_TIMING_STREAM_ENDS_H_
