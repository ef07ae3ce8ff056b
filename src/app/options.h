// The command line: options, their values, and the usage text.
#ifndef VANTREL_APP_OPTIONS_H_
#define VANTREL_APP_OPTIONS_H_

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "state/packet.h"
#include "state/run_settings.h"

constexpr int kVersion = 1;

enum class OptionsOutcome {
  kRun,           // all words read
  kHelp,          // "-h" or "--help": print the usage text and stop
  kVersion,       // "--version": print the banner and stop
  kMissingValue,  // an option lacks its value; see missingValueOf
};

// The files a run names: the last "-i" is read, and in modification mode the
// last "-o" is written.
struct FileNames {
  std::string inputPath;
  bool hasInput = false;
  std::vector<std::string> outputPaths;
};

struct ParsedOptions {
  OptionsOutcome outcome = OptionsOutcome::kRun;
  std::string missingValueOf;  // the option word, for kMissingValue
  // "-o", "-ts", "-cc" and "-pcr" as given, each once in order of first
  // use: they do nothing in analysis mode.
  std::vector<std::string> writingOptions;
};

// Reads the words after the program name into settings. Options before "-h"
// or before an option without its value have taken effect. Words that are
// skipped or not wholly numbers get a warning on standard error.
ParsedOptions parseOptions(int argc, const char* const* argv,
                           RunSettings& settings, FileNames& files);

// Decimal conversion as strtoll does it: leading blanks, one sign, digits up
// to the first other character, 0 without digits, clamped to int64 limits.
int64_t convertNumber(const char* word);

// True for an optional sign and one or more decimal digits, nothing else,
// within the signed 64-bit range.
bool isDecimalInteger(const char* word);

constexpr int64_t kMaxPid = kMaxPacketPid;

void printUsage(const char* programName);

// "Vantrel v1".
void printVersion();

// What reading the command line of vantrel-join or vantrel-inspect came to;
// kFailed has been reported on standard error.
// kEmpty: no word after the program name.
enum class ParseOutcome { kRun, kHelp, kVersion, kFailed, kEmpty };

// Ends a run that the command line stopped before it began: the usage text
// for kHelp, the version for kVersion (a failure was reported already),
// the usage on standard error and status 1 for kEmpty.
// Returns the exit status; -1 for kRun, whose run goes on.
int stopBeforeRun(ParseOutcome outcome, void (*printUsage)(const char* programName, FILE* out),
                  const char* programName);

#endif  // VANTREL_APP_OPTIONS_H_
