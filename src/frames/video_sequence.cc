#include "frames/video_sequence.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "frames/bit_reader.h"

namespace {

// num_units_in_tick u(32) and time_scale u(32): a frame lasts
// ticksPerFrame ticks of num_units_in_tick / time_scale seconds.
bool readTiming(BitReader& reader, uint32_t ticksPerFrame, VideoSequence& sequence) {
  const uint32_t unitsInTick = reader.bits(32);
  const uint32_t timeScale = reader.bits(32);
  if (reader.overrun || unitsInTick == 0 || timeScale == 0 ||
      unitsInTick > UINT32_MAX / ticksPerFrame) {
    return false;
  }
  sequence.frameNumerator = ticksPerFrame * unitsInTick;
  sequence.frameDenominator = timeScale;
  return true;
}

// The RBSP of a NAL unit: its bytes less the emulation prevention byte of
// each 00 00 03. Returns its length in `into`.
size_t unescape(const uint8_t* bytes, size_t length, uint8_t* into) {
  size_t written = 0;
  int zeros = 0;
  for (size_t i = 0; i < length; ++i) {
    if (zeros >= 2 && bytes[i] == 0x03) {
      zeros = 0;
      continue;
    }
    zeros = bytes[i] == 0 ? zeros + 1 : 0;
    into[written++] = bytes[i];
  }
  return written;
}

bool readMpeg2Sequence(const uint8_t* bytes, size_t length, VideoSequence& sequence) {
  // Frames a second as numerator / denominator, by frame_rate_code.
  static const uint32_t kRates[9][2] = {{0, 0},     {24000, 1001}, {24, 1},
                                        {25, 1},    {30000, 1001}, {30, 1},
                                        {50, 1},    {60000, 1001}, {60, 1}};
  if (length < 5 || bytes[0] != 0xB3) return false;
  const int code = bytes[4] & 0x0F;
  if (code < 1 || code > 8) return false;
  sequence.width = bytes[1] << 4 | bytes[2] >> 4;
  sequence.height = (bytes[2] & 0x0F) << 8 | bytes[3];
  sequence.frameNumerator = kRates[code][1];
  sequence.frameDenominator = kRates[code][0];
  return true;
}

void skipScalingList(BitReader& reader, int size) {
  int last = 8;
  int next = 8;
  for (int j = 0; j < size && !reader.overrun; ++j) {
    if (next != 0) {
      // delta_scale se(v): only its value modulo 256 matters here.
      const uint32_t code = reader.unsignedGolomb();
      const int64_t delta = code % 2 == 1 ? (int64_t{code} + 1) / 2 : -int64_t{code} / 2;
      next = static_cast<int>(((last + delta) % 256 + 256) % 256);
    }
    last = next == 0 ? last : next;
  }
}

bool readH264Sps(BitReader& reader, VideoSequence& sequence) {
  reader.skip(8);  // the NAL unit header
  const uint32_t profile = reader.bits(8);
  reader.skip(16);  // constraint flags, level_idc
  reader.skipGolomb();  // seq_parameter_set_id
  // Other values are no SPS: the bytes of another codec's start code (an
  // MPEG-2 slice of a stream without a PMT, say).
  static const uint32_t kOtherProfiles[] = {66, 77, 88};
  static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  const bool high = std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
                    std::end(kHighProfiles);
  if (!high && std::find(std::begin(kOtherProfiles), std::end(kOtherProfiles), profile) ==
                   std::end(kOtherProfiles)) {
    return false;
  }
  if (high) {
    const uint32_t chromaFormat = reader.unsignedGolomb();
    if (chromaFormat == 3) reader.skip(1);  // separate_colour_plane_flag
    reader.skipGolomb();  // bit_depth_luma_minus8
    reader.skipGolomb();  // bit_depth_chroma_minus8
    reader.skip(1);       // qpprime_y_zero_transform_bypass_flag
    if (reader.bits(1) == 1) {  // seq_scaling_matrix_present_flag
      const int lists = chromaFormat != 3 ? 8 : 12;
      for (int i = 0; i < lists && !reader.overrun; ++i) {
        if (reader.bits(1) == 1) skipScalingList(reader, i < 6 ? 16 : 64);
      }
    }
  }
  reader.skipGolomb();  // log2_max_frame_num_minus4
  const uint32_t pocType = reader.unsignedGolomb();
  if (pocType == 0) {
    reader.skipGolomb();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pocType == 1) {
    reader.skip(1);       // delta_pic_order_always_zero_flag
    reader.skipGolomb();  // offset_for_non_ref_pic
    reader.skipGolomb();  // offset_for_top_to_bottom_field
    const uint32_t cycle = reader.unsignedGolomb();
    for (uint32_t i = 0; i < cycle && !reader.overrun; ++i) reader.skipGolomb();
  }
  reader.skipGolomb();  // max_num_ref_frames
  reader.skip(1);       // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthInMacroblocks = reader.unsignedGolomb() + 1;
  const uint32_t heightInMapUnits = reader.unsignedGolomb() + 1;
  const uint32_t frameMbsOnly = reader.bits(1);
  if (frameMbsOnly == 0) reader.skip(1);  // mb_adaptive_frame_field_flag
  reader.skip(1);                         // direct_8x8_inference_flag
  if (reader.bits(1) == 1) {              // frame_cropping_flag
    for (int i = 0; i < 4; ++i) reader.skipGolomb();
  }
  if (reader.bits(1) == 0 || reader.overrun) return false;  // vui_parameters_present_flag
  if (reader.bits(1) == 1) {                                // aspect_ratio_info_present_flag
    if (reader.bits(8) == 255) reader.skip(32);             // Extended_SAR: sar_width, sar_height
  }
  if (reader.bits(1) == 1) reader.skip(1);  // overscan_info_present_flag, overscan_appropriate
  if (reader.bits(1) == 1) {                // video_signal_type_present_flag
    reader.skip(4);                         // video_format, video_full_range_flag
    if (reader.bits(1) == 1) reader.skip(24);  // colour primaries, transfer, matrix
  }
  if (reader.bits(1) == 1) {  // chroma_loc_info_present_flag
    reader.skipGolomb();
    reader.skipGolomb();
  }
  if (reader.bits(1) == 0) return false;  // timing_info_present_flag
  if (!readTiming(reader, 2, sequence)) return false;
  sequence.width = static_cast<int32_t>(std::min<uint32_t>(widthInMacroblocks, 1 << 16) * 16);
  sequence.height = static_cast<int32_t>(std::min<uint32_t>(heightInMapUnits, 1 << 16) * 16 *
                                         (frameMbsOnly != 0 ? 1 : 2));
  return true;
}

// profile_tier_level(1, maxSubLayersMinus1): 88 bits of general profile,
// general_level_idc u(8), then what each sub-layer adds.
void skipProfileTierLevel(BitReader& reader, uint32_t subLayers) {
  reader.skip(88 + 8);
  bool profilePresent[8] = {};
  bool levelPresent[8] = {};
  for (uint32_t i = 0; i < subLayers; ++i) {
    profilePresent[i] = reader.bits(1) == 1;
    levelPresent[i] = reader.bits(1) == 1;
  }
  if (subLayers > 0) reader.skip(2 * (8 - subLayers));  // reserved_zero_2bits
  for (uint32_t i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) reader.skip(88);
    if (levelPresent[i]) reader.skip(8);
  }
}

