// What an inspection of one file learns, packet by packet: the programs,
// each PID's figures, the file's clock and the indicators with their
// places. Flat in memory whatever the length of the file.
#ifndef VANTREL_INSPECT_INSPECTION_H_
#define VANTREL_INSPECT_INSPECTION_H_

#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "inspect/cue_records.h"
#include "inspect/file_clock.h"
#include "inspect/framer.h"
#include "inspect/indicators.h"
#include "inspect/interval_watch.h"
#include "inspect/time_bins.h"
#include "state/packet.h"
#include "tables/program_tables.h"
#include "tables/section_assembler.h"
#include "tables/service_names.h"
#include "timing/stream_ends.h"

struct PidRecord;
struct FreeRecords {
  void operator()(PidRecord* records) const { std::free(records); }
};

struct InspectSettings {
  size_t maxEvents = 10;     // occurrences kept per indicator
  double transportRate = 0;  // bits per second (--rate); 0: not given
  double pidGap = 5.0;       // seconds a PID a PMT names may be absent
  // Seconds two PCRs of a PID may lie apart (--pcr-interval): TR 101 290's
  // 40 ms by default; 0.1 holds material to ISO/IEC 13818-1's limit only.
  double pcrInterval = 0.040;
  // Each file is a piece of a longer stream (--segment): what comes before
  // an item's first occurrence in it, or after its last, is not a gap.
  bool segment = false;
};

constexpr int kPidCount = 8192;

// One PID's figures; all zero until its first packet, or until a PMT names
// it.
struct PidRecord {
  int64_t packets;
  int64_t pes;        // PES packets started
  int64_t lastPesOffset;  // where the last of them started
  double lastPesTime;     // ... and when, once timed
  int64_t ccErrors;
  int64_t scrambled;  // packets with transport_scrambling_control not 00

  // 0x10 | the counter the next packet with payload must carry once a
  // counter was seen (0 before), | 0x20 when the last packet repeated the
  // one before it: one compare tells the common packet.
  uint8_t nextCounterKey;
  // Its payload goes to the stream ends reading (audio frames to follow, a
  // sequence header still to find): no packet of it is common.
  bool readsPayload;
  int64_t lastOffset;  // of the PID's last packet, to read it back

  bool named;  // an elementary stream of a current PMT
  bool listedNamed;  // in Inspection::namedPids
  IntervalWatch presence;
  // While presenceOnLine, the presence's last occurrence is the packet at
  // presenceOffset on the current time line, its time not worked out yet
  // (a packet close after the last needs no time of its own).
  bool presenceOnLine;
  int64_t presenceOffset;

  // A PMT PID the PAT names now, its interval watched.
  bool pmtWatched;
  bool listedPmt;  // in Inspection::pmtPids
  IntervalWatch pmtWatch;
  uint16_t sectionSource;  // 1 + its index in Inspection::sectionSources, 0 if none
  uint8_t tablesSeen;      // the kTable... bits of the tables read on the PID

  // PES timestamps in stream order, unwrapped across 2^33 (90 kHz ticks).
  bool hasPts;
  bool hasDts;
  int64_t ptsFirst;
  int64_t ptsLast;
  int64_t dtsFirst;
  int64_t dtsLast;
  int64_t largestPtsStep;
  int64_t ptsStepsBack;
  // Decode times (the DTS, or the PTS of a header without one) in stream
  // order: presentation goes back at every reordered picture, decoding
  // never should.
  bool hasDecode;
  int64_t decodeLast;
  int64_t decodeStepsBack;
  // For a picture's lines: readings, and steps that break a line (more than
  // a second either way; for DTS any step back).
  uint32_t ptsReadings;
  uint32_t ptsJumps;
  uint32_t dtsReadings;
  uint32_t dtsJumps;
  // ... and the lowest and highest since the picture's last mark (from the
  // value it had then): the lane's range is the values', not its bins'.
  int64_t ptsLow, ptsHigh, dtsLow, dtsHigh;
  IntervalWatch ptsWatch;

  // Its packets all take the full path: a PID of sections (the fixed SI
  // PIDs checked, a PMT PID, a cue PID) or a video PID whose pictures are
  // looked at; one flag tested by the common packet (refreshUncommon keeps
  // it). The cue PID and picture watch: 1 + an index into the cue checks'
  // pids or pictures, 0 for none.
  bool uncommon;
  uint16_t cueSource;
  uint16_t pictureWatch;

  bool hasPcr;
  int64_t lastPcr;  // 27 MHz ticks
  int64_t lastPcrOffset;
  IntervalWatch pcrWatch;
  // The decode time of the first PES packet at or after the last PCR: how
  // far the PID's own clock ran on after its PCRs stopped.
  bool decodeAfterPcrKnown;
  int64_t decodeAfterPcr;
};

