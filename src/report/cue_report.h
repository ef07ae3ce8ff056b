// The SCTE-35 cues of an inspected file, in the text and JSON reports.
#ifndef VANTREL_REPORT_CUE_REPORT_H_
#define VANTREL_REPORT_CUE_REPORT_H_

#include <string>

#include "inspect/inspection.h"

// "splice_insert out, event 100, splice PTS 666000, break 2.000 s": what a
// cue says, on one line (the text report's, a picture's mark).
std::string cueSummary(const Cue& cue);

// The "cues:" section, for a file with cue PIDs.
void printTextCues(const Inspection& inspection);

// "cue_pids":[...],"cues":[...]
void printJsonCues(const Inspection& inspection);

#endif  // VANTREL_REPORT_CUE_REPORT_H_
