// Descriptive stream names by PES stream_id.
#ifndef VANTREL_TIMING_STREAM_NAMES_H_
#define VANTREL_TIMING_STREAM_NAMES_H_

#include <cstdint>

extern const char* const kAudioStreamName;  // "audio"

// Total over 0-255; returns one of a fixed set of constant texts.
const char* classifyStreamId(uint8_t streamId);

#endif  // VANTREL_TIMING_STREAM_NAMES_H_
