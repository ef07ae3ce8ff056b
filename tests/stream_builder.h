// Builds small transport streams for tests, field by field.
#ifndef VANTREL_TESTS_STREAM_BUILDER_H_
#define VANTREL_TESTS_STREAM_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct PacketSpec {
  uint16_t pid = 256;
  uint8_t cc = 0;
  bool unitStart = false;
  // adaptation_field_control: 1 payload only, 2 adaptation field only,
  // 3 both, 0 neither.
  int adaptationFieldControl = 1;
  // The adaptation field after its length byte (flags first); its length
  // byte is the size of this, unless adaptationLength is set.
  Bytes adaptation;
  int adaptationLength = -1;
  Bytes payload;  // padded with 0xFF to the end of the packet
};

// One 188-byte packet. Payload beyond the packet is cut off.
Bytes makePacket(const PacketSpec& spec);

// A payload-only packet.
Bytes payloadPacket(uint16_t pid, uint8_t cc, bool unitStart, const Bytes& payload);

// Six-byte PCR/OPCR field; reserved bits set to 1.
Bytes clockField(uint64_t base, uint16_t ext);

// Five-byte PTS/DTS field with the given prefix and marker bits 1.
Bytes timestampField(uint64_t value, uint8_t prefix);

// A PES header: start code, stream_id, PES_packet_length 0, marker byte
// 0x80, flags with PTS_DTS_flags, PES_header_data_length, then the fields.
Bytes pesHeader(uint8_t streamId, int ptsDtsFlags, uint64_t pts, uint64_t dts);

// An ADTS frame of `length` bytes (header included), padded with 0x00.
Bytes adtsFrame(int rateIndex, int length, int rawBlocks = 1);

// A long-form PSI section, version 0 and current, section 0 of 0, with its
// CRC_32: table_id, section_length, the table id extension, then the body.
Bytes longSection(uint8_t tableId, uint16_t extension, const Bytes& body);

Bytes concat(std::initializer_list<Bytes> parts);

std::string toString(const Bytes& bytes);

#endif  // VANTREL_TESTS_STREAM_BUILDER_H_
