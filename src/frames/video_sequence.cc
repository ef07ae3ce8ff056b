#include "frames/video_sequence.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "frames/bit_reader.h"

namespace {

// num_units_in_tick u(32) and time_scale u(32): a frame lasts
// ticksPerFrame ticks of num_units_in_tick / time_scale seconds. Returns
// false when the bits run out; values of no use leave the frame untimed.
bool readTiming(BitReader& reader, uint32_t ticksPerFrame, VideoSequence& sequence) {
  const uint32_t unitsInTick = reader.bits(32);
  const uint32_t timeScale = reader.bits(32);
  if (reader.overrun) return false;
  if (unitsInTick == 0 || timeScale == 0 || unitsInTick > UINT32_MAX / ticksPerFrame) {
    return true;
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

// The sequence extension: profile and level, progressive_sequence.
bool readMpeg2Extension(const uint8_t* bytes, size_t length, VideoSequence& sequence) {
  if (length < 3 || bytes[0] != 0xB5 || bytes[1] >> 4 != 1) return false;
  sequence.profile = (bytes[1] & 0x0F) << 4 | bytes[2] >> 4;
  sequence.interlaced = (bytes[2] >> 3 & 1) == 0 ? 1 : 0;
  return true;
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
  sequence.syntax = VideoSyntax::kMpeg2;
  // Until an extension says otherwise: MPEG-1 pictures are progressive.
  if (sequence.interlaced < 0) sequence.interlaced = 0;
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
  const uint32_t constraints = reader.bits(8);
  reader.skip(8);  // level_idc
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
  uint32_t chromaFormat = 1;  // 4:2:0 unless a high profile says
  if (high) {
    chromaFormat = reader.unsignedGolomb();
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
  uint32_t crop[4] = {};  // left, right, top, bottom
  if (reader.bits(1) == 1) {              // frame_cropping_flag
    for (uint32_t& offset : crop) offset = std::min<uint32_t>(reader.unsignedGolomb(), 1 << 16);
  }
  if (reader.overrun) return false;
  // Crop offsets count chroma samples: two luma ones across for 4:2:0 and
  // 4:2:2, two rows for 4:2:0; twice the rows again for field coding.
  const uint32_t cropX = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
  const uint32_t cropY = (chromaFormat == 1 ? 2 : 1) * (frameMbsOnly != 0 ? 1 : 2);
  const int64_t codedWidth = int64_t{std::min<uint32_t>(widthInMacroblocks, 1 << 16)} * 16;
  const int64_t codedHeight = int64_t{std::min<uint32_t>(heightInMapUnits, 1 << 16)} * 16 *
                              (frameMbsOnly != 0 ? 1 : 2);
  sequence.width = static_cast<int32_t>(
      std::max<int64_t>(codedWidth - int64_t{cropX} * (crop[0] + crop[1]), 0));
  sequence.height = static_cast<int32_t>(
      std::max<int64_t>(codedHeight - int64_t{cropY} * (crop[2] + crop[3]), 0));
  sequence.syntax = VideoSyntax::kH264;
  sequence.profile = static_cast<int32_t>(profile << 8 | constraints);
  sequence.interlaced = frameMbsOnly != 0 ? 0 : 1;
  if (reader.bits(1) == 0) return !reader.overrun;  // vui_parameters_present_flag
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
  if (reader.bits(1) == 0) return !reader.overrun;  // timing_info_present_flag
  return readTiming(reader, 2, sequence);
}

// profile_tier_level(1, maxSubLayersMinus1): 88 bits of general profile,
// general_level_idc u(8), then what each sub-layer adds. Gives the general
// profile and whether the source is interlaced.
void readProfileTierLevel(BitReader& reader, uint32_t subLayers, VideoSequence& sequence) {
  reader.skip(3);  // general_profile_space, general_tier_flag
  const auto profile = static_cast<int32_t>(reader.bits(5));
  reader.skip(32);  // general_profile_compatibility_flag[32]
  const uint32_t progressive = reader.bits(1);
  const uint32_t interlaced = reader.bits(1);
  reader.skip(88 - 3 - 5 - 32 - 2 + 8);
  sequence.profile = profile;
  sequence.interlaced = interlaced != 0 && progressive == 0 ? 1 : 0;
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
  VideoSequence profiled;
  readProfileTierLevel(reader, subLayers, profiled);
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
  readProfileTierLevel(reader, subLayers, sequence);
  reader.skipGolomb();  // sps_seq_parameter_set_id
  const uint32_t chromaFormat = reader.unsignedGolomb();
  if (chromaFormat == 3) reader.skip(1);  // separate_colour_plane_flag
  const int64_t width = std::min<uint32_t>(reader.unsignedGolomb(), 1 << 16);
  const int64_t height = std::min<uint32_t>(reader.unsignedGolomb(), 1 << 16);
  uint32_t window[4] = {};  // left, right, top, bottom, in chroma samples
  if (reader.bits(1) == 1) {  // conformance_window_flag
    for (uint32_t& offset : window) offset = std::min<uint32_t>(reader.unsignedGolomb(), 1 << 16);
  }
  const int64_t unitX = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
  const int64_t unitY = chromaFormat == 1 ? 2 : 1;
  sequence.width = static_cast<int32_t>(std::max<int64_t>(width - unitX * (window[0] + window[1]), 0));
  sequence.height = static_cast<int32_t>(std::max<int64_t>(height - unitY * (window[2] + window[3]), 0));
  sequence.syntax = VideoSyntax::kHevc;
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
  if (reader.overrun) return false;
  if (reader.bits(1) == 0) return !reader.overrun;  // vui_parameters_present_flag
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
  reader.skip(1);  // neutral_chroma_indication_flag
  if (reader.bits(1) == 1) sequence.interlaced = 1;  // field_seq_flag: pictures are fields
  reader.skip(1);  // frame_field_info_present_flag
  if (reader.bits(1) == 1) {  // default_display_window_flag
    for (int i = 0; i < 4; ++i) reader.skipGolomb();
  }
  if (reader.bits(1) == 0) return !reader.overrun;  // vui_timing_info_present_flag
  return readTiming(reader, 1, sequence);
}

}  // namespace

bool opensVideoSequence(uint8_t byte, VideoSyntax syntax) {
  const bool mpeg2 = byte == 0xB3 || byte == 0xB5;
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
  VideoSequence read = sequence;
  read.frameNumerator = 0;
  read.frameDenominator = 0;
  bool found = false;
  if (bytes[0] == 0xB3) {
    found = readMpeg2Sequence(bytes, length, read);
  } else if (bytes[0] == 0xB5) {
    found = readMpeg2Extension(bytes, length, read);
  } else {
    std::vector<uint8_t> rbsp(std::min(length, kVideoSequenceBytes));
    BitReader reader{rbsp.data(), unescape(bytes, rbsp.size(), rbsp.data())};
    if (bytes[0] == 0x40 || bytes[0] == 0x42) {
      found = length >= 2 && bytes[1] == 0x01 &&
              (bytes[0] == 0x40 ? readHevcVps(reader, read) : readHevcSps(reader, read));
    } else {
      found = readH264Sps(reader, read);
    }
  }
  if (!found) return false;
  // A frame of 1/300 s to 10 s, or the bits were no timing after all: the
  // timing known before stays.
  if (frameTicksOf(read) < 300 || frameTicksOf(read) > 900000) {
    read.frameNumerator = sequence.frameNumerator;
    read.frameDenominator = sequence.frameDenominator;
  }
  sequence = read;
  return true;
}

const char* videoProfileName(const VideoSequence& sequence) {
  const int32_t profile = sequence.profile;
  if (profile < 0) return "";
  switch (sequence.syntax) {
    case VideoSyntax::kMpeg2:
      // The escape bit set: 4:2:2 (0x82, 0x85) and multi-view profiles.
      if ((profile & 0x80) != 0) return (profile == 0x82 || profile == 0x85) ? "4:2:2" : "";
      switch (profile >> 4 & 7) {
        case 1: return "High";
        case 2: return "Spatially Scalable";
        case 3: return "SNR Scalable";
        case 4: return "Main";
        case 5: return "Simple";
        default: return "";
      }
    case VideoSyntax::kH264: {
      const bool constrained = (profile & 0x40) != 0;  // constraint_set1_flag
      switch (profile >> 8) {
        case 66: return constrained ? "Constrained Baseline" : "Baseline";
        case 77: return "Main";
        case 88: return "Extended";
        case 100: return "High";
        case 110: return "High 10";
        case 122: return "High 4:2:2";
        case 244: return "High 4:4:4 Predictive";
        default: return "";
      }
    }
    case VideoSyntax::kHevc:
      switch (profile) {
        case 1: return "Main";
        case 2: return "Main 10";
        case 3: return "Main Still Picture";
        case 4: return "Rext";
        default: return "";
      }
    case VideoSyntax::kAny: break;
  }
  return "";
}

int64_t frameTicksOf(const VideoSequence& sequence) {
  if (sequence.frameDenominator == 0) return 0;
  return (int64_t{sequence.frameNumerator} * 90000 + sequence.frameDenominator / 2) /
         sequence.frameDenominator;
}

namespace {

void stopGathering(VideoSequenceScan& scan) {
  scan.gathering = false;
  std::vector<uint8_t>().swap(scan.gathered);
}

// Reads the header gathered; found once the stream is timed and sized.
void readGathered(VideoSequenceScan& scan, size_t length) {
  if (!readVideoSequence(scan.gathered.data(), length, scan.syntax, scan.sequence)) return;
  stopGathering(scan);
  scan.found = frameTicksOf(scan.sequence) > 0 && scan.sequence.width > 0;
}

}  // namespace

void scanVideoSequence(VideoSequenceScan& scan, const uint8_t* bytes, size_t length) {
  if (scan.found) return;
  for (size_t i = 0; i < length; ++i) {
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
      const size_t length = scan.gathered.size();
      if (length > 3) readGathered(scan, length - 3);
      stopGathering(scan);
    }
    if (startCode && opensVideoSequence(byte, scan.syntax)) {
      scan.gathering = true;
      scan.gathered.clear();
    }
    if (!scan.gathering) continue;
    scan.gathered.push_back(byte);
    // A header is tried as its bytes come, at 32, 64, 128 ... bytes (a
    // long one costs twice its length in all): a shorter one runs out of
    // bits and is tried again with more.
    const size_t length = scan.gathered.size();
    const bool full = length == kVideoSequenceBytes;
    if (full || (length >= 32 && (length & (length - 1)) == 0)) {
      readGathered(scan, length);
      if (full) stopGathering(scan);
    }
  }
}
