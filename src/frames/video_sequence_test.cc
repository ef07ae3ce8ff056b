#include "frames/video_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Headers as ffmpeg's encoders wrote them in the fixtures (160x90 pictures).
constexpr const char* kH264Sps25 = "6764000bacd9428df93011000003000100000300320f14299600";
constexpr const char* kHevcVps = "40010c01ffff01600000030090000003000003003c95940900";
constexpr const char* kHevcSps5994 =
    "42010101600000030090000003000003003ca0142061f26595952930bc05a02000007d20001d4c0100";
constexpr const char* kMpeg2Sequence25 = "b30a005a33ffffe018";

TEST(VideoSequenceTest, FrameDurationsOfRealHeaders) {
  struct Case {
    const char* hex;
    VideoSyntax syntax;
    bool found;
    int64_t ticks;
    int32_t width;
  };
  const Case cases[] = {
      {kH264Sps25, VideoSyntax::kH264, true, 3600, 160},
      {kH264Sps25, VideoSyntax::kAny, true, 3600, 160},
      {kH264Sps25, VideoSyntax::kHevc, false, 0, 0},
      // x265 times the stream in its SPS's VUI, not in its VPS.
      {kHevcVps, VideoSyntax::kHevc, false, 0, 0},
      {kHevcSps5994, VideoSyntax::kHevc, true, 1502, 160},  // 1501.5 rounded
      {kMpeg2Sequence25, VideoSyntax::kMpeg2, true, 3600, 160},
      {kMpeg2Sequence25, VideoSyntax::kH264, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = fromHex(c.hex);
    VideoSequence sequence;
    EXPECT_EQ(readVideoSequence(bytes.data(), bytes.size(), c.syntax, sequence), c.found)
        << c.hex;
    if (!c.found) continue;
    EXPECT_EQ(frameTicksOf(sequence), c.ticks) << c.hex;
    EXPECT_EQ(sequence.width, c.width) << c.hex;
  }
}

// Cut short before its timing, or with bytes that are no header (an MPEG-2
// slice whose start code value reads as an H.264 SPS), nothing is found.
TEST(VideoSequenceTest, ShortOrFalseHeadersAreNone) {
  for (const char* hex : {kH264Sps25, kHevcSps5994}) {
    const std::vector<uint8_t> whole = fromHex(hex);
    // The last bytes after the timing fields are not needed.
    for (size_t length = 1; length + 6 <= whole.size(); ++length) {
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + length);
      VideoSequence sequence;
      EXPECT_FALSE(readVideoSequence(bytes.data(), bytes.size(), VideoSyntax::kAny, sequence))
          << hex << " cut to " << length;
    }
  }
  const std::vector<uint8_t> slice = {0x07, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  VideoSequence sequence;
  EXPECT_FALSE(readVideoSequence(slice.data(), slice.size(), VideoSyntax::kAny, sequence));
  // Bits all ones make the longest fields: read within the bytes (the
  // sanitizer builds check), whatever they are found to say.
  for (const uint8_t first : {0x67, 0x42, 0x40}) {
    for (const uint8_t fill : {0x00, 0xFF}) {
      std::vector<uint8_t> bytes(300, fill);
      bytes[0] = first;
      bytes[1] = 0x01;
      readVideoSequence(bytes.data(), bytes.size(), VideoSyntax::kAny, sequence);
    }
  }
}

// The scan finds a header whose start code and bytes lie across packets,
// one byte at a time, behind a VPS without timing.
TEST(VideoSequenceTest, ScanFindsAHeaderAcrossPackets) {
  std::vector<uint8_t> stream = {0x00, 0x00, 0x01, 0x09, 0xF0};  // an access unit delimiter
  for (const char* hex : {kHevcVps, kHevcSps5994}) {
    stream.insert(stream.end(), {0x00, 0x00, 0x01});
    const std::vector<uint8_t> header = fromHex(hex);
    stream.insert(stream.end(), header.begin(), header.end());
  }
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0x44, 0x01});  // a PPS follows
  VideoSequenceScan scan;
  scan.syntax = VideoSyntax::kHevc;
  for (const uint8_t byte : stream) scanVideoSequence(scan, &byte, 1);
  ASSERT_TRUE(scan.found);
  EXPECT_EQ(frameTicksOf(scan.sequence), 1502);
}

