// Services by name: the service descriptors of the actual transport
// stream's SDT (table_id 0x42 on PID 0x11), their text decoded to UTF-8.
//
// SDT section, after the 8-byte long section header (table_id,
// section_length, transport_stream_id, version, section numbers):
//   original_network_id u(16), reserved_future_use u(8), then per service:
//     service_id u(16), 6 reserved bits, EIT_schedule_flag,
//     EIT_present_following_flag, running_status u(3), free_CA_mode u(1),
//     descriptors_loop_length u(12), descriptors;
//   CRC_32.
// service_descriptor (tag 0x48): service_type u(8),
//   service_provider_name_length u(8), its bytes, service_name_length u(8),
//   its bytes.
//
// Text (EN 300 468 annex A): a first byte 0x20 or above is already text in
// the default table (ISO/IEC 6937 with the euro sign at 0xA4); 0x01 to
// 0x0B select ISO/IEC 8859-5 to 8859-15 (0x08 is unassigned); 0x10 with
// two more bytes selects 8859-1 to 8859-15 by number; 0x11 ISO/IEC 10646
// in two-byte characters; 0x12 KS X 1001 (Korean), 0x13 GB-2312 (Chinese),
// 0x14 Big5; 0x15 UTF-8. Single-byte tables use 0x80 to 0x9F as control
// codes (emphasis on and off, 0x8A a line break): left out of the name.
#ifndef VANTREL_TABLES_SERVICE_NAMES_H_
#define VANTREL_TABLES_SERVICE_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

struct ServiceName {
  uint16_t transportStreamId = 0;
  uint16_t serviceId = 0;  // the program number
  std::string provider;    // UTF-8; the name bytes of a descriptor are
  std::string name;        // at most 255, so each is at most 765 bytes
};

// A multiplex names tens of services; a stream that names more than this
// many gets the first (each still renamed as its SDT changes), so that
// distinct sections without end cost bounded memory.
constexpr size_t kMostServices = 4096;

struct Services {
  // By transport_stream_id << 16 | service_id.
  std::unordered_map<uint32_t, ServiceName> byKey;
  // The key a service_id was last named under, for a PAT whose
  // transport_stream_id the SDT does not give.
  std::unordered_map<uint16_t, uint32_t> lastKeyOf;
  int64_t notKept = 0;  // services named past kMostServices
};

// Reads a whole SDT section of the actual transport stream (its CRC
// checked by the caller) into services, replacing the entry of each service
// it names. Returns false for anything else or a section cut short.
bool readSdtSection(const uint8_t* section, size_t length, Services& services);

// The service of a program number in the transport stream of the PAT, or
// the one last named by that number, or null.
const ServiceName* findService(const Services& services, uint16_t transportStreamId,
                               uint16_t serviceId);

// DVB text as valid UTF-8: bytes of a table that cannot be read, and bytes
// that are not UTF-8 where UTF-8 is claimed, become U+FFFD.
std::string decodeDvbText(const uint8_t* bytes, size_t length);

#endif  // VANTREL_TABLES_SERVICE_NAMES_H_