bool readHevcVps(BitReader& reader, VideoSequence& sequence) {
  reader.skip(16);  // the NAL unit header
  reader.skip(4 + 1 + 1 + 6);  // id, base layer flags, vps_max_layers_minus1
  const uint32_t subLayers = reader.bits(3);  // vps_max_sub_layers_minus1
  reader.skip(1 + 16);  // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
  skipProfileTierLevel(reader, subLayers);
  const bool orderingForEach = reader.bits(1) == 1;
  for (uint32_t i = orderingForEach ? 0 : subLayers; i <= subLayers && !reader.overrun; ++i) {
    for (int j = 0; j < 3; ++j) reader.skipGolomb();
  }
  const uint32_t maxLayerId = reader.bits(6);
  const uint32_t layerSets = reader.unsignedGolomb();  // vps_num_layer_sets_minus1
  if (layerSets > 1023) return false;
  reader.skip(static_cast<size_t>(layerSets) * (maxLayerId + 1));
  if (reader.bits(1) == 0) return false;  // vps_timing_info_present_flag
  if (!readTiming(reader, 1, sequence)) return false;
  return true;
}

// HEVC sequence parameter set, NAL unit type 33, as far as the VUI's timing:
// an encoder may time the stream there rather than in the VPS.
bool readHevcSps(BitReader& reader, VideoSequence& sequence) {
  reader.skip(16);  // the NAL unit header
  reader.skip(4);   // sps_video_parameter_set_id
  const uint32_t subLayers = reader.bits(3);
  reader.skip(1);  // sps_temporal_id_nesting_flag
  skipProfileTierLevel(reader, subLayers);
  reader.skipGolomb();  // sps_seq_parameter_set_id
  if (reader.unsignedGolomb() == 3) reader.skip(1);  // chroma_format_idc, separate planes
  const uint32_t width = reader.unsignedGolomb();
  const uint32_t height = reader.unsignedGolomb();
  if (reader.bits(1) == 1) {  // conformance_window_flag
    for (int i = 0; i < 4; ++i) reader.skipGolomb();
  }
  reader.skipGolomb();  // bit_depth_luma_minus8
  reader.skipGolomb();  // bit_depth_chroma_minus8
  const uint32_t pocLsbBits = reader.unsignedGolomb() + 4;
  const bool orderingForEach = reader.bits(1) == 1;
  for (uint32_t i = orderingForEach ? 0 : subLayers; i <= subLayers && !reader.overrun; ++i) {
    for (int j = 0; j < 3; ++j) reader.skipGolomb();
  }
  for (int i = 0; i < 6; ++i) reader.skipGolomb();  // block sizes and depths
  if (reader.bits(1) == 1 && reader.bits(1) == 1) {  // scaling_list_enabled, data present
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
      for (int matrixId = 0; matrixId < 6 && !reader.overrun; matrixId += sizeId == 3 ? 3 : 1) {
        if (reader.bits(1) == 0) {  // scaling_list_pred_mode_flag
          reader.skipGolomb();     // scaling_list_pred_matrix_id_delta
          continue;
        }
        const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
        if (sizeId > 1) reader.skipGolomb();  // scaling_list_dc_coef_minus8
        for (int k = 0; k < coefficients && !reader.overrun; ++k) reader.skipGolomb();
      }
    }
  }
  reader.skip(2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
  if (reader.bits(1) == 1) {  // pcm_enabled_flag
    reader.skip(8);
    reader.skipGolomb();
    reader.skipGolomb();
    reader.skip(1);
  }
  // st_ref_pic_set(i): a set may be predicted from the one before it, and
  // how many of its flags follow depends on that set's size.
  const uint32_t sets = reader.unsignedGolomb();
  if (sets > 64) return false;
  uint32_t deltaPocs[65] = {};
  for (uint32_t i = 0; i < sets && !reader.overrun; ++i) {
    if (i != 0 && reader.bits(1) == 1) {  // inter_ref_pic_set_prediction_flag
      reader.skip(1);                     // delta_rps_sign
      reader.skipGolomb();                // abs_delta_rps_minus1
      uint32_t count = 0;
      for (uint32_t j = 0; j <= deltaPocs[i - 1] && !reader.overrun; ++j) {
        const bool used = reader.bits(1) == 1;          // used_by_curr_pic_flag
        if (used || reader.bits(1) == 1) ++count;       // use_delta_flag
      }
      deltaPocs[i] = count;
    } else {
      const uint32_t negative = reader.unsignedGolomb();
      const uint32_t positive = reader.unsignedGolomb();
      if (negative > 16 || positive > 16) return false;
      for (uint32_t j = 0; j < negative + positive; ++j) {
        reader.skipGolomb();  // delta_poc_sN_minus1
        reader.skip(1);       // used_by_curr_pic_sN_flag
      }
      deltaPocs[i] = negative + positive;
    }
  }
  if (reader.bits(1) == 1) {  // long_term_ref_pics_present_flag
    const uint32_t longTerm = reader.unsignedGolomb();
    if (longTerm > 32) return false;
    reader.skip(static_cast<size_t>(longTerm) * (pocLsbBits + 1));
  }
  reader.skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
  if (reader.bits(1) == 0 || reader.overrun) return false;  // vui_parameters_present_flag
  if (reader.bits(1) == 1) {                                // aspect_ratio_info_present_flag
    if (reader.bits(8) == 255) reader.skip(32);
  }
  if (reader.bits(1) == 1) reader.skip(1);  // overscan
  if (reader.bits(1) == 1) {                // video_signal_type_present_flag
    reader.skip(4);
    if (reader.bits(1) == 1) reader.skip(24);
  }
  if (reader.bits(1) == 1) {  // chroma_loc_info_present_flag
    reader.skipGolomb();
    reader.skipGolomb();
  }
  reader.skip(3);  // neutral_chroma_indication, field_seq, frame_field_info_present
  if (reader.bits(1) == 1) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) reader.skipGolomb();
  }
  if (reader.bits(1) == 0) return false;  // vui_timing_info_present_flag
  if (!readTiming(reader, 1, sequence)) return false;
  sequence.width = static_cast<int32_t>(std::min<uint32_t>(width, 1 << 16));
  sequence.height = static_cast<int32_t>(std::min<uint32_t>(height, 1 << 16));
  return true;
}

}  // namespace

