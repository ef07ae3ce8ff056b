#include "inspect/inspection.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <new>

#include "inspect/cue_checks.h"
#include "inspect/pcr_checks.h"
#include "inspect/pes_checks.h"
#include "inspect/table_checks.h"
#include "state/packet.h"
#include "timing/adaptation_field.h"

namespace {

constexpr uint16_t kNullPid = 0x1FFF;

// The continuity counter of a packet against the last one of its PID: +1
// (mod 16) with payload, the same without; the same again with payload is
// a duplicate, allowed once. The first packet of a PID and one whose
// adaptation field sets discontinuity_indicator are not checked. Returns
// false for a packet that fails.
bool continuityHolds(PidRecord& record, uint8_t header3, bool discontinuity) {
  const uint8_t counter = header3 & 0x0F;
  const bool hasPayload = (header3 & 0x10) != 0;
  const uint8_t key = record.nextCounterKey;
  const bool seen = (key & 0x10) != 0;
  const bool duplicateSeen = (key & 0x20) != 0;
  const uint8_t last = lastCounterOf(record);
  uint8_t next = static_cast<uint8_t>(0x10 | ((counter + 1) & 0x0F));
  bool holds = true;
  if (seen && !discontinuity) {
    if (!hasPayload) {
      holds = counter == last;
    } else if (counter == last) {
      // Sent again: allowed once.
      holds = !duplicateSeen;
      next |= 0x20;
    } else {
      holds = counter == ((last + 1) & 0x0F);
    }
  }
  record.nextCounterKey = next;
  return holds;
}

// A packet with payload that repeats the last one's counter is a copy sent
// again only when its bytes are that packet's, the PCR excepted. ISO/IEC
// 13818-1: "In duplicate packets each byte of the original packet shall be
// duplicated, with the exception that in the program clock reference
// fields, if present, a valid value shall be encoded." After 16, 32 ...
// lost packets the counter repeats too. Without a way to read the last one
// back, the counter alone tells.
bool repeatsLastPacket(const Inspection& inspection, const PidRecord& record,
                       const uint8_t* packet) {
  if (inspection.readBack == nullptr) return true;
  uint8_t last[kPacketSize];
  if (!inspection.readBack(inspection.readBackContext, record.lastOffset, last)) return true;
  auto hasPcr = [](const uint8_t* p) { return (p[3] & 0x20) != 0 && readAdaptationField(p).hasPcr; };
  const bool skipPcr = hasPcr(packet) && hasPcr(last);
  for (size_t i = 0; i < kPacketSize; ++i) {
    if (skipPcr && i >= 6 && i < 12) continue;
    if (packet[i] != last[i]) return false;
  }
  return true;
}

void countContinuityError(Inspection& inspection, PidRecord& record, uint16_t pid,
                          uint8_t header3, uint8_t last, const PacketPlace& place) {
  ++record.ccErrors;
  const int counter = header3 & 0x0F;
  if ((header3 & 0x10) == 0) {
    countIndicator(inspection.indicators, Indicator::kContinuityCountError, place, pid,
                   "counter %d after %d without payload", counter, last);
  } else if (counter == last) {
    countIndicator(inspection.indicators, Indicator::kContinuityCountError, place, pid,
                   "counter %d a third time", counter);
  } else {
    // The counter says how many packets are missing only modulo 16.
    const int missing = (counter - last - 1 + 32) % 16;
    inspection.packetsMissing += missing;
    countIndicator(inspection.indicators, Indicator::kContinuityCountError, place, pid,
                   "counter %d after %d: %d packet%s missing, or %d + 16n", counter, last,
                   missing, missing == 1 ? "" : "s", missing);
  }
}

// The clock runs from this packet on: the watches armed so far start here.
void startTiming(Inspection& inspection, double time) {
  inspection.timingStarted = true;
  // In a piece of a stream, items are timed from their first occurrence.
  if (inspection.settings.segment) return;
  startTableWatches(inspection, time);
  for (const uint16_t pid : inspection.namedPids) {
    PidRecord& record = inspection.records[pid];
    if (record.named) startWatch(record.presence, time);
  }
}

void noteScrambled(Inspection& inspection, PidRecord& record, uint16_t pid,
                   const PacketPlace& place) {
  ++record.scrambled;
  if (!inspection.sawScrambled) {
    inspection.sawScrambled = true;
    inspection.firstScrambled = place;
    inspection.firstScrambledPid = pid;
  }
  if (pid == 0) {
    countIndicator(inspection.indicators, Indicator::kPatError, place, pid,
                   "PID 0 scrambled");
  } else if (isTablePid(inspection.tables, pid)) {
    countIndicator(inspection.indicators, Indicator::kPmtError, place, pid,
                   "PMT PID %d scrambled", pid);
  }
}

// Where the time line reaches the end of the current bin.
void findNextBinEdge(Inspection& inspection) {
  const TimeLine& line = inspection.line;
  const TimeBins& bins = *inspection.timeBins;
  inspection.nextBinOffset = INT64_MAX;
  if (!line.timed) return;
  const double edge = bins.origin + (bins.current + 1) * bins.binWidth;
  if (line.secondsPerByte <= 0) {
    // A clock that stands (a datagram's arrival) is past the edge or not.
    if (line.baseSeconds >= edge) inspection.nextBinOffset = line.baseOffset;
    return;
  }
  const double bytes = std::max(0.0, (edge - line.baseSeconds) / line.secondsPerByte);
  if (bytes < 1e15) inspection.nextBinOffset = line.baseOffset + static_cast<int64_t>(std::ceil(bytes));
}

void markBytes(Inspection& inspection) {
  markLanes(*inspection.timeBins, [&](uint16_t pid) {
    PidRecord& record = inspection.records[pid];
    LaneSnapshot snapshot;
    snapshot.packets = static_cast<uint64_t>(record.packets);
    snapshot.pts = {record.hasPts, record.ptsLast, record.ptsReadings, record.ptsJumps,
                    record.ptsLow, record.ptsHigh};
    snapshot.dts = {record.hasDts, record.dtsLast, record.dtsReadings, record.dtsJumps,
                    record.dtsLow, record.dtsHigh};
    record.ptsLow = record.ptsHigh = record.ptsLast;
    record.dtsLow = record.dtsHigh = record.dtsLast;
    return snapshot;
  });
}

// The picture's bins hear of every occurrence.
void onEvent(void* context, Indicator indicator, const PacketPlace& place, int pid) {
  addEvent(*static_cast<TimeBins*>(context), indicator, place, pid);
}

}  // namespace

