#include "net/rtp.h"

#include <algorithm>
#include <cmath>

namespace {

// Sequence numbers remembered behind the highest: one that has not come
// when 32 later ones have is lost (about a second at the lowest rates, so
// that a loss is counted in the period it happened).
constexpr int kWindow = 32;
constexpr int kMaxDropout = 3000;  // A.1: further ahead is a jump
constexpr int kMaxMisorder = 100;  // A.1: further behind is a jump

uint64_t lowBits(int count) { return count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

// A new source from this datagram: counts go on, its transit starts anew.
void startSource(RtpStats& stats, const RtpHeader& header) {
  stats.lost += rtpAwaited(stats);
  stats.started = true;
  stats.ssrc = header.ssrc;
  stats.highest = header.sequence;
  stats.seen = 1;
  stats.span = 1;
  stats.jumped = false;
  stats.hasTransit = false;
}

// The highest moves `ahead` on: the sequence numbers that leave the window
// without having come are lost.
void moveOn(RtpStats& stats, int ahead) {
  if (ahead > 1) ++stats.gaps;
  const uint64_t leaving = lowBits(stats.span) & ~lowBits(kWindow - ahead < 0 ? 0 : kWindow - ahead);
  stats.lost += __builtin_popcountll(leaving & ~stats.seen);
  // Those skipped that are already past the window when it moves.
  if (ahead > kWindow) stats.lost += ahead - kWindow;
  stats.seen = ahead >= kWindow ? 1 : (stats.seen << ahead) | 1;
  stats.span = std::min(kWindow, stats.span + ahead);
}

// Interarrival jitter (A.8): the transit time's change, smoothed by 1/16.
void followTransit(RtpStats& stats, const RtpHeader& header, double arrivalSeconds) {
  const double transit = arrivalSeconds * 90000.0 - static_cast<double>(header.timestamp);
  if (stats.hasTransit) {
    // The timestamp wraps at 2^32 ticks: the change is taken the short way.
    const double change = std::remainder(transit - stats.lastTransit, 4294967296.0);
    stats.jitterTicks += (std::fabs(change) - stats.jitterTicks) / 16.0;
  }
  stats.hasTransit = true;
  stats.lastTransit = transit;
}

}  // namespace

bool readRtpHeader(const uint8_t* datagram, size_t length, RtpHeader& header) {
  if (length < 12 || (datagram[0] >> 6) != 2) return false;
  header.payloadType = datagram[1] & 0x7F;
  header.sequence = static_cast<uint16_t>(datagram[2] << 8 | datagram[3]);
  header.timestamp = uint32_t{datagram[4]} << 24 | uint32_t{datagram[5]} << 16 |
                     uint32_t{datagram[6]} << 8 | datagram[7];
  header.ssrc = uint32_t{datagram[8]} << 24 | uint32_t{datagram[9]} << 16 |
                uint32_t{datagram[10]} << 8 | datagram[11];
  size_t at = 12 + 4 * static_cast<size_t>(datagram[0] & 0x0F);
  if ((datagram[0] & 0x10) != 0) {
    if (at + 4 > length) return false;
    at += 4 + 4 * static_cast<size_t>(datagram[at + 2] << 8 | datagram[at + 3]);
  }
  size_t end = length;
  if ((datagram[0] & 0x20) != 0) {
    const size_t padding = datagram[length - 1];
    if (padding == 0 || padding > length) return false;
    end = length - padding;
  }
  if (at > end) return false;
  header.payloadStart = at;
  header.payloadEnd = end;
  return true;
}

bool followRtp(RtpStats& stats, const RtpHeader& header, double arrivalSeconds) {
  ++stats.datagrams;
  if (header.payloadType != 33) ++stats.otherPayload;
  if (!stats.started || header.ssrc != stats.ssrc) {
    if (stats.started) ++stats.restarts;
    startSource(stats, header);
    followTransit(stats, header, arrivalSeconds);
    return true;
  }
  const auto ahead = static_cast<int16_t>(static_cast<uint16_t>(header.sequence - stats.highest));
  if (ahead > 0 && ahead < kMaxDropout) {
    stats.jumped = false;
    moveOn(stats, ahead);
    stats.highest = header.sequence;
    followTransit(stats, header, arrivalSeconds);
    return true;
  }
  if (ahead <= 0 && -ahead <= kMaxMisorder) {
    const int behind = -ahead;
    if (behind < kWindow && (stats.seen >> behind & 1) != 0) {
      ++stats.duplicated;
      return false;
    }
    ++stats.reordered;
    if (behind < stats.span) stats.seen |= uint64_t{1} << behind;
    followTransit(stats, header, arrivalSeconds);
    return true;
  }
  // A very large jump: a new source once the next datagram follows it.
  if (stats.jumped && header.sequence == stats.afterJump) {
    ++stats.restarts;
    startSource(stats, header);
    followTransit(stats, header, arrivalSeconds);
    return true;
  }
  stats.jumped = true;
  stats.afterJump = static_cast<uint16_t>(header.sequence + 1);
  return true;
}

int64_t rtpAwaited(const RtpStats& stats) {
  if (!stats.started) return 0;
  return __builtin_popcountll(lowBits(stats.span) & ~stats.seen);
}
