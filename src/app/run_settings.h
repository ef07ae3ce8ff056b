// The run settings: filled by the option reader, read-only afterwards except
// for packetIndex, which the packet loop advances.
#ifndef VANTREL_APP_RUN_SETTINGS_H_
#define VANTREL_APP_RUN_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "state/pid_map.h"

struct RunSettings {
  bool analysisMode = true;  // false: modification mode ("-m")
  bool textOutput = true;    // false: JSON report ("-j")
  bool verbose = false;      // per-packet trace lines ("-d")
  // Index of the packet in hand, from 0; shown at the head of trace lines.
  int64_t packetIndex = 0;
  // Added to every PCR and OPCR base, in 90 kHz ticks.
  int64_t pcrOffset = 0;
  // PTS/DTS shift per PID, in 90 kHz ticks; a PID without entry shifts by 0.
  PidMap<int64_t> ptsOffsets;
  // Continuity-counter shift per PID (only the low 4 bits matter).
  PidMap<uint8_t> ccOffsets;
  // The last "-i" path is read; every "-o" path is created or emptied and
  // the last one receives the packets in modification mode.
  std::string inputPath;
  bool hasInput = false;
  std::vector<std::string> outputPaths;
};

#endif  // VANTREL_APP_RUN_SETTINGS_H_
