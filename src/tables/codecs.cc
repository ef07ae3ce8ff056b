#include "tables/codecs.h"

namespace {

// Private data is named by its descriptors: those of DVB first, then a
// registration's format identifier.
Codec privateCodecOf(const StreamDescriptors& descriptors) {
  if (descriptors.ac3) return Codec::kAc3;
  if (descriptors.enhancedAc3) return Codec::kEnhancedAc3;
  if (descriptors.dts) return Codec::kDts;
  if (descriptors.aac) return Codec::kAacAdts;
  if (descriptors.subtitles) return Codec::kDvbSubtitles;
  if (descriptors.teletext) return Codec::kTeletext;
  switch (descriptors.registration) {
    case fourCharacterCode("AC-3"):
      return Codec::kAc3;
    case fourCharacterCode("EAC3"):
      return Codec::kEnhancedAc3;
    case fourCharacterCode("DTS1"):
    case fourCharacterCode("DTS2"):
    case fourCharacterCode("DTS3"):
      return Codec::kDts;
    case fourCharacterCode("Opus"):
      return Codec::kOpus;
    case fourCharacterCode("HEVC"):
      return Codec::kHevc;
    case fourCharacterCode("ID3 "):
      return Codec::kId3;
    default:
      return Codec::kPrivatePes;
  }
}

}  // namespace

Codec codecOf(const ElementaryStream& stream) {
  switch (stream.streamType) {
    case 0x01:
      return Codec::kMpeg1Video;
    case 0x02:
      return Codec::kMpeg2Video;
    case 0x03:
      return Codec::kMpeg1Audio;
    case 0x04:
      return Codec::kMpeg2Audio;
    case 0x05:
      return Codec::kPrivateSections;
    case 0x06:
      return privateCodecOf(stream.descriptors);
    case 0x0F:
      return Codec::kAacAdts;
    case 0x11:
      return Codec::kAacLatm;
    case 0x15:
      return Codec::kId3;
    case 0x1B:
      return Codec::kH264;
    case 0x24:
      return Codec::kHevc;
    case 0x81:
      return Codec::kAc3;
    case 0x82:
      // DTS as ffmpeg and Blu-ray streams carry it (DVB uses 0x06 with a
      // DTS descriptor).
      return Codec::kDts;
    case 0x86:
      return Codec::kScte35;
    case 0x87:
      return Codec::kEnhancedAc3;
    default:
      return Codec::kUnknown;
  }
}

const char* codecName(Codec codec) {
  switch (codec) {
    case Codec::kMpeg1Video: return "MPEG-1 video";
    case Codec::kMpeg2Video: return "MPEG-2 video";
    case Codec::kH264: return "H.264";
    case Codec::kHevc: return "H.265";
    case Codec::kMpeg1Audio: return "MPEG-1 audio";
    case Codec::kMpeg2Audio: return "MPEG-2 audio";
    case Codec::kAacAdts: return "AAC (ADTS)";
    case Codec::kAacLatm: return "AAC (LATM)";
    case Codec::kAc3: return "AC-3";
    case Codec::kEnhancedAc3: return "E-AC-3";
    case Codec::kDts: return "DTS";
    case Codec::kOpus: return "Opus";
    case Codec::kDvbSubtitles: return "DVB subtitles";
    case Codec::kTeletext: return "teletext";
    case Codec::kScte35: return "SCTE-35";
    case Codec::kId3: return "ID3 metadata";
    case Codec::kPrivatePes: return "private PES";
    case Codec::kPrivateSections: return "private sections";
    case Codec::kUnknown: break;
  }
  return "unknown";
}

bool isVideoCodec(Codec codec) {
  return codec == Codec::kMpeg1Video || codec == Codec::kMpeg2Video || codec == Codec::kH264 ||
         codec == Codec::kHevc;
}

bool isAudioCodec(Codec codec) {
  switch (codec) {
    case Codec::kMpeg1Audio:
    case Codec::kMpeg2Audio:
    case Codec::kAacAdts:
    case Codec::kAacLatm:
    case Codec::kAc3:
    case Codec::kEnhancedAc3:
    case Codec::kDts:
    case Codec::kOpus:
      return true;
    default:
      return false;
  }
}
