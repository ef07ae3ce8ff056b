#include "state/continuity_counter.h"

void processContinuityCounter(StreamState& state, const RunSettings& settings,
                              uint8_t* packet) {
  const uint16_t pid = state.currentPid;
  const uint8_t counter = packet[3] & 0x0F;
  // ccFirst and ccLast hold the same PIDs: a PID new to one is new to both.
  bool firstOfPid;
  state.ccLast.entry(pid, firstOfPid) = counter;
  if (firstOfPid) {
    state.ccFirst.entry(pid) = counter;
    if (state.observer != nullptr && state.observer->firstPacket != nullptr) {
      state.observer->firstPacket(state.observer->context, pid, packet[3] & 0x10,
                                  (packet[1] & 0x40) != 0);
    }
  }
  if (settings.analysisMode) return;

  uint8_t shifted = counter;
  if (const uint8_t* offset = settings.ccOffsets.find(pid)) {
    shifted = shiftContinuityCounter(counter, *offset);
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | shifted);
  }
  state.ccLastModified.entry(pid) = shifted;
  if (firstOfPid) state.ccFirstModified.entry(pid) = shifted;
}
