// An SCTE-35 cue: a splice_info_section (table_id 0xFC) on a PID a PMT
// names with stream_type 0x86.
//   table_id 8 | section_syntax_indicator 1, private_indicator 1,
//   sap_type 2, section_length 12 | protocol_version 8 |
//   encrypted_packet 1, encryption_algorithm 6, pts_adjustment 33 |
//   cw_index 8 | tier 12, splice_command_length 12 | splice_command_type 8 |
//   the command | descriptor_loop_length 16 | splice descriptors |
//   [alignment stuffing, E_CRC_32 when encrypted] | CRC_32 32
// The commands read:
//   0x00 splice_null(): nothing
//   0x05 splice_insert(): splice_event_id 32 | splice_event_cancel_indicator
//     1, 7 more | unless cancelled: out_of_network_indicator 1,
//     program_splice_flag 1, duration_flag 1, splice_immediate_flag 1, 4
//     more | splice_time() when program_splice_flag and not immediate; else
//     component_count 8 and per component a tag 8 [and a splice_time()] |
//     break_duration() when duration_flag | unique_program_id 16, avail_num
//     8, avails_expected 8
//   0x06 time_signal(): splice_time()
//   0x07 bandwidth_reservation(): nothing
//   0x04 splice_schedule() and 0xFF private_command(): named only
//   splice_time(): time_specified_flag 1, then 6 reserved bits and
//     pts_time 33, or 7 reserved bits
//   break_duration(): auto_return 1, 6 reserved bits, duration 33
// A splice descriptor: splice_descriptor_tag 8 | descriptor_length 8 |
// identifier 32 ("CUEI") | its bytes. The segmentation_descriptor (tag 2):
//   segmentation_event_id 32 | segmentation_event_cancel_indicator 1, 7
//   more | unless cancelled: program_segmentation_flag 1,
//   segmentation_duration_flag 1, delivery_not_restricted_flag 1, 5 more
//   (delivery restrictions) | without program_segmentation_flag:
//   component_count 8 and per component 6 bytes | segmentation_duration 40
//   when flagged | segmentation_upid_type 8, segmentation_upid_length 8,
//   the UPID | segmentation_type_id 8, segment_num 8, segments_expected 8
#ifndef VANTREL_TABLES_SPLICE_INFO_H_
#define VANTREL_TABLES_SPLICE_INFO_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kSpliceInfoTableId = 0xFC;
constexpr uint8_t kSpliceInfoStreamType = 0x86;  // a PMT's stream_type for cues

enum class SpliceCommand : uint8_t {
  kNull = 0x00,
  kSchedule = 0x04,
  kInsert = 0x05,
  kTimeSignal = 0x06,
  kBandwidthReservation = 0x07,
  kPrivate = 0xFF,
};

struct SegmentationDescriptor {
  uint32_t eventId = 0;
  bool cancel = false;
  bool hasDuration = false;
  int64_t duration = 0;  // 90 kHz ticks
  uint8_t upidType = 0;
  std::vector<uint8_t> upid;
  uint8_t typeId = 0;
  uint8_t segmentNum = 0;
  uint8_t segmentsExpected = 0;
};

struct SpliceInfo {
  uint8_t protocolVersion = 0;
  bool encrypted = false;
  int64_t ptsAdjustment = 0;  // 33 bits
  uint8_t commandType = 0;
  // splice_insert
  uint32_t eventId = 0;
  bool cancel = false;
  bool outOfNetwork = false;
  bool programSplice = false;
  bool immediate = false;
  bool hasBreakDuration = false;
  bool autoReturn = false;
  int64_t breakDuration = 0;  // 90 kHz ticks
  uint16_t uniqueProgramId = 0;
  uint8_t availNum = 0;
  uint8_t availsExpected = 0;
  // splice_insert (program splice) and time_signal: the splice_time's
  // pts_time as sent, before pts_adjustment.
  bool timeSpecified = false;
  int64_t ptsTime = 0;
  std::vector<SegmentationDescriptor> segmentations;
};

// Reads a whole splice_info_section (its CRC is checked apart). Returns
// false for one whose fields run past its end or past section_length; an
// encrypted section gives its header alone.
bool readSpliceInfo(const uint8_t* section, size_t length, SpliceInfo& info);

// The splice time on the PTS line: pts_time plus pts_adjustment, modulo
// 2^33. Requires: info.timeSpecified.
int64_t spliceTimeOf(const SpliceInfo& info);

// Where a section lies in a packet (bytes from the packet's start).
struct SectionPlace {
  size_t offset = 0;
  size_t length = 0;
};

// The splice_info_sections that begin after the pointer_field of a packet
// that starts a unit and end inside it, at most `most` of them; `cut` is
// set when one runs on past the packet (it is not listed). Requires: 188
// bytes at packet.
size_t spliceSectionsIn(const uint8_t* packet, SectionPlace* places, size_t most, bool& cut);

// Adds `ticks` to a whole section's pts_adjustment (modulo 2^33) and writes
// its CRC_32 again. An encrypted section (encrypted_packet set), or one whose
// CRC_32 fails (a damaged section stays damaged), is left as it is: returns
// false.
bool shiftPtsAdjustment(uint8_t* section, size_t length, int64_t ticks);

// "splice_insert", "time_signal", ..., "command 0x03".
std::string spliceCommandName(uint8_t commandType);

// "Provider Placement Opportunity Start", ..., "type 0x99".
std::string segmentationTypeName(uint8_t typeId);

// For a segmentation type that opens a span its end type closes (Program
// Start and Program End, Break Start and Break End, ...): the end's type
// id; 0 for any other.
uint8_t segmentationEndOf(uint8_t typeId);

// A UPID as text where it is printable (URIs, ADI, Ad-IDs), else in hex.
std::string upidText(const std::vector<uint8_t>& upid);

#endif  // VANTREL_TABLES_SPLICE_INFO_H_
