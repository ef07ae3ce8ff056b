// The tables a receiver needs, checked section by section: the PAT on PID 0
// and each PMT it names at least every 0.5 s, the CAT on PID 1, and the
// CRC_32 of every PAT, CAT, PMT, NIT, SDT, BAT, EIT and TOT section.
//
// Where the sections come:
//   PID 0x0000  PAT (table_id 0x00; any other table_id is an error)
//   PID 0x0001  CAT (0x01; any other is an error)
//   PMT PIDs    PMT (0x02)
//   PID 0x0010  NIT (0x40 actual, 0x41 other)
//   PID 0x0011  SDT (0x42 actual, 0x46 other), BAT (0x4A)
//   PID 0x0012  EIT (0x4E to 0x6F)
//   PID 0x0014  TOT (0x73; the TDT, 0x70, has no CRC)
#ifndef VANTREL_INSPECT_TABLE_CHECKS_H_
#define VANTREL_INSPECT_TABLE_CHECKS_H_

#include <cstdint>

#include "inspect/inspection.h"

// Checks the sections a packet of a section PID completes.
// Requires: packet is 188 bytes with payload from payloadStart.
void checkSectionPacket(Inspection& inspection, uint16_t pid, const uint8_t* packet,
                        int payloadStart, const PacketPlace& place);

// The kTable... bit of a table on one of the fixed SI PIDs, by its
// table_id, or 0; and the table's name ("SDT") by its bit.
uint8_t siTableBit(uint16_t pid, uint8_t tableId);
const char* siTableName(uint8_t bit);

// Starts the watches the tables armed before the clock ran.
void startTableWatches(Inspection& inspection, double time);

// The tables that stopped before the last timed packet.
void finishTableChecks(Inspection& inspection, const PacketPlace& lastTimed);

#endif  // VANTREL_INSPECT_TABLE_CHECKS_H_
