// Everything a run learns about the stream, as read and, in modification
// mode, after shifting. Filled packet by packet, printed once at the end.
//
// Timestamps are signed 64-bit counts of the 90 kHz clock. Values as read are
// 33-bit; shifted values keep the whole 64-bit sum of value and offset (they
// may be negative or 2^33 and above), while the packet gets it modulo 2^33.
// "First" and "last" of PTS, DTS, PCR and OPCR are the lowest and highest
// values; for continuity counters they are those of the first and the most
// recent packet of the PID.
#ifndef VANTREL_STATE_STREAM_STATE_H_
#define VANTREL_STATE_STREAM_STATE_H_

#include <cstdint>

#include "state/clock_value.h"
#include "state/pid_map.h"
#include "state/stream_observer.h"
#include "state/adts_counter.h"
#include "tables/program_tables.h"

struct StreamState {
  // Name of the PES stream on the PID, from its first PES start; constant
  // texts that the map only refers to.
  PidMap<const char*> streamNames;

  PidMap<int64_t> ptsMin;
  PidMap<int64_t> ptsMax;
  PidMap<int64_t> ptsLatest;  // of the most recent PES header with a PTS
  PidMap<int64_t> ptsMinModified;
  PidMap<int64_t> ptsMaxModified;

  PidMap<int64_t> dtsMin;
  PidMap<int64_t> dtsMax;
  PidMap<int64_t> dtsLatest;  // of the most recent PES header with a DTS
  PidMap<int64_t> dtsMinModified;
  PidMap<int64_t> dtsMaxModified;

  // PID of the packet in hand; set before any step sees the packet.
  uint16_t currentPid = 0;

  // One per PID whose stream name is "audio".
  PidMap<AdtsCounter> audioCounters;

  ClockValue pcrMin;
  ClockValue pcrMax;
  ClockValue pcrMinModified;
  ClockValue pcrMaxModified;
  ClockValue opcrMin;
  ClockValue opcrMax;
  ClockValue opcrMinModified;
  ClockValue opcrMaxModified;

  PidMap<uint8_t> ccFirst;
  PidMap<uint8_t> ccLast;
  PidMap<uint8_t> ccFirstModified;
  PidMap<uint8_t> ccLastModified;

  // Told of the values as they are read, when set; not owned.
  const StreamObserver* observer = nullptr;

  // The PAT and PMTs as read so far: which codec each PID carries.
  ProgramTables tables;
};

// Empties the state for the next input, keeping the maps' memory and the
// observer.
void clearStreamState(StreamState& state);

#endif  // VANTREL_STATE_STREAM_STATE_H_
