#include "timing/mpeg_audio.h"

#include <limits>

#include "frames/mpeg_audio_frame.h"
#include "state/packet.h"
#include "timing/adts.h"

void scanMpegAudioPayload(const uint8_t* packet, int scanStart, AdtsCounter& counter) {
  if (scanStart >= kPacketEnd) return;
  int position = passFrameInHand(counter, scanStart);
  // The last bytes fed, the newest lowest; a header needs its sync byte fed,
  // so fewer than four bytes never match.
  auto window = static_cast<uint32_t>(counter.window);
  for (; position < kPacketEnd; ++position) {
    window = window << 8 | packet[position];
    MpegAudioFrame frame;
    if (!readMpegAudioHeader(window, frame)) continue;
    counter.sampleRate = frame.sampleRate;
    counter.samplesPerFrame = frame.samples;
    counter.synced = 1;
    if (counter.frameCount < std::numeric_limits<int32_t>::max()) ++counter.frameCount;
    window = 0;
    const int frameRest = frame.length - kMpegAudioHeaderSize;
    const int packetRest = kPacketEnd - 1 - position;
    if (frameRest >= packetRest) {
      counter.skipBytes = frameRest - packetRest;
      break;
    }
    // The frame ends in this packet: the next header should follow at once.
    position += frameRest;
  }
  counter.window = window;
}
