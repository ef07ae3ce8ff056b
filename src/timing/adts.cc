#include "timing/adts.h"

#include <cstdint>
#include <limits>

#include "frames/adts_frame.h"
#include "state/packet.h"
#include "tables/codecs.h"
#include "timing/mpeg_audio.h"
#include "timing/timestamp.h"

constexpr uint64_t kWindowMask = (uint64_t{1} << 56) - 1;

namespace {

// The 56 bits of a header candidate. Requires: 7 bytes at bytes.
uint64_t headerAt(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < kAdtsHeaderSize; ++i) value = value << 8 | bytes[i];
  return value;
}

// A header the scan accepts: syncword, layer 0, a rate index other than 15,
// a frame at least as long as its header.
bool isAcceptedAdtsHeader(uint64_t window) {
  return (window >> 44 & 0xFFF) == 0xFFF && (window >> 41 & 0x3) == 0 &&
         (window >> 34 & 0xF) != 15 && (window >> 13 & 0x1FFF) >= kAdtsHeaderSize;
}

}  // namespace

int passFrameInHand(AdtsCounter& counter, int scanStart) {
  if (counter.synced != 1) return scanStart;
  const int available = kPacketEnd - scanStart;
  if (available <= counter.skipBytes) {
    counter.skipBytes -= available;
    return kPacketEnd;
  }
  const int position = scanStart + counter.skipBytes;
  counter.skipBytes = 0;
  return position;
}

int countFrameAt(AdtsCounter& counter, int32_t frames, int frameRest, int position) {
  counter.synced = 1;
  counter.frameCount = counter.frameCount > std::numeric_limits<int32_t>::max() - frames
                           ? std::numeric_limits<int32_t>::max()
                           : counter.frameCount + frames;
  const int packetRest = kPacketEnd - 1 - position;
  if (frameRest >= packetRest) {
    counter.skipBytes = frameRest - packetRest;
    return kPacketEnd;
  }
  // The frame ends in this packet: the next header may follow right after it.
  return position + frameRest;
}

void scanAdtsPayload(const uint8_t* packet, int scanStart, AdtsCounter& counter) {
  if (scanStart >= kPacketEnd) return;
  int position = passFrameInHand(counter, scanStart);
  uint64_t window = counter.window;
  for (; position < kPacketEnd; ++position) {
    // Right after a frame the next header most often follows at once: its
    // seven bytes are taken together. Fed one by one into an empty window
    // they could match nowhere before the seventh, so the result is the same.
    const bool wholeHeader = window == 0 && kPacketEnd - position >= kAdtsHeaderSize;
    const uint64_t candidate = wholeHeader ? headerAt(packet + position) : 0;
    if (wholeHeader && isAcceptedAdtsHeader(candidate)) {
      window = candidate;
      position += kAdtsHeaderSize - 1;
    } else {
      window = (window << 8 | packet[position]) & kWindowMask;
    }
    if ((window >> 44 & 0xFFF) != 0xFFF) continue;
    if ((window >> 41 & 0x3) != 0) continue;
    const unsigned rateIndex = window >> 34 & 0xF;
    if (rateIndex == 15) continue;
    // The rate is taken before the length test, also from a refused header.
    counter.sampleRate = kAdtsSampleRates[rateIndex];
    const int frameLength = static_cast<int>(window >> 13 & 0x1FFF);
    if (frameLength < kAdtsHeaderSize) continue;

    const int blocks = static_cast<int>(window & 0x3) + 1;
    window = 0;
    position = countFrameAt(counter, blocks, frameLength - kAdtsHeaderSize, position);
  }
  counter.window = window;
}

AdtsCounter newAudioCounter(const StreamState& state, uint16_t pid) {
  AdtsCounter counter{};
  const ElementaryStream* stream = findElementaryStream(state.tables, pid);
  if (stream == nullptr) return counter;
  switch (codecOf(*stream)) {
    case Codec::kAacAdts:
      break;
    case Codec::kMpeg1Audio:
    case Codec::kMpeg2Audio:
      counter.framing = kMpegAudioFraming;
      break;
    default:
      // ADTS headers are never looked for in another codec.
      counter.framing = kUncounted;
      break;
  }
  return counter;
}

