// The header of an AAC frame in ADTS framing, the first seven bytes:
//   bits 0-11   syncword 0xFFF           bit 12     ID
//   bits 13-14  layer, always 00         bit 15     protection_absent
//   bits 16-17  profile                  bits 18-21 sampling_frequency_index
//   bit 22      private                  bits 23-25 channel_configuration
//   bits 26-29  original, home, copyright bits
//   bits 30-42  aac_frame_length, this header included
//   bits 43-53  buffer fullness          bits 54-55 raw data blocks, less one
// Each raw data block lasts 1024 samples.
#ifndef VANTREL_FRAMES_ADTS_FRAME_H_
#define VANTREL_FRAMES_ADTS_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "frames/bit_reader.h"

constexpr int kAdtsHeaderSize = 7;
constexpr int32_t kAdtsBlockSamples = 1024;

// Hz by sampling_frequency_index; 13 and 14 are reserved (0), 15 is refused.
extern const int32_t kAdtsSampleRates[16];

struct AdtsFrame {
  int32_t length = 0;      // bytes, header included
  int32_t samples = 0;     // per channel
  int32_t sampleRate = 0;  // Hz
  int32_t channels = 0;    // by channel_configuration; 0: given in the stream
};

// Channels by channel_configuration: 1 to 6 as many, 7 eight (7.1); 0 (a
// program config element says them) and the others: 0, not known here.
int32_t aacChannelsOf(uint32_t configuration);

// The bytes of a frame's start that hold a program config element opening
// its raw data block: a header of up to 15 bytes (with its CRC and the
// positions of four blocks) and the element's syntax before its comment.
constexpr int kAdtsPceBytes = 64;

// The channels a program config element places, read from its
// element_instance_tag on (ISO/IEC 14496-3):
//   element_instance_tag 4, object_type 2, sampling_frequency_index 4,
//   num_front, num_side, num_back_channel_elements 4 each,
//   num_lfe_channel_elements 2, num_assoc_data_elements 3,
//   num_valid_cc_elements 4, mono_mixdown_present 1 [4 more],
//   stereo_mixdown_present 1 [4 more], matrix_mixdown_idx_present 1 [3 more],
//   then per front, side and back element is_cpe 1 and a tag 4 (a channel
//   pair element is two channels), per LFE element a tag 4.
// Returns 0 when the bits run out first.
int32_t readPceChannels(BitReader& bits);

// The channels of an ADTS frame whose raw data block opens with a program
// config element (id_syn_ele 5), from its first `available` bytes; 0: none.
int32_t adtsPceChannels(const uint8_t* bytes, size_t available);

// Reads the seven bytes at `bytes`. Returns false for anything that is not
// a header: no syncword, a layer other than 0, a reserved rate, a frame
// shorter than its header. Requires: seven bytes at bytes.
bool readAdtsHeader(const uint8_t* bytes, AdtsFrame& frame);

#endif  // VANTREL_FRAMES_ADTS_FRAME_H_
