#include "inspect/table_checks.h"

#include <algorithm>

#include "inspect/cue_checks.h"
#include "tables/crc32.h"

namespace {

constexpr double kTableInterval = 0.5;  // seconds between PATs, and between PMTs

struct SectionContext {
  Inspection* inspection;
  SectionSource* source;
  const PacketPlace* place;
};

SectionSource& sourceOf(Inspection& inspection, uint16_t pid) {
  PidRecord& record = inspection.records[pid];
  if (record.sectionSource != 0) return inspection.sectionSources[record.sectionSource - 1];
  SectionSource& source = inspection.sectionSources.emplace_back();
  source.pid = pid;
  source.assembler.deliverRepeats = true;
  record.sectionSource = static_cast<uint16_t>(inspection.sectionSources.size());
  return source;
}

// A section long enough for a CRC_32, and whose CRC_32 matches.
bool crcMatches(SectionSource& source, const uint8_t* section, size_t length) {
  std::vector<uint8_t>& last = source.lastSound;
  if (length == last.size() && std::equal(last.begin(), last.end(), section)) return true;
  if (length < 3 + 4 || sectionCrc32(section, length) != 0) return false;
  last.assign(section, section + length);
  return true;
}

// The SDT of the actual transport stream names the services: read when it
// changes.
void readServices(Inspection& inspection, const uint8_t* section, size_t length) {
  std::vector<uint8_t>& last = inspection.lastSdt;
  if (length == last.size() && std::equal(last.begin(), last.end(), section)) return;
  last.assign(section, section + length);
  readSdtSection(section, length, inspection.services);
}

void startOrArm(Inspection& inspection, IntervalWatch& watch, const PacketPlace& place) {
  watch = {};
  watch.armed = true;
  if (inspection.timingStarted && !inspection.settings.segment) startWatch(watch, place.time);
}

// Whether a PID is now what it was (a PMT PID, a named stream): a watch is
// started when it becomes one, and the PID listed the first time.
struct Followed {
  bool& now;
  bool& listed;
  IntervalWatch& watch;
  std::vector<uint16_t>& list;
};

void follow(Inspection& inspection, const Followed& followed, bool is, uint16_t pid,
            const PacketPlace& place) {
  if (is == followed.now) return;
  followed.now = is;
  if (!is) return;
  startOrArm(inspection, followed.watch, place);
  if (!followed.listed) {
    followed.listed = true;
    followed.list.push_back(pid);
  }
}

// A section changed the tables: the PMT PIDs and elementary PIDs that came
// or went have their watches started or let go. Costs the changes only.
void followTables(Inspection& inspection, const PacketPlace& place) {
  ProgramTables& tables = inspection.tables;
  for (const uint16_t pid : tables.changedPids) {
    const PidUse use = pidUse(tables, pid);
    PidRecord& record = inspection.records[pid];
    follow(inspection, {record.pmtWatched, record.listedPmt, record.pmtWatch, inspection.pmtPids},
           use.pmtPrograms > 0, pid, place);
    // Named again: its presence starts anew, not from its last packet.
    if (!record.named && use.namings > 0) record.presenceOnLine = false;
    follow(inspection, {record.named, record.listedNamed, record.presence, inspection.namedPids},
           use.namings > 0, pid, place);
    if (use.namings > 0) followCuePid(inspection, pid);
    refreshUncommon(inspection, pid);
  }
  tables.changedPids.clear();
}

// An occurrence of a table that must come every 0.5 s.
void tableOccurs(Inspection& inspection, IntervalWatch& watch, Indicator indicator, int pid,
                 const char* table, const PacketPlace& place) {
  if (!place.timed) return;
  // A watch a piece of a stream starts at its first occurrence.
  const double interval = occurAt(watch, place.time);
  if (interval > kTableInterval) {
    countIndicator(inspection.indicators, indicator, place, pid, "%s missing for %.*f s", table,
                   decimalsOver(interval, kTableInterval), interval);
  }
}

// "an EIT", "a PMT": the letters are read by their names.
const char* articleFor(const char* table) {
  return table[0] == 'E' || table[0] == 'N' || table[0] == 'S' ? "an" : "a";
}

void crcError(Inspection& inspection, const char* table, uint8_t tableId, int pid,
              const PacketPlace& place) {
  countIndicator(inspection.indicators, Indicator::kCrcError, place, pid,
                 "CRC_32 of %s %s section (table_id 0x%02X) does not match",
                 articleFor(table), table, tableId);
}

// Each returns whether the section was sound; a repeat of the last sound
// one is checked and timed, but not read into the tables again.
bool onPatSection(Inspection& inspection, SectionSource& source, const uint8_t* section,
                  size_t length, bool repeat, const PacketPlace& place) {
  const uint8_t tableId = section[0];
  if (tableId != 0x00) {
    countIndicator(inspection.indicators, Indicator::kPatError, place, 0,
                   "table_id 0x%02X on PID 0", tableId);
    return false;
  }
  if (!crcMatches(source, section, length)) {
    crcError(inspection, "PAT", tableId, 0, place);
    return false;
  }
  tableOccurs(inspection, inspection.pat, Indicator::kPatError, 0, "PAT", place);
  if (repeat) return true;
  readPatSection(inspection.tables, section, length);
  followTables(inspection, place);
  return true;
}

bool onPmtSection(Inspection& inspection, SectionSource& source, const uint8_t* section,
                  size_t length, bool repeat, const PacketPlace& place) {
  if (!crcMatches(source, section, length)) {
    crcError(inspection, "PMT", section[0], source.pid, place);
    return false;
  }
  PidRecord& record = inspection.records[source.pid];
  if (record.pmtWatched) {
    tableOccurs(inspection, record.pmtWatch, Indicator::kPmtError, source.pid, "PMT", place);
  }
  if (repeat) return true;
  readPmtSection(inspection.tables, source.pid, section, length);
  followTables(inspection, place);
  return true;
}

// The table a section on one of the fixed SI PIDs belongs to, by its
// table_id, if its CRC is checked (the CAT is checked on its own; the TDT
// has no CRC).
const char* checkedTable(uint16_t pid, uint8_t tableId) {
  const uint8_t bit = siTableBit(pid, tableId);
  if (bit == 0 || bit == kTableCat || bit == kTableTdt) return nullptr;
  return siTableName(bit);
}

bool onSection(void* context, const uint8_t* section, size_t length, bool repeat) {
  const SectionContext& where = *static_cast<SectionContext*>(context);
  Inspection& inspection = *where.inspection;
  SectionSource& source = *where.source;
  const PacketPlace& place = *where.place;
  const uint16_t pid = source.pid;
  const uint8_t tableId = section[0];
  if (pid == 0) return onPatSection(inspection, source, section, length, repeat, place);
  inspection.records[pid].tablesSeen |= siTableBit(pid, tableId);
  // PID 1 carries the CAT whatever a PAT says.
  if (pid == 1) {
    if (tableId != 0x01) {
      countIndicator(inspection.indicators, Indicator::kCatError, place, 1,
                     "table_id 0x%02X on PID 1", tableId);
      return false;
    }
    if (!crcMatches(source, section, length)) {
      crcError(inspection, "CAT", tableId, 1, place);
      return false;
    }
    inspection.sawCat = true;
    return true;
  }
  if (tableId == 0x02 && isTablePid(inspection.tables, pid)) {
    return onPmtSection(inspection, source, section, length, repeat, place);
  }
  if (inspection.records[pid].cueSource != 0) {
    if (tableId != kSpliceInfoTableId) return false;
    if (!crcMatches(source, section, length)) {
      crcError(inspection, "SCTE-35", tableId, pid, place);
      ++inspection.cueChecks.badCrc;
      return false;
    }
    return readCueSection(inspection, pid, section, length, place);
  }
  const char* table = checkedTable(pid, tableId);
  if (table == nullptr) return false;
  if (!crcMatches(source, section, length)) {
    crcError(inspection, table, tableId, pid, place);
    return false;
  }
  if (pid == 0x11 && tableId == 0x42) readServices(inspection, section, length);
  return true;
}

}  // namespace