bool opensVideoSequence(uint8_t byte, VideoSyntax syntax) {
  const bool mpeg2 = byte == 0xB3;
  const bool h264 = (byte & 0x9F) == 0x07;  // forbidden bit 0, nal_unit_type 7
  const bool hevc = byte == 0x40 || byte == 0x42;  // nal_unit_type 32 or 33, layer 0
  switch (syntax) {
    case VideoSyntax::kMpeg2: return mpeg2;
    case VideoSyntax::kH264: return h264;
    case VideoSyntax::kHevc: return hevc;
    case VideoSyntax::kAny: break;
  }
  return mpeg2 || h264 || hevc;
}

bool readVideoSequence(const uint8_t* bytes, size_t length, VideoSyntax syntax,
                       VideoSequence& sequence) {
  if (length == 0 || !opensVideoSequence(bytes[0], syntax)) return false;
  VideoSequence read;
  bool found = false;
  if (bytes[0] == 0xB3) {
    found = readMpeg2Sequence(bytes, length, read);
  } else {
    uint8_t rbsp[kVideoSequenceBytes];
    BitReader reader{rbsp, unescape(bytes, std::min(length, kVideoSequenceBytes), rbsp)};
    if (bytes[0] == 0x40 || bytes[0] == 0x42) {
      found = length >= 2 && bytes[1] == 0x01 &&
              (bytes[0] == 0x40 ? readHevcVps(reader, read) : readHevcSps(reader, read));
    } else {
      found = readH264Sps(reader, read);
    }
  }
  // A frame of 1/300 s to 10 s, or the bits were not a header after all.
  found = found && frameTicksOf(read) >= 300 && frameTicksOf(read) <= 900000;
  if (found) sequence = read;
  return found;
}

