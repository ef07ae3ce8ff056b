#include "tables/splice_info.h"

#include <cstdio>

#include "frames/bit_reader.h"
#include "tables/crc32.h"

namespace {

constexpr int64_t kClockModulus = int64_t{1} << 33;
constexpr size_t kHeaderSize = 14;  // table_id to splice_command_type
constexpr size_t kCrcSize = 4;
constexpr size_t kPacketBytes = 188;  // a transport packet, header included

// splice_time(): a flag, then 33 bits of pts_time in five bytes, or one byte.
void readSpliceTime(BitReader& bits, bool& specified, int64_t& ptsTime) {
  specified = bits.bits(1) != 0;
  if (!specified) {
    bits.skip(7);
    return;
  }
  bits.skip(6);
  ptsTime = int64_t{bits.bits(1)} << 32 | bits.bits(32);
}

void readSpliceInsert(BitReader& bits, SpliceInfo& info) {
  info.eventId = bits.bits(32);
  info.cancel = bits.bits(1) != 0;
  bits.skip(7);
  if (info.cancel) return;
  info.outOfNetwork = bits.bits(1) != 0;
  info.programSplice = bits.bits(1) != 0;
  const bool hasDuration = bits.bits(1) != 0;
  info.immediate = bits.bits(1) != 0;
  bits.skip(4);
  if (info.programSplice && !info.immediate) readSpliceTime(bits, info.timeSpecified, info.ptsTime);
  if (!info.programSplice) {
    // Component splice mode: each component its own time; the first one
    // that has a time stands for the cue.
    const uint32_t components = bits.bits(8);
    for (uint32_t i = 0; i < components && !bits.overrun; ++i) {
      bits.skip(8);  // component_tag
      if (info.immediate) continue;
      bool specified = false;
      int64_t ptsTime = 0;
      readSpliceTime(bits, specified, ptsTime);
      if (specified && !info.timeSpecified) {
        info.timeSpecified = true;
        info.ptsTime = ptsTime;
      }
    }
  }
  if (hasDuration) {
    info.hasBreakDuration = true;
    info.autoReturn = bits.bits(1) != 0;
    bits.skip(6);
    info.breakDuration = int64_t{bits.bits(1)} << 32 | bits.bits(32);
  }
  info.uniqueProgramId = static_cast<uint16_t>(bits.bits(16));
  info.availNum = static_cast<uint8_t>(bits.bits(8));
  info.availsExpected = static_cast<uint8_t>(bits.bits(8));
}

// The body of a segmentation_descriptor after its identifier. Returns
// false when its fields run past the descriptor.
bool readSegmentation(const uint8_t* bytes, size_t length, SegmentationDescriptor& descriptor) {
  BitReader bits{bytes, length};
  descriptor.eventId = bits.bits(32);
  descriptor.cancel = bits.bits(1) != 0;
  bits.skip(7);
  if (descriptor.cancel) return !bits.overrun;
  const bool programSegmentation = bits.bits(1) != 0;
  descriptor.hasDuration = bits.bits(1) != 0;
  bits.skip(6);  // delivery_not_restricted_flag and the restrictions
  if (!programSegmentation) bits.skip(size_t{bits.bits(8)} * 48);
  if (descriptor.hasDuration) {
    descriptor.duration = int64_t{bits.bits(8)} << 32 | bits.bits(32);
  }
  descriptor.upidType = static_cast<uint8_t>(bits.bits(8));
  const uint32_t upidLength = bits.bits(8);
  for (uint32_t i = 0; i < upidLength && !bits.overrun; ++i) {
    descriptor.upid.push_back(static_cast<uint8_t>(bits.bits(8)));
  }
  descriptor.typeId = static_cast<uint8_t>(bits.bits(8));
  descriptor.segmentNum = static_cast<uint8_t>(bits.bits(8));
  descriptor.segmentsExpected = static_cast<uint8_t>(bits.bits(8));
  return !bits.overrun;
}

bool readDescriptors(const uint8_t* bytes, size_t length, SpliceInfo& info) {
  constexpr uint8_t kSegmentationTag = 0x02;
  constexpr size_t kIdentifierSize = 4;
  for (size_t at = 0; at < length;) {
    if (length - at < 2) return false;
    const uint8_t tag = bytes[at];
    const size_t size = bytes[at + 1];
    if (size > length - at - 2) return false;
    if (tag == kSegmentationTag && size >= kIdentifierSize) {
      SegmentationDescriptor descriptor;
      if (!readSegmentation(bytes + at + 2 + kIdentifierSize, size - kIdentifierSize,
                            descriptor)) {
        return false;
      }
      info.segmentations.push_back(std::move(descriptor));
    }
    at += 2 + size;
  }
  return true;
}

}  // namespace

