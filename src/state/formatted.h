// A printf-style format written into a string, for the details of reports
// and findings (at most 255 characters: longer text is cut).
#ifndef VANTREL_STATE_FORMATTED_H_
#define VANTREL_STATE_FORMATTED_H_

#include <string>

std::string formatted(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

#endif  // VANTREL_STATE_FORMATTED_H_
