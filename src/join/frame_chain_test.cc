#include "join/frame_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An E-AC-3 frame of 128 bytes and two blocks (512 samples) at 48 kHz.
std::vector<uint8_t> frame() {
  std::vector<uint8_t> bytes(128, 0x00);
  const uint8_t syncInformation[] = {0x0B, 0x77, 0x00, 0x3F, 0x12, 0x80};
  std::copy(std::begin(syncInformation), std::end(syncInformation), bytes.begin());
  return bytes;
}

TEST(FrameChainTest, FramesFollowEachOtherAcrossAnyCut) {
  // Three frames, garbage, then two more: five frames whatever the pieces.
  const std::vector<uint8_t> one = frame();
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), one.begin(), one.end());
  stream.insert(stream.end(), {0x42, 0x0B, 0x77, 0x01});  // a sync word, no frame
  for (int i = 0; i < 2; ++i) stream.insert(stream.end(), one.begin(), one.end());
  for (size_t piece = 1; piece <= 200; piece += 7) {
    FrameChain chain;
    for (size_t at = 0; at < stream.size(); at += piece) {
      feedFrameChain(chain, stream.data() + at, std::min(piece, stream.size() - at));
    }
    EXPECT_EQ(chain.samples, 5 * 512) << piece;
    EXPECT_EQ(chain.lastFrameSamples, 512);
    EXPECT_EQ(chain.sampleRate, 48000);
  }
}

TEST(FrameChainTest, AFrameThatGoesOnIsPassedOver) {
  // The samples of frames started: the rest of a frame goes on in the next
  // PES packet's bytes and is no new frame.
  FrameChain chain;
  const std::vector<uint8_t> bytes = frame();
  feedFrameChain(chain, bytes.data(), 100);
  EXPECT_EQ(chain.samples, 512);
  chain.samples = 0;
  feedFrameChain(chain, bytes.data() + 100, 28);
  EXPECT_EQ(chain.samples, 0);
  feedFrameChain(chain, bytes.data(), bytes.size());
  EXPECT_EQ(chain.samples, 512);
}

}  // namespace
