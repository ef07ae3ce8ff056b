// PTS and DTS fields of a PES header.
//
// A PTS or DTS field is five bytes, 33 bits of value around three marker bits:
//   byte 0: pppp vvv1   p = prefix (0010 PTS alone, 0011 PTS of a pair, 0001 DTS)
//   byte 1: vvvv vvvv
//   byte 2: vvvv vvv1
//   byte 3: vvvv vvvv
//   byte 4: vvvv vvv1
// In the optional header bytes the PTS field is bytes 0-4 and the DTS field
// bytes 5-9, whatever PES_header_data_length says.
#ifndef VANTREL_TIMING_TIMESTAMP_H_
#define VANTREL_TIMING_TIMESTAMP_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/stream_state.h"

constexpr int kTimestampFieldSize = 5;

// Requires: 5 bytes at field. Prefix and marker bits are ignored.
int64_t decodeTimestamp(const uint8_t* field);

// Writes value modulo 2^33 with the prefix and all marker bits set.
// Requires: 5 writable bytes at field.
void encodeTimestamp(uint8_t* field, int64_t value, uint8_t prefix);

// 64-bit two's-complement sum of a timestamp and an offset.
inline int64_t addTicks(int64_t value, int64_t offset) {
  return static_cast<int64_t>(static_cast<uint64_t>(value) +
                              static_cast<uint64_t>(offset));
}

// Lowers or raises the PID's entries to value; the first value of a PID
// becomes both its lowest and its highest. Signed comparisons.
void widenTimestampRange(PidMap<int64_t>& lowest, PidMap<int64_t>& highest,
                         uint16_t pid, int64_t value);

// Records, and in modification mode shifts and rewrites, the PTS and DTS
// that ptsDtsFlags announces. headerDataLength serves the trace only.
// Requires: optionalFields has 5 bytes (flags 2), or 10 (flags 1 and 3).
void processPesTimestamps(uint8_t* optionalFields, StreamState& state,
                          const RunSettings& settings, int headerDataLength,
                          int ptsDtsFlags);

#endif  // VANTREL_TIMING_TIMESTAMP_H_
