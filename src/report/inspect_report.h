// The report of one inspected file: in text for a person, or as one JSON
// object on one line (JSON Lines: a line per file).
#ifndef VANTREL_REPORT_INSPECT_REPORT_H_
#define VANTREL_REPORT_INSPECT_REPORT_H_

#include <string>

#include "inspect/inspection.h"

void printInspectText(const Inspection& inspection, const std::string& fileName);
void printInspectJson(const Inspection& inspection, const std::string& fileName);

// "1.25", "0.000125", "3": at most six decimals, no trailing zeros.
std::string shortDecimal(double value);

#endif  // VANTREL_REPORT_INSPECT_REPORT_H_