bool readSpliceInfo(const uint8_t* section, size_t length, SpliceInfo& info) {
  info = SpliceInfo{};
  if (length < kHeaderSize + kCrcSize || section[0] != kSpliceInfoTableId) return false;
  const size_t sectionLength = static_cast<size_t>(section[1] & 0x0F) << 8 | section[2];
  if (sectionLength + 3 != length) return false;
  info.protocolVersion = section[3];
  info.encrypted = (section[4] & 0x80) != 0;
  info.ptsAdjustment = int64_t{section[4] & 0x01} << 32 | int64_t{section[5]} << 24 |
                       int64_t{section[6]} << 16 | int64_t{section[7]} << 8 | section[8];
  const size_t commandLength = static_cast<size_t>(section[11] & 0x0F) << 8 | section[12];
  info.commandType = section[13];
  if (info.encrypted) return true;
  // Bytes of the command and everything after it, less the CRC.
  const size_t rest = length - kHeaderSize - kCrcSize;
  // A command length of 0xFFF is left to the command's own syntax (an early
  // form of the standard): only commands of known length can say it.
  const bool lengthGiven = commandLength != 0xFFF;
  if (lengthGiven && commandLength > rest) return false;
  BitReader bits{section + kHeaderSize, lengthGiven ? commandLength : rest};
  switch (static_cast<SpliceCommand>(info.commandType)) {
    case SpliceCommand::kInsert:
      readSpliceInsert(bits, info);
      break;
    case SpliceCommand::kTimeSignal:
      readSpliceTime(bits, info.timeSpecified, info.ptsTime);
      break;
    case SpliceCommand::kNull:
    case SpliceCommand::kBandwidthReservation:
      break;
    default:
      if (!lengthGiven) return true;  // its descriptors cannot be found
      break;
  }
  if (bits.overrun) return false;
  const size_t afterCommand = kHeaderSize + (lengthGiven ? commandLength : (bits.position + 7) / 8);
  if (afterCommand + 2 > length - kCrcSize) return false;
  const size_t loopLength = size_t{section[afterCommand]} << 8 | section[afterCommand + 1];
  if (afterCommand + 2 + loopLength > length - kCrcSize) return false;
  return readDescriptors(section + afterCommand + 2, loopLength, info);
}

int64_t spliceTimeOf(const SpliceInfo& info) {
  return (info.ptsTime + info.ptsAdjustment) % kClockModulus;
}

std::string spliceCommandName(uint8_t commandType) {
  switch (static_cast<SpliceCommand>(commandType)) {
    case SpliceCommand::kNull: return "splice_null";
    case SpliceCommand::kSchedule: return "splice_schedule";
    case SpliceCommand::kInsert: return "splice_insert";
    case SpliceCommand::kTimeSignal: return "time_signal";
    case SpliceCommand::kBandwidthReservation: return "bandwidth_reservation";
    case SpliceCommand::kPrivate: return "private_command";
  }
  char name[16];
  std::snprintf(name, sizeof name, "command 0x%02X", commandType);
  return name;
}

namespace {

struct SegmentationType {
  uint8_t id;
  const char* name;
};

constexpr SegmentationType kSegmentationTypes[] = {
    {0x00, "Not Indicated"},
    {0x01, "Content Identification"},
    {0x10, "Program Start"},
    {0x11, "Program End"},
    {0x12, "Program Early Termination"},
    {0x13, "Program Breakaway"},
    {0x14, "Program Resumption"},
    {0x15, "Program Runover Planned"},
    {0x16, "Program Runover Unplanned"},
    {0x17, "Program Overlap Start"},
    {0x18, "Program Blackout Override"},
    {0x19, "Program Start - In Progress"},
    {0x20, "Chapter Start"},
    {0x21, "Chapter End"},
    {0x22, "Break Start"},
    {0x23, "Break End"},
    {0x24, "Opening Credit Start"},
    {0x25, "Opening Credit End"},
    {0x26, "Closing Credit Start"},
    {0x27, "Closing Credit End"},
    {0x30, "Provider Advertisement Start"},
    {0x31, "Provider Advertisement End"},
    {0x32, "Distributor Advertisement Start"},
    {0x33, "Distributor Advertisement End"},
    {0x34, "Provider Placement Opportunity Start"},
    {0x35, "Provider Placement Opportunity End"},
    {0x36, "Distributor Placement Opportunity Start"},
    {0x37, "Distributor Placement Opportunity End"},
    {0x38, "Provider Overlay Placement Opportunity Start"},
    {0x39, "Provider Overlay Placement Opportunity End"},
    {0x3A, "Distributor Overlay Placement Opportunity Start"},
    {0x3B, "Distributor Overlay Placement Opportunity End"},
    {0x3C, "Provider Promo Start"},
    {0x3D, "Provider Promo End"},
    {0x3E, "Distributor Promo Start"},
    {0x3F, "Distributor Promo End"},
    {0x40, "Unscheduled Event Start"},
    {0x41, "Unscheduled Event End"},
    {0x42, "Alternate Content Opportunity Start"},
    {0x43, "Alternate Content Opportunity End"},
    {0x44, "Provider Ad Block Start"},
    {0x45, "Provider Ad Block End"},
    {0x46, "Distributor Ad Block Start"},
    {0x47, "Distributor Ad Block End"},
    {0x50, "Network Start"},
    {0x51, "Network End"},
};

}  // namespace