void crossTimeBin(Inspection& inspection, int64_t offset) {
  TimeBins& bins = *inspection.timeBins;
  markBytes(inspection);
  bins.current = binAt(bins, fileTimeAt(inspection.line, offset));
  findNextBinEdge(inspection);
}

void markTimeBins(Inspection& inspection) { markBytes(inspection); }

void restartTimeBinsAt(Inspection& inspection, double seconds) {
  markBytes(inspection);
  restartTimeBins(*inspection.timeBins, seconds);
  findNextBinEdge(inspection);
}

namespace {

// The presence of every PID whose last packet is timed by the line in use
// gets that time, before the line changes.
void settlePresence(Inspection& inspection) {
  for (const uint16_t pid : inspection.presenceOnLinePids) {
    PidRecord& record = inspection.records[pid];
    if (!record.presenceOnLine) continue;  // started anew since
    record.presence.last = fileTimeAt(inspection.line, record.presenceOffset);
    record.presenceOnLine = false;
  }
  inspection.presenceOnLinePids.clear();
}

}  // namespace

void notePresenceInTime(Inspection& inspection, PidRecord& record, uint16_t pid, int64_t offset) {
  const TimeLine& line = inspection.line;
  if (record.presenceOnLine) record.presence.last = fileTimeAt(line, record.presenceOffset);
  const double absent = occurAt(record.presence, fileTimeAt(line, offset));
  if (absent > inspection.settings.pidGap) countAbsentPid(inspection, pid, absent, offset);
  if (!record.presenceOnLine) inspection.presenceOnLinePids.push_back(pid);
  record.presenceOnLine = true;
  record.presenceOffset = offset;
}

