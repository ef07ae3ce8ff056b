#include "tables/program_tables.h"

#include <utility>

#include "tables/crc32.h"

namespace {

constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint16_t kPatPid = 0;
// Header (3), the five bytes from the table's id extension to
// last_section_number, and the CRC (4).
constexpr size_t kLongSectionOverhead = 3 + 5 + 4;

uint16_t pidAt(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] & 0x1F) << 8 | bytes[1]); }
size_t lengthAt(const uint8_t* bytes) { return static_cast<size_t>((bytes[0] & 0x0F) << 8 | bytes[1]); }

// A long-form section of the given table that is whole and unharmed.
// Sections of other tables are no error; broken ones are counted.
bool isSound(ProgramTables& tables, const uint8_t* section, size_t length, uint8_t tableId) {
  if (length < 1 || section[0] != tableId) return false;
  if (length < kLongSectionOverhead || (section[1] & 0x80) == 0 ||
      sectionCrc32(section, length) != 0) {
    ++tables.sectionErrors;
    return false;
  }
  return true;
}

bool isCurrent(const uint8_t* section) { return (section[5] & 0x01) != 0; }
uint8_t versionOf(const uint8_t* section) { return (section[5] >> 1) & 0x1F; }

void setTablePid(ProgramTables& tables, uint16_t pid, bool on) {
  if (pid == kPatPid) return;  // always a table PID
  const uint64_t bit = uint64_t{1} << (pid & 63);
  tables.tablePids[pid >> 6] = on ? tables.tablePids[pid >> 6] | bit : tables.tablePids[pid >> 6] & ~bit;
}

PidUse& useOf(ProgramTables& tables, uint16_t pid) {
  if (tables.uses.empty()) tables.uses.resize(8192);
  return tables.uses[pid & 0x1FFF];
}

void noteChange(ProgramTables& tables, uint16_t pid) {
  if (tables.noteChanges) tables.changedPids.push_back(pid);
}

bool namesStream(const Program& program, uint16_t pid) {
  for (const ElementaryStream& stream : program.streams) {
    if (stream.pid == pid) return true;
  }
  return false;
}

// A current PMT's streams and PCR_PID count as uses of their PIDs.
void addStreamUses(ProgramTables& tables, const Program& program) {
  for (const ElementaryStream& stream : program.streams) {
    PidUse& use = useOf(tables, stream.pid);
    if (use.namings++ == 0) noteChange(tables, stream.pid);
    if (use.namedBy == 0) use.namedBy = program.number;
  }
  if (program.pcrPid != 0x1FFF) ++useOf(tables, program.pcrPid).pcrPrograms;
}

void removeStreamUses(ProgramTables& tables, const Program& program) {
  for (const ElementaryStream& stream : program.streams) {
    PidUse& use = useOf(tables, stream.pid);
    if (--use.namings == 0) {
      use.namedBy = 0;
      noteChange(tables, stream.pid);
    } else if (use.namedBy == program.number) {
      // Another program names it too: which one is settled once the
      // section is read (most often this program names it again).
      use.namedBy = 0;
      tables.orphans.push_back(stream.pid);
    }
  }
  if (program.pcrPid != 0x1FFF) --useOf(tables, program.pcrPid).pcrPrograms;
}

// The PIDs still named whose program on record let them go: only then are
// the programs looked through.
void settleOrphans(ProgramTables& tables) {
  for (const uint16_t pid : tables.orphans) {
    PidUse& use = useOf(tables, pid);
    if (use.namings == 0 || use.namedBy != 0) continue;
    for (const Program& other : tables.programs) {
      if (other.hasPmt && namesStream(other, pid)) {
        use.namedBy = other.number;
        break;
      }
    }
  }
  tables.orphans.clear();
}

void addProgramUses(ProgramTables& tables, const Program& program) {
  if (useOf(tables, program.pmtPid).pmtPrograms++ == 0) {
    setTablePid(tables, program.pmtPid, true);
    noteChange(tables, program.pmtPid);
  }
  if (program.hasPmt) addStreamUses(tables, program);
}

void removeProgramUses(ProgramTables& tables, const Program& program) {
  if (program.hasPmt) removeStreamUses(tables, program);
  if (--useOf(tables, program.pmtPid).pmtPrograms == 0) {
    setTablePid(tables, program.pmtPid, false);
    tables.pmtAssemblers.erase(program.pmtPid);
    noteChange(tables, program.pmtPid);
  }
}

