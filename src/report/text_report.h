// The text report printed after the last packet.
#ifndef VANTREL_REPORT_TEXT_REPORT_H_
#define VANTREL_REPORT_TEXT_REPORT_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/pid_map.h"
#include "state/stream_state.h"

// One "  pid: counter" line per entry, ascending; nothing for an empty map.
void printTextCcMap(const PidMap<uint8_t>& counters);

void printTextReport(const StreamState& state, const RunSettings& settings);

#endif  // VANTREL_REPORT_TEXT_REPORT_H_
