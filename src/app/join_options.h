// The command line of vantrel-join: a mode, -j, the inputs; and its usage
// text.
#ifndef VANTREL_APP_JOIN_OPTIONS_H_
#define VANTREL_APP_JOIN_OPTIONS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "tables/pid_renumbering.h"

enum class JoinMode { kNone, kCheck, kJoin, kEach };

// --map-pid SEG:FROM=TO: segment SEG (counted from 1, as the report does)
// goes out with PID FROM renumbered to TO.
struct SegmentRenumbering {
  size_t segment = 0;  // from 0
  PidRenumbering pids;
};

struct JoinOptions {
  JoinMode mode = JoinMode::kNone;
  bool json = false;
  bool keepGaps = false;  // --keep-gaps
  bool discontinuity = false;  // --discontinuity: mark the joins, move no timestamp
  std::string svgPath;    // --svg: a picture of the sequence
  std::vector<SegmentRenumbering> renumberings;  // --map-pid, in the order given
  // --extinf-tolerance S: how far a playlist's EXTINF may be from what its
  // segment lasts; below 0, a frame.
  double extinfTolerance = -1;
  std::string target;  // the output file of -o, the directory of -e
  std::vector<const char*> inputs;  // the words of the command line
};

void printJoinUsage(const char* programName, FILE* out);

// Reads the words after the program name. Unknown options are errors (see
// -h); "--" ends the options. kFailed has been reported on standard error.
ParseOutcome parseJoinOptions(int argc, const char* const* argv, JoinOptions& options);

#endif  // VANTREL_APP_JOIN_OPTIONS_H_
