// The adaptation field and its program clocks (PCR and OPCR).
//
// Adaptation field, from packet byte 4:
//   byte 4:  adaptation_field_length L (bytes that follow this one)
//   byte 5:  flags, when L > 0: 0x10 PCR_flag, 0x08 OPCR_flag
//   6..11:   PCR, when PCR_flag is set
//   next 6:  OPCR, when OPCR_flag is set (6..11 without a PCR, else 12..17)
//
// A clock field is six bytes:
//   byte 0-3: base bits 32-1
//   byte 4:   b rrrrrr e     b = base bit 0, r = reserved, e = extension bit 8
//   byte 5:   extension bits 7-0
// base counts 90 kHz ticks (33 bits); extension 27 MHz ticks (0 to 299 in a
// well-formed stream, 9 bits on the wire).
#ifndef VANTREL_TIMING_ADAPTATION_FIELD_H_
#define VANTREL_TIMING_ADAPTATION_FIELD_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/clock_value.h"
#include "state/packet.h"
#include "state/stream_state.h"

// Returned for a field that leaves no sound payload: longer than 183 bytes,
// or shorter than the clocks its flags announce.
constexpr int kNoPayloadStart = kPacketEnd + 1;

// What an adaptation field announces, read without changing anything.
struct AdaptationField {
  int payloadStart = 5;  // 5 + L, or kNoPayloadStart
  bool discontinuity = false;  // discontinuity_indicator
  bool hasPcr = false;         // a PCR at packet byte 6
  bool hasOpcr = false;        // an OPCR at byte 6, or 12 after a PCR
};

// Requires: a whole 188-byte packet whose adaptation_field_control
// announces an adaptation field.
AdaptationField readAdaptationField(const uint8_t* packet);

// Requires: 6 bytes at field.
ClockValue decodeClock(const uint8_t* field);
// Writes base modulo 2^33 and the extension; keeps the reserved bits.
void encodeClockBase(uint8_t* field, int64_t base);

// Records (and in modification mode shifts) the clocks of a packet whose
// adaptation_field_control announces an adaptation field. Returns the index
// of the first payload byte (5 + L), or kNoPayloadStart.
// Requires: a whole 188-byte packet.
int processAdaptationField(uint8_t* packet, StreamState& state,
                           const RunSettings& settings);

// Requires: 6 bytes at field, inside the packet.
void processClock(uint8_t* field, StreamState& state,
                  const RunSettings& settings, bool isPcr);

#endif  // VANTREL_TIMING_ADAPTATION_FIELD_H_
