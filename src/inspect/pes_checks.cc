#include "inspect/pes_checks.h"

#include "tables/codecs.h"
#include "timing/pes_header.h"
#include "timing/timeline.h"
#include "timing/timestamp.h"

namespace {

constexpr double kPtsInterval = 0.7;  // seconds

// Subtitles and timed metadata come when there is something to show: long
// silences between their PTSs are normal.
bool ptsMustRepeat(const ProgramTables& tables, uint16_t pid) {
  const ElementaryStream* stream = findElementaryStream(tables, pid);
  if (stream == nullptr) return true;
  const Codec codec = codecOf(*stream);
  return codec != Codec::kDvbSubtitles && codec != Codec::kId3;
}

// value (33 bits) placed nearest the last one, modulo 2^33.
int64_t unwrapNear(int64_t last, int64_t value) {
  return addTicks(last, nearestClockDifference(value - last));
}

}  // namespace

void checkPesStart(Inspection& inspection, PidRecord& record, uint16_t pid,
                   const uint8_t* packet, int payloadStart, const PacketPlace& place) {
  const PesHeader header = readPesHeader(packet, payloadStart);
  if (!header.isPes) return;
  ++record.pes;
  if (!header.timestampsReadable) return;
  if (header.ptsDtsFlags & 2) {
    const int64_t read = decodeTimestamp(packet + header.optionalStart);
    if (!record.hasPts) {
      record.hasPts = true;
      record.ptsFirst = read;
      record.ptsLast = read;
    } else {
      const int64_t step = nearestClockDifference(read - record.ptsLast);
      const int64_t pts = addTicks(record.ptsLast, step);
      if (step > record.largestPtsStep) record.largestPtsStep = step;
      if (step < 0) ++record.ptsStepsBack;
      record.ptsLast = pts;
    }
    if (TimeBins* bins = inspection.timeBins) {
      addTimestamp(*bins, pid, false, record.ptsLast);
    }
    if (place.timed) {
      const double interval = occurAt(record.ptsWatch, place.time);
      if (interval > kPtsInterval && ptsMustRepeat(inspection.tables, pid)) {
        countIndicator(inspection.indicators, Indicator::kPtsError, place, pid,
                       "no PTS for %.3f s", interval);
      }
    }
  }
  if (header.ptsDtsFlags & 1) {
    const int64_t read = decodeTimestamp(packet + header.optionalStart + kTimestampFieldSize);
    if (!record.hasDts) {
      record.hasDts = true;
      record.dtsFirst = read;
      record.dtsLast = read;
    } else {
      record.dtsLast = unwrapNear(record.dtsLast, read);
    }
    if (TimeBins* bins = inspection.timeBins) {
      addTimestamp(*bins, pid, true, record.dtsLast);
    }
  }
}
