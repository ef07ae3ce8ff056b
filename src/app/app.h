// The whole run, from the command-line words to the exit status.
#ifndef VANTREL_APP_APP_H_
#define VANTREL_APP_APP_H_

#include <cstddef>

// Exit status 0 for a completed run, the usage text and a missing option
// value; 1 when a file cannot be opened, read or written, or when the
// output is the input. blockSize is the size of one read and one write.
int runVantrel(int argc, const char* const* argv, size_t blockSize);

#endif  // VANTREL_APP_APP_H_
