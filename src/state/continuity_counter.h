// Continuity counters: first and last per PID, and in modification mode the
// per-PID shift, rewritten in the packet header.
//
// Header byte 3:  ss aa cccc   s = scrambling control, a = adaptation field
//                              control, c = continuity counter (4 bits)
#ifndef VANTREL_STATE_CONTINUITY_COUNTER_H_
#define VANTREL_STATE_CONTINUITY_COUNTER_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/stream_state.h"

// The 4-bit counter after adding an 8-bit offset: (counter + offset) mod 16.
inline uint8_t shiftContinuityCounter(uint8_t counter, uint8_t offset) {
  return static_cast<uint8_t>((counter + offset) & 0x0F);
}

// Requires: a whole 188-byte packet; state.currentPid holds its PID.
void processContinuityCounter(StreamState& state, const RunSettings& settings,
                              uint8_t* packet);

#endif  // VANTREL_STATE_CONTINUITY_COUNTER_H_
