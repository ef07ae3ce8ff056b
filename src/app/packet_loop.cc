#include "app/packet_loop.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/failure.h"
#include "state/continuity_counter.h"
#include "tables/program_tables.h"
#include "timing/adaptation_field.h"
#include "timing/pes_header.h"

void processPacket(StreamState& state, const RunSettings& settings,
                   uint8_t* packet) {
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  state.currentPid = pid;
  if (settings.verbose) {
    std::printf("[%" PRId64 "] pid:%x, cc:%d  first:%d\n", settings.packetIndex,
                pid, packet[3] & 0x0F, (packet[1] >> 6) & 1);
  }
  // The common packet of an analysis, payload alone and no unit start on a
  // PID already seen, without an audio counter, table or listener to its
  // payload: no other step reads anything of it, so only its counter is
  // recorded.
  if ((packet[3] & 0x30) == 0x10 && (packet[1] & 0x40) == 0 && settings.analysisMode &&
      !state.audioCounters.contains(pid) && !isTablePid(state.tables, pid) &&
      (state.observer == nullptr ||
       (state.observer->payloadPids != nullptr && !state.observer->payloadPids->contains(pid)))) {
    if (uint8_t* last = state.ccLast.find(pid)) {
      *last = packet[3] & 0x0F;
      return;
    }
  }
  processContinuityCounter(state, settings, packet);

  const bool hasAdaptationField = packet[3] & 0x20;
  const bool hasPayload = packet[3] & 0x10;
  int payloadStart = 4;
  if (hasAdaptationField) {
    payloadStart = processAdaptationField(packet, state, settings);
  }
  // The PAT and the PMTs tell each PID's codec; they are only read.
  if (isTablePid(state.tables, pid) && hasPayload && payloadStart < kPacketEnd) {
    processTablePacket(state.tables, packet, payloadStart);
  }
  // Packets of PID 0 carry the program association table, never PES.
  if (hasPayload && pid != 0 && payloadStart <= kPacketEnd) {
    processPayload(state, settings, packet, payloadStart);
  }
}

namespace {

constexpr uint16_t kNullPid = 0x1FFF;

// Marks a PID's first packet, already rewritten, with the
// discontinuity_indicator. Returns true when it has no adaptation field to
// set it in: then `inserted` is a packet of an adaptation field alone on its
// PID, to go in front of it, with the counter of the packet before (a packet
// without payload does not step it).
bool markDiscontinuity(uint8_t* packet, uint8_t* inserted) {
  const bool hasAdaptationField = (packet[3] & 0x20) != 0;
  if (hasAdaptationField && packet[4] > 0) {
    packet[5] |= 0x80;
    return false;
  }
  const uint8_t counter = packet[3] & 0x0F;
  const bool hasPayload = (packet[3] & 0x10) != 0;
  inserted[0] = kSyncByte;
  inserted[1] = packet[1] & 0x1F;  // the PID, no unit start
  inserted[2] = packet[2];
  inserted[3] = static_cast<uint8_t>(0x20 | ((hasPayload ? counter + 15 : counter) & 0x0F));
  inserted[4] = kPacketSize - 5;  // the adaptation field fills the packet
  inserted[5] = 0x80;
  std::memset(inserted + 6, 0xFF, kPacketSize - 6);
  return true;
}

}  // namespace

int runPacketLoop(StreamState& state, RunSettings& settings, const LoopFiles& files) {
  std::vector<bool> marked(files.markDiscontinuity ? 8192 : 0, false);
  auto writeFailed = [&] {
    return reportFileFailure("write output file", files.outputPath,
                             files.writer->writeError);
  };
  for (;;) {
    const ReadResult read = readPackets(*files.reader);
    if (files.progress != nullptr) updateProgress(*files.progress, files.reader->bytesRead);
    if (read.outcome == ReadOutcome::kEnd) break;
    if (read.outcome == ReadOutcome::kError) {
      return reportFileFailure("read input file", files.inputPath,
                               files.reader->readError);
    }
    // Bytes that are no packet go to the output as they are, where they
    // lay; a short tail too, unless it is to be left out.
    size_t written = 0;  // of read.data, when packets are put in front of some
    if (read.outcome == ReadOutcome::kPackets) {
      for (size_t offset = 0; offset < read.length; offset += kPacketSize) {
        uint8_t* packet = read.data + offset;
        if (!files.renumbering.empty()) {
          renumberPids(files.renumbering, packet, *files.renumberingCounts);
        }
        processPacket(state, settings, packet);
        if (files.eachPacket != nullptr) files.eachPacket(files.eachPacketContext, packet);
        ++settings.packetIndex;
        if (!files.markDiscontinuity) continue;
        const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        if (pid == kNullPid || marked[pid]) continue;
        marked[pid] = true;
        uint8_t inserted[kPacketSize];
        if (!markDiscontinuity(packet, inserted) || files.writer == nullptr) continue;
        if (!appendOutput(*files.writer, read.data + written, offset - written) ||
            !insertOutput(*files.writer, inserted, kPacketSize)) {
          return writeFailed();
        }
        if (files.insertedBytes != nullptr) *files.insertedBytes += kPacketSize;
        written = offset;
      }
    }
    const bool wanted =
        read.outcome == ReadOutcome::kTail      ? files.copyShortTail
        : read.outcome == ReadOutcome::kSkipped ? files.copyPassedOver ||
                                                      files.reader->lastSkipWasDamagedPacket
                                                : true;
    if (files.writer != nullptr && wanted &&
        !appendOutput(*files.writer, read.data + written, read.length - written)) {
      return writeFailed();
    }
  }
  if (files.writer != nullptr && !flushOutput(*files.writer)) return writeFailed();
  return 0;
}
