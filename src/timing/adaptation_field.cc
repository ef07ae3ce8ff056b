#include "timing/adaptation_field.h"

#include <cinttypes>
#include <cstdio>

ClockValue decodeClock(const uint8_t* field) {
  ClockValue clock;
  clock.base = static_cast<int64_t>(uint64_t{field[0]} << 25 |
                                    uint64_t{field[1]} << 17 |
                                    uint64_t{field[2]} << 9 |
                                    uint64_t{field[3]} << 1 | field[4] >> 7);
  clock.ext = static_cast<uint16_t>((field[4] & 1) << 8 | field[5]);
  return clock;
}

void encodeClockBase(uint8_t* field, int64_t base) {
  const uint64_t bits = static_cast<uint64_t>(base);
  field[0] = static_cast<uint8_t>(bits >> 25);
  field[1] = static_cast<uint8_t>(bits >> 17);
  field[2] = static_cast<uint8_t>(bits >> 9);
  field[3] = static_cast<uint8_t>(bits >> 1);
  field[4] = static_cast<uint8_t>((bits & 1) << 7 | (field[4] & 0x7F));
}

void processClock(uint8_t* field, StreamState& state,
                  const RunSettings& settings, bool isPcr) {
  ClockValue& lowest = isPcr ? state.pcrMin : state.opcrMin;
  ClockValue& highest = isPcr ? state.pcrMax : state.opcrMax;
  const ClockValue read = decodeClock(field);
  widenClockRange(lowest, highest, read);
  if (isPcr && state.observer != nullptr && state.observer->pcr != nullptr) {
    state.observer->pcr(state.observer->context, state.currentPid, read.base);
  }
  if (settings.verbose) {
    const uint64_t base = static_cast<uint64_t>(read.base);
    std::printf("[%" PRId64 "] PCR %" PRIu64 ", %d, %" PRIu64 "\n",
                settings.packetIndex, base, read.ext, base * 300 + read.ext);
  }
  if (settings.analysisMode) return;

  int64_t offset = settings.pcrOffset;
  if (settings.pcrOffsetsByPid) {
    const int64_t* own = settings.ptsOffsets.find(state.currentPid);
    offset = own != nullptr ? *own : 0;
  }
  // Two's-complement sum, done unsigned so that it may wrap.
  const int64_t shifted = static_cast<int64_t>(
      static_cast<uint64_t>(read.base) + static_cast<uint64_t>(offset));
  if (settings.verbose) {
    std::printf("Correct PCR/OPCR %" PRId64 ", by %" PRId64 ", got %" PRId64 "\n",
                read.base, offset, shifted);
  }
  encodeClockBase(field, shifted);
  ClockValue& lowestShifted = isPcr ? state.pcrMinModified : state.opcrMinModified;
  ClockValue& highestShifted = isPcr ? state.pcrMaxModified : state.opcrMaxModified;
  widenClockRange(lowestShifted, highestShifted, ClockValue{shifted, read.ext});
}

AdaptationField readAdaptationField(const uint8_t* packet) {
  AdaptationField field;
  const int length = packet[4];
  if (length == 0) return field;
  field.discontinuity = (packet[5] & 0x80) != 0;
  // The clocks sit at fixed positions, always inside the packet, whatever
  // the length says.
  field.hasPcr = (packet[5] & 0x10) != 0;
  field.hasOpcr = (packet[5] & 0x08) != 0;
  const int needed = 1 + (field.hasPcr ? 6 : 0) + (field.hasOpcr ? 6 : 0);
  field.payloadStart = length > 183 || length < needed ? kNoPayloadStart : 5 + length;
  return field;
}

int processAdaptationField(uint8_t* packet, StreamState& state,
                           const RunSettings& settings) {
  const AdaptationField field = readAdaptationField(packet);
  if (settings.verbose) {
    std::printf("[%" PRId64 "] adaptation_field found, len %d",
                settings.packetIndex, packet[4] + 1);
    if (packet[4] == 0) {
      std::printf("\n");
    } else {
      std::printf(", opcr %d, pcr %d\n", field.hasOpcr, field.hasPcr);
    }
  }
  if (field.discontinuity && state.observer != nullptr &&
      state.observer->discontinuity != nullptr) {
    state.observer->discontinuity(state.observer->context, state.currentPid);
  }
  if (field.hasPcr) processClock(packet + 6, state, settings, true);
  if (field.hasOpcr) processClock(packet + (field.hasPcr ? 12 : 6), state, settings, false);
  return field.payloadStart;
}
