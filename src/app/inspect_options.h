// The command line of vantrel-inspect: -j, --segment, --events N,
// --rate BITS, --pid-gap SECONDS, --pcr-interval MS, --svg OUT,
// --same-scale, the files; and its usage text.
#ifndef VANTREL_APP_INSPECT_OPTIONS_H_
#define VANTREL_APP_INSPECT_OPTIONS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "net/capture.h"
#include "inspect/inspection.h"

struct InspectOptions {
  bool json = false;
  std::string svgPath;  // --svg: the picture of the one input
  bool sameScale = false;  // --same-scale: its lanes' bit rates on one scale
  InspectSettings settings;
  std::vector<const char*> inputs;
  // Network inputs: a report every `every` seconds (0: the default, 10 s),
  // a stop after `duration` (0: none), input lost after `lossAfter`.
  double every = 0;
  double duration = 0;
  double lossAfter = 1;
  double offsetWindow = 60;  // --fo-window: seconds PCR_FO is fitted over
  std::string metricsAddress;  // --metrics HOST:PORT
  double receiveBuffer = 16 << 20;  // --buffer BYTES asked for each socket
  // --capture DIR and its settings: the seconds around each trigger kept.
  CaptureSettings capture;
};

void printInspectUsage(const char* programName, FILE* out);

// Reads the words after the program name. Unknown options and values that
// are not numbers in range are errors; "--" ends the options.
ParseOutcome parseInspectOptions(int argc, const char* const* argv, InspectOptions& options);

#endif  // VANTREL_APP_INSPECT_OPTIONS_H_
