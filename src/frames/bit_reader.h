// Reads the bits of a header most significant first, as the codec
// standards write their syntax: u(n) fields and ue(v) Exp-Golomb codes (a
// count of leading zeros, a one, then as many bits). Past its bytes it
// reads zeros and says so: a header cut short is never read beyond.
#ifndef VANTREL_FRAMES_BIT_READER_H_
#define VANTREL_FRAMES_BIT_READER_H_

#include <cstddef>
#include <cstdint>

struct BitReader {
  const uint8_t* bytes;
  size_t length;
  size_t position = 0;  // in bits
  bool overrun = false;

  // u(n), n at most 32.
  uint32_t bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position >= length * 8) {
        overrun = true;
        return 0;
      }
      value = value << 1 | (bytes[position / 8] >> (7 - position % 8) & 1);
      ++position;
    }
    return value;
  }
  void skip(size_t count) {
    position += count;
    if (position > length * 8) overrun = true;
  }
  // ue(v); more than 31 leading zeros is no code.
  uint32_t unsignedGolomb() {
    int zeros = 0;
    while (bits(1) == 0) {
      if (overrun || ++zeros > 31) {
        overrun = true;
        return 0;
      }
    }
    return (uint32_t{1} << zeros) - 1 + bits(zeros);
  }
  void skipGolomb() { unsignedGolomb(); }
};

#endif  // VANTREL_FRAMES_BIT_READER_H_
