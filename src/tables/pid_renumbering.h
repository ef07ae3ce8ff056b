// Renumbering PIDs in a segment's packets: every packet of a PID goes out on
// another, and the program tables that name it name the other.
//
// A PAT section (table_id 0x00, on PID 0) after its eight-byte header:
//   program_number (16), reserved (3), network_PID or program_map_PID (13)
//   ... repeated, then CRC_32 (32)
// A PMT section (table_id 0x02) after its eight-byte header:
//   reserved (3), PCR_PID (13), reserved (4), program_info_length (12),
//   descriptors, then per stream:
//   stream_type (8), reserved (3), elementary_PID (13), reserved (4),
//   ES_info_length (12), descriptors
//   ... then CRC_32 (32)
#ifndef VANTREL_TABLES_PID_RENUMBERING_H_
#define VANTREL_TABLES_PID_RENUMBERING_H_

#include <cstddef>
#include <cstdint>
#include <span>

struct PidRenumbering {
  uint16_t from = 0;
  uint16_t to = 0;
};

// What renumbering left as it was.
struct RenumberingCounts {
  // PAT or PMT sections that run on past their packet, or whose CRC_32
  // fails: the PIDs they name stay as they are.
  int64_t sectionsLeft = 0;
  // A packet of a PID that another is renumbered to, itself not renumbered
  // (the two would be one): the first such PID, 0 if none.
  uint16_t clash = 0;
  // Bit i: entry i of the renumbering met a packet (the first 64 entries).
  uint64_t entriesMet = 0;
};

// The PID `pid` goes out on.
uint16_t renumberedPid(std::span<const PidRenumbering> renumbering, uint16_t pid);

// Renumbers the packet's PID and, in a PAT or PMT section wholly inside it,
// every PID entry (its CRC_32 written again). Requires: 188 bytes at packet.
void renumberPids(std::span<const PidRenumbering> renumbering, uint8_t* packet,
                  RenumberingCounts& counts);

#endif  // VANTREL_TABLES_PID_RENUMBERING_H_
