// The per-PID frame counter of an audio PID: AAC in ADTS frames, unless the
// PMT names MPEG-1/2 audio (its frames are counted instead) or another codec
// (nothing is counted). All fields zero (AdtsCounter{}) is the state of a
// new or reset ADTS counter; a plain aggregate, so that maps of counters can
// stay untouched until used.
#ifndef VANTREL_STATE_ADTS_COUNTER_H_
#define VANTREL_STATE_ADTS_COUNTER_H_

#include <cstdint>

struct AdtsCounter {
  // The last seven payload bytes fed, the newest in bits 7-0; bits 63-56 are 0.
  uint64_t window;
  // Hz, from the last candidate header; 0 for the reserved rate indexes.
  int32_t sampleRate;
  // Bytes of the current frame in packets not yet scanned: passed over unfed.
  int32_t skipBytes;
  // Raw data blocks of 1024 samples counted since the last reset.
  int32_t frameCount;
  // 1 once a header has been accepted since the last reset.
  int32_t synced;
  // Which frames are counted: kAdtsFraming, kMpegAudioFraming or kUncounted.
  int32_t framing;
  // Samples of one frame, from the last MPEG audio header (ADTS: 1024).
  int32_t samplesPerFrame;
  // Frames of the PES packets since the last PES header with a PTS, before
  // the one in hand: a packet without a PTS goes on from them.
  int32_t framesBefore;
};

constexpr int32_t kAdtsFraming = 0;
constexpr int32_t kMpegAudioFraming = 1;
constexpr int32_t kUncounted = 2;

#endif  // VANTREL_STATE_ADTS_COUNTER_H_