// Writes the syntax of a header bit by bit, for headers as long as their
// syntax allows; rbsp() adds the emulation prevention bytes a NAL unit has.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used of the last byte
  void bits(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i & 1) << (7 - used)));
      ++used;
    }
  }
  void unsignedGolomb(uint64_t value) {
    int length = 0;
    while ((value + 1) >> (length + 1) != 0) ++length;
    bits(0, length);
    bits(value + 1, length + 1);
  }
  void signedGolomb(int64_t value) {
    unsignedGolomb(value > 0 ? 2 * static_cast<uint64_t>(value) - 1
                             : 2 * static_cast<uint64_t>(-value));
  }
  std::vector<uint8_t> nalUnit() {
    bits(1, 1);  // rbsp_stop_one_bit, then zeros to the byte
    std::vector<uint8_t> escaped;
    int zeros = 0;
    for (const uint8_t byte : bytes) {
      if (zeros >= 2 && byte <= 3) {
        escaped.push_back(3);
        zeros = 0;
      }
      escaped.push_back(byte);
      zeros = byte == 0 ? zeros + 1 : 0;
    }
    return escaped;
  }
};

// Scaling list deltas that take the longest codes (-128 is 17 bits), none
// making a scale of 0 (which in H.264 ends the list).
void longScalingList(BitWriter& writer, int coefficients) {
  int scale = 8;
  for (int k = 0; k < coefficients; ++k) {
    int delta = k % 2 == 0 ? -128 : 127;
    if ((scale + delta + 256) % 256 == 0) delta = -127;
    scale = (scale + delta + 256) % 256;
    writer.signedGolomb(delta);
  }
}

// An HEVC SPS of 1920x1080 at 59.94 fps with explicit scaling lists of
// every size and 64 short-term reference picture sets of 16 pictures each
// before its timing: about 6.6 KiB.
std::vector<uint8_t> longHevcSps() {
  BitWriter w;
  w.bits(0x4201, 16);                 // NAL unit header: SPS
  w.bits(0, 4);                       // sps_video_parameter_set_id
  w.bits(0, 3);                       // sps_max_sub_layers_minus1
  w.bits(1, 1);                       // sps_temporal_id_nesting_flag
  w.bits(1, 8);                       // profile space, tier, general_profile_idc 1 (Main)
  w.bits(0x60000000, 32);             // compatibility flags
  w.bits(0b1001, 4);                  // progressive, not interlaced, ..., frame only
  w.bits(0, 44);
  w.bits(123, 8);                     // general_level_idc
  w.unsignedGolomb(0);                // sps_seq_parameter_set_id
  w.unsignedGolomb(1);                // chroma_format_idc 4:2:0
  w.unsignedGolomb(1920);
  w.unsignedGolomb(1088);
  w.bits(1, 1);                       // conformance_window_flag
  for (const int offset : {0, 0, 0, 4}) w.unsignedGolomb(offset);
  w.unsignedGolomb(0);                // bit depths
  w.unsignedGolomb(0);
  w.unsignedGolomb(4);                // log2_max_pic_order_cnt_lsb_minus4
  w.bits(1, 1);                       // sps_sub_layer_ordering_info_present_flag
  for (const int value : {16, 15, 0}) w.unsignedGolomb(value);
  for (const int value : {0, 3, 0, 3, 0, 0}) w.unsignedGolomb(value);  // block sizes
  w.bits(0b11, 2);                    // scaling lists enabled and sent
  for (int sizeId = 0; sizeId < 4; ++sizeId) {
    for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
      w.bits(1, 1);                   // scaling_list_pred_mode_flag
      if (sizeId > 1) w.signedGolomb(-7);  // scaling_list_dc_coef_minus8
      longScalingList(w, sizeId == 0 ? 16 : 64);
    }
  }
  w.bits(0b11, 2);                    // amp, sample adaptive offset
  w.bits(0, 1);                       // pcm_enabled_flag
  w.unsignedGolomb(64);               // num_short_term_ref_pic_sets
  for (int set = 0; set < 64; ++set) {
    if (set > 0) w.bits(0, 1);        // inter_ref_pic_set_prediction_flag
    w.unsignedGolomb(8);              // num_negative_pics
    w.unsignedGolomb(8);              // num_positive_pics
    for (int picture = 0; picture < 16; ++picture) {
      w.unsignedGolomb(32767);        // delta_poc_sN_minus1
      w.bits(1, 1);                   // used_by_curr_pic_sN_flag
    }
  }
  w.bits(0, 1);                       // long_term_ref_pics_present_flag
  w.bits(0b11, 2);                    // temporal MVP, strong intra smoothing
  w.bits(1, 1);                       // vui_parameters_present_flag
  w.bits(0, 8);                       // aspect ratio ... default display window: none
  w.bits(1, 1);                       // vui_timing_info_present_flag
  w.bits(1001, 32);
  w.bits(60000, 32);
  w.bits(0, 4);                       // no POC proportion, HRD, restriction, extension
  return w.nalUnit();
}

