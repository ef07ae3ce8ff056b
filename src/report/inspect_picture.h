// The picture of one inspected file: its time along the width, a lane per
// PID (in program order) with its bit rate over time, its PTS and DTS as
// lines, its indicator events as marks and, on a PID carrying PCR, its PCR
// gaps; a legend with each indicator's count.
#ifndef VANTREL_REPORT_INSPECT_PICTURE_H_
#define VANTREL_REPORT_INSPECT_PICTURE_H_

#include <string>

#include "inspect/inspection.h"
#include "inspect/time_bins.h"

// The whole SVG file. Each lane's bit rate is drawn to its own peak, or
// with sameScale all to the highest of them.
std::string drawInspectPicture(const Inspection& inspection, const TimeBins& bins,
                               const std::string& fileName, bool sameScale = false);

#endif  // VANTREL_REPORT_INSPECT_PICTURE_H_