uint8_t siTableBit(uint16_t pid, uint8_t tableId) {
  switch (pid) {
    case 0x01:
      return tableId == 0x01 ? kTableCat : 0;
    case 0x10:
      return tableId == 0x40 || tableId == 0x41 ? kTableNit : 0;
    case 0x11:
      if (tableId == 0x42 || tableId == 0x46) return kTableSdt;
      return tableId == 0x4A ? kTableBat : 0;
    case 0x12:
      return tableId >= 0x4E && tableId <= 0x6F ? kTableEit : 0;
    case 0x14:
      if (tableId == 0x70) return kTableTdt;
      return tableId == 0x73 ? kTableTot : 0;
    default:
      return 0;
  }
}

const char* siTableName(uint8_t bit) {
  switch (bit) {
    case kTableCat: return "CAT";
    case kTableNit: return "NIT";
    case kTableSdt: return "SDT";
    case kTableBat: return "BAT";
    case kTableEit: return "EIT";
    case kTableTdt: return "TDT";
    case kTableTot: return "TOT";
    default: return "";
  }
}

void checkSectionPacket(Inspection& inspection, uint16_t pid, const uint8_t* packet,
                        int payloadStart, const PacketPlace& place) {
  SectionSource& source = sourceOf(inspection, pid);
  SectionContext context{&inspection, &source, &place};
  feedSectionPacket(source.assembler, packet, payloadStart, onSection, &context);
}

void startTableWatches(Inspection& inspection, double time) {
  if (inspection.pat.armed) startWatch(inspection.pat, time);
  for (const uint16_t pid : inspection.pmtPids) {
    PidRecord& record = inspection.records[pid];
    if (record.pmtWatched) startWatch(record.pmtWatch, time);
  }
}

void finishTableChecks(Inspection& inspection, const PacketPlace& lastTimed) {
  if (inspection.settings.segment) return;  // the tail is the next piece's head
  auto tail = [&](IntervalWatch& watch, Indicator indicator, int pid, const char* table) {
    if (!watch.started) return;
    const double interval = lastTimed.time - watch.last;
    if (interval > kTableInterval) {
      countIndicator(inspection.indicators, indicator, lastTimed, pid,
                     "%s missing for %.*f s at the end", table,
                     decimalsOver(interval, kTableInterval), interval);
    }
  };
  tail(inspection.pat, Indicator::kPatError, 0, "PAT");
  for (const uint16_t pid : inspection.pmtPids) {
    PidRecord& record = inspection.records[pid];
    if (record.pmtWatched) tail(record.pmtWatch, Indicator::kPmtError, pid, "PMT");
  }
}
