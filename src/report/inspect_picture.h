// The picture of one inspected file: its time along the width, a lane per
// PID (in program order) with its bit rate over time, its PTS and DTS as
// lines, its indicator events as marks and, on a PID carrying PCR, its PCR
// gaps; a legend with each indicator's count.
#ifndef VANTREL_REPORT_INSPECT_PICTURE_H_
#define VANTREL_REPORT_INSPECT_PICTURE_H_

#include <string>

#include "inspect/inspection.h"
#include "inspect/time_bins.h"

// A stretch of a network input's arrival time, for a picture drawn while
// it runs: the bins cover it, and the header and legend tell its bytes and
// counts instead of the whole inspection's.
struct PictureWindow {
  double start = 0;  // seconds of arrival time
  double end = 0;
  int64_t bytes = 0;
  int64_t counts[kIndicatorCount] = {};
};

// The whole SVG file. Each lane's bit rate is drawn to its own peak, or
// with sameScale all to the highest of them. Without a window the picture
// is of the whole file, along its file time.
std::string drawInspectPicture(const Inspection& inspection, const TimeBins& bins,
                               const std::string& fileName, bool sameScale = false,
                               const PictureWindow* window = nullptr);

#endif  // VANTREL_REPORT_INSPECT_PICTURE_H_
