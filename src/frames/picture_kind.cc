#include "frames/picture_kind.h"

#include "frames/bit_reader.h"

namespace {

enum class UnitRead { kMore, kPassed, kDone };

// The unit after a start code, with the bytes of it in so far: decides the
// picture, or notes a sequence header, or wants more bytes.
UnitRead readUnit(PictureScan& scan) {
  const uint8_t* unit = scan.unit;
  const int length = scan.unitLength;
  switch (scan.syntax) {
    case VideoSyntax::kH264: {
      const int type = unit[0] & 0x1F;
      if (type == 7) scan.sawHeader = true;
      if (type == 5) {
        scan.kind = PictureKind::kIdr;
        return UnitRead::kDone;
      }
      if (type != 1) return UnitRead::kPassed;
      if (length < static_cast<int>(sizeof scan.unit)) return UnitRead::kMore;
      BitReader bits{unit + 1, sizeof scan.unit - 1};
      bits.skipGolomb();  // first_mb_in_slice
      const uint32_t sliceType = bits.unsignedGolomb();
      if (bits.overrun) return UnitRead::kDone;  // unknown
      scan.kind = sliceType % 5 == 2 || sliceType % 5 == 4 ? PictureKind::kIntra
                                                           : PictureKind::kOther;
      return UnitRead::kDone;
    }
    case VideoSyntax::kHevc: {
      const int type = unit[0] >> 1 & 0x3F;
      if (type >= 32 && type <= 34) scan.sawHeader = true;
      if (type >= 16 && type <= 23) {
        scan.kind = PictureKind::kIdr;
        return UnitRead::kDone;
      }
      if (type <= 9) {
        scan.kind = PictureKind::kOther;
        return UnitRead::kDone;
      }
      return UnitRead::kPassed;
    }
    case VideoSyntax::kMpeg2: {
      if (unit[0] == 0xB3) scan.sawHeader = true;
      if (unit[0] != 0x00) return UnitRead::kPassed;
      if (length < 3) return UnitRead::kMore;
      const int codingType = (unit[2] >> 3) & 0x07;
      scan.kind = codingType == 1 ? PictureKind::kIntra : PictureKind::kOther;
      return UnitRead::kDone;
    }
    case VideoSyntax::kAny:
      break;
  }
  return UnitRead::kDone;
}

}  // namespace

void startPictureScan(PictureScan& scan, VideoSyntax syntax) {
  scan = PictureScan{};
  scan.syntax = syntax;
  scan.done = syntax == VideoSyntax::kAny;
}

void feedPictureScan(PictureScan& scan, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length && !scan.done; ++i) {
    const uint8_t byte = bytes[i];
    if (scan.unitLength >= 0) {
      scan.unit[scan.unitLength++] = byte;
      const UnitRead read = readUnit(scan);
      if (read != UnitRead::kMore) scan.unitLength = -1;
      scan.done = read == UnitRead::kDone;
    }
    scan.recent = scan.recent << 8 | byte;
    if ((scan.recent & 0xFFFFFF) == 0x000001) scan.unitLength = 0;
    if (++scan.fed >= kPictureScanBytes) scan.done = true;
  }
}

bool isRandomAccess(const PictureScan& scan) {
  return scan.kind == PictureKind::kIdr || (scan.kind == PictureKind::kIntra && scan.sawHeader);
}

const char* pictureKindName(PictureKind kind, bool afterHeader) {
  switch (kind) {
    case PictureKind::kIdr: return "IDR";
    case PictureKind::kIntra: return afterHeader ? "I after a sequence header" : "I";
    case PictureKind::kOther: return "not intra";
    case PictureKind::kUnknown: break;
  }
  return "unknown";
}
