#include "tables/section_assembler.h"

#include <algorithm>

namespace {

constexpr int kPacketSize = 188;
constexpr uint8_t kStuffing = 0xFF;

void dropSection(SectionAssembler& assembler) {
  assembler.section.clear();
  assembler.wanted = 0;
  assembler.inSection = false;
}

// Hands a whole section over, unless it repeats the last sound one.
void deliver(SectionAssembler& assembler, const uint8_t* section, size_t size,
             SectionHandler handler, void* context) {
  const uint32_t tail = size < 4 ? 0
                                 : uint32_t{section[size - 4]} << 24 |
                                       uint32_t{section[size - 3]} << 16 |
                                       uint32_t{section[size - 2]} << 8 | section[size - 1];
  const bool repeat = size == assembler.lastLength && tail == assembler.lastTail;
  if (repeat && !assembler.deliverRepeats) return;
  const bool sound = handler(context, section, size, repeat);
  assembler.lastLength = sound ? size : 0;
  assembler.lastTail = tail;
}

// Adds bytes to the section in hand; returns how many it took (it takes no
// more than the section needs) and delivers the section once it is whole.
size_t addBytes(SectionAssembler& assembler, const uint8_t* bytes, size_t length,
                SectionHandler handler, void* context) {
  std::vector<uint8_t>& section = assembler.section;
  size_t taken = 0;
  if (assembler.wanted == 0) {
    const size_t header = std::min(length, 3 - section.size());
    section.insert(section.end(), bytes, bytes + header);
    taken = header;
    if (section.size() < 3) return taken;
    assembler.wanted = 3 + ((section[1] & 0x0F) << 8 | section[2]);
    if (assembler.wanted > kMaxSectionSize) {
      dropSection(assembler);
      return length;
    }
  }
  const size_t more = std::min(length - taken, assembler.wanted - section.size());
  section.insert(section.end(), bytes + taken, bytes + taken + more);
  taken += more;
  if (section.size() == assembler.wanted) {
    deliver(assembler, section.data(), section.size(), handler, context);
    dropSection(assembler);
  }
  return taken;
}

}  // namespace

void feedSectionPacket(SectionAssembler& assembler, const uint8_t* packet, int payloadStart,
                       SectionHandler handler, void* context) {
  const bool hasPayload = (packet[3] & 0x10) != 0;
  if (!hasPayload || payloadStart >= kPacketSize) return;
  const int counter = packet[3] & 0x0F;
  if (assembler.lastCounter >= 0) {
    if (counter == assembler.lastCounter) return;  // a repeated packet
    if (counter != ((assembler.lastCounter + 1) & 0x0F)) dropSection(assembler);
  }
  assembler.lastCounter = counter;

  const uint8_t* bytes = packet + payloadStart;
  size_t length = static_cast<size_t>(kPacketSize - payloadStart);
  if ((packet[1] & 0x40) == 0) {
    // Only the section in hand goes on here; the rest is stuffing.
    if (assembler.inSection) addBytes(assembler, bytes, length, handler, context);
    return;
  }
  const size_t pointer = bytes[0];
  ++bytes;
  --length;
  if (pointer > length) {
    dropSection(assembler);
    return;
  }
  if (assembler.inSection) addBytes(assembler, bytes, pointer, handler, context);
  dropSection(assembler);  // whatever was not whole by now never will be
  bytes += pointer;
  length -= pointer;
  while (length > 0 && bytes[0] != kStuffing) {
    // A section whole within the packet is handed over from it: most
    // sections are, and most are repeats.
    if (length >= 3) {
      const size_t size = 3 + static_cast<size_t>((bytes[1] & 0x0F) << 8 | bytes[2]);
      if (size <= length) {
        deliver(assembler, bytes, size, handler, context);
        bytes += size;
        length -= size;
        continue;
      }
    }
    assembler.inSection = true;
    const size_t taken = addBytes(assembler, bytes, length, handler, context);
    bytes += taken;
    length -= taken;
  }
}
