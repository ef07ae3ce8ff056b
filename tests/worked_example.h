// A state as a modification run could leave it, for the report tests.
#ifndef VANTREL_TESTS_WORKED_EXAMPLE_H_
#define VANTREL_TESTS_WORKED_EXAMPLE_H_

#include "state/stream_state.h"

// Fills the state with fixed before-and-after values for two elementary streams, 256 and 257, plus
// continuity counters for PIDs 0 and 17. The Modified fields repeat the original keys, with
// changes only to the PCR and PID 256.
inline void fillWorkedExample(StreamState& state) {
  state.streamNames.entry(257) = "audio";
  state.streamNames.entry(256) = "ITU-T H.264 (h264 Video)";
  state.ptsMin.entry(256) = 126000;
  state.ptsMin.entry(257) = 125100;
  state.ptsMax.entry(256) = 216000;
  state.ptsMax.entry(257) = 219060;
  // Only 256 gets DTS entries; its PTS leads by 3600 ticks, 40 ms at 90 kHz.
  state.dtsMin.entry(256) = 122400;
  state.dtsMax.entry(256) = 212400;
  state.pcrMin = {120000, 0};
  state.pcrMax = {210000, 150};
  // Entered out of order: the reports list by PID.
  for (auto [pid, first, last] : {std::tuple{257, 7, 1}, {256, 3, 12}, {17, 0, 0}, {0, 5, 9}}) {
    // Counters are four bits and wrap after 15, so 257 can end at 1 after starting at 7.
    state.ccFirst.entry(static_cast<uint16_t>(pid)) = static_cast<uint8_t>(first);
    state.ccLast.entry(static_cast<uint16_t>(pid)) = static_cast<uint8_t>(last);
  }
  state.ptsMinModified.entry(256) = 127000;
  state.ptsMinModified.entry(257) = 125100;
  state.ptsMaxModified.entry(256) = 217000;
  state.ptsMaxModified.entry(257) = 219060;
  // DTS moves by 1000 like the PTS, keeping the 3600 gap: 127000 - 123400.
  state.dtsMinModified.entry(256) = 123400;
  state.dtsMaxModified.entry(256) = 213400;
  state.pcrMinModified = {120500, 0};
  state.pcrMaxModified = {210500, 150};
  for (auto [pid, first, last] : {std::tuple{0, 5, 9}, {17, 0, 0}, {256, 5, 14}, {257, 7, 1}}) {
    state.ccFirstModified.entry(static_cast<uint16_t>(pid)) = static_cast<uint8_t>(first);
    state.ccLastModified.entry(static_cast<uint16_t>(pid)) = static_cast<uint8_t>(last);
  }
}

#endif  // VANTREL_TESTS_WORKED_EXAMPLE_H_
