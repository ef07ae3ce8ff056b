#include "frames/ac3_frame.h"

#include <bit>

#include "frames/bit_reader.h"

namespace {

constexpr int32_t kSampleRates[3] = {48000, 44100, 32000};
constexpr int32_t kReducedSampleRates[3] = {24000, 22050, 16000};
constexpr int32_t kBlocks[4] = {1, 2, 3, 6};

// 16-bit words of an AC-3 frame by frmsizecod, at 48, 44.1 and 32 kHz.
constexpr int32_t kAc3FrameWords[38][3] = {
    {64, 69, 96},     {64, 70, 96},     {80, 87, 120},    {80, 88, 120},
    {96, 104, 144},   {96, 105, 144},   {112, 121, 168},  {112, 122, 168},
    {128, 139, 192},  {128, 140, 192},  {160, 174, 240},  {160, 175, 240},
    {192, 208, 288},  {192, 209, 288},  {224, 243, 336},  {224, 244, 336},
    {256, 278, 384},  {256, 279, 384},  {320, 348, 480},  {320, 349, 480},
    {384, 417, 576},  {384, 418, 576},  {448, 487, 672},  {448, 488, 672},
    {512, 557, 768},  {512, 558, 768},  {640, 696, 960},  {640, 697, 960},
    {768, 835, 1152}, {768, 836, 1152}, {896, 975, 1344}, {896, 976, 1344},
    {1024, 1114, 1536}, {1024, 1115, 1536}, {1152, 1253, 1728}, {1152, 1254, 1728},
    {1280, 1393, 1920}, {1280, 1394, 1920},
};

}  // namespace

bool readAc3SyncInfo(const uint8_t* bytes, Ac3Frame& frame) {
  if (bytes[0] != 0x0B || bytes[1] != 0x77) return false;
  const int bsid = bytes[5] >> 3;
  const int fscod = bytes[4] >> 6;
  if (bsid <= 8) {
    const int frmsizecod = bytes[4] & 0x3F;
    if (fscod == 3 || frmsizecod > 37) return false;
    frame.length = kAc3FrameWords[frmsizecod][fscod] * 2;
    frame.samples = 1536;
    frame.sampleRate = kSampleRates[fscod];
    frame.enhanced = false;
    frame.addsTime = true;
    return true;
  }
  if (bsid < 11 || bsid > 16) return false;
  const int frmsiz = (bytes[2] & 0x07) << 8 | bytes[3];
  const int code = bytes[4] >> 4 & 3;
  if (fscod == 3) {
    if (code == 3) return false;
    frame.sampleRate = kReducedSampleRates[code];
    frame.samples = 6 * 256;
  } else {
    frame.sampleRate = kSampleRates[fscod];
    frame.samples = kBlocks[code] * 256;
  }
  frame.length = (frmsiz + 1) * 2;
  frame.enhanced = true;
  const int streamType = bytes[2] >> 6;
  const int substream = bytes[2] >> 3 & 7;
  frame.addsTime = streamType != 1 && substream == 0;
  frame.dependent = streamType == 1;
  return frame.length >= kAc3SyncInfoSize;
}

int32_t channelsAt(uint32_t locations) {
  return std::popcount(locations) + std::popcount(locations & kChannelPairLocations);
}

namespace {

// Where a dependent substream's channels play: its chanmap, if it has one.
uint32_t chanmapOf(const uint8_t* bytes, int acmod) {
  BitReader bits{bytes, kAc3ParametersSize};
  bits.skip(45);
  bits.skip(5);                         // dialnorm
  if (bits.bits(1) != 0) bits.skip(8);  // compre, compr
  if (acmod == 0) {
    bits.skip(5);                         // dialnorm2
    if (bits.bits(1) != 0) bits.skip(8);  // compr2e, compr2
  }
  if (bits.bits(1) == 0) return 0;  // chanmape
  return bits.bits(16);
}

}  // namespace

void readAc3Parameters(const uint8_t* bytes, Ac3Frame& frame) {
  // Full-bandwidth channels by acmod: 1+1, 1/0, 2/0, 3/0, 2/1, 3/1, 2/2, 3/2;
  // and their locations (1+1 as L and R, a single surround as Cs).
  constexpr int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  constexpr uint32_t kLocations[8] = {0xA000, 0x4000, 0xA000, 0xE000,
                                      0xA100, 0xE100, 0xB800, 0xF800};
  constexpr uint32_t kLfe = 0x0001;
  if (frame.enhanced) {
    const int acmod = bytes[4] >> 1 & 7;
    const bool lfeon = (bytes[4] & 1) != 0;
    frame.channels = kChannels[acmod] + (lfeon ? 1 : 0);
    frame.locations = kLocations[acmod] | (lfeon ? kLfe : 0);
    if (frame.dependent) {
      const uint32_t chanmap = chanmapOf(bytes, acmod);
      if (chanmap != 0) frame.locations = chanmap;
    }
    // The bit rate of E-AC-3 is that of all its substreams: the frames'
    // average (a dependent substream's frames carry no time of their own).
    frame.bitRate = 0;
    return;
  }
  const int acmod = bytes[6] >> 5;
  const int mixLevels = ((acmod & 1) != 0 && acmod != 1 ? 2 : 0) + ((acmod & 4) != 0 ? 2 : 0) +
                        (acmod == 2 ? 2 : 0);
  const unsigned word = unsigned{bytes[6]} << 8 | bytes[7];
  const int lfeon = static_cast<int>(word >> (12 - mixLevels) & 1);
  frame.channels = kChannels[acmod] + lfeon;
  // The nominal rate: a 48 kHz frame of n words lasts 32 ms, 500 n bit/s.
  frame.bitRate = kAc3FrameWords[(bytes[4] & 0x3F)][0] * 500;
}
