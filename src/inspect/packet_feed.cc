#include "inspect/packet_feed.h"

#include <algorithm>

#include "inspect/pcr_checks.h"
#include "timing/adaptation_field.h"

namespace {

constexpr int64_t kPacketBytes = kPacketSize;

void inspectFramed(Inspection& inspection, const uint8_t* packet, int64_t offset) {
  if (inspection.syncLost) noteSyncFound(inspection, offset);
  inspectPacket(inspection, packet, offset);
}

// Inspects the waiting packets (and losses of sync) before `end`, timed by
// line.
void inspectWaitingBefore(Inspection& inspection, int64_t end, const TimeLine& line,
                          const BytesInHand& hand) {
  useTimeLine(inspection, line);
  std::vector<WaitingRun>& waiting = inspection.waiting;
  size_t& head = inspection.waitingHead;
  while (head < waiting.size() && waiting[head].offset < end) {
    WaitingRun& run = waiting[head];
    if (run.packets == 0) {
      noteSyncLoss(inspection, run.offset);
      ++head;
      continue;
    }
    // The run's packets before `end` in one go; a loss of sync can only
    // come before a run's first packet.
    const int64_t before = (end - run.offset - 1) / kPacketBytes + 1;  // end > run.offset
    const int64_t count = std::min(run.packets, before);
    if (inspection.syncLost) noteSyncFound(inspection, run.offset);
    const uint8_t* packet = hand.data + (run.offset - hand.offset);
    int64_t offset = run.offset;
    for (int64_t i = 0; i < count; ++i) {
      inspectPacket(inspection, packet, offset);
      packet += kPacketBytes;
      offset += kPacketBytes;
    }
    run.offset = offset;
    run.packets -= count;
    if (run.packets == 0) ++head;
  }
  if (head == waiting.size()) {
    waiting.clear();
    head = 0;
    inspection.waitingRunEnd = INT64_MIN;
    inspection.waitingLimit = INT64_MAX;
  } else {
    inspection.waitingLimit = waiting[head].offset + kMostBytesWaiting - kPacketBytes;
  }
}

void inspectAllWaiting(Inspection& inspection, const BytesInHand& hand) {
  FileClock& clock = inspection.clock;
  // Before the clock started, a pair on trial starts it with no third PCR
  // to confirm it; a PCR alone times nothing.
  if (!clock.started) {
    const ClockNews news = endTrial(clock);
    for (int i = 0; i < news.count; ++i) {
      inspectWaitingBefore(inspection, news.stretches[i].end, news.stretches[i].line, hand);
    }
  }
  inspectWaitingBefore(inspection, INT64_MAX, lineAfterLastPcr(clock), hand);
}

void takePcr(Inspection& inspection, const uint8_t* packet, int64_t offset,
             const BytesInHand& hand) {
  FileClock& clock = inspection.clock;
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  // The first PCR of the file: nothing waits, the tables are read to here.
  if (clock.referencePid < 0) clock.referencePid = chooseReferencePid(inspection.tables, pid);
  if (pid != clock.referencePid) return;
  const ClockValue value = decodeClock(packet + 6);
  const ClockNews news = addReferencePcr(clock, value.base * 300 + value.ext, offset);
  for (int i = 0; i < news.count; ++i) {
    inspectWaitingBefore(inspection, news.stretches[i].end, news.stretches[i].line, hand);
  }
  // Every reference PCR is on trial or the clock's last: what follows it
  // waits for the next.
  inspection.timeKnown = false;
}

}  // namespace

void feedUncommonPacket(Inspection& inspection, const uint8_t* packet, int64_t offset,
                        const BytesInHand& hand) {
  if (carriesPcr(packet)) takePcr(inspection, packet, offset, hand);
  std::vector<WaitingRun>& waiting = inspection.waiting;
  if (inspection.timeKnown && waiting.empty()) {
    inspectFramed(inspection, packet, offset);
    return;
  }
  if (offset == inspection.waitingRunEnd) {
    ++waiting.back().packets;
  } else {
    if (waiting.empty()) inspection.waitingLimit = offset + kMostBytesWaiting - kPacketBytes;
    waiting.push_back({offset, 1});
  }
  inspection.waitingRunEnd = offset + kPacketBytes;
  if (offset >= inspection.waitingLimit) {
    inspectAllWaiting(inspection, hand);
    inspection.timeKnown = true;
  }
}

void feedFramedTo(Inspection& inspection, int64_t framedTo, const BytesInHand& hand) {
  if (framedTo - firstWaitingOffset(inspection) < kMostBytesWaiting) return;
  inspectAllWaiting(inspection, hand);
  inspection.timeKnown = true;
}

void feedSyncLoss(Inspection& inspection, int64_t offset) {
  std::vector<WaitingRun>& waiting = inspection.waiting;
  if (inspection.timeKnown && waiting.empty()) {
    noteSyncLoss(inspection, offset);
    return;
  }
  if (waiting.empty()) inspection.waitingLimit = offset + kMostBytesWaiting - kPacketBytes;
  waiting.push_back({offset, 0});
  inspection.waitingRunEnd = INT64_MIN;
}

void feedEnd(Inspection& inspection, const BytesInHand& hand) {
  inspectAllWaiting(inspection, hand);
  inspection.timeKnown = true;
}
