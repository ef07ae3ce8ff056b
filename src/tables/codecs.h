// What a PMT says an elementary stream carries: its stream_type, and for
// private data (0x06) its descriptors.
#ifndef VANTREL_TABLES_CODECS_H_
#define VANTREL_TABLES_CODECS_H_

#include <cstdint>

#include "tables/program_tables.h"

enum class Codec {
  kUnknown,
  kMpeg1Video,
  kMpeg2Video,
  kH264,
  kHevc,
  kMpeg1Audio,
  kMpeg2Audio,
  kAacAdts,
  kAacLatm,
  kAc3,
  kEnhancedAc3,
  kDts,
  kOpus,
  kDvbSubtitles,
  kTeletext,
  kScte35,
  kId3,
  kPrivatePes,
  kPrivateSections,
};

Codec codecOf(const ElementaryStream& stream);

// "H.264", "AAC (ADTS)", "private PES", ...
const char* codecName(Codec codec);

bool isVideoCodec(Codec codec);
bool isAudioCodec(Codec codec);

// A four-character code as the registration descriptor carries it.
constexpr uint32_t fourCharacterCode(const char (&code)[5]) {
  return uint32_t{static_cast<uint8_t>(code[0])} << 24 |
         uint32_t{static_cast<uint8_t>(code[1])} << 16 |
         uint32_t{static_cast<uint8_t>(code[2])} << 8 | static_cast<uint8_t>(code[3]);
}

#endif  // VANTREL_TABLES_CODECS_H_
