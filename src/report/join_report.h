// The report of a join or a check: per segment the offsets applied, per join
// what results for each shared stream, and whether the whole sequence plays
// on seamlessly.
#ifndef VANTREL_REPORT_JOIN_REPORT_H_
#define VANTREL_REPORT_JOIN_REPORT_H_

#include <string>
#include <vector>

#include "timing/join_plan.h"
#include "timing/segment_facts.h"

void printJoinTextReport(const std::vector<SegmentFacts>& segments, const JoinPlan& plan);

// One JSON object on one line, with a final newline.
void printJoinJsonReport(const std::vector<SegmentFacts>& segments, const JoinPlan& plan);

#endif  // VANTREL_REPORT_JOIN_REPORT_H_
