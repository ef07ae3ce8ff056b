// vantrel-join: checks and joins transport-stream segments in play order so
// that clocks and continuity counters run on across each join.
#ifndef VANTREL_APP_JOIN_H_
#define VANTREL_APP_JOIN_H_

#include <cstddef>

// Exit status 0 for a join written, or a check that found every join
// continuous; 2 for a check that found one that is not; 1 for a failure.
int runJoin(int argc, const char* const* argv, size_t blockSize);

#endif  // VANTREL_APP_JOIN_H_
