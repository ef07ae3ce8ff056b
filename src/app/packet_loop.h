// The per-packet steps and the loop that feeds them, with the end of a run.
//
// Packet header, four bytes:
//   byte 0: 0100 0111       sync byte 0x47
//   byte 1: e u p PPPPP     e = transport error, u = payload unit start,
//                           p = priority, P = PID bits 12-8
//   byte 2: PPPP PPPP       PID bits 7-0
//   byte 3: ss a b cccc     s = scrambling, a = adaptation field follows,
//                           b = payload follows, c = continuity counter
#ifndef VANTREL_APP_PACKET_LOOP_H_
#define VANTREL_APP_PACKET_LOOP_H_

#include <cstdint>
#include <string>

#include "io/output_writer.h"
#include "io/packet_reader.h"
#include "io/progress.h"
#include "state/run_settings.h"
#include "state/stream_state.h"
#include "tables/pid_renumbering.h"

// Runs every step on one whole packet, changing it in place in
// modification mode. Does not advance settings.packetIndex.
void processPacket(StreamState& state, const RunSettings& settings,
                   uint8_t* packet);

struct LoopFiles {
  PacketReader* reader;
  std::string inputPath;
  OutputWriter* writer;  // null in analysis mode
  std::string outputPath;
  Progress* progress = nullptr;
  // Bytes that are no packet are copied to the output where they lay; a
  // short tail too, unless this is false: in a joined stream it would
  // misframe every packet after it.
  bool copyShortTail = true;
  // Bytes passed over as no packet are copied too, unless this is false (a
  // join leaves them out; a packet whose sync byte is damaged, in step with
  // the packets around it, still goes out).
  bool copyPassedOver = true;
  // The first packet of each PID (but the null PID) is marked with the
  // discontinuity_indicator: set in its adaptation field, or in a packet of
  // an adaptation field alone put in front of it (a join that moves no
  // timestamp: decoders start again there).
  bool markDiscontinuity = false;
  // Counts the bytes so put in, when set.
  int64_t* insertedBytes = nullptr;
  // PIDs renumbered in each packet before anything reads it (counted in
  // renumberingCounts, which must be set with them).
  std::span<const PidRenumbering> renumbering = {};
  RenumberingCounts* renumberingCounts = nullptr;
  // Told of each packet once it is processed, before it is written (it may
  // change the packet), when set.
  void (*eachPacket)(void* context, uint8_t* packet) = nullptr;
  void* eachPacketContext = nullptr;
};

// Reads and processes every packet and, in modification mode, writes them
// all out. Returns the exit status: 0, or 1 after a read or write error,
// which is reported on standard error.
int runPacketLoop(StreamState& state, RunSettings& settings, const LoopFiles& files);

#endif  // VANTREL_APP_PACKET_LOOP_H_