void scanAudioPayload(const uint8_t* packet, int scanStart, AdtsCounter& counter) {
  if (counter.framing == kAdtsFraming) {
    scanAdtsPayload(packet, scanStart, counter);
  } else if (counter.framing == kMpegAudioFraming) {
    scanMpegAudioPayload(packet, scanStart, counter);
  }
}

namespace {

// The frames since the last PTS: those of PES packets without one before
// the one in hand, and its own (saturating: counts never wrap).
int32_t framesSincePts(const AdtsCounter& counter) {
  return counter.frameCount > INT32_MAX - counter.framesBefore
             ? INT32_MAX
             : counter.framesBefore + counter.frameCount;
}

}  // namespace

void restartAudioCounter(StreamState& state, const RunSettings& settings,
                         uint16_t pid) {
  AdtsCounter* counter = state.audioCounters.find(pid);
  if (counter == nullptr) return;
  int32_t before = counter->framesBefore;
  if (counter->synced == 1) {
    finishAudioCounter(state, settings, pid, *counter);
    before = framesSincePts(*counter);
  }
  *counter = newAudioCounter(state, pid);
  // Kept until the next header says whether it has a PTS of its own.
  counter->framesBefore = before;
}

namespace {

void extendTimestamps(const int64_t* start, PidMap<int64_t>& lowest,
                      PidMap<int64_t>& highest, PidMap<int64_t>& lowestShifted,
                      PidMap<int64_t>& highestShifted, uint16_t pid,
                      double duration, const RunSettings& settings) {
  if (start == nullptr) return;
  // Truncated toward zero, never wrapped to 33 bits.
  const int64_t end = static_cast<int64_t>(static_cast<double>(*start) + duration);
  widenTimestampRange(lowest, highest, pid, end);
  if (settings.analysisMode) return;
  const int64_t* offset = settings.ptsOffsets.find(pid);
  widenTimestampRange(lowestShifted, highestShifted, pid,
                      addTicks(end, offset != nullptr ? *offset : 0));
}

}  // namespace

void finishAudioCounter(StreamState& state, const RunSettings& settings,
                        uint16_t pid, const AdtsCounter& counter) {
  // Reserved rate indexes give no duration; the records stay as read.
  if (counter.sampleRate == 0) return;
  const int32_t samplesPerFrame =
      counter.framing == kMpegAudioFraming ? counter.samplesPerFrame : kAdtsBlockSamples;
  if (state.observer != nullptr && state.observer->audioFrames != nullptr) {
    // The frames since the PTS, those of PES packets without one included.
    state.observer->audioFrames(state.observer->context, pid, framesSincePts(counter),
                                samplesPerFrame, counter.sampleRate);
  }
  // 90 kHz ticks from the first block after the PTS to the last counted,
  // in this order of double operations, unrounded.
  const double duration = (static_cast<double>(counter.framesBefore) +
                           static_cast<double>(counter.frameCount) - 1) *
                          static_cast<double>(samplesPerFrame) /
                          static_cast<double>(counter.sampleRate) * 90000.0;
  extendToLastFrame(state, settings, pid, state.ptsLatest.find(pid), state.dtsLatest.find(pid),
                    duration);
}

void extendToLastFrame(StreamState& state, const RunSettings& settings, uint16_t pid,
                       const int64_t* pts, const int64_t* dts, double duration) {
  extendTimestamps(pts, state.ptsMin, state.ptsMax, state.ptsMinModified,
                   state.ptsMaxModified, pid, duration, settings);
  extendTimestamps(dts, state.dtsMin, state.dtsMax, state.dtsMinModified,
                   state.dtsMaxModified, pid, duration, settings);
}

void finishAllAudioCounters(StreamState& state, const RunSettings& settings) {
  state.audioCounters.forEach([&](uint16_t pid, const AdtsCounter& counter) {
    if (counter.synced == 1) finishAudioCounter(state, settings, pid, counter);
  });
}
