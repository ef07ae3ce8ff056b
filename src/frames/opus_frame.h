// Opus in a transport stream: each access unit opens with a control header,
//   11 bits  prefix 0x3FF
//   1 bit    start_trim_flag, 1 bit end_trim_flag, 1 bit
//            control_extension_flag, 2 bits reserved
//   au_size  as bytes of 255 while they are 255, then the last one, added
//   16 bits  start trim, if flagged; 16 bits end trim, if flagged
//   extension: a length byte and that many bytes, if flagged
// then the Opus packet of au_size bytes, whose TOC byte tells its length:
//   ccccc s ff   c = config: SILK 0-11 (10, 20, 40, 60 ms), hybrid 12-15
//                (10, 20 ms), CELT 16-31 (2.5, 5, 10, 20 ms);
//                f = frames: 0 one, 1 and 2 two, 3 as many as the low six
//                bits of the next byte
// Samples are counted at 48 kHz.
#ifndef VANTREL_FRAMES_OPUS_FRAME_H_
#define VANTREL_FRAMES_OPUS_FRAME_H_

#include <cstddef>
#include <cstdint>

// Enough bytes of an access unit to read its header and TOC in all but
// extreme cases (an au_size of more than ten bytes of 255, an extension).
constexpr int kOpusHeadBytes = 24;

struct OpusFrame {
  int32_t length = 0;   // bytes of the access unit, control header included
  int32_t packetBytes = 0;  // of the Opus packet alone (au_size)
  int32_t samples = 0;  // at 48 kHz
  int32_t sampleRate = 48000;
  int32_t channels = 0;  // by the first frame's stereo flag
};

// Reads the access unit whose first `available` bytes are at `bytes`.
// Returns false for anything else, or when its header and TOC do not lie
// within `available`.
bool readOpusAccessUnit(const uint8_t* bytes, size_t available, OpusFrame& frame);

#endif  // VANTREL_FRAMES_OPUS_FRAME_H_