// The counter of the PID's last packet.
inline uint8_t lastCounterOf(const PidRecord& record) {
  return static_cast<uint8_t>((record.nextCounterKey - 1) & 0x0F);
}

// The sections of one PID, gathered for the table checks.
struct SectionSource {
  uint16_t pid = 0;
  SectionAssembler assembler;
  // The last section whose CRC matched, byte for byte: a repeat of it
  // matches too, without running the CRC again (muxers repeat their tables
  // many times a second).
  std::vector<uint8_t> lastSound;
};

// Packets framed in a row, waiting for their time; none: sync was lost at
// offset.
struct WaitingRun {
  int64_t offset;
  int64_t packets;
};

struct Inspection {
  InspectSettings settings;
  Framer framer;
  FileClock clock;
  // File time of the packets inspected now.
  TimeLine line;
  // Bytes on that line after a PID's packet within which its next packet
  // is surely less than --pid-gap after it.
  int64_t presenceGapBytes = 0;
  // The PIDs whose presence is on that line (presenceOnLine), to settle
  // when it changes.
  std::vector<uint16_t> presenceOnLinePids;
  // Packets after the last reference PCR wait for the next one to time
  // them, in file order, from waitingHead on; with none waiting and
  // timeKnown, a packet is inspected at once (by `line`).
  std::vector<WaitingRun> waiting;
  size_t waitingHead = 0;
  bool timeKnown = true;
  // A packet here continues the last run (INT64_MIN: none may); one here
  // or after it passes the most bytes that may wait.
  int64_t waitingRunEnd = INT64_MIN;
  int64_t waitingLimit = INT64_MAX;
  ProgramTables tables;
  Indicators indicators;
  // Where each PES stream starts and ends, and what its headers say.
  StreamEndsReader ends;
  // The SCTE-35 cues and what was checked of them.
  CueChecks cueChecks;
  // The services the SDT names, and its last section read (repeats of it
  // are not read again).
  Services services;
  std::vector<uint8_t> lastSdt;
  // Indexed by PID (13 bits): zero pages until used, and the records used
  // are zeroed again for the next file.
  std::unique_ptr<PidRecord[], FreeRecords> records;
  std::vector<uint16_t> seenPids;  // those with packets, ascending once finished

  std::vector<SectionSource> sectionSources;
  IntervalWatch pat = {};
  // The PIDs that were ever a PMT PID, or an elementary PID a PMT named,
  // in the order they first were; their records say whether they are now.
  std::vector<uint16_t> pmtPids;
  std::vector<uint16_t> namedPids;
  bool sawCat = false;

  bool timingStarted = false;  // the clock has timed a packet
  // Sync was lost here and not found again yet: the loss is counted once
  // it is known how many bytes it passed over.
  bool syncLost = false;
  PacketPlace syncLossPlace;
  bool sawScrambled = false;
  PacketPlace firstScrambled;
  int firstScrambledPid = kNoPid;

  // Reads back the 188 bytes of an earlier packet at offset, for telling a
  // packet sent twice from a lost run of 16; null when the input cannot be
  // read back (a pipe): then the counter alone tells.
  bool (*readBack)(void* context, int64_t offset, uint8_t* into) = nullptr;
  void* readBackContext = nullptr;

  // The file in time bins, for a picture; null when none is drawn. Not
  // owned.
  TimeBins* timeBins = nullptr;
  // The file offset at which the clock reaches the next bin; never without
  // a picture.
  int64_t nextBinOffset = INT64_MAX;

  // Timed by the arrival of each datagram (a network input) rather than by
  // the PCRs: the bit rate is that of the bytes over the time.
  bool timedByArrival = false;
  // Packets the continuity counters say are missing (at least; modulo 16).
  int64_t packetsMissing = 0;

  int64_t packets = 0;  // so far; the index of the next packet
  PacketPlace lastPacket;  // once finished
  int64_t size = 0;     // bytes of the file, once finished
};

// Tables of the fixed SI PIDs, one bit each, as they are seen.
constexpr uint8_t kTableCat = 1 << 0;
constexpr uint8_t kTableNit = 1 << 1;
constexpr uint8_t kTableSdt = 1 << 2;
constexpr uint8_t kTableBat = 1 << 3;
constexpr uint8_t kTableEit = 1 << 4;
constexpr uint8_t kTableTdt = 1 << 5;
constexpr uint8_t kTableTot = 1 << 6;

// The PIDs below 0x20 whose sections are checked, one bit each: PAT, CAT,
// NIT, SDT and BAT, EIT, TOT.
constexpr uint32_t kCheckedSectionPids = 1u << 0x00 | 1u << 0x01 | 1u << 0x10 | 1u << 0x11 |
                                         1u << 0x12 | 1u << 0x14;

// The PIDs whose sections are checked: those above and the PMT PIDs.
inline bool isSectionPid(const Inspection& inspection, uint16_t pid) {
  if (pid < 0x20) return (kCheckedSectionPids >> pid & 1) != 0;
  return isTablePid(inspection.tables, pid);
}

