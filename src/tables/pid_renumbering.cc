#include "tables/pid_renumbering.h"

#include "tables/crc32.h"

namespace {

constexpr size_t kPacketBytes = 188;
constexpr size_t kSectionHeader = 8;  // table_id to last_section_number
constexpr size_t kCrcSize = 4;
constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;

uint16_t pidAt(const uint8_t* field) {
  return static_cast<uint16_t>((field[0] & 0x1F) << 8 | field[1]);
}

// Writes a 13-bit PID into the two bytes at field, keeping the three bits
// above it.
void renumberField(std::span<const PidRenumbering> renumbering, uint8_t* field) {
  const uint16_t pid = renumberedPid(renumbering, pidAt(field));
  field[0] = static_cast<uint8_t>((field[0] & 0xE0) | (pid >> 8));
  field[1] = static_cast<uint8_t>(pid);
}

uint16_t lengthAt(const uint8_t* field) {
  return static_cast<uint16_t>((field[0] & 0x0F) << 8 | field[1]);
}

void renumberPat(std::span<const PidRenumbering> renumbering, uint8_t* section, size_t length) {
  for (size_t at = kSectionHeader; at + 4 <= length - kCrcSize; at += 4) {
    renumberField(renumbering, section + at + 2);
  }
}

void renumberPmt(std::span<const PidRenumbering> renumbering, uint8_t* section, size_t length) {
  const size_t end = length - kCrcSize;
  if (kSectionHeader + 4 > end) return;
  renumberField(renumbering, section + kSectionHeader);  // PCR_PID
  size_t at = kSectionHeader + 4 + lengthAt(section + kSectionHeader + 2);
  while (at + 5 <= end) {
    renumberField(renumbering, section + at + 1);
    at += 5 + lengthAt(section + at + 3);
  }
}

void writeCrc(uint8_t* section, size_t length) {
  const uint32_t crc = sectionCrc32(section, length - kCrcSize);
  section[length - 4] = static_cast<uint8_t>(crc >> 24);
  section[length - 3] = static_cast<uint8_t>(crc >> 16);
  section[length - 2] = static_cast<uint8_t>(crc >> 8);
  section[length - 1] = static_cast<uint8_t>(crc);
}

// The sections that start in a packet that starts a unit: a PAT on PID 0,
// PMTs anywhere (table_id 0x02 is theirs alone).
void renumberSections(std::span<const PidRenumbering> renumbering, uint8_t* packet,
                      uint16_t pid, RenumberingCounts& counts) {
  if ((packet[1] & 0x40) == 0 || (packet[3] & 0x10) == 0) return;
  size_t at = 4;
  if ((packet[3] & 0x20) != 0) at += 1 + size_t{packet[4]};
  if (at >= kPacketBytes) return;
  at += 1 + size_t{packet[at]};
  while (at + 3 <= kPacketBytes) {
    const uint8_t tableId = packet[at];
    const bool pat = tableId == kPatTableId && pid == 0;
    if (!pat && tableId != kPmtTableId) return;
    const size_t length = 3 + size_t{lengthAt(packet + at + 1)};
    if (at + length > kPacketBytes || length < kSectionHeader + kCrcSize ||
        sectionCrc32(packet + at, length) != 0) {
      ++counts.sectionsLeft;
      return;
    }
    if (pat) {
      renumberPat(renumbering, packet + at, length);
    } else {
      renumberPmt(renumbering, packet + at, length);
    }
    writeCrc(packet + at, length);
    at += length;
  }
}

}  // namespace

uint16_t renumberedPid(std::span<const PidRenumbering> renumbering, uint16_t pid) {
  for (const PidRenumbering& entry : renumbering) {
    if (entry.from == pid) return entry.to;
  }
  return pid;
}

void renumberPids(std::span<const PidRenumbering> renumbering, uint8_t* packet,
                  RenumberingCounts& counts) {
  const uint16_t pid = pidAt(packet + 1);
  uint16_t to = pid;
  bool renumbered = false;
  for (size_t i = 0; i < renumbering.size(); ++i) {
    if (renumbering[i].from != pid) continue;
    to = renumbering[i].to;
    renumbered = true;
    if (i < 64) counts.entriesMet |= uint64_t{1} << i;
    break;
  }
  if (!renumbered && counts.clash == 0) {
    for (const PidRenumbering& entry : renumbering) {
      if (entry.to == pid) counts.clash = pid;
    }
  }
  renumberSections(renumbering, packet, pid, counts);
  packet[1] = static_cast<uint8_t>((packet[1] & 0xE0) | (to >> 8));
  packet[2] = static_cast<uint8_t>(to);
}
