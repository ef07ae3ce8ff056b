// Gathers the PSI sections of one PID from the payloads of its packets.
//
// Sections travel in the packets' payloads back to back:
//   a packet whose payload_unit_start_indicator is 1 opens with
//     pointer_field (8): the number of bytes that still end the section in
//     hand; a new section starts right after them;
//   a section: table_id (8) | syntax_indicator (1) '0' (1) reserved (2)
//     section_length (12) | section_length more bytes, the last four a
//     CRC-32 when syntax_indicator is 1;
//   after a section 0xFF stuffs the rest of the packet, or the next section
//   of the same packet begins.
// A section may be cut anywhere, its three header bytes included. A lost
// packet (a counter that skips) drops the section in hand; a repeated
// packet (the same counter again) is ignored.
#ifndef VANTREL_TABLES_SECTION_ASSEMBLER_H_
#define VANTREL_TABLES_SECTION_ASSEMBLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// The longest section: a three-byte header and 4093 bytes.
constexpr size_t kMaxSectionSize = 4096;

struct SectionAssembler {
  std::vector<uint8_t> section;  // the bytes of the section in hand
  size_t wanted = 0;     // its whole size once its header is in, else 0
  bool inSection = false;
  int lastCounter = -1;  // continuity counter of the last packet, -1 at first
  // The last sound section delivered, by its length and last four bytes
  // (its CRC): muxers repeat their tables many times a second, and a repeat
  // is not delivered again. A damaged section is not remembered, so that a
  // sound copy after it (same length, same CRC bytes) is delivered.
  size_t lastLength = 0;
  uint32_t lastTail = 0;
  // Set by a caller that must see every section, repeats included: one that
  // times how often a table comes, or checks each section's CRC.
  bool deliverRepeats = false;
};

// Receives each whole section, header and CRC included; `repeat` when it is
// the last sound section again (only with deliverRepeats). Returns whether
// the section was sound, so that its repeats may be passed over.
using SectionHandler = bool (*)(void* context, const uint8_t* section, size_t length,
                                bool repeat);

// Feeds one packet of the PID: its bytes from payloadStart to the end of
// the packet.
// Requires: packet is 188 bytes; payloadStart is where its payload begins.
void feedSectionPacket(SectionAssembler& assembler, const uint8_t* packet, int payloadStart,
                       SectionHandler handler, void* context);

#endif  // VANTREL_TABLES_SECTION_ASSEMBLER_H_
