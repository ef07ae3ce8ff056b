#include "frames/frame_chain.h"

#include <gtest/gtest.h>

#include <string>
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

// AAC in ADTS as a DVB radio multiplexer sends it: frames run across PES
// packets, and a frame's data may hold what looks like a header. Followed
// by their lengths, the false header inside a frame is passed over.
TEST(FrameChainTest, AdtsFramesHoldingAFalseHeader) {
  // A frame of 200 bytes, one raw data block at 44.1 kHz, stereo.
  std::vector<uint8_t> adts(200, 0x11);
  const uint8_t header[] = {0xFF, 0xF1, 0x50, 0x80, 0x19, 0x1F, 0xFC};
  std::copy(std::begin(header), std::end(header), adts.begin());
  std::copy(std::begin(header), std::end(header), adts.begin() + 90);  // inside its data
  std::vector<uint8_t> stream;
  for (int i = 0; i < 4; ++i) stream.insert(stream.end(), adts.begin(), adts.end());
  for (const size_t cut : {size_t{1}, size_t{89}, size_t{90}, size_t{95}, size_t{184}}) {
    FrameChain chain;
    chain.codec = ChainedCodec::kAdts;
    // The first piece ends inside the second frame, at or just past the
    // false header's start; the chain goes on in the second.
    feedFrameChain(chain, stream.data(), 200 + cut);
    feedFrameChain(chain, stream.data() + 200 + cut, stream.size() - 200 - cut);
    EXPECT_EQ(chain.samples, 4 * 1024) << cut;
    EXPECT_EQ(chain.sampleRate, 44100);
  }
}

// Bytes of a frame from its leading bits, written out ('0' and '1', other
// characters ignored), padded with zeros to `length`.
std::vector<uint8_t> frameOfBits(const std::string& bits, size_t length) {
  std::vector<uint8_t> bytes(length, 0x00);
  size_t at = 0;
  for (const char bit : bits) {
    if (bit != '0' && bit != '1') continue;
    if (bit == '1') bytes[at / 8] |= static_cast<uint8_t>(0x80 >> at % 8);
    ++at;
  }
  return bytes;
}

void feedInPieces(FrameChain& chain, const std::vector<uint8_t>& stream, size_t piece) {
  for (size_t at = 0; at < stream.size(); at += piece) {
    feedFrameChain(chain, stream.data() + at, std::min(piece, stream.size() - at));
  }
}

// Channels that the first header alone does not say: an E-AC-3 dependent
// substream adds its chanmap's locations to its independent substream's,
// and AAC of channel configuration 0 says them in a program config element
// opening the frame's raw data block (after its CRC, if it has one).
TEST(FrameChainTest, ChannelsBeyondTheFirstHeader) {
  // 5.1 (acmod 7, lfeon), then a dependent 2/0 substream whose chanmap is
  // the Lrs/Rrs pair (bit 6): 7.1; 128 bytes each.
  const std::string independent = "0000101101110111 00 000 00000111111 00 11 111 1 10000";
  const std::string dependent = "0000101101110111 01 000 00000111111 00 11 010 0 10000 "
                                "00000 0 1 0000001000000000";
  std::vector<uint8_t> eac3;
  for (int i = 0; i < 3; ++i) {
    for (const std::string* bits : {&independent, &dependent}) {
      const std::vector<uint8_t> bytes = frameOfBits(*bits, 128);
      eac3.insert(eac3.end(), bytes.begin(), bytes.end());
    }
  }
  // AAC LC at 48 kHz, channel configuration 0, 300 bytes, one block; its
  // PCE: a front SCE and CPE, a side CPE, a back SCE, an LFE: 6.1.
  const std::string pce = "101 0000 01 0011 0010 0001 0001 01 000 0000 0 0 0 "
                          "0 0000 1 0001 1 0010 0 0011 0000";
  const std::string adts = "111111111111 0 00 1 01 0011 0 000 0 0 0 0 0000100101100 "
                           "11111111111 00";
  const std::string adtsWithCrc = "111111111111 0 00 0 01 0011 0 000 0 0 0 0 0000100101100 "
                                  "11111111111 00 1010101010101010";
  struct Case {
    const char* name;
    ChainedCodec codec;
    std::vector<uint8_t> stream;
    int32_t channels;
  };
  std::vector<uint8_t> aac = frameOfBits(adts + pce, 300);
  const std::vector<uint8_t> withCrc = frameOfBits(adtsWithCrc + pce, 300);
  aac.insert(aac.end(), withCrc.begin(), withCrc.end());
  const Case cases[] = {
      {"E-AC-3 7.1", ChainedCodec::kAc3, eac3, 8},
      {"ADTS with a PCE", ChainedCodec::kAdts, aac, 7},
      {"ADTS with a CRC and a PCE", ChainedCodec::kAdts, withCrc, 7},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{5}, size_t{184}, c.stream.size()}) {
      FrameChain chain;
      chain.codec = c.codec;
      feedInPieces(chain, c.stream, piece);
      flushFrameChain(chain);
      EXPECT_EQ(chain.channels, c.channels) << c.name << ", pieces of " << piece;
    }
  }
  // E-AC-3's bit rate is that of all its substreams: the bytes of every
  // frame over the time of the independent ones.
  FrameChain chain;
  feedInPieces(chain, eac3, eac3.size());
  EXPECT_EQ(chain.bitRate, 0);
  EXPECT_EQ(chain.totalBytes, 6 * 128);
  EXPECT_EQ(chain.totalSamples, 3 * 1536);
}

// An ADTS frame of two raw data blocks is two access units: its last one
// starts 1024 samples before the frame's end.
TEST(FrameChainTest, AdtsFramesOfTwoBlocks) {
  const std::string header = "111111111111 0 00 1 01 0011 0 010 0 0 0 0 0000011001000 "
                             "11111111111 01";
  const std::vector<uint8_t> one = frameOfBits(header, 200);
  std::vector<uint8_t> stream;
  for (int i = 0; i < 3; ++i) stream.insert(stream.end(), one.begin(), one.end());
  FrameChain chain;
  chain.codec = ChainedCodec::kAdts;
  feedInPieces(chain, stream, 184);
  EXPECT_EQ(chain.samples, 3 * 2048);
  EXPECT_EQ(chain.lastFrameSamples, 1024);
  EXPECT_EQ(chain.channels, 2);
}

}  // namespace