void useTimeLine(Inspection& inspection, const TimeLine& line) {
  settlePresence(inspection);
  inspection.line = line;
  // Within this many bytes on one line a packet's time is less than
  // --pid-gap after another's: (bytes) x secondsPerByte, two bytes short
  // to leave room for rounding. On a line that stands (a datagram's
  // arrival) every packet has the same time.
  const double gap = inspection.settings.pidGap;
  if (!line.timed) {
    inspection.presenceGapBytes = 0;
  } else if (line.secondsPerByte <= 0) {
    inspection.presenceGapBytes = INT64_MAX;
  } else {
    inspection.presenceGapBytes =
        static_cast<int64_t>(std::min(gap / line.secondsPerByte, 1e15)) - 2;
  }
  if (line.timed && !inspection.timingStarted) startTiming(inspection, line.baseSeconds);
  if (inspection.timeBins != nullptr) findNextBinEdge(inspection);
}

PacketPlace placeAt(const Inspection& inspection, int64_t packet, int64_t offset) {
  PacketPlace place;
  place.packet = packet;
  place.offset = offset;
  place.timed = inspection.line.timed;
  if (place.timed) place.time = fileTimeAt(inspection.line, offset);
  return place;
}

void startInspection(Inspection& inspection, const InspectSettings& settings,
                     TimeBins* timeBins) {
  inspection.settings = settings;
  inspection.timeBins = timeBins;
  inspection.readBack = nullptr;
  inspection.readBackContext = nullptr;
  inspection.indicators.onEvent = timeBins != nullptr ? onEvent : nullptr;
  inspection.indicators.eventContext = timeBins;
  inspection.nextBinOffset = INT64_MAX;
  if (timeBins != nullptr) startTimeBins(*timeBins);
  inspection.framer = Framer{};
  inspection.clock = FileClock{};
  inspection.line = TimeLine{};
  inspection.waiting.clear();
  inspection.waitingHead = 0;
  inspection.timeKnown = true;
  inspection.waitingRunEnd = INT64_MIN;
  inspection.waitingLimit = INT64_MAX;
  inspection.tables = ProgramTables{};
  inspection.tables.noteChanges = true;
  // Files inspected one after the other are no pieces of one stream.
  startStreamEnds(inspection.ends, inspection.tables);
  inspection.ends.carried.clear();
  inspection.cueChecks = CueChecks{};
  inspection.presenceOnLinePids.clear();
  inspection.services = Services{};
  inspection.lastSdt.clear();
  inspection.timedByArrival = false;
  inspection.packetsMissing = 0;
  if (!inspection.records) {
    // calloc: the pages stay the system's zero pages until a PID uses them.
    inspection.records.reset(static_cast<PidRecord*>(std::calloc(kPidCount, sizeof(PidRecord))));
    if (!inspection.records) throw std::bad_alloc();
  }
  for (const uint16_t pid : inspection.seenPids) inspection.records[pid] = PidRecord{};
  for (const uint16_t pid : inspection.namedPids) inspection.records[pid] = PidRecord{};
  for (const uint16_t pid : inspection.pmtPids) inspection.records[pid] = PidRecord{};
  inspection.seenPids.clear();
  // The fixed SI PIDs' sections are checked from the start; PMT and cue
  // PIDs become uncommon when the tables name them.
  for (uint16_t pid = 0; pid < 0x20; ++pid) refreshUncommon(inspection, pid);
  clearIndicators(inspection.indicators, settings.maxEvents);
  tallyOf(inspection.indicators, Indicator::kPcrAccuracyError).measured =
      settings.transportRate > 0;
  inspection.sectionSources.clear();
  inspection.pat = {};
  inspection.pat.armed = true;
  inspection.pmtPids.clear();
  inspection.namedPids.clear();
  inspection.sawCat = false;
  inspection.timingStarted = false;
  inspection.syncLost = false;
  inspection.sawScrambled = false;
  inspection.firstScrambled = PacketPlace{};
  inspection.firstScrambledPid = kNoPid;
  inspection.packets = 0;
  inspection.lastPacket = PacketPlace{};
  inspection.size = 0;
}

void countAbsentPid(Inspection& inspection, uint16_t pid, double absent, int64_t offset) {
  countIndicator(inspection.indicators, Indicator::kPidError,
                 placeAt(inspection, inspection.packets - 1, offset), pid,
                 "PID %d missing for %.*f s", pid, decimalsOver(absent, inspection.settings.pidGap),
                 absent);
}

// A packet without its sync byte may be noise that happens to lie where a
// packet should: its header is believed only when it goes on from the last
// packet of its PID (the next counter with payload, the same one without).
bool continuesItsPid(const PidRecord& record, uint8_t header3) {
  if ((record.nextCounterKey & 0x10) == 0) return false;
  const uint8_t counter = header3 & 0x0F;
  if ((header3 & 0x10) == 0) return counter == lastCounterOf(record);
  return counter == (record.nextCounterKey & 0x0F);
}

