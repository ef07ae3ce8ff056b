#include "tables/codecs.h"

#include <gtest/gtest.h>

TEST(CodecsTest, StreamTypesAndDescriptors) {
  struct Case {
    uint8_t streamType;
    StreamDescriptors descriptors;
    const char* name;
  };
  StreamDescriptors none;
  StreamDescriptors ac3;
  ac3.ac3 = true;
  StreamDescriptors registeredEac3;
  registeredEac3.registration = fourCharacterCode("EAC3");
  StreamDescriptors opus;
  opus.registration = fourCharacterCode("Opus");
  StreamDescriptors subtitles;
  subtitles.subtitles = true;
  StreamDescriptors teletext;
  teletext.teletext = true;
  StreamDescriptors registeredAc3;  // as ffmpeg writes AC-3
  registeredAc3.registration = fourCharacterCode("AC-3");
  StreamDescriptors unknownRegistration;
  unknownRegistration.registration = fourCharacterCode("KLVA");
  const Case cases[] = {
      {0x01, none, "MPEG-1 video"},       {0x02, none, "MPEG-2 video"},
      {0x1B, none, "H.264"},              {0x24, none, "H.265"},
      {0x03, none, "MPEG-1 audio"},       {0x04, none, "MPEG-2 audio"},
      {0x0F, none, "AAC (ADTS)"},         {0x11, none, "AAC (LATM)"},
      {0x81, registeredAc3, "AC-3"},      {0x87, none, "E-AC-3"},
      {0x86, none, "SCTE-35"},            {0x15, none, "ID3 metadata"},
      {0x06, ac3, "AC-3"},                {0x06, registeredEac3, "E-AC-3"},
      {0x06, opus, "Opus"},               {0x06, subtitles, "DVB subtitles"},
      {0x06, teletext, "teletext"},       {0x06, unknownRegistration, "private PES"},
      {0x06, none, "private PES"},        {0x05, none, "private sections"},
      {0xEE, none, "unknown"},
  };
  for (const Case& c : cases) {
    ElementaryStream stream;
    stream.streamType = c.streamType;
    stream.descriptors = c.descriptors;
    EXPECT_STREQ(codecName(codecOf(stream)), c.name) << int{c.streamType};
  }
  EXPECT_TRUE(isAudioCodec(Codec::kOpus));
  EXPECT_FALSE(isAudioCodec(Codec::kDvbSubtitles));
  EXPECT_TRUE(isVideoCodec(Codec::kHevc));
  EXPECT_FALSE(isVideoCodec(Codec::kId3));
}
