// The payload step: PES header detection, stream naming, and the hand-over
// of timestamps and audio frames.
//
// PES header, from the first payload byte:
//   0-2:  00 00 01          packet_start_code_prefix
//   3:    stream_id
//   4-5:  PES_packet_length, most significant byte first
//   6:    10xx xxxx         marker bits 10, then scrambling and four flags
//   7:    ffec xxxr         f = PTS_DTS_flags, e = ESCR_flag, c = ES_rate,
//                           x = other flags, r = PES_CRC_flag is bit 1
//   8:    PES_header_data_length n
//   9..:  n optional bytes: PTS at 9-13, DTS at 14-18
#ifndef VANTREL_TIMING_PES_HEADER_H_
#define VANTREL_TIMING_PES_HEADER_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/stream_state.h"

constexpr int kPesFixedHeaderSize = 9;

// What a PES header at the start of a payload says, read without changing
// anything.
struct PesHeader {
  bool isPes = false;  // the start code and the fixed header lie in the packet
  uint8_t streamId = 0;
  // The marker bits are '10' and the timestamp fields the flags announce
  // lie inside the packet: then ptsDtsFlags tells which are there.
  bool timestampsReadable = false;
  int ptsDtsFlags = 0;        // 2: PTS, 3: PTS and DTS, 1: a DTS alone
  int optionalStart = 0;      // packet index of the PTS field
  int afterHeader = 0;        // packet index of the first byte after the header
};

// Requires: a whole 188-byte packet; payloadStart at most kPacketEnd.
PesHeader readPesHeader(const uint8_t* packet, int payloadStart);

// For a packet with payload on a PID other than 0. payloadStart is at most
// kPacketEnd (kPacketEnd: no payload bytes).
// Requires: a whole 188-byte packet; state.currentPid holds its PID.
void processPayload(StreamState& state, const RunSettings& settings,
                    uint8_t* packet, int payloadStart);

#endif  // VANTREL_TIMING_PES_HEADER_H_
