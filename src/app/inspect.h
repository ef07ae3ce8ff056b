// vantrel-inspect: the health of recordings, file by file.
#ifndef VANTREL_APP_INSPECT_H_
#define VANTREL_APP_INSPECT_H_

#include <cstddef>

// Exit status 0 when every measured indicator is 0 in every file, 2 when
// one is not, 1 when a file could not be read (1 wins over 2).
int runInspect(int argc, const char* const* argv, size_t blockSize);

#endif  // VANTREL_APP_INSPECT_H_
