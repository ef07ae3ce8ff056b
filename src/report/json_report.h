// The JSON report: one object on one line, without blanks or a final newline.
#ifndef VANTREL_REPORT_JSON_REPORT_H_
#define VANTREL_REPORT_JSON_REPORT_H_

#include <cstdint>

#include "state/run_settings.h"
#include "state/pid_map.h"
#include "state/stream_state.h"

// {"pid":value,...} in ascending PID order; {} for an empty map.
void printJsonTimeMap(const PidMap<int64_t>& times);
void printJsonCcMap(const PidMap<uint8_t>& counters);

void printJsonReport(const StreamState& state, const RunSettings& settings);

#endif  // VANTREL_REPORT_JSON_REPORT_H_