void readCommonPayload(Inspection& inspection, PidRecord& record, uint16_t pid,
                       const uint8_t* packet) {
  record.readsPayload = readPesPayload(inspection.ends, pid, packet + 4, kPacketEnd - 4, false);
}

void inspectUncommonPacket(Inspection& inspection, PidRecord& record, const uint8_t* packet,
                           int64_t offset) {
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  const uint8_t header3 = packet[3];
  if (packet[0] != kSyncByte && !continuesItsPid(record, header3)) {
    // Counted among the file's packets, and nothing else is taken from it.
    const int64_t index = inspection.packets++;
    countIndicator(inspection.indicators, Indicator::kSyncByteError,
                   placeAt(inspection, index, offset), kNoPid,
                   "sync byte 0x%02X: not read (its header does not go on from PID %d)",
                   packet[0], pid);
    return;
  }
  const int64_t index = inspection.packets++;
  if (record.packets++ == 0) {
    inspection.seenPids.push_back(pid);
    // The picture counts a PID's packets in its lane from its first.
    if (inspection.timeBins != nullptr) laneFor(*inspection.timeBins, pid);
  }

  AdaptationField field;
  int64_t pcr = 0;
  if (header3 & 0x20) {
    field = readAdaptationField(packet);
    if (field.hasPcr) {
      const ClockValue clock = decodeClock(packet + 6);
      pcr = clock.base * 300 + clock.ext;
    }
  }
  const PacketPlace place = placeAt(inspection, index, offset);

  if (packet[0] != kSyncByte) {
    countIndicator(inspection.indicators, Indicator::kSyncByteError, place, pid,
                   "sync byte 0x%02X", packet[0]);
  }
  if (packet[1] & 0x80) {
    countIndicator(inspection.indicators, Indicator::kTransportError, place, pid,
                   "transport_error_indicator set");
  }
  const bool scrambled = (header3 & 0xC0) != 0;
  if (scrambled) noteScrambled(inspection, record, pid, place);
  bool duplicate = false;
  if (pid != kNullPid) {
    const uint8_t last = lastCounterOf(record);
    const bool sentAgain = (record.nextCounterKey & 0x30) == 0x10 && (header3 & 0x10) != 0 &&
                           (header3 & 0x0F) == last && !field.discontinuity;
    // A packet sent again as it was carries no new payload.
    duplicate = sentAgain && repeatsLastPacket(inspection, record, packet);
    if (sentAgain && !duplicate) {
      ++record.ccErrors;
      countIndicator(inspection.indicators, Indicator::kContinuityCountError, place, pid,
                     "counter %d again on other bytes", last);
      record.nextCounterKey = static_cast<uint8_t>(0x10 | ((last + 1) & 0x0F));
    } else if (!continuityHolds(record, header3, field.discontinuity)) {
      countContinuityError(inspection, record, pid, header3, last, place);
    }
    record.lastOffset = offset;
  }
  if (record.named && place.timed) notePresence(inspection, record, pid, offset);
  if (field.hasPcr) checkPcr(inspection, record, pid, pcr, field.discontinuity, place);

  const bool hasPayload = (header3 & 0x10) != 0;
  const int payloadStart = (header3 & 0x20) ? field.payloadStart : 4;
  if (!hasPayload || payloadStart >= kPacketEnd) return;
  if (isSectionPid(inspection, pid) || record.cueSource != 0) {
    // A scrambled section cannot be read.
    if (!scrambled) checkSectionPacket(inspection, pid, packet, payloadStart, place);
    return;
  }
  if (packet[1] & 0x40) {
    if (field.discontinuity && record.pes > 0) readDiscontinuity(inspection.ends, pid);
    checkPesStart(inspection, record, pid, packet, payloadStart, place);
  } else if (!scrambled && !duplicate) {
    if (record.readsPayload) {
      if (field.discontinuity) readDiscontinuity(inspection.ends, pid);
      record.readsPayload = readPesPayload(inspection.ends, pid, packet + payloadStart,
                                           kPacketEnd - payloadStart, false);
    }
    if (record.pictureWatch != 0) {
      watchPicturePayload(inspection, record, packet + payloadStart, kPacketEnd - payloadStart);
    }
  }
}

