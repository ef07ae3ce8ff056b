#include "frames/latm_frame.h"

#include "frames/adts_frame.h"
#include "frames/bit_reader.h"

namespace {

uint32_t latmValue(BitReader& bits) {
  const int bytesForValue = static_cast<int>(bits.bits(2));
  return bits.bits(8 * (bytesForValue + 1));
}

// Object types whose AudioSpecificConfig goes on with a GASpecificConfig:
// AAC Main, LC, SSR, LTP, Scalable, TwinVQ and their error resilient forms.
bool isGeneralAudio(uint32_t objectType) {
  switch (objectType) {
    case 1: case 2: case 3: case 4: case 6: case 7:
    case 17: case 19: case 20: case 21: case 22: case 23:
      return true;
    default:
      return false;
  }
}

bool readStreamMuxConfig(BitReader& bits, LatmConfig& config) {
  const uint32_t version = bits.bits(1);
  if (version == 1) {
    if (bits.bits(1) != 0) return false;  // audioMuxVersionA
    latmValue(bits);                      // taraBufferFullness
  }
  bits.bits(1);  // allStreamsSameTimeFraming
  const int subFrames = static_cast<int>(bits.bits(6)) + 1;
  if (bits.bits(4) != 0 || bits.bits(3) != 0) return false;  // one program, one layer
  if (version == 1) latmValue(bits);  // the config's length
  uint32_t objectType = bits.bits(5);
  if (objectType == 31) objectType = 32 + bits.bits(6);
  const uint32_t rateIndex = bits.bits(4);
  int32_t rate = 0;
  if (rateIndex == 15) {
    rate = static_cast<int32_t>(bits.bits(24));
  } else if (rateIndex < 13) {
    rate = kAdtsSampleRates[rateIndex];
  }
  const uint32_t configuration = bits.bits(4);  // channelConfiguration
  int32_t channels = aacChannelsOf(configuration);
  if (bits.overrun || objectType == 0 || rate <= 0) return false;
  if (configuration == 0 && isGeneralAudio(objectType)) {
    // GASpecificConfig: frameLengthFlag, dependsOnCoreCoder [coreCoderDelay
    // (14)], extensionFlag, then the program config element. One cut short
    // leaves the channels unknown.
    bits.skip(1);
    if (bits.bits(1) != 0) bits.skip(14);
    bits.skip(1);
    channels = readPceChannels(bits);
  }
  config.sampleRate = rate;
  config.subFrames = subFrames;
  config.channels = channels;
  return true;
}

}  // namespace

bool readLoasFrame(const uint8_t* bytes, size_t available, LatmConfig& config,
                   LatmFrame& frame) {
  if (available < kLoasHeaderSize || bytes[0] != 0x56 || (bytes[1] & 0xE0) != 0xE0) return false;
  const int32_t length = kLoasHeaderSize + ((bytes[1] & 0x1F) << 8 | bytes[2]);
  if (length <= kLoasHeaderSize) return false;
  BitReader bits{bytes + kLoasHeaderSize, available - kLoasHeaderSize};
  const uint32_t sameStreamMux = bits.bits(1);
  if (bits.overrun) return false;
  if (sameStreamMux == 0) {
    LatmConfig read = config;
    if (!readStreamMuxConfig(bits, read)) return false;
    config = read;
  }
  if (config.sampleRate == 0) return false;
  frame.length = length;
  frame.samples = 1024 * config.subFrames;
  frame.sampleRate = config.sampleRate;
  return true;
}
