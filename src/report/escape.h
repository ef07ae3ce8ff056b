// Names of files as the reports and messages show them. A file name is any
// bytes but '/' and NUL: it may hold newlines, control characters and bytes
// that are not UTF-8.
#ifndef VANTREL_REPORT_ESCAPE_H_
#define VANTREL_REPORT_ESCAPE_H_

#include <string>

// text as a JSON string, quotes included. Valid UTF-8 passes through; a
// byte that is not part of a valid UTF-8 sequence is written as \u00XX, the
// character of its Latin-1 reading; control characters (C0 and C1), line
// and paragraph separators, bidirectional controls, '"' and '\' are
// escaped.
std::string jsonString(const std::string& text);

// text for a line of a text report or a message: control characters (a
// newline among them) become \n, \t, \r or \xXX, and C1 controls, line and
// paragraph separators and bidirectional controls \uXXXX (U+202E as
// \u202e), so a name never splits a line nor turns it around. Everything
// else is left as it is.
std::string textName(const std::string& text);

// text for XML (an SVG picture): shown as textName shows it, each byte
// that is not part of valid UTF-8 as the character of its Latin-1 reading,
// each non-character (U+FFFE, U+FFFF, U+FDD0 to U+FDEF and the like, which
// XML does not take) as U+FFFD, and &, <, >, " and ' as entities.
std::string xmlText(const std::string& text);

// value with at most `decimals` decimals and no trailing zeros: "1.25",
// "3", "0"; "null" when it is not a finite number.
std::string trimmedDecimal(double value, int decimals);

#endif  // VANTREL_REPORT_ESCAPE_H_
