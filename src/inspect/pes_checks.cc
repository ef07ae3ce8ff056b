#include "inspect/pes_checks.h"

#include <algorithm>

#include "inspect/cue_checks.h"
#include "tables/codecs.h"
#include "timing/pes_header.h"
#include "timing/timeline.h"
#include "timing/timestamp.h"

namespace {

constexpr double kPtsInterval = 0.7;  // seconds
constexpr int64_t kLineJump = 90000;  // a second: breaks a picture's line

// Subtitles and timed metadata come when there is something to show: long
// silences between their PTSs are normal.
bool ptsMustRepeat(const ProgramTables& tables, uint16_t pid) {
  const ElementaryStream* stream = findElementaryStream(tables, pid);
  if (stream == nullptr) return true;
  const Codec codec = codecOf(*stream);
  return codec != Codec::kDvbSubtitles && codec != Codec::kId3;
}


// Hands the PES header, its timestamps (null when absent) and the payload
// after it to the stream ends reading; the PID's later packets go there
// too while it wants them.
void readStreamEnds(Inspection& inspection, PidRecord& record, uint16_t pid,
                    const uint8_t* packet, const PesHeader& header, const int64_t* pts,
                    const int64_t* dts) {
  StreamEndsReader& ends = inspection.ends;
  readPesStart(ends, pid, header.streamId, -1);
  if (pts != nullptr) readPesTimestamps(ends, pid, pts, dts);
  const bool scrambled = (packet[3] & 0xC0) != 0;
  record.readsPayload = header.afterHeader < kPacketEnd && !scrambled &&
                        readPesPayload(ends, pid, packet + header.afterHeader,
                                       kPacketEnd - header.afterHeader, true);
}

}  // namespace

void checkPesStart(Inspection& inspection, PidRecord& record, uint16_t pid,
                   const uint8_t* packet, int payloadStart, const PacketPlace& place) {
  const PesHeader header = readPesHeader(packet, payloadStart);
  if (!header.isPes) return;
  ++record.pes;
  record.lastPesOffset = place.offset;
  record.lastPesTime = place.time;
  const bool hasPts = header.timestampsReadable && (header.ptsDtsFlags & 2) != 0;
  const bool hasDts = header.timestampsReadable && (header.ptsDtsFlags & 1) != 0;
  const int64_t pts = hasPts ? decodeTimestamp(packet + header.optionalStart) : 0;
  const int64_t dts =
      hasDts ? decodeTimestamp(packet + header.optionalStart + kTimestampFieldSize) : 0;
  readStreamEnds(inspection, record, pid, packet, header, hasPts ? &pts : nullptr,
                 hasPts && hasDts ? &dts : nullptr);
  if (record.pictureWatch != 0 && (packet[3] & 0xC0) == 0) {
    const int after = std::min<int>(header.afterHeader, kPacketEnd);
    watchPictureStart(inspection, record, hasPts ? &pts : nullptr,
                      hasPts && hasDts ? &dts : nullptr, packet + after, kPacketEnd - after);
  }
  if (hasPts) {
    const int64_t read = pts;
    if (!record.hasPts) {
      record.hasPts = true;
      record.ptsFirst = read;
      record.ptsLast = read;
      record.ptsLow = record.ptsHigh = read;
    } else {
      const int64_t step = nearestClockDifference(read - record.ptsLast);
      if (step > record.largestPtsStep) record.largestPtsStep = step;
      if (step < 0) ++record.ptsStepsBack;
      // Presentation order goes back at every B-frame: only a second's
      // step either way breaks the line.
      if (step > kLineJump || step < -kLineJump) ++record.ptsJumps;
      record.ptsLast = addTicks(record.ptsLast, step);
      record.ptsLow = std::min(record.ptsLow, record.ptsLast);
      record.ptsHigh = std::max(record.ptsHigh, record.ptsLast);
    }
    ++record.ptsReadings;
    if (place.timed) {
      const double interval = occurAt(record.ptsWatch, place.time);
      if (interval > kPtsInterval && ptsMustRepeat(inspection.tables, pid)) {
        countIndicator(inspection.indicators, Indicator::kPtsError, place, pid,
                       "no PTS for %.*f s", decimalsOver(interval, kPtsInterval), interval);
      }
    }
  }
  if (hasPts) {
    const int64_t decode = hasDts ? dts : pts;
    if (record.hasDecode) {
      const int64_t step = nearestClockDifference(decode - record.decodeLast);
      if (step < 0) ++record.decodeStepsBack;
    }
    record.hasDecode = true;
    record.decodeLast = decode;
    if (!record.decodeAfterPcrKnown) {
      record.decodeAfterPcrKnown = true;
      record.decodeAfterPcr = decode;
    }
  }
  if (hasDts) {
    const int64_t read = dts;
    if (!record.hasDts) {
      record.hasDts = true;
      record.dtsFirst = read;
      record.dtsLast = read;
      record.dtsLow = record.dtsHigh = read;
    } else {
      const int64_t step = nearestClockDifference(read - record.dtsLast);
      if (step > kLineJump || step < 0) ++record.dtsJumps;
      record.dtsLast = addTicks(record.dtsLast, step);
      record.dtsLow = std::min(record.dtsLow, record.dtsLast);
      record.dtsHigh = std::max(record.dtsHigh, record.dtsLast);
    }
    ++record.dtsReadings;
  }
}