// An H.264 High profile SPS of 1920x1080 at 23.976 fps with every scaling
// list sent and 255 reference frame offsets of the longest codes before its
// VUI: about 2.5 KiB.
std::vector<uint8_t> longH264Sps() {
  BitWriter w;
  w.bits(0x67, 8);                    // NAL unit header: SPS
  w.bits(100, 8);                     // profile_idc: High
  w.bits(0, 8);                       // constraint flags
  w.bits(40, 8);                      // level_idc
  w.unsignedGolomb(0);                // seq_parameter_set_id
  w.unsignedGolomb(1);                // chroma_format_idc
  w.unsignedGolomb(0);
  w.unsignedGolomb(0);
  w.bits(0, 1);                       // qpprime_y_zero_transform_bypass_flag
  w.bits(1, 1);                       // seq_scaling_matrix_present_flag
  for (int list = 0; list < 8; ++list) {
    w.bits(1, 1);                     // seq_scaling_list_present_flag
    longScalingList(w, list < 6 ? 16 : 64);
  }
  w.unsignedGolomb(0);                // log2_max_frame_num_minus4
  w.unsignedGolomb(1);                // pic_order_cnt_type 1
  w.bits(0, 1);
  w.signedGolomb(0);
  w.signedGolomb(0);
  w.unsignedGolomb(255);              // num_ref_frames_in_pic_order_cnt_cycle
  for (int i = 0; i < 255; ++i) w.signedGolomb(i % 2 == 0 ? -(int64_t{1} << 30) : (1 << 30));
  w.unsignedGolomb(4);                // max_num_ref_frames
  w.bits(0, 1);
  w.unsignedGolomb(119);              // 120 macroblocks across
  w.unsignedGolomb(67);               // 68 down
  w.bits(0b11, 2);                    // frame_mbs_only_flag, direct_8x8_inference_flag
  w.bits(1, 1);                       // frame_cropping_flag
  for (const int offset : {0, 0, 0, 4}) w.unsignedGolomb(offset);
  w.bits(1, 1);                       // vui_parameters_present_flag
  w.bits(0, 4);                       // no aspect ratio, overscan, signal type, chroma location
  w.bits(1, 1);                       // timing_info_present_flag
  w.bits(1001, 32);
  w.bits(48000, 32);
  w.bits(1, 1);                       // fixed_frame_rate_flag
  w.bits(0, 5);
  return w.nalUnit();
}

// Parameter sets as long as their syntax makes them are read whole, and
// found by the scan, however the bytes come.
TEST(VideoSequenceTest, ParameterSetsOfAnyLength) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    VideoSyntax syntax;
    int64_t ticks;
  };
  const Case cases[] = {
      {"HEVC", longHevcSps(), VideoSyntax::kHevc, 1502},
      {"H.264", longH264Sps(), VideoSyntax::kH264, 3754},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.header.size(), 2000u);
    ASSERT_LT(c.header.size(), kVideoSequenceBytes);
    VideoSequence sequence;
    ASSERT_TRUE(readVideoSequence(c.header.data(), c.header.size(), c.syntax, sequence));
    EXPECT_EQ(frameTicksOf(sequence), c.ticks);
    EXPECT_EQ(sequence.width, 1920);
    EXPECT_EQ(sequence.height, 1080);

    std::vector<uint8_t> stream = {0x00, 0x00, 0x01};
    stream.insert(stream.end(), c.header.begin(), c.header.end());
    stream.insert(stream.end(), {0x00, 0x00, 0x01, 0x44, 0x01});  // what follows
    for (const size_t piece : {size_t{1}, size_t{184}, stream.size()}) {
      VideoSequenceScan scan;
      scan.syntax = c.syntax;
      for (size_t at = 0; at < stream.size(); at += piece) {
        scanVideoSequence(scan, stream.data() + at, std::min(piece, stream.size() - at));
      }
      ASSERT_TRUE(scan.found) << piece;
      EXPECT_EQ(frameTicksOf(scan.sequence), c.ticks);
      EXPECT_TRUE(scan.gathered.empty());
    }
  }
}

}  // namespace