Program* programNumbered(ProgramTables& tables, uint16_t number) {
  if (tables.programIndex.empty() || tables.programIndex[number] == 0) return nullptr;
  return &tables.programs[tables.programIndex[number] - 1];
}

// The first language a stream's descriptors name is kept.
void takeLanguage(const uint8_t* body, size_t size, StreamDescriptors& descriptors) {
  if (size < 3 || descriptors.language[0] != '\0') return;
  for (int i = 0; i < 3; ++i) descriptors.language[i] = static_cast<char>(body[i]);
}

// Channels by an Opus audio descriptor's channel_config_code: 0x01 to 0x08
// that many (mapping family 0 or 1), 0x00 dual mono, 0x80 stereo as two
// mono streams, 0x81 to 0x88 1 to 8 channels of mapping family 255; 0xFF
// (an extended form) and the others: 0, not known here.
int32_t opusChannelsOf(uint8_t code) {
  if (code == 0x00 || code == 0x80) return 2;
  if (code >= 0x01 && code <= 0x08) return code;
  if (code >= 0x81 && code <= 0x88) return code - 0x80;
  return 0;
}

void readDescriptors(const uint8_t* bytes, size_t length, StreamDescriptors& descriptors) {
  for (size_t at = 0; at + 2 <= length;) {
    const uint8_t tag = bytes[at];
    const size_t size = bytes[at + 1];
    const uint8_t* body = bytes + at + 2;
    if (at + 2 + size > length) return;
    switch (tag) {
      case 0x05:  // registration: a four-character format identifier
        if (size >= 4) {
          descriptors.registration =
              uint32_t{body[0]} << 24 | uint32_t{body[1]} << 16 | uint32_t{body[2]} << 8 | body[3];
        }
        break;
      // Each of these opens with a three-letter ISO 639 language: the
      // language descriptor (then the audio type), and the first entry of a
      // teletext (then type and page, 5 bytes an entry) or subtitling
      // descriptor (then type and page ids, 8 bytes an entry).
      case 0x0A:
        takeLanguage(body, size, descriptors);
        break;
      case 0x46:
      case 0x56:
        descriptors.teletext = true;
        takeLanguage(body, size, descriptors);
        break;
      case 0x59:
        descriptors.subtitles = true;
        takeLanguage(body, size, descriptors);
        break;
      case 0x6A:
        descriptors.ac3 = true;
        break;
      case 0x7A:
        descriptors.enhancedAc3 = true;
        break;
      case 0x7B:
        descriptors.dts = true;
        break;
      case 0x7C:
        descriptors.aac = true;
        break;
      case 0x7F:  // extension: descriptor_tag_extension, then its own bytes
        if (size >= 2 && body[0] == 0x80) descriptors.opusChannels = opusChannelsOf(body[1]);
        break;
      default:
        break;
    }
    at += 2 + size;
  }
}

// Each returns whether the section was sound.
bool onPatSection(void* context, const uint8_t* section, size_t length, bool /*repeat*/) {
  ProgramTables& tables = *static_cast<ProgramTables*>(context);
  if (!isSound(tables, section, length, kPatTableId)) return false;
  const size_t loopLength = length - kLongSectionOverhead;
  if (loopLength % 4 != 0) {
    ++tables.sectionErrors;
    return false;
  }
  if (!isCurrent(section)) return true;
  const uint8_t version = versionOf(section);
  const bool newVersion = !tables.hasPat || version != tables.patVersion;
  // Another section of the same table adds to the list; a new version
  // starts it again, taking over the programs the old one also named. The
  // old programs are let go only after the new list is made, so that a PID
  // both name stays in use throughout.
  std::vector<Program> previous;
  std::vector<uint16_t> previousIndex;
  if (newVersion) {
    previous = std::move(tables.programs);
    previousIndex = std::move(tables.programIndex);
    tables.programs.clear();
    tables.programIndex.clear();
  }
  if (tables.programIndex.empty()) tables.programIndex.resize(65536);
  for (size_t at = 8; at < length - 4; at += 4) {
    const uint16_t number = static_cast<uint16_t>(section[at] << 8 | section[at + 1]);
    const uint16_t pid = pidAt(section + at + 2);
    // 0 names the network PID, not a program.
    if (number == 0 || tables.programIndex[number] != 0) continue;
    Program program;
    bool takenOver = false;
    if (!previousIndex.empty() && previousIndex[number] != 0) {
      Program& kept = previous[previousIndex[number] - 1];
      if (kept.pmtPid == pid) {
        program = std::move(kept);
        kept.number = 0;  // taken: not let go below
        takenOver = true;
      }
    }
    program.number = number;
    program.pmtPid = pid;
    tables.programs.push_back(std::move(program));
    tables.programIndex[number] = static_cast<uint16_t>(tables.programs.size());
    if (!takenOver) addProgramUses(tables, tables.programs.back());
  }
  for (const Program& old : previous) {
    if (old.number != 0) removeProgramUses(tables, old);
  }
  settleOrphans(tables);
  tables.hasPat = true;
  tables.patVersion = version;
  tables.transportStreamId = static_cast<uint16_t>(section[3] << 8 | section[4]);
  return true;
}

