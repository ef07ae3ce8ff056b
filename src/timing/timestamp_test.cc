#include "timing/timestamp.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Field = std::array<uint8_t, 5>;

TEST(TimestampTest, EncodeExamples) {
  struct Case {
    int64_t value;
    uint8_t prefix;
    Field bytes;
    int64_t readsBack;
  };
  const Case cases[] = {
      {1000, 0x2, {0x21, 0x00, 0x01, 0x07, 0xD1}, 1000},
      {-2000, 0x2, {0x2F, 0xFF, 0xFF, 0xF0, 0x61}, 8589932592},
      {(int64_t{1} << 33) + 90, 0x3, {0x31, 0x00, 0x01, 0x00, 0xB5}, 90},
      {0, 0x1, {0x11, 0x00, 0x01, 0x00, 0x01}, 0},
      {(int64_t{1} << 33) - 1, 0x2, {0x2F, 0xFF, 0xFF, 0xFF, 0xFF}, 8589934591},
      {int64_t{1} << 32, 0x2, {0x29, 0x00, 0x01, 0x00, 0x01}, 4294967296},
  };
  for (const Case& c : cases) {
    Field field{};
    encodeTimestamp(field.data(), c.value, c.prefix);
    EXPECT_EQ(field, c.bytes) << c.value;
    EXPECT_EQ(decodeTimestamp(field.data()), c.readsBack) << c.value;
  }
}

TEST(TimestampTest, DecodeIgnoresPrefixAndMarkers) {
  const Field zeroMarkers = {0x20, 0x00, 0x00, 0x07, 0xD0};
  EXPECT_EQ(decodeTimestamp(zeroMarkers.data()), 1000);
}

TEST(TimestampTest, AddTicksWrapsWithoutOverflow) {
  EXPECT_EQ(addTicks(1000, -3000), -2000);
  EXPECT_EQ(addTicks(INT64_MAX, 1), INT64_MIN);
}

}  // namespace