void noteSyncLoss(Inspection& inspection, int64_t offset) {
  inspection.syncLost = true;
  inspection.syncLossPlace = placeAt(inspection, inspection.packets, offset);
}

void noteSyncFound(Inspection& inspection, int64_t offset) {
  const int64_t lostAt = inspection.syncLossPlace.offset;
  countIndicator(inspection.indicators, Indicator::kTsSyncLoss, inspection.syncLossPlace, kNoPid,
                 "sync lost at byte %" PRId64 ", found again at %" PRId64 ": %" PRId64
                 " bytes skipped",
                 lostAt, offset, offset - lostAt);
  inspection.syncLost = false;
}

void finishInspection(Inspection& inspection, int64_t size) {
  inspection.size = size;
  settlePresence(inspection);
  finishStreamEnds(inspection.ends);
  finishCueChecks(inspection);
  if (inspection.syncLost) {
    const int64_t lostAt = inspection.syncLossPlace.offset;
    countIndicator(inspection.indicators, Indicator::kTsSyncLoss, inspection.syncLossPlace,
                   kNoPid,
                   "sync lost at byte %" PRId64 ", not found again: %" PRId64
                   " bytes to the end",
                   lostAt, size - lostAt);
    inspection.syncLost = false;
  }
  if (inspection.timeBins != nullptr) markBytes(inspection);
  std::sort(inspection.seenPids.begin(), inspection.seenPids.end());
  // The clock changes only at a PCR: it gives the last packet the time it
  // had when it was read.
  if (inspection.packets > 0) {
    inspection.lastPacket =
        placeAt(inspection, inspection.packets - 1, inspection.framer.lastPacketOffset);
  }
  if (inspection.sawScrambled && !inspection.sawCat) {
    countIndicator(inspection.indicators, Indicator::kCatError, inspection.firstScrambled,
                   inspection.firstScrambledPid, "scrambled packets and no CAT");
  }
  if (inspection.packets == 0) return;
  const PacketPlace& last = inspection.lastPacket;
  finishPcrChecks(inspection, last);
  if (!inspection.timingStarted) {
    // Without a clock no interval was measured: none of these is 0.
    for (const Indicator indicator : {Indicator::kPatError, Indicator::kPmtError,
                                      Indicator::kPidError, Indicator::kPtsError}) {
      tallyOf(inspection.indicators, indicator).measured = false;
    }
    return;
  }
  finishTableChecks(inspection, last);
  if (inspection.settings.segment) return;
  for (const uint16_t pid : inspection.namedPids) {
    const PidRecord& record = inspection.records[pid];
    const IntervalWatch& presence = record.presence;
    if (!record.named || !presence.started) continue;
    const double absent = last.time - presence.last;
    if (absent > inspection.settings.pidGap) {
      countIndicator(inspection.indicators, Indicator::kPidError, last, pid,
                     "PID %d missing for %.*f s at the end", pid,
                     decimalsOver(absent, inspection.settings.pidGap), absent);
    }
  }
}

double inspectionDuration(const Inspection& inspection) {
  if (inspection.packets == 0 || !inspection.lastPacket.timed) return -1;
  return inspection.lastPacket.time;
}

std::string inspectionVerdict(const Inspection& inspection) {
  if (inspection.packets == 0) return "no packets";
  const int64_t errors = indicatorTotal(inspection.indicators);
  std::string verdict;
  if (errors > 0) verdict = std::to_string(errors) + (errors == 1 ? " error" : " errors");
  if (!inspection.timingStarted) {
    verdict += (verdict.empty() ? "" : "; ");
    verdict += "untimed: intervals not measured";
  }
  return verdict.empty() ? "clean" : verdict;
}

double meanBitRate(const Inspection& inspection) {
  if (inspection.timedByArrival) {
    const double seconds = inspectionDuration(inspection);
    return seconds > 0 ? static_cast<double>(inspection.size) * 8.0 / seconds : -1;
  }
  const FileClock& clock = inspection.clock;
  if (!clock.started || clock.lastPcrSeconds <= 0) return -1;
  return static_cast<double>(clock.lastPcrOffset - clock.firstPcrOffset) * 8.0 /
         clock.lastPcrSeconds;
}
