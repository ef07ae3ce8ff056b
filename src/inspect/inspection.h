// What an inspection of one file learns, packet by packet: the programs,
// each PID's figures, the file's clock and the indicators with their
// places. Flat in memory whatever the length of the file.
#ifndef VANTREL_INSPECT_INSPECTION_H_
#define VANTREL_INSPECT_INSPECTION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inspect/file_clock.h"
#include "inspect/framer.h"
#include "inspect/indicators.h"
#include "inspect/interval_watch.h"
#include "state/packet.h"
#include "state/pid_map.h"
#include "tables/program_tables.h"
#include "tables/section_assembler.h"

struct InspectSettings {
  size_t maxEvents = 10;     // occurrences kept per indicator
  double transportRate = 0;  // bits per second (--rate); 0: not given
  double pidGap = 5.0;       // seconds a PID a PMT names may be absent
};

// One PID's figures; all zero when it enters the map.
struct PidRecord {
  int64_t packets;
  int64_t pes;        // PES packets started
  int64_t ccErrors;
  int64_t scrambled;  // packets with transport_scrambling_control not 00

  uint8_t lastCounter;
  bool counterSeen;
  bool duplicateSeen;  // the last packet repeated the counter before it

  bool named;  // an elementary stream of a current PMT
  IntervalWatch presence;

  // PES timestamps in stream order, unwrapped across 2^33 (90 kHz ticks).
  bool hasPts;
  bool hasDts;
  int64_t ptsFirst;
  int64_t ptsLast;
  int64_t dtsFirst;
  int64_t dtsLast;
  int64_t largestPtsStep;
  int64_t ptsStepsBack;
  IntervalWatch ptsWatch;

  bool hasPcr;
  int64_t lastPcr;  // 27 MHz ticks
  int64_t lastPcrOffset;
  IntervalWatch pcrWatch;
};

// The sections of one PID, gathered for the table checks.
struct SectionSource {
  uint16_t pid = 0;
  SectionAssembler assembler;
  // The last PAT or PMT section read into the program tables, by length and
  // CRC: its repeats are checked but not read again.
  size_t readLength = 0;
  uint32_t readTail = 0;
};

struct PmtWatch {
  uint16_t pid = 0;
  IntervalWatch watch = {};
};

struct Inspection {
  InspectSettings settings;
  Framer framer;
  FileClock clock;
  ProgramTables tables;
  PidMap<PidRecord> pids;
  Indicators indicators;

  std::vector<SectionSource> sectionSources;
  IntervalWatch pat = {};
  std::vector<PmtWatch> pmts;   // one per PMT PID the PAT names
  std::vector<uint16_t> namedPids;  // the elementary PIDs the PMTs name
  bool sawCat = false;

  bool timingStarted = false;  // the clock has timed a packet
  bool sawScrambled = false;
  PacketPlace firstScrambled;
  int firstScrambledPid = kNoPid;

  int64_t packets = 0;  // so far; the index of the next packet
  int64_t lastOffset = 0;  // of the last packet
  PacketPlace lastPacket;  // once finished
  int64_t size = 0;     // bytes of the file, once finished
};

// The PIDs below 0x20 whose sections are checked, one bit each: PAT, CAT,
// NIT, SDT and BAT, EIT, TOT.
constexpr uint32_t kCheckedSectionPids = 1u << 0x00 | 1u << 0x01 | 1u << 0x10 | 1u << 0x11 |
                                         1u << 0x12 | 1u << 0x14;

// The PIDs whose sections are checked: those above and the PMT PIDs.
inline bool isSectionPid(const Inspection& inspection, uint16_t pid) {
  if (pid < 0x20) return (kCheckedSectionPids >> pid & 1) != 0;
  return isTablePid(inspection.tables, pid);
}

// Readies the record for a new file, keeping its memory.
void startInspection(Inspection& inspection, const InspectSettings& settings);

// Every step but the common packet's. Requires what inspectPacket does.
void inspectUncommonPacket(Inspection& inspection, PidRecord& record, const uint8_t* packet,
                           int64_t offset);

// The file time a PID a PMT names may be absent is over (at time, the
// packet at offset); counts it.
void countAbsentPid(Inspection& inspection, uint16_t pid, double absent, int64_t offset);

// Requires: 188 bytes at packet, which lies at offset in the file.
inline void inspectPacket(Inspection& inspection, const uint8_t* packet, int64_t offset) {
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  PidRecord& record = inspection.pids.entry(pid);
  const uint8_t header3 = packet[3];
  // The common packet: a sync byte, neither error nor unit start, not
  // scrambled, payload alone, the counter one on (or a null packet, whose
  // counter is not checked), on a PID of no sections: of all the checks
  // only the PID's presence has anything to do.
  const bool counterGoesOn =
      record.counterSeen && (header3 & 0x0F) == ((record.lastCounter + 1) & 0x0F);
  if (packet[0] == kSyncByte && (packet[1] & 0xC0) == 0 && (header3 & 0xF0) == 0x10 &&
      (counterGoesOn || pid == 0x1FFF) && !isSectionPid(inspection, pid)) {
    ++record.packets;
    ++inspection.packets;
    inspection.lastOffset = offset;
    record.lastCounter = header3 & 0x0F;
    record.duplicateSeen = false;
    if (record.named && inspection.clock.timed) {
      const double now = fileTimeAt(inspection.clock, offset);
      const double absent = now - record.presence.last;
      record.presence.last = now;
      if (absent > inspection.settings.pidGap) countAbsentPid(inspection, pid, absent, offset);
    }
    return;
  }
  inspectUncommonPacket(inspection, record, packet, offset);
}

// Sync is lost at offset: the bytes there are no packet.
void noteSyncLoss(Inspection& inspection, int64_t offset);

// Counts what only the end of the file tells; size is the bytes read.
void finishInspection(Inspection& inspection, int64_t size);

// The place of the packet at offset, timed when the clock runs.
PacketPlace placeAt(const Inspection& inspection, int64_t packet, int64_t offset);

// The file time of the last packet, or a negative value when untimed.
double inspectionDuration(const Inspection& inspection);

#endif  // VANTREL_INSPECT_INSPECTION_H_
