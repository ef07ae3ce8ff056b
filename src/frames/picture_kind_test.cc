#include "frames/picture_kind.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
  const char* name;
  VideoSyntax syntax;
  std::vector<uint8_t> bytes;
  PictureKind kind;
  bool randomAccess;
};

// Access units as encoders open them: delimiters, parameter sets and SEI
// before the first slice, start codes of three and four bytes.
TEST(PictureKindTest, TheFirstPictureOfAnAccessUnit) {
  const Case cases[] = {
      {"H.264 IDR after AUD, SPS, PPS, SEI", VideoSyntax::kH264,
       {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0, 0, 1, 0x68, 0xEB,
        0, 0, 1, 0x06, 0x05, 0x10, 0xAA, 0, 0, 1, 0x65, 0x88, 0x84},
       PictureKind::kIdr, true},
      // first_mb_in_slice 0 ('1'), slice_type 7 ('0001000'): I.
      {"H.264 I after an SPS (open GOP)", VideoSyntax::kH264,
       {0, 0, 1, 0x67, 0x4D, 0, 0, 1, 0x41, 0x88, 0x80, 0x00},
       PictureKind::kIntra, true},
      {"H.264 I without an SPS", VideoSyntax::kH264, {0, 0, 1, 0x41, 0x88, 0x80, 0x00},
       PictureKind::kIntra, false},
      // slice_type 5 ('00110'): P.
      {"H.264 P", VideoSyntax::kH264, {0, 0, 0, 1, 0x09, 0x30, 0, 0, 1, 0x41, 0x86, 0x00, 0x00},
       PictureKind::kOther, false},
      {"HEVC CRA after VPS, SPS, PPS", VideoSyntax::kHevc,
       {0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 1, 0x44, 0x01, 0xC0, 0, 0,
        1, 0x2A, 0x01, 0xAF},
       PictureKind::kIdr, true},
      {"HEVC trailing picture", VideoSyntax::kHevc, {0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 1, 0x02,
                                                      0x01, 0xD0, 0x00},
       PictureKind::kOther, false},
      // temporal_reference 0, picture_coding_type 1 after a sequence header.
      {"MPEG-2 I after a sequence header", VideoSyntax::kMpeg2,
       {0, 0, 1, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00, 0, 0, 1,
        0x00, 0x00, 0x0F, 0xFF},
       PictureKind::kIntra, true},
      {"MPEG-2 B", VideoSyntax::kMpeg2, {0, 0, 1, 0x00, 0x00, 0x5B, 0xFF, 0xF8},
       PictureKind::kOther, false},
      {"no picture", VideoSyntax::kH264, {0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0x00},
       PictureKind::kUnknown, false},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{3}, c.bytes.size()}) {
      PictureScan scan;
      startPictureScan(scan, c.syntax);
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        feedPictureScan(scan, c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      }
      EXPECT_EQ(scan.kind, c.kind) << c.name << ", pieces of " << piece;
      EXPECT_EQ(isRandomAccess(scan), c.randomAccess) << c.name;
    }
  }
}

}  // namespace
