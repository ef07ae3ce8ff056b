// The one-line messages of failures the user must know about.
#ifndef VANTREL_IO_FAILURE_H_
#define VANTREL_IO_FAILURE_H_

#include <cstdint>
#include <string>

// Prints "Error: <message>" on standard error, on one line (control
// characters of file names escaped), after what standard output
// holds so far, and returns the exit status 1.
int reportFailure(const std::string& message);

// "Error: cannot <action> '<path>': <the system's reason for error>".
int reportFileFailure(const char* action, const std::string& path, int error);

// Descriptors 0, 1 and 2 that were closed when the process started are
// opened on /dev/null, so that no input, output or message lands on them.
void openClosedStandardDescriptors();

// A write to a closed pipe or past the file-size limit then fails with
// EPIPE or EFBIG, to be reported, instead of killing the process silently.
void reportFailedWritesInsteadOfDying();

// Flushes standard output and checks that all of it was written; if not,
// reports "Error: cannot write <what>: <reason>". Returns the exit status.
int checkReportWritten(const char* what = "the report");

// "Error: input file '<path>' shrank while it was read: <read> of <size>
// bytes read". Returns the exit status 1.
int reportShrunkInput(const std::string& path, int64_t bytesRead, int64_t size);

// Prints "warning: <message>" on standard error; the run goes on unchanged.
void reportWarning(const std::string& message);

#endif  // VANTREL_IO_FAILURE_H_
