#include "net/rtp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> rtpDatagram(uint16_t sequence, uint32_t timestamp, uint8_t first = 0x80) {
  return {first, 33, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
          static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
          static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), 1, 2, 3, 4};
}

TEST(RtpTest, HeaderCsrcsExtensionAndPadding) {
  // Two CSRCs, an extension of one word, three bytes of padding.
  std::vector<uint8_t> datagram = rtpDatagram(7, 90000, 0x80 | 0x20 | 0x10 | 2);
  datagram.insert(datagram.end(), 8, 0);                 // CSRCs
  datagram.insert(datagram.end(), {0xBE, 0xDE, 0, 1});   // extension header
  datagram.insert(datagram.end(), 4, 0);                 // its word
  datagram.insert(datagram.end(), 188, 0x47);            // payload
  datagram.insert(datagram.end(), {0, 0, 3});            // padding
  RtpHeader header;
  ASSERT_TRUE(readRtpHeader(datagram.data(), datagram.size(), header));
  EXPECT_EQ(header.sequence, 7);
  EXPECT_EQ(header.timestamp, 90000u);
  EXPECT_EQ(header.payloadStart, 12u + 8 + 8);
  EXPECT_EQ(header.payloadEnd - header.payloadStart, 188u);
  // Cut short anywhere, or of another version: refused or within bounds.
  for (size_t length = 0; length < datagram.size(); ++length) {
    if (readRtpHeader(datagram.data(), length, header)) {
      EXPECT_LE(header.payloadStart, header.payloadEnd);
      EXPECT_LE(header.payloadEnd, length);
    }
  }
  datagram[0] = 0x40;
  EXPECT_FALSE(readRtpHeader(datagram.data(), datagram.size(), header));
}

TEST(RtpTest, LostDuplicatedAndReorderedAreCountedApart) {
  RtpStats stats;
  RtpHeader header;
  header.payloadType = 33;
  auto arrive = [&](uint16_t sequence) {
    header.sequence = sequence;
    return followRtp(stats, header, 0);
  };
  // 65535, 0 (the wrap), 2 (1 missing), 1 (late), 1 again (a copy), 5 (3
  // and 4 missing): awaited until 32 later ones came.
  EXPECT_TRUE(arrive(65535));
  EXPECT_TRUE(arrive(0));
  EXPECT_TRUE(arrive(2));
  EXPECT_TRUE(arrive(1));
  EXPECT_FALSE(arrive(1));
  EXPECT_TRUE(arrive(5));
  EXPECT_EQ(stats.lost, 0);
  EXPECT_EQ(rtpAwaited(stats), 2);
  EXPECT_EQ(stats.reordered, 1);
  EXPECT_EQ(stats.duplicated, 1);
  EXPECT_EQ(stats.datagrams, 6);
  for (uint16_t sequence = 6; sequence < 40; ++sequence) arrive(sequence);
  EXPECT_EQ(stats.lost, 2);
  EXPECT_EQ(rtpAwaited(stats), 0);
  // Late by more than 32 but within MAX_MISORDER: reordered; its loss, long
  // counted, stands (counts only go up).
  EXPECT_TRUE(arrive(4));
  EXPECT_EQ(stats.reordered, 2);
  EXPECT_EQ(stats.lost, 2);
}

// Losses as they are, whatever the gap: five datagrams lost are five, and
// a long gap below MAX_DROPOUT is that many.
TEST(RtpTest, LossesAreTheDatagramsThatNeverCame) {
  struct Case {
    int gap;  // sequence numbers skipped
    int64_t lost;
  };
  for (const Case& c : {Case{1, 1}, Case{5, 5}, Case{31, 31}, Case{32, 32}, Case{33, 33},
                        Case{200, 200},
                        Case{2998, 2998}}) {
    RtpStats stats;
    RtpHeader header;
    header.payloadType = 33;
    uint16_t sequence = 1000;
    for (int i = 0; i < 10; ++i) {
      header.sequence = sequence++;
      followRtp(stats, header, 0);
    }
    sequence = static_cast<uint16_t>(sequence + c.gap);
    for (int i = 0; i < 100; ++i) {
      header.sequence = sequence++;
      followRtp(stats, header, 0);
    }
    EXPECT_EQ(stats.lost, c.lost) << c.gap;
    EXPECT_EQ(stats.reordered, 0) << c.gap;
    EXPECT_EQ(stats.restarts, 0) << c.gap;
  }
}

// A sender that starts again (a new SSRC, or a jump the next datagram
// confirms) is a new source: nothing counts as lost or reordered for it,
// and the jitter does not jump with its new timestamps.
TEST(RtpTest, ARestartedSenderIsANewSource) {
  for (const bool newSsrc : {true, false}) {
    RtpStats stats;
    RtpHeader header;
    header.payloadType = 33;
    header.ssrc = 7;
    for (int i = 0; i < 100; ++i) {
      header.sequence = static_cast<uint16_t>(i);
      header.timestamp = static_cast<uint32_t>(900 * i);
      followRtp(stats, header, 0.010 * i);
    }
    const double jitter = stats.jitterTicks;
    if (newSsrc) header.ssrc = 8;
    for (int i = 0; i < 100; ++i) {
      header.sequence = static_cast<uint16_t>(40000 + i);
      header.timestamp = static_cast<uint32_t>(123456789 + 900 * i);
      followRtp(stats, header, 1.0 + 0.010 * i);
    }
    EXPECT_EQ(stats.restarts, 1) << newSsrc;
    EXPECT_EQ(stats.lost, 0) << newSsrc;
    EXPECT_EQ(stats.reordered, 0) << newSsrc;
    EXPECT_LT(stats.jitterTicks, jitter + 1) << newSsrc;
  }
}

TEST(RtpTest, JitterFollowsTheTransitTime) {
  RtpStats stats;
  RtpHeader header;
  header.payloadType = 33;
  // Sent every 10 ms (900 ticks); arrivals alternately 0 and 2 ms late.
  for (int i = 0; i < 200; ++i) {
    header.sequence = static_cast<uint16_t>(i);
    header.timestamp = static_cast<uint32_t>(900 * i);
    followRtp(stats, header, 0.010 * i + (i % 2 == 1 ? 0.002 : 0));
  }
  // Each transit changes by 2 ms: the jitter tends to 180 ticks.
  EXPECT_NEAR(stats.jitterTicks, 180, 1);
}

}  // namespace
