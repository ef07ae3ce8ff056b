#include "timing/pes_header.h"

#include <algorithm>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "state/packet.h"
#include "timing/adts.h"
#include "timing/stream_names.h"
#include "timing/timestamp.h"


PesHeader readPesHeader(const uint8_t* packet, int payloadStart) {
  PesHeader header;
  const uint8_t* pes = packet + payloadStart;
  // A payload too short for the fixed header is no PES start.
  if (kPacketEnd - payloadStart < kPesFixedHeaderSize || pes[0] != 0x00 ||
      pes[1] != 0x00 || pes[2] != 0x01) {
    return header;
  }
  header.isPes = true;
  header.streamId = pes[3];
  header.afterHeader = payloadStart;
  if ((pes[6] & 0xC0) >> 6 != 2) return header;
  header.ptsDtsFlags = pes[7] >> 6;
  header.optionalStart = payloadStart + kPesFixedHeaderSize;
  header.afterHeader = header.optionalStart + pes[8];
  // The fields sit at fixed places; a header whose fields would pass the end
  // of the packet has its timestamps left alone.
  const int fieldsNeeded = (header.ptsDtsFlags & 1) ? 2 * kTimestampFieldSize
                           : header.ptsDtsFlags     ? kTimestampFieldSize
                                                    : 0;
  header.timestampsReadable = header.optionalStart + fieldsNeeded <= kPacketEnd;
  return header;
}

// Reads the PES header that starts the payload, if there is one, and
// returns where the bytes after it begin: the scan start of the audio
// counter.
static int processPesStart(StreamState& state, const RunSettings& settings,
                           uint8_t* packet, int payloadStart) {
  const PesHeader header = readPesHeader(packet, payloadStart);
  // Only a PES header without a PTS has its frames go on from those before
  // it; one with a PTS counts from that, and a unit start that is no PES
  // header starts the count anew.
  if (AdtsCounter* counter = state.audioCounters.find(state.currentPid);
      counter != nullptr &&
      !(header.isPes && header.timestampsReadable && (header.ptsDtsFlags & 2) == 0)) {
    counter->framesBefore = 0;
  }
  if (!header.isPes) {
    if (settings.verbose) std::printf("Not a PES\n");
    return payloadStart;
  }
  const uint8_t* pes = packet + payloadStart;
  const uint16_t pid = state.currentPid;
  if (state.observer != nullptr && state.observer->pesStart != nullptr) {
    // PES_packet_length counts the bytes after its own field.
    const int length = pes[4] << 8 | pes[5];
    const int inPacket = kPacketEnd - (payloadStart + 6);
    state.observer->pesStart(state.observer->context, pid, header.streamId,
                             length == 0 ? -1 : std::max(length - inPacket, 0));
  }
  if (!state.streamNames.contains(pid)) {
    const char* name = classifyStreamId(header.streamId);
    state.streamNames.entry(pid) = name;
    if (std::strcmp(name, kAudioStreamName) == 0) {
      state.audioCounters.insertIfAbsent(pid, newAudioCounter(state, pid));
    }
  }
  if (settings.verbose) {
    std::printf("[%" PRId64 "] Correct PES: length=%d\n", settings.packetIndex,
                pes[4] << 8 | pes[5]);
  }
  if (header.optionalStart == 0) {
    if (settings.verbose) std::printf("ERROR: bad marker bits\n");
    return payloadStart;
  }
  if (settings.verbose) {
    std::printf(
        "[%" PRId64 "] Correct PES: hdlength=%d, pts_dts_flags=0x%x, "
        "escr_flag=%x, crc_flag=%x\n",
        settings.packetIndex, pes[8], header.ptsDtsFlags, (pes[7] >> 5) & 1,
        (pes[7] >> 1) & 1);
  }
  if (header.timestampsReadable) {
    processPesTimestamps(packet + header.optionalStart, state, settings, pes[8],
                         header.ptsDtsFlags);
  }
  return header.afterHeader;
}

// Hands payload bytes to a listener that counts frames itself: those of
// PES packets, and those that go on from a unit begun before the file did
// (the rest of a PES packet cut by the file's start).
static void passPayload(const StreamState& state, uint16_t pid, const uint8_t* packet, int start,
                        bool startsPes) {
  if (state.observer == nullptr || state.observer->pesPayload == nullptr) return;
  const PidMap<uint8_t>* only = state.observer->payloadPids;
  if (only != nullptr && !only->contains(pid)) return;
  if (start >= kPacketEnd || (startsPes && !state.streamNames.contains(pid))) return;
  state.observer->pesPayload(state.observer->context, pid, packet + start, kPacketEnd - start,
                             startsPes);
}

void processPayload(StreamState& state, const RunSettings& settings,
                    uint8_t* packet, int payloadStart) {
  const uint16_t pid = state.currentPid;
  const bool unitStart = packet[1] & 0x40;
  if (!unitStart) passPayload(state, pid, packet, payloadStart, false);
  if (AdtsCounter* counter = state.audioCounters.find(pid)) {
    if (!unitStart) {
      scanAudioPayload(packet, payloadStart, *counter);
      return;
    }
    // The PES packet that just ended is finished before the new header's
    // timestamps are read.
    restartAudioCounter(state, settings, pid);
  } else if (!unitStart) {
    return;
  }
  const int scanStart = processPesStart(state, settings, packet, payloadStart);
  if (scanStart > payloadStart) passPayload(state, pid, packet, scanStart, true);
  // A counter opened by this very packet's header counts too.
  if (AdtsCounter* counter = state.audioCounters.find(pid)) {
    scanAudioPayload(packet, scanStart, *counter);
  }
}
