// The report of a join or a check: per segment the offsets applied, per join
// what results for each shared stream, and whether the whole sequence plays
// on seamlessly.
#ifndef VANTREL_REPORT_JOIN_REPORT_H_
#define VANTREL_REPORT_JOIN_REPORT_H_

#include <string>
#include <vector>

#include "join/join_plan.h"

// files: the segments in play order, as named. `written`: the join was
// written (-o, -e); a last line then says what it is after the offsets.
void printJoinTextReport(const std::vector<const char*>& files, const JoinPlan& plan,
                         bool written);

// One JSON object on one line, with a final newline; `extraFields` (",\"key\":...")
// are written at its end.
void printJoinJsonReport(const std::vector<const char*>& files, const JoinPlan& plan,
                         bool written, const std::string& extraFields = "");

#endif  // VANTREL_REPORT_JOIN_REPORT_H_
