#include "inspect/framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Framed {
  std::vector<int64_t> packets;  // offsets
  std::vector<int64_t> losses;
  int64_t outside = 0;
};

// Frames `bytes` handed over in pieces of `piece` bytes (the rest kept in
// front of the next piece, as a reader does).
Framed frame(const std::vector<uint8_t>& bytes, size_t piece) {
  Framer framer;
  Framed framed;
  std::vector<uint8_t> hand;
  int64_t offset = 0;
  size_t next = 0;
  for (;;) {
    const size_t more = std::min(piece, bytes.size() - next);
    hand.insert(hand.end(), bytes.begin() + next, bytes.begin() + next + more);
    next += more;
    const bool atEnd = more == 0;
    const size_t taken = frameBytes(
        framer, hand.data(), hand.size(), offset, atEnd,
        [&](const uint8_t*, int64_t at) { framed.packets.push_back(at); },
        [&](int64_t at) { framed.losses.push_back(at); });
    hand.erase(hand.begin(), hand.begin() + taken);
    offset += static_cast<int64_t>(taken);
    if (atEnd) break;
  }
  framed.outside = framer.bytesOutside;
  return framed;
}

// "P" a packet with its sync byte, "d" one with a damaged sync byte,
// "gN" N bytes of garbage (no 0x47), "tN" a tail of N bytes opening with 0x47.
std::vector<uint8_t> build(const std::string& layout) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < layout.size(); ++i) {
    const char kind = layout[i];
    if (kind == 'P' || kind == 'd') {
      bytes.push_back(kind == 'P' ? 0x47 : 0x46);
      bytes.insert(bytes.end(), 187, 0x11);
    } else if (kind == 'g' || kind == 't') {
      size_t end = i + 1;
      while (end < layout.size() && isdigit(layout[end])) ++end;
      const int count = std::stoi(layout.substr(i + 1, end - i - 1));
      for (int n = 0; n < count; ++n) bytes.push_back(kind == 't' && n == 0 ? 0x47 : 0x22);
      i = end - 1;
    }
  }
  return bytes;
}

struct Case {
  const char* name;
  const char* layout;
  std::vector<int64_t> packets;
  std::vector<int64_t> losses;
  int64_t outside;
};

TEST(FramerTest, FramesAsAReceiverDoes) {
  const Case cases[] = {
      {"empty", "", {}, {}, 0},
      {"tail only", "t100", {}, {}, 100},
      {"one packet", "P", {0}, {}, 0},
      {"garbage, then three packets: all three checked", "g7PPP", {7, 195, 383}, {}, 7},
      {"a short tail", "PPt50", {0, 188}, {}, 50},
      {"one damaged sync byte is a packet", "PPPPPPdPP",
       {0, 188, 376, 564, 752, 940, 1128, 1316, 1504}, {}, 0},
      // The second damaged packet is lost; the search starts on its first
      // byte and finds the packet after it.
      {"two in a row lose sync", "PPPPPddPPPPP",
       {0, 188, 376, 564, 752, 940, 1316, 1504, 1692, 1880, 2068}, {1128}, 188},
      // Sync needs five sync bytes 188 apart while five packets remain.
      {"a lone sync byte is passed over", "t3PPPPP", {3, 191, 379, 567, 755}, {}, 3},
      {"damaged packet at the start stops acquisition", "dPPPPP", {188, 376, 564, 752, 940},
       {}, 188},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = build(c.layout);
    for (const size_t piece : {size_t{1}, size_t{100}, size_t{1000}, size_t{1} << 20}) {
      const Framed framed = frame(bytes, piece);
      EXPECT_EQ(framed.packets, c.packets) << c.name << ", pieces of " << piece;
      EXPECT_EQ(framed.losses, c.losses) << c.name << ", pieces of " << piece;
      EXPECT_EQ(framed.outside, c.outside) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
