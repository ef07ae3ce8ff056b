// The program tables of a stream: the PAT on PID 0 names each program and
// the PID of its PMT; each PMT names the program's PCR PID and its
// elementary streams, each with its stream_type and descriptors.
//
// PAT section (table_id 0x00), after the three header bytes:
//   transport_stream_id (16) | reserved (2) version (5) current_next (1) |
//   section_number (8) | last_section_number (8) |
//   per program: program_number (16) | reserved (3) PID (13) |
//   CRC_32 (32)
//   (program_number 0 names the network PID, not a PMT)
// PMT section (table_id 0x02), after the three header bytes:
//   program_number (16) | reserved (2) version (5) current_next (1) |
//   section_number (8) | last_section_number (8) |
//   reserved (3) PCR_PID (13) | reserved (4) program_info_length (12) |
//   program descriptors |
//   per stream: stream_type (8) | reserved (3) elementary_PID (13) |
//     reserved (4) ES_info_length (12) | its descriptors |
//   CRC_32 (32)
// A descriptor: tag (8) | length (8) | length bytes.
//
// Sections whose CRC fails, or that are cut short inside, are dropped and
// counted; a table that is "next", not current, is skipped; a new version
// replaces the old one.
//
// Tables may be built to cost: 64,768 programs in one PAT, thousands of
// programs sharing one PMT PID. Programs are indexed by number and each PID
// counts its uses, so that a section costs time in proportion to its own
// size, and the sections of a PMT PID are gathered once however many
// programs share it.
#ifndef VANTREL_TABLES_PROGRAM_TABLES_H_
#define VANTREL_TABLES_PROGRAM_TABLES_H_

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tables/section_assembler.h"

// What the descriptors of an elementary stream say, of those that name a
// codec or a language.
struct StreamDescriptors {
  uint32_t registration = 0;  // format_identifier of a registration descriptor, 0 if none
  bool ac3 = false;           // DVB AC-3 descriptor (0x6A)
  bool enhancedAc3 = false;   // DVB enhanced AC-3 descriptor (0x7A)
  bool dts = false;           // DVB DTS descriptor (0x7B)
  bool aac = false;           // DVB AAC descriptor (0x7C)
  bool subtitles = false;     // DVB subtitling descriptor (0x59)
  bool teletext = false;      // DVB teletext descriptor (0x56) or VBI teletext (0x46)
  // Of an Opus audio descriptor (extension 0x80 of the DVB extension
  // descriptor, 0x7F): the channels its channel_config_code says; 0: none.
  int32_t opusChannels = 0;
  // The first ISO 639 code of a language (0x0A), teletext or subtitling
  // descriptor, NUL-terminated.
  char language[4] = {};
};

struct ElementaryStream {
  uint16_t pid = 0;
  uint8_t streamType = 0;
  StreamDescriptors descriptors;
};

struct Program {
  uint16_t number = 0;
  uint16_t pmtPid = 0;
  bool hasPmt = false;  // a current PMT has been read
  uint8_t pmtVersion = 0;
  uint16_t pcrPid = 0x1FFF;  // 0x1FFF: no PCR
  std::vector<ElementaryStream> streams;
};

// How the tables use one PID.
struct PidUse {
  uint32_t pmtPrograms = 0;  // programs whose PMT the PID carries
  uint32_t namings = 0;      // current PMTs that name it an elementary stream
  uint32_t pcrPrograms = 0;  // current PMTs that name it their PCR_PID
  uint16_t namedBy = 0;      // the number of a program that names it, while namings > 0
};

struct ProgramTables {
  // One bit per PID: PID 0 and every PMT PID, for a quick test per packet.
  uint64_t tablePids[8192 / 64] = {1};
  bool hasPat = false;
  uint8_t patVersion = 0;
  uint16_t transportStreamId = 0;
  std::vector<Program> programs;  // in the order of the PAT
  // By program number: 1 + its place in programs, 0 if none; empty until a
  // PAT is read.
  std::vector<uint16_t> programIndex;
  std::vector<PidUse> uses;  // per PID; empty until a PAT is read
  // One assembler per PMT PID, shared by the programs on it.
  std::unordered_map<uint16_t, SectionAssembler> pmtAssemblers;
  SectionAssembler patAssembler;
  int64_t sectionErrors = 0;  // sections dropped for a failed CRC or a bad layout
  // PIDs that became, or stopped being, a PMT PID or a named elementary
  // stream since the caller last cleared this (each may appear more than
  // once): kept only for a caller that follows the tables and says so.
  bool noteChanges = false;
  std::vector<uint16_t> changedPids;
  // Named PIDs whose program on record let them go while a section was read.
  std::vector<uint16_t> orphans;
};

// True for PID 0 and the PMT PIDs the PAT names: the packets to hand to
// processTablePacket.
inline bool isTablePid(const ProgramTables& tables, uint16_t pid) {
  return (tables.tablePids[(pid >> 6) & 127] >> (pid & 63) & 1) != 0;
}

// Reads one packet of a table PID.
// Requires: packet is 188 bytes; payloadStart is where its payload begins.
void processTablePacket(ProgramTables& tables, const uint8_t* packet, int payloadStart);

// Reads one whole section that came on PID 0, or on a PMT PID: for a
// caller that gathers the sections itself. Sections of other tables are
// passed over.
void readPatSection(ProgramTables& tables, const uint8_t* section, size_t length);
void readPmtSection(ProgramTables& tables, uint16_t pid, const uint8_t* section, size_t length);

// The elementary stream a current PMT declares on pid, or null.
const ElementaryStream* findElementaryStream(const ProgramTables& tables, uint16_t pid);

// The program with this number that the PAT names, or null.
const Program* findProgram(const ProgramTables& tables, uint16_t number);

// How the tables use pid now.
inline PidUse pidUse(const ProgramTables& tables, uint16_t pid) {
  return tables.uses.empty() ? PidUse{} : tables.uses[pid & 0x1FFF];
}

#endif  // VANTREL_TABLES_PROGRAM_TABLES_H_
