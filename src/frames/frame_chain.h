// Follows the frames of an audio stream through the payloads of its PES
// packets by their lengths, and sums the samples of the frames that start
// in each PES packet: AAC in ADTS or LATM (LOAS frames), MPEG audio, AC-3
// and E-AC-3, Opus and DTS. A frame may run on into the next PES packet,
// and its header may lie across two packets; bytes that are no frame are
// passed over one at a time until a frame starts again.
#ifndef VANTREL_FRAMES_FRAME_CHAIN_H_
#define VANTREL_FRAMES_FRAME_CHAIN_H_

#include <cstddef>
#include <cstdint>

#include "frames/adts_frame.h"
#include "frames/latm_frame.h"

enum class ChainedCodec { kAc3, kLatm, kOpus, kMpegAudio, kDts, kAdts };

// The most bytes of a frame's start read at once.
constexpr int kChainHeadBytes = 24;

struct FrameChain {
  ChainedCodec codec = ChainedCodec::kAc3;
  uint8_t head[kChainHeadBytes] = {};  // the first bytes of a frame, gathered
  int headLength = 0;
  int64_t skipBytes = 0;  // of the frame in hand, still to pass
  int64_t samples = 0;    // of the frames started since the last restart
  // Of the last access unit of the last frame: a frame of AAC in ADTS may
  // carry several raw data blocks, each an access unit of its own.
  int32_t lastFrameSamples = 0;
  int32_t sampleRate = 0;  // of the last frame, Hz
  // What the first frame's header says (0: unknown): its rate, channels
  // and bit rate.
  int32_t firstSampleRate = 0;
  int32_t channels = 0;
  int32_t bitRate = 0;  // as the header gives it; 0: see totalBytes
  // For an average bit rate: the bytes of every frame (those of E-AC-3
  // substreams that add no time included), the samples of those that add
  // time.
  int64_t totalBytes = 0;
  int64_t totalSamples = 0;
  LatmConfig latm;         // the last StreamMuxConfig of a LATM stream
  // E-AC-3: the locations of the first frame's substreams, while its
  // dependent substreams still come.
  uint32_t locations = 0;
  bool inFirstFrame = false;
  // AAC in ADTS whose channels a program config element says: the start of
  // the frame in hand, gathered while pceWanted is more.
  uint8_t pce[kAdtsPceBytes] = {};
  int pceLength = 0;
  int pceWanted = 0;
};

// Feeds payload bytes of the stream, in order.
void feedFrameChain(FrameChain& chain, const uint8_t* bytes, size_t length);

// At the end of the stream: counts a last frame whose start is shorter than
// the bytes a header is read from.
void flushFrameChain(FrameChain& chain);

#endif  // VANTREL_FRAMES_FRAME_CHAIN_H_
