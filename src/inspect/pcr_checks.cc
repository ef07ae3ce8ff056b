#include "inspect/pcr_checks.h"

#include <cmath>
#include <vector>

#include "inspect/file_clock.h"
#include "timing/timeline.h"

namespace {

constexpr double kPcrAccuracyTicks = 13.5;  // 500 ns at 27 MHz
// File time is worked out in floating point: an interval of exactly the
// limit may come out a trace above it. A nanosecond is below the 27 MHz
// clock's resolution (37 ns).
constexpr double kTimeTolerance = 1e-9;

}  // namespace

uint16_t chooseReferencePid(const ProgramTables& tables, uint16_t firstPcrPid) {
  const Program* lowest = nullptr;
  for (const Program& program : tables.programs) {
    if (!program.hasPmt || program.pcrPid == 0x1FFF) continue;
    if (lowest == nullptr || program.number < lowest->number) lowest = &program;
  }
  return lowest != nullptr ? lowest->pcrPid : firstPcrPid;
}

void checkPcr(Inspection& inspection, PidRecord& record, uint16_t pid, int64_t pcr,
              bool discontinuity, const PacketPlace& place) {
  Indicators& indicators = inspection.indicators;
  if (record.hasPcr) {
    const int64_t step = nearestPcrDifference(pcr - record.lastPcr);
    const double seconds = static_cast<double>(step) / kPcrTicksPerSecond;
    double interval = 0;
    if (place.timed && record.pcrWatch.started) interval = place.time - record.pcrWatch.last;
    const bool late = interval > inspection.settings.pcrInterval + kTimeTolerance;
    const int decimals = late ? decimalsOver(interval, inspection.settings.pcrInterval) : 0;
    if (interval > 0 && inspection.timeBins != nullptr) {
      addPcrInterval(*inspection.timeBins, pid, interval);
    }
    const bool jumped = !discontinuity && (step < 0 || step > kPcrStepTaken);
    if (late) {
      countIndicator(indicators, Indicator::kPcrRepetitionError, place, pid,
                     "no PCR for %.*f s", decimals, interval);
    }
    if (jumped) {
      countIndicator(indicators, Indicator::kPcrDiscontinuityIndicatorError, place, pid,
                     "PCR stepped %+.3f s without discontinuity_indicator", seconds);
    }
    if (late && jumped) {
      countIndicator(indicators, Indicator::kPcrError, place, pid,
                     "no PCR for %.*f s; PCR stepped %+.3f s", decimals, interval, seconds);
    } else if (late) {
      countIndicator(indicators, Indicator::kPcrError, place, pid, "no PCR for %.*f s", decimals,
                     interval);
    } else if (jumped) {
      countIndicator(indicators, Indicator::kPcrError, place, pid,
                     "PCR stepped %+.3f s without discontinuity_indicator", seconds);
    }
    const double rate = inspection.settings.transportRate;
    if (rate > 0 && !discontinuity) {
      const double expected = static_cast<double>(place.offset - record.lastPcrOffset) * 8.0 /
                              rate * kPcrTicksPerSecond;
      const double off = static_cast<double>(step) - expected;
      if (std::fabs(off) > kPcrAccuracyTicks) {
        countIndicator(indicators, Indicator::kPcrAccuracyError, place, pid,
                       "PCR off by %+.3f \u00b5s", off * 1e6 / kPcrTicksPerSecond);
      }
    }
  }
  record.hasPcr = true;
  record.decodeAfterPcrKnown = false;
  record.lastPcr = pcr;
  record.lastPcrOffset = place.offset;
  // Only intervals between two timed PCRs count.
  if (place.timed) {
    startWatch(record.pcrWatch, place.time);
  } else {
    record.pcrWatch.started = false;
  }
}

void finishPcrChecks(Inspection& inspection, const PacketPlace& last) {
  Indicators& indicators = inspection.indicators;
  if (last.timed && !inspection.settings.segment) {
    for (const uint16_t pid : inspection.seenPids) {
      const PidRecord& record = inspection.records[pid];
      if (!record.hasPcr || !record.pcrWatch.started) continue;
      // PCRs stopped while the PID went on: measured to the start of the
      // PID's last PES packet (or its last packet, without PES), not to the
      // file's end. A muxer ends a file with the last picture's packets and
      // the audio it still holds, after the last PCR; a PID whose PCRs
      // stop starts PES packets on without them. With decode times the
      // PID's own clock says how far it went on: after the last PCR file
      // time is only a guess from the bytes.
      double interval = 0;
      if (record.hasDecode) {
        if (record.decodeAfterPcrKnown) {
          interval = static_cast<double>(nearestClockDifference(record.decodeLast -
                                                                record.decodeAfterPcr)) /
                     90000.0;  // 90 kHz
        }
      } else {
        const double lastStart = record.pes > 0 ? record.lastPesTime
                                                : fileTimeAt(inspection.line, record.lastOffset);
        interval = lastStart - record.pcrWatch.last;
      }
      if (interval > inspection.settings.pcrInterval + kTimeTolerance) {
        const char* what = record.pes > 0 ? "PES packet" : "packet";
        for (const Indicator indicator :
             {Indicator::kPcrRepetitionError, Indicator::kPcrError}) {
          countIndicator(indicators, indicator, last, pid,
                         "no PCR for %.*f s up to the PID's last %s",
                         decimalsOver(interval, inspection.settings.pcrInterval), interval, what);
        }
      }
    }
  }
  // Each PCR_PID once, however many programs name it.
  std::vector<bool> told(kPidCount, false);
  for (const Program& program : inspection.tables.programs) {
    const uint16_t pid = program.pcrPid & 0x1FFF;
    if (!program.hasPmt || pid == 0x1FFF || told[pid]) continue;
    told[pid] = true;
    if (!inspection.records[pid].hasPcr) {
      countIndicator(indicators, Indicator::kPcrRepetitionError, last, pid,
                     "PCR_PID %d carried no PCR", pid);
      countIndicator(indicators, Indicator::kPcrError, last, pid, "PCR_PID %d carried no PCR",
                     pid);
    }
  }
}
