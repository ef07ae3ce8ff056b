// Counting MPEG-1/2 audio frames (layers I, II and III), to extend an audio
// PID's timestamps from its PES header to its last frame, as AAC frames are
// counted in ADTS framing.
#ifndef VANTREL_TIMING_MPEG_AUDIO_H_
#define VANTREL_TIMING_MPEG_AUDIO_H_

#include <cstdint>

#include "state/adts_counter.h"

// Feeds packet bytes scanStart..187 to the counter, passing over the bytes
// of a frame already counted: each frame header found counts one frame and
// sets the counter's samples per frame and rate. A scan start at or past
// 188 scans nothing.
// Requires: a whole 188-byte packet.
void scanMpegAudioPayload(const uint8_t* packet, int scanStart, AdtsCounter& counter);

#endif  // VANTREL_TIMING_MPEG_AUDIO_H_
