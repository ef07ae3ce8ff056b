// The one-line messages of failures the user must know about.
#ifndef VANTREL_APP_FAILURE_H_
#define VANTREL_APP_FAILURE_H_

#include <string>

// Prints "Error: <message>" on standard error, after what standard output
// holds so far, and returns the exit status 1.
int reportFailure(const std::string& message);

// "Error: cannot <action> '<path>': <the system's reason for error>".
int reportFileFailure(const char* action, const std::string& path, int error);

#endif  // VANTREL_APP_FAILURE_H_
