#include "stream_generator.h"

#include <algorithm>
#include <array>
#include <random>

namespace {

constexpr uint16_t kVideoPid = 256;
constexpr uint16_t kAudioPid = 257;
constexpr uint16_t kPmtPid = 4096;
constexpr uint16_t kNullPid = 8191;
constexpr int64_t kVideoFrameTicks = 3600;  // 25 frames per second
constexpr int64_t kAudioFrameTicks = 1920;  // 1024 samples at 48 kHz

struct Generator {
  uint64_t remaining;
  std::mt19937 random;
  const std::function<void(const uint8_t*)>& emit;
  std::array<uint8_t, 8192> counters{};

  bool done() const { return remaining == 0; }

  int between(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }

  // Emits one packet; `adaptation` (flags and fields, without the length
  // byte) may be empty. Payload shorter than the room is stuffed in the
  // adaptation field. Returns the payload bytes taken.
  size_t packet(uint16_t pid, bool unitStart, const std::vector<uint8_t>& adaptation,
                const uint8_t* payload, size_t payloadSize) {
    if (done()) return payloadSize;
    std::array<uint8_t, 188> bytes;
    bytes.fill(0xFF);
    bytes[0] = 0x47;
    bytes[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | pid >> 8);
    bytes[2] = static_cast<uint8_t>(pid);
    size_t room = 184;
    size_t adaptationLength = 0;
    const bool needsField = !adaptation.empty() || payloadSize < room;
    if (needsField) {
      adaptationLength = std::max<size_t>(adaptation.size(), 1);
      room = 183 - adaptationLength;
      if (payloadSize < room) {
        adaptationLength += room - payloadSize;
        room = payloadSize;
      }
    }
    const size_t taken = std::min(room, payloadSize);
    bytes[3] = static_cast<uint8_t>((needsField ? 0x30 : 0x10) | (counters[pid]++ & 0x0F));
    size_t position = 4;
    if (needsField) {
      bytes[4] = static_cast<uint8_t>(adaptationLength);
      bytes[5] = 0x00;
      std::copy(adaptation.begin(), adaptation.end(), bytes.begin() + 5);
      position = 5 + adaptationLength;
    }
    std::copy_n(payload, taken, bytes.begin() + static_cast<long>(position));
    emit(bytes.data());
    --remaining;
    return taken;
  }

  void pes(uint16_t pid, const std::vector<uint8_t>& data, const std::vector<uint8_t>& firstAdaptation) {
    size_t offset = 0;
    bool first = true;
    while (offset < data.size() && !done()) {
      offset += packet(pid, first, first ? firstAdaptation : std::vector<uint8_t>{},
                       data.data() + offset, data.size() - offset);
      first = false;
    }
  }

  void nullPacket() {
    const std::array<uint8_t, 184> stuffing{};
    packet(kNullPid, false, {}, stuffing.data(), stuffing.size());
  }

  void tables() {
    // PAT naming program 1 on PID 4096, and a PMT with video and audio.
    const std::vector<uint8_t> pat = {0x00, 0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                                      0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    const std::vector<uint8_t> pmt = {0x00, 0x02, 0xB0, 0x17, 0x00, 0x01, 0xC1, 0x00,
                                      0x00, 0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00,
                                      0xF0, 0x00, 0x0F, 0xE1, 0x01, 0xF0, 0x00, 0x00,
                                      0x00, 0x00, 0x00};
    packet(0, true, {}, pat.data(), pat.size());
    packet(kPmtPid, true, {}, pmt.data(), pmt.size());
  }
};

void appendTimestamp(std::vector<uint8_t>& out, int64_t value, uint8_t prefix) {
  const uint64_t bits = static_cast<uint64_t>(value);
  out.push_back(static_cast<uint8_t>(prefix << 4 | ((bits >> 30) & 7) << 1 | 1));
  out.push_back(static_cast<uint8_t>(bits >> 22));
  out.push_back(static_cast<uint8_t>(((bits >> 15) & 0x7F) << 1 | 1));
  out.push_back(static_cast<uint8_t>(bits >> 7));
  out.push_back(static_cast<uint8_t>((bits & 0x7F) << 1 | 1));
}

std::vector<uint8_t> pcrAdaptation(int64_t base) {
  const uint64_t bits = static_cast<uint64_t>(base);
  return {0x10,
          static_cast<uint8_t>(bits >> 25),
          static_cast<uint8_t>(bits >> 17),
          static_cast<uint8_t>(bits >> 9),
          static_cast<uint8_t>(bits >> 1),
          static_cast<uint8_t>((bits & 1) << 7 | 0x7E),
          0x00};
}

}  // namespace

void generateStream(uint64_t packets, uint32_t seed,
                    const std::function<void(const uint8_t*)>& emit) {
  Generator generator{packets, std::mt19937(seed), emit, {}};
  int64_t dts = 126000;
  int64_t audioPts = 125100;
  for (int frame = 0; !generator.done(); ++frame) {
    if (frame % 25 == 0) generator.tables();

    // Video: PTS runs two frames ahead of DTS, as with B-frames.
    std::vector<uint8_t> video = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0xC0, 0x0A};
    appendTimestamp(video, dts + 2 * kVideoFrameTicks, 0x3);
    appendTimestamp(video, dts, 0x1);
    const int videoBytes = frame % 12 == 0 ? generator.between(20000, 40000)
                                           : generator.between(1500, 9000);
    for (int i = 0; i < videoBytes; ++i) video.push_back(static_cast<uint8_t>(generator.random()));
    generator.pes(kVideoPid, video, pcrAdaptation(dts - 6000));

    // Audio: PES packets of four ADTS frames until audio leads the video.
    while (audioPts < dts + kVideoFrameTicks && !generator.done()) {
      std::vector<uint8_t> audio = {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x05};
      appendTimestamp(audio, audioPts, 0x2);
      for (int i = 0; i < 4; ++i) {
        const int length = generator.between(200, 700);
        const uint8_t header[7] = {0xFF, 0xF1, 0x4C, static_cast<uint8_t>(0x80 | length >> 11),
                                   static_cast<uint8_t>(length >> 3),
                                   static_cast<uint8_t>((length & 7) << 5 | 0x1F), 0xFC};
        audio.insert(audio.end(), header, header + 7);
        // Payload bytes below 0xF0 never fake a syncword.
        for (int b = 7; b < length; ++b) audio.push_back(static_cast<uint8_t>(generator.random() % 0xF0));
      }
      generator.pes(kAudioPid, audio, {});
      audioPts += 4 * kAudioFrameTicks;
    }
    if (generator.between(0, 9) == 0) generator.nullPacket();
    dts += kVideoFrameTicks;
  }
}

std::vector<uint8_t> generateStreamBytes(uint64_t packets, uint32_t seed) {
  std::vector<uint8_t> bytes;
  bytes.reserve(packets * 188);
  generateStream(packets, seed, [&](const uint8_t* packet) {
    bytes.insert(bytes.end(), packet, packet + 188);
  });
  return bytes;
}