std::string segmentationTypeName(uint8_t typeId) {
  for (const SegmentationType& type : kSegmentationTypes) {
    if (type.id == typeId) return type.name;
  }
  char name[16];
  std::snprintf(name, sizeof name, "type 0x%02X", typeId);
  return name;
}

uint8_t segmentationEndOf(uint8_t typeId) {
  // Starts and ends come in pairs, the end one on: 0x10 and 0x11, 0x20 to
  // 0x27, 0x30 to 0x47, 0x50 and 0x51.
  const bool paired = typeId == 0x10 || (typeId >= 0x20 && typeId <= 0x27) ||
                      (typeId >= 0x30 && typeId <= 0x47) || typeId == 0x50;
  return paired && typeId % 2 == 0 ? static_cast<uint8_t>(typeId + 1) : 0;
}

std::string upidText(const std::vector<uint8_t>& upid) {
  bool printable = !upid.empty();
  for (const uint8_t byte : upid) printable = printable && byte >= 0x20 && byte < 0x7F;
  if (printable) return std::string(upid.begin(), upid.end());
  std::string hex;
  char digits[3];
  for (const uint8_t byte : upid) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

size_t spliceSectionsIn(const uint8_t* packet, SectionPlace* places, size_t most, bool& cut) {
  cut = false;
  // A unit start with payload: the pointer_field, then the sections.
  if ((packet[1] & 0x40) == 0 || (packet[3] & 0x10) == 0) return 0;
  size_t at = 4;
  if ((packet[3] & 0x20) != 0) at += 1 + size_t{packet[4]};
  if (at >= kPacketBytes) return 0;
  at += 1 + size_t{packet[at]};
  size_t found = 0;
  while (at + 3 <= kPacketBytes && packet[at] == kSpliceInfoTableId && found < most) {
    const size_t length = 3 + (size_t{packet[at + 1] & 0x0Fu} << 8 | packet[at + 2]);
    if (at + length > kPacketBytes) {
      cut = true;
      break;
    }
    places[found++] = SectionPlace{at, length};
    at += length;
  }
  // A section that begins past the end of this packet's bytes.
  if (at + 3 > kPacketBytes && at < kPacketBytes && packet[at] == kSpliceInfoTableId) cut = true;
  return found;
}

bool shiftPtsAdjustment(uint8_t* section, size_t length, int64_t ticks) {
  if (length < kHeaderSize + kCrcSize || (section[4] & 0x80) != 0 ||
      sectionCrc32(section, length) != 0) {
    return false;
  }
  const uint64_t adjustment = uint64_t{section[4] & 0x01u} << 32 | uint64_t{section[5]} << 24 |
                              uint64_t{section[6]} << 16 | uint64_t{section[7]} << 8 | section[8];
  // Two's-complement sum, in unsigned arithmetic, then modulo 2^33.
  const uint64_t shifted = (adjustment + static_cast<uint64_t>(ticks)) & ((uint64_t{1} << 33) - 1);
  section[4] = static_cast<uint8_t>((section[4] & 0xFE) | (shifted >> 32));
  section[5] = static_cast<uint8_t>(shifted >> 24);
  section[6] = static_cast<uint8_t>(shifted >> 16);
  section[7] = static_cast<uint8_t>(shifted >> 8);
  section[8] = static_cast<uint8_t>(shifted);
  const uint32_t crc = sectionCrc32(section, length - kCrcSize);
  section[length - 4] = static_cast<uint8_t>(crc >> 24);
  section[length - 3] = static_cast<uint8_t>(crc >> 16);
  section[length - 2] = static_cast<uint8_t>(crc >> 8);
  section[length - 1] = static_cast<uint8_t>(crc);
  return true;
}
