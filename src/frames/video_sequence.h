// How long a video frame lasts and what the pictures are (size, profile,
// interlacing), from the sequence-level headers of its codec, found after a
// start code (00 00 01) in the elementary stream:
//
//   MPEG-2 sequence header, start code value 0xB3:
//     12 bits horizontal_size, 12 bits vertical_size, 4 bits aspect ratio,
//     4 bits frame_rate_code (1: 24000/1001, 2: 24, 3: 25, 4: 30000/1001,
//     5: 30, 6: 50, 7: 60000/1001, 8: 60 frames a second).
//   MPEG-2 sequence extension, start code value 0xB5, after it:
//     4 bits extension_start_code_identifier (1), 8 bits
//     profile_and_level_indication (escape bit, 3 bits profile: 5 Simple,
//     4 Main, 3 SNR Scalable, 2 Spatially Scalable, 1 High; 4 bits level),
//     progressive_sequence u(1). MPEG-1 has none: progressive.
//
//   H.264 sequence parameter set, NAL unit type 7 (byte 0: 0 nn 00111):
//     profile_idc u(8), constraint flags u(8), level_idc u(8),
//     seq_parameter_set_id ue(v), [chroma and bit depth and scaling lists for
//     the high profiles], log2_max_frame_num_minus4 ue(v), pic_order_cnt_type
//     ue(v) and its fields, max_num_ref_frames ue(v), a flag,
//     pic_width_in_mbs_minus1 ue(v), pic_height_in_map_units_minus1 ue(v),
//     frame_mbs_only_flag u(1) (0: coded as fields, interlaced),
//     [mb_adaptive_frame_field_flag u(1)], direct_8x8_inference_flag u(1),
//     frame_cropping_flag u(1) [left, right, top, bottom ue(v) in chroma
//     samples, times two rows more for field coding],
//     vui_parameters_present_flag u(1), then the VUI: aspect ratio, overscan,
//     video signal type, chroma location, and timing_info_present_flag with
//     num_units_in_tick u(32), time_scale u(32). A frame is two ticks:
//     frame rate = time_scale / (2 * num_units_in_tick).
//
//   HEVC video parameter set, NAL unit type 32 (bytes 0-1: 0x40 0x01):
//     vps_video_parameter_set_id u(4), two flags, vps_max_layers_minus1 u(6),
//     vps_max_sub_layers_minus1 u(3), a flag, 16 reserved bits,
//     profile_tier_level (88 bits of general profile, general_level_idc u(8),
//     then per sub-layer), sub-layer ordering (three ue(v) per sub-layer
//     shown), vps_max_layer_id u(6), vps_num_layer_sets_minus1 ue(v) with a
//     flag per layer and set, vps_timing_info_present_flag u(1) with
//     vps_num_units_in_tick u(32), vps_time_scale u(32). A frame is one tick.
//     The general profile: general_profile_space u(2), general_tier_flag
//     u(1), general_profile_idc u(5) (1 Main, 2 Main 10, 3 Main Still
//     Picture, 4 format range extensions), 32 compatibility flags,
//     general_progressive_source_flag u(1), general_interlaced_source_flag
//     u(1), and 46 more bits.
//   HEVC sequence parameter set, NAL unit type 33 (bytes 0-1: 0x42 0x01):
//     the same profile_tier_level, the picture size and its conformance
//     window (in chroma samples), block sizes, scaling lists, short-term
//     reference picture sets, then the VUI, with field_seq_flag (pictures
//     are fields) and vui_timing_info_present_flag bringing the same two
//     fields (an encoder that leaves them out of the VPS puts them here).
//
// NAL units hide start codes behind emulation prevention bytes (00 00 03):
// they are taken out before the bits are read.
#ifndef VANTREL_FRAMES_VIDEO_SEQUENCE_H_
#define VANTREL_FRAMES_VIDEO_SEQUENCE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

enum class VideoSyntax { kAny, kMpeg2, kH264, kHevc };

struct VideoSequence {
  // A frame's duration: numerator / denominator seconds; 0: not timed.
  uint32_t frameNumerator = 0;
  uint32_t frameDenominator = 0;
  int32_t width = 0;   // pixels shown (cropped); 0: not known
  int32_t height = 0;
  VideoSyntax syntax = VideoSyntax::kAny;  // of the header that sized it
  // MPEG-2: profile_and_level_indication; H.264: profile_idc << 8 |
  // constraint flags; HEVC: general_profile_idc. -1: not known.
  int32_t profile = -1;
  int8_t interlaced = -1;  // 1: coded as fields; 0: progressive; -1: not known
};

// "High", "Main 10", "Constrained Baseline", ...; "" when not known.
const char* videoProfileName(const VideoSequence& sequence);

// The most bytes after a start code a header is read from: enough for any
// H.264 or HEVC sequence parameter set up to its timing, whatever its
// syntax allows before it (64 short-term reference picture sets of 16
// pictures, scaling lists of every size for 4:4:4, 255 reference frame
// offsets; about 7 KiB, more with emulation prevention bytes).
constexpr size_t kVideoSequenceBytes = 16 * 1024;

// Reads the header whose start code value (MPEG-2) or NAL unit header
// (H.264, HEVC) is at bytes[0], of the syntax given (kAny: whichever the
// first byte names), into the fields of `sequence` it gives. Returns false,
// leaving `sequence` as it was, for anything else or a header cut short. A
// timing outside 1/300 s to 10 s a frame is no timing.
bool readVideoSequence(const uint8_t* bytes, size_t length, VideoSyntax syntax,
                       VideoSequence& sequence);

// Whether the byte after a start code opens a header readVideoSequence
// reads, of the syntax given.
bool opensVideoSequence(uint8_t byte, VideoSyntax syntax);

// The duration of a frame in 90 kHz ticks, rounded to the nearest.
int64_t frameTicksOf(const VideoSequence& sequence);

// Looks for the first such header in a video stream's bytes as they pass,
// packet by packet: a start code and the header may lie across packets.
struct VideoSequenceScan {
  VideoSyntax syntax = VideoSyntax::kAny;
  uint32_t window = 0xFFFFFFFF;  // the last bytes fed, the newest in bits 7-0
  // From the byte after a start code, while a header is gathered (freed
  // when it ends: a stream's video PIDs hold nothing between headers).
  std::vector<uint8_t> gathered;
  bool gathering = false;
  int bytesIntoPes = 0;  // for a caller that looks at the start of each PES packet
  int pesPackets = 0;    // ... and gives up after so many
  // Timed and sized: what the stream's first headers say is known (headers
  // in the rest of the bytes fed with the one that completed it still add
  // to it: the MPEG-2 sequence extension, say).
  bool found = false;
  VideoSequence sequence;
};

// Feeds the next bytes of the stream; once found, the scan ignores the rest.
void scanVideoSequence(VideoSequenceScan& scan, const uint8_t* bytes, size_t length);

#endif  // VANTREL_FRAMES_VIDEO_SEQUENCE_H_
