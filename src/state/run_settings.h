// The run settings every step reads: filled before the first packet,
// read-only afterwards except for packetIndex, which the packet loop
// advances.
#ifndef VANTREL_STATE_RUN_SETTINGS_H_
#define VANTREL_STATE_RUN_SETTINGS_H_

#include <cstdint>

#include "state/pid_map.h"

struct RunSettings {
  bool analysisMode = true;  // false: modification mode ("-m")
  bool textOutput = true;    // false: JSON report ("-j")
  bool verbose = false;      // per-packet trace lines ("-d")
  // Index of the packet in hand, from 0; shown at the head of trace lines.
  int64_t packetIndex = 0;
  // Added to every PCR and OPCR base, in 90 kHz ticks.
  int64_t pcrOffset = 0;
  // Instead, each PCR and OPCR takes its PID's PTS/DTS shift (a join whose
  // programs move apart, each with its clock).
  bool pcrOffsetsByPid = false;
  // PTS/DTS shift per PID, in 90 kHz ticks; a PID without entry shifts by 0.
  PidMap<int64_t> ptsOffsets;
  // Continuity-counter shift per PID (only the low 4 bits matter).
  PidMap<uint8_t> ccOffsets;
};

#endif  // VANTREL_STATE_RUN_SETTINGS_H_
