#include "stream_builder.h"

#include <algorithm>

#include "tables/crc32.h"

Bytes makePacket(const PacketSpec& spec) {
  Bytes packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>((spec.unitStart ? 0x40 : 0) | (spec.pid >> 8 & 0x1F));
  packet[2] = static_cast<uint8_t>(spec.pid & 0xFF);
  packet[3] = static_cast<uint8_t>((spec.adaptationFieldControl & 3) << 4 | (spec.cc & 0x0F));
  size_t position = 4;
  if (spec.adaptationFieldControl & 2) {
    const int length = spec.adaptationLength >= 0
                           ? spec.adaptationLength
                           : static_cast<int>(spec.adaptation.size());
    packet[4] = static_cast<uint8_t>(length);
    std::copy_n(spec.adaptation.begin(), std::min<size_t>(spec.adaptation.size(), 183),
                packet.begin() + 5);
    position = 5 + static_cast<size_t>(length);
  }
  for (size_t i = 0; i < spec.payload.size() && position + i < 188; ++i) {
    packet[position + i] = spec.payload[i];
  }
  return packet;
}

Bytes payloadPacket(uint16_t pid, uint8_t cc, bool unitStart, const Bytes& payload) {
  PacketSpec spec;
  spec.pid = pid;
  spec.cc = cc;
  spec.unitStart = unitStart;
  spec.payload = payload;
  return makePacket(spec);
}

Bytes clockField(uint64_t base, uint16_t ext) {
  return {static_cast<uint8_t>(base >> 25), static_cast<uint8_t>(base >> 17),
          static_cast<uint8_t>(base >> 9), static_cast<uint8_t>(base >> 1),
          static_cast<uint8_t>((base & 1) << 7 | 0x7E | (ext >> 8 & 1)),
          static_cast<uint8_t>(ext & 0xFF)};
}

Bytes timestampField(uint64_t value, uint8_t prefix) {
  return {static_cast<uint8_t>(prefix << 4 | (value >> 30 & 7) << 1 | 1),
          static_cast<uint8_t>(value >> 22),
          static_cast<uint8_t>((value >> 15 & 0x7F) << 1 | 1),
          static_cast<uint8_t>(value >> 7),
          static_cast<uint8_t>((value & 0x7F) << 1 | 1)};
}

Bytes pesHeader(uint8_t streamId, int ptsDtsFlags, uint64_t pts, uint64_t dts) {
  Bytes fields;
  if (ptsDtsFlags & 2) fields = timestampField(pts, static_cast<uint8_t>(ptsDtsFlags));
  if (ptsDtsFlags & 1) {
    if (!(ptsDtsFlags & 2)) fields = Bytes(5, 0xFF);
    for (uint8_t byte : timestampField(dts, 1)) fields.push_back(byte);
  }
  Bytes header = {0x00, 0x00, 0x01, streamId, 0x00, 0x00, 0x80,
                  static_cast<uint8_t>(ptsDtsFlags << 6),
                  static_cast<uint8_t>(fields.size())};
  for (uint8_t byte : fields) header.push_back(byte);
  return header;
}

Bytes adtsFrame(int rateIndex, int length, int rawBlocks) {
  Bytes frame(static_cast<size_t>(std::max(length, 7)), 0x00);
  const int blocksField = rawBlocks - 1;
  frame[0] = 0xFF;
  frame[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  frame[2] = static_cast<uint8_t>(0x40 | (rateIndex & 0xF) << 2);  // AAC LC
  frame[3] = static_cast<uint8_t>(0x80 | (length >> 11 & 0x3));   // 2 channels
  frame[4] = static_cast<uint8_t>(length >> 3 & 0xFF);
  frame[5] = static_cast<uint8_t>((length & 0x7) << 5 | 0x1F);
  frame[6] = static_cast<uint8_t>(0xFC | (blocksField & 0x3));
  return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    for (uint8_t byte : part) all.push_back(byte);
  }
  return all;
}

std::string toString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes longSection(uint8_t tableId, uint16_t extension, const Bytes& body) {
  const size_t length = 5 + body.size() + 4;
  Bytes out = {tableId, static_cast<uint8_t>(0xB0 | length >> 8), static_cast<uint8_t>(length),
               static_cast<uint8_t>(extension >> 8), static_cast<uint8_t>(extension), 0xC1, 0, 0};
  // Byte by byte: a range insert here draws a false -Wstringop-overread
  // from GCC's link-time optimiser.
  for (const uint8_t byte : body) out.push_back(byte);
  const uint32_t crc = sectionCrc32(out.data(), out.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  return out;
}
