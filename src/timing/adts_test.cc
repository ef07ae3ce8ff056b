#include "timing/adts.h"

#include <gtest/gtest.h>

#include <array>

#include "stream_builder.h"

namespace {

using Packet = std::array<uint8_t, 188>;

// A packet whose bytes from `at` on are `bytes`, 0x00 elsewhere.
Packet packetWith(int at, const Bytes& bytes) {
  Packet packet{};
  for (size_t i = 0; i < bytes.size() && at + i < 188; ++i) packet[at + i] = bytes[i];
  return packet;
}

TEST(AdtsTest, FrameLongerThanAPacketIsSkippedByArithmetic) {
  // A 400-byte frame whose header begins at byte 4: its seventh byte is at
  // 10, so 216 bytes remain; the next packet (184 bytes) leaves 32; the
  // packet after that is scanned from byte 36, the next frame's first byte.
  AdtsCounter counter{};
  Packet packet = packetWith(4, adtsFrame(3, 400));
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.synced, 1);
  EXPECT_EQ(counter.frameCount, 1);
  EXPECT_EQ(counter.sampleRate, 48000);
  EXPECT_EQ(counter.skipBytes, 216);

  packet = packetWith(4, Bytes(184, 0xFF));  // would be refused anyway
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.skipBytes, 32);

  packet = packetWith(36, adtsFrame(4, 152, 2));  // ends at the packet's end
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.frameCount, 3);
  EXPECT_EQ(counter.sampleRate, 44100);
  EXPECT_EQ(counter.skipBytes, 0);
}

TEST(AdtsTest, SkipEqualToTheRestPassesThePacketOver) {
  AdtsCounter counter{};
  counter.synced = 1;
  counter.frameCount = 1;
  counter.skipBytes = 184;
  const Packet packet = packetWith(4, adtsFrame(3, 30));
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.skipBytes, 0);
  EXPECT_EQ(counter.frameCount, 1);
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.frameCount, 2);
}

TEST(AdtsTest, ScanStartAtOrPastTheEndScansNothing) {
  AdtsCounter counter{};
  counter.synced = 1;
  counter.frameCount = 1;
  counter.skipBytes = 10;
  const Packet packet = packetWith(0, adtsFrame(3, 30));
  for (int start : {188, 189, 400}) {
    scanAdtsPayload(packet.data(), start, counter);
    EXPECT_EQ(counter.skipBytes, 10);
    EXPECT_EQ(counter.window, 0u);
  }
}

TEST(AdtsTest, FrameCountSaturatesInsteadOfOverflowing) {
  AdtsCounter counter{};
  counter.synced = 1;
  counter.frameCount = INT32_MAX - 2;
  const Packet packet = packetWith(4, adtsFrame(3, 30, 4));
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.frameCount, INT32_MAX);
}

TEST(AdtsTest, RefusedLengthStillSetsTheRate) {
  AdtsCounter counter{};
  const Packet packet = packetWith(4, adtsFrame(8, 5));
  scanAdtsPayload(packet.data(), 4, counter);
  EXPECT_EQ(counter.synced, 0);
  EXPECT_EQ(counter.sampleRate, 16000);
}

TEST(AdtsTest, FinishExtendsFromTheLatestTimestamps) {
  struct Case {
    int32_t rate;
    int32_t frames;
    int64_t latest;
    int64_t expected;
  };
  const Case cases[] = {
      {48000, 5, 90000, 97680},          {44100, 2, 90000, 92089},
      {96000, 28, 0, 25919},             {96000, 28, 90000, 115920},
      {48000, 2, 8589934590, 8589936510},  // not wrapped to 33 bits
  };
  for (const Case& c : cases) {
    StreamState state;
    RunSettings settings;
    settings.analysisMode = false;
    settings.ptsOffsets.entry(257) = 1000;
    state.ptsLatest.entry(257) = c.latest;
    state.ptsMin.entry(257) = c.latest;
    state.ptsMax.entry(257) = c.latest;
    state.ptsMinModified.entry(257) = c.latest + 1000;
    state.ptsMaxModified.entry(257) = c.latest + 1000;
    AdtsCounter counter{};
    counter.synced = 1;
    counter.sampleRate = c.rate;
    counter.frameCount = c.frames;
    finishAudioCounter(state, settings, 257, counter);
    EXPECT_EQ(*state.ptsMax.find(257), c.expected);
    EXPECT_EQ(*state.ptsMin.find(257), c.latest);
    EXPECT_EQ(*state.ptsMaxModified.find(257), c.expected + 1000);
    EXPECT_FALSE(state.dtsMax.contains(257));  // no DTS: none is made up
  }
}

}  // namespace