// Sets the PID's `uncommon` flag from what it is now.
inline void refreshUncommon(Inspection& inspection, uint16_t pid) {
  PidRecord& record = inspection.records[pid];
  record.uncommon = isSectionPid(inspection, pid) || record.cueSource != 0 ||
                    record.pictureWatch != 0;
}

// Readies the record for a new file, keeping its memory; fills timeBins
// too when given.
void startInspection(Inspection& inspection, const InspectSettings& settings,
                     TimeBins* timeBins = nullptr);

// The payload of a common packet (184 bytes after the header) to the
// stream ends reading.
void readCommonPayload(Inspection& inspection, PidRecord& record, uint16_t pid,
                       const uint8_t* packet);

// Every step but the common packet's. Requires what inspectPacket does.
void inspectUncommonPacket(Inspection& inspection, PidRecord& record, const uint8_t* packet,
                           int64_t offset);

// The file time a PID a PMT names may be absent is over (at time, the
// packet at offset); counts it.
void countAbsentPid(Inspection& inspection, uint16_t pid, double absent, int64_t offset);

// A packet of a PID a PMT names whose time is worked out.
void notePresenceInTime(Inspection& inspection, PidRecord& record, uint16_t pid, int64_t offset);

// A packet of a PID a PMT names, at offset, once the clock runs.
inline void notePresence(Inspection& inspection, PidRecord& record, uint16_t pid,
                         int64_t offset) {
  if (record.presenceOnLine && offset - record.presenceOffset < inspection.presenceGapBytes) {
    record.presenceOffset = offset;
    return;
  }
  notePresenceInTime(inspection, record, pid, offset);
}

// The packet at offset starts a new time bin of the picture.
void crossTimeBin(Inspection& inspection, int64_t offset);

// Puts what the lanes counted since the last bin's edge into the bin in
// hand, for a picture drawn before the end.
void markTimeBins(Inspection& inspection);

// The picture's bins start again at `seconds` of file time, empty.
void restartTimeBinsAt(Inspection& inspection, double seconds);

// The packets inspected from now on are timed by line.
void useTimeLine(Inspection& inspection, const TimeLine& line);

// Requires: 188 bytes at packet, which lies at offset in the file.
inline void inspectPacket(Inspection& inspection, const uint8_t* packet, int64_t offset) {
  if (offset >= inspection.nextBinOffset) crossTimeBin(inspection, offset);
  const uint32_t header = uint32_t{packet[0]} << 24 | uint32_t{packet[1]} << 16 |
                          uint32_t{packet[2]} << 8 | packet[3];
  const uint16_t pid = static_cast<uint16_t>(header >> 8 & 0x1FFF);
  PidRecord& record = inspection.records[pid];
  // The common packet: a sync byte, neither error nor unit start, not
  // scrambled, payload alone, the counter one on (or a null packet after
  // the first, whose counter is not checked), on a PID of no sections
  // whose pictures are not looked at: of all the checks only the PID's
  // presence has anything to do.
  const uint8_t counter = header & 0x0F;
  if ((header & 0xFFC000F0) == 0x47000010 &&
      ((counter | 0x10) == record.nextCounterKey || (pid == 0x1FFF && record.packets != 0)) &&
      !record.uncommon) {
    ++record.packets;
    ++inspection.packets;
    record.nextCounterKey = static_cast<uint8_t>(0x10 | ((counter + 1) & 0x0F));
    record.lastOffset = offset;
    if (record.named && inspection.line.timed) notePresence(inspection, record, pid, offset);
    if (record.readsPayload) readCommonPayload(inspection, record, pid, packet);
    return;
  }
  inspectUncommonPacket(inspection, record, packet, offset);
}

// Sync is lost at offset: the bytes there are no packet.
void noteSyncLoss(Inspection& inspection, int64_t offset);

// The packet at offset is the first after sync was lost: the loss counts,
// with the bytes it passed over.
void noteSyncFound(Inspection& inspection, int64_t offset);

// Counts what only the end of the file tells; size is the bytes read.
void finishInspection(Inspection& inspection, int64_t size);

// The place of the packet at offset, timed when the clock runs.
PacketPlace placeAt(const Inspection& inspection, int64_t packet, int64_t offset);

// The file time of the last packet, or a negative value when untimed.
double inspectionDuration(const Inspection& inspection);

// Bits per second of the file: the bytes from its first to its last
// reference PCR over the time between them; negative when untimed. A PID's
// rate is its share of it.
double meanBitRate(const Inspection& inspection);

// "clean", "3 errors", "no packets"; a file without a clock says that its
// intervals went unmeasured: "untimed: intervals not measured".
std::string inspectionVerdict(const Inspection& inspection);

#endif  // VANTREL_INSPECT_INSPECTION_H_
