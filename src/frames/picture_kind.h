// What the picture of an access unit is, from the first bytes of its PES
// packet: where a decoder can start (a random access point) and where it
// cannot. After each start code (00 00 01):
//   H.264: the NAL unit header, 0 nn ttttt: type 7 an SPS, 5 a slice of an
//     IDR picture, 1 another slice, whose header opens with
//     first_mb_in_slice ue(v) and slice_type ue(v) (2 and 7: I, 4 and 9: SI)
//   HEVC: the NAL unit header, 0 tttttt l lllll ttt: type 32 to 34 a VPS,
//     SPS or PPS, 16 to 23 an intra random access picture (BLA, IDR, CRA),
//     0 to 9 a slice of another picture
//   MPEG-2: the start code value: 0xB3 a sequence header, 0x00 a picture,
//     after which temporal_reference u(10) and picture_coding_type u(3)
//     (1: I, 2: P, 3: B)
// A random access point is an IDR (HEVC: any intra random access picture)
// or an intra picture after a sequence header (SPS, or MPEG-2 sequence
// header) in the same access unit.
#ifndef VANTREL_FRAMES_PICTURE_KIND_H_
#define VANTREL_FRAMES_PICTURE_KIND_H_

#include <cstddef>
#include <cstdint>

#include "frames/video_sequence.h"

enum class PictureKind : uint8_t { kUnknown, kIdr, kIntra, kOther };

// The most bytes of a PES packet looked at for its first picture: past
// parameter sets and SEI messages (an encoder's settings, captions).
constexpr size_t kPictureScanBytes = 16384;

struct PictureScan {
  VideoSyntax syntax = VideoSyntax::kAny;
  uint32_t recent = 0xFFFFFFFF;  // the last bytes fed, newest lowest
  uint8_t unit[4] = {};          // the first bytes after a start code
  int unitLength = -1;           // -1: no start code in hand
  bool sawHeader = false;        // a sequence header before the picture
  PictureKind kind = PictureKind::kUnknown;
  bool done = false;
  size_t fed = 0;
};

// Starts looking at a new PES packet's payload.
void startPictureScan(PictureScan& scan, VideoSyntax syntax);

// Feeds its next payload bytes; does nothing once the picture is known or
// kPictureScanBytes are passed.
void feedPictureScan(PictureScan& scan, const uint8_t* bytes, size_t length);

bool isRandomAccess(const PictureScan& scan);

// "IDR", "I", "not intra", "unknown": for the reports.
const char* pictureKindName(PictureKind kind, bool afterHeader);

#endif  // VANTREL_FRAMES_PICTURE_KIND_H_
