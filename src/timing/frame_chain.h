// Follows the frames of an AC-3 or E-AC-3 stream through the payloads of its
// PES packets by their lengths, and sums the samples of the frames that
// start in each PES packet. A frame's sync information may lie across two
// packets; bytes that are no frame are passed over one at a time until a
// frame starts again.
#ifndef VANTREL_TIMING_FRAME_CHAIN_H_
#define VANTREL_TIMING_FRAME_CHAIN_H_

#include <cstddef>
#include <cstdint>

#include "frames/ac3_frame.h"

struct FrameChain {
  uint8_t header[kAc3SyncInfoSize] = {};  // the first bytes of a frame, gathered
  int headerLength = 0;
  int64_t skipBytes = 0;  // of the frame in hand, still to pass
  int64_t samples = 0;    // of the frames started since the last restart
  int32_t lastFrameSamples = 0;
  int32_t sampleRate = 0;  // of the last frame, Hz
};

// Feeds payload bytes of the stream, in order.
void feedFrameChain(FrameChain& chain, const uint8_t* bytes, size_t length);

#endif  // VANTREL_TIMING_FRAME_CHAIN_H_