int64_t frameTicksOf(const VideoSequence& sequence) {
  if (sequence.frameDenominator == 0) return 0;
  return (int64_t{sequence.frameNumerator} * 90000 + sequence.frameDenominator / 2) /
         sequence.frameDenominator;
}

void scanVideoSequence(VideoSequenceScan& scan, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length && !scan.found; ++i) {
    if (!scan.gathering && (scan.window & 0xFFFFFF) != 0x000001) {
      // A start code ends in 0x01: jump to just past the next one.
      const auto* one = static_cast<const uint8_t*>(std::memchr(bytes + i, 0x01, length - i));
      const size_t end = one != nullptr ? static_cast<size_t>(one - bytes) + 1 : length;
      for (size_t k = std::max(i, end >= 4 ? end - 4 : 0); k < end; ++k) {
        scan.window = scan.window << 8 | bytes[k];
      }
      i = end - 1;
      continue;
    }
    const uint8_t byte = bytes[i];
    const bool startCode = (scan.window & 0xFFFFFF) == 0x000001;
    scan.window = scan.window << 8 | byte;
    if (startCode && scan.gathering) {
      // The header in hand ends at this start code: its last try, without
      // the start code's three bytes.
      scan.gathering = false;
      if (scan.gatheredLength > 3) {
        scan.found = readVideoSequence(scan.gathered, scan.gatheredLength - 3, scan.syntax,
                                       scan.sequence);
        if (scan.found) return;
      }
    }
    if (startCode && opensVideoSequence(byte, scan.syntax)) {
      scan.gathering = true;
      scan.gatheredLength = 0;
    }
    if (!scan.gathering) continue;
    scan.gathered[scan.gatheredLength++] = byte;
    // A header is tried as its bytes come: a shorter one runs out of bits
    // and is tried again with more.
    const bool full = scan.gatheredLength == kVideoSequenceBytes;
    if (full || scan.gatheredLength % 32 == 0) {
      scan.found = readVideoSequence(scan.gathered, scan.gatheredLength, scan.syntax,
                                     scan.sequence);
      if (full) scan.gathering = false;
    }
  }
}
