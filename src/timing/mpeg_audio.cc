#include "timing/mpeg_audio.h"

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
    window = 0;
    position = countFrameAt(counter, 1, frame.length - kMpegAudioHeaderSize, position);
  }
  counter.window = window;
}
