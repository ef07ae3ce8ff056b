// The PES packets of a PID: how many start, their PTS and DTS in stream
// order, and how often a PTS comes (at most 700 ms of file time apart).
#ifndef VANTREL_INSPECT_PES_CHECKS_H_
#define VANTREL_INSPECT_PES_CHECKS_H_

#include <cstdint>

#include "inspect/inspection.h"

// A packet whose payload_unit_start_indicator is set, on a PID that is no
// section PID.
// Requires: packet is 188 bytes with payload from payloadStart (at most
// kPacketEnd).
void checkPesStart(Inspection& inspection, PidRecord& record, uint16_t pid,
                   const uint8_t* packet, int payloadStart, const PacketPlace& place);

#endif  // VANTREL_INSPECT_PES_CHECKS_H_
