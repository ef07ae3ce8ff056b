#include "app/packet_loop.h"

#include <cinttypes>
#include <cstdio>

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
  // PID already seen, without an audio counter, table or listener: no other
  // step reads anything of it, so only its counter is recorded.
  if ((packet[3] & 0x30) == 0x10 && (packet[1] & 0x40) == 0 && settings.analysisMode &&
      !state.audioCounters.contains(pid) && !isTablePid(state.tables, pid) &&
      state.observer == nullptr) {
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

int runPacketLoop(StreamState& state, RunSettings& settings, const LoopFiles& files) {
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
    if (read.outcome == ReadOutcome::kPackets) {
      for (size_t offset = 0; offset < read.length; offset += kPacketSize) {
        processPacket(state, settings, read.data + offset);
        ++settings.packetIndex;
      }
    }
    const bool wanted =
        read.outcome == ReadOutcome::kTail      ? files.copyShortTail
        : read.outcome == ReadOutcome::kSkipped ? files.copyPassedOver ||
                                                      files.reader->lastSkipWasDamagedPacket
                                                : true;
    if (files.writer != nullptr && wanted &&
        !appendOutput(*files.writer, read.data, read.length)) {
      return writeFailed();
    }
  }
  if (files.writer != nullptr && !flushOutput(*files.writer)) return writeFailed();
  return 0;
}