struct PmtContext {
  ProgramTables* tables;
  uint16_t pid;
};

bool onPmtSection(void* context, const uint8_t* section, size_t length, bool /*repeat*/) {
  ProgramTables& tables = *static_cast<PmtContext*>(context)->tables;
  const uint16_t pid = static_cast<PmtContext*>(context)->pid;
  if (!isSound(tables, section, length, kPmtTableId)) return false;
  // Programs may share a PMT PID: the section goes to the one it names.
  const uint16_t number = static_cast<uint16_t>(section[3] << 8 | section[4]);
  Program* program = programNumbered(tables, number);
  if (program == nullptr || program->pmtPid != pid || !isCurrent(section)) return true;
  const size_t end = length - 4;  // the CRC
  if (end < 12) {
    ++tables.sectionErrors;
    return false;
  }
  std::vector<ElementaryStream> streams;
  size_t at = 12 + lengthAt(section + 10);
  while (at < end) {
    if (at + 5 > end) break;
    ElementaryStream stream;
    stream.streamType = section[at];
    stream.pid = pidAt(section + at + 1);
    const size_t infoLength = lengthAt(section + at + 3);
    at += 5;
    if (at + infoLength > end) break;
    readDescriptors(section + at, infoLength, stream.descriptors);
    at += infoLength;
    streams.push_back(stream);
  }
  if (at != end) {
    ++tables.sectionErrors;
    return false;
  }
  if (program->hasPmt) removeStreamUses(tables, *program);
  program->pcrPid = pidAt(section + 8);
  program->pmtVersion = versionOf(section);
  program->hasPmt = true;
  program->streams = std::move(streams);
  addStreamUses(tables, *program);
  settleOrphans(tables);
  return true;
}

}  // namespace

void readPatSection(ProgramTables& tables, const uint8_t* section, size_t length) {
  onPatSection(&tables, section, length, false);
}

void readPmtSection(ProgramTables& tables, uint16_t pid, const uint8_t* section, size_t length) {
  PmtContext context{&tables, pid};
  onPmtSection(&context, section, length, false);
}

void processTablePacket(ProgramTables& tables, const uint8_t* packet, int payloadStart) {
  const uint16_t pid = pidAt(packet + 1);
  if (pid == kPatPid) {
    feedSectionPacket(tables.patAssembler, packet, payloadStart, onPatSection, &tables);
    return;
  }
  if (pidUse(tables, pid).pmtPrograms == 0) return;
  PmtContext context{&tables, pid};
  feedSectionPacket(tables.pmtAssemblers[pid], packet, payloadStart, onPmtSection, &context);
}

const Program* findProgram(const ProgramTables& tables, uint16_t number) {
  if (tables.programIndex.empty() || tables.programIndex[number] == 0) return nullptr;
  return &tables.programs[tables.programIndex[number] - 1];
}

const ElementaryStream* findElementaryStream(const ProgramTables& tables, uint16_t pid) {
  const PidUse use = pidUse(tables, pid);
  if (use.namings == 0) return nullptr;
  const Program* program = findProgram(tables, use.namedBy);
  if (program == nullptr) return nullptr;
  for (const ElementaryStream& stream : program->streams) {
    if (stream.pid == pid) return &stream;
  }
  return nullptr;
}
