#include "app/options.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/failure.h"

int64_t convertNumber(const char* word) {
  return std::strtoll(word, nullptr, 10);
}

bool isDecimalInteger(const char* word) {
  const char* digits = word + (*word == '-' || *word == '+' ? 1 : 0);
  if (*digits == '\0') return false;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  errno = 0;
  std::strtoll(word, nullptr, 10);
  return errno != ERANGE;
}

// Converts the value of `option`, warning when the word is not wholly a
// decimal integer in the signed 64-bit range: it is still taken as read.
static int64_t convertValue(const char* word, const char* option) {
  const int64_t value = convertNumber(word);
  if (!isDecimalInteger(word)) {
    reportWarning("'" + std::string(word) + "' for " + option + " read as " +
                  std::to_string(value));
  }
  return value;
}

// A PID given on the command line keeps the low 16 bits of the number; one
// outside the 13 bits of a packet's PID field is worth a warning.
static uint16_t pidOf(const char* word, const char* option) {
  const int64_t value = convertValue(word, option);
  const uint16_t pid = static_cast<uint16_t>(static_cast<uint64_t>(value));
  if (value < 0 || value > kMaxPid) {
    reportWarning("PID '" + std::string(word) + "' for " + option +
                  " is outside 0 to 8191; read as " + std::to_string(pid));
  }
  return pid;
}

ParsedOptions parseOptions(int argc, const char* const* argv,
                           RunSettings& settings, FileNames& files) {
  ParsedOptions parsed;
  int i = 1;
  // True when the option at i has `count` value words after it; otherwise
  // records it as the option lacking its value.
  auto hasValues = [&](int count) {
    if (i + count < argc) return true;
    parsed.outcome = OptionsOutcome::kMissingValue;
    parsed.missingValueOf = argv[i];
    return false;
  };
  auto noteWritingOption = [&](const char* word) {
    for (const std::string& seen : parsed.writingOptions) {
      if (seen == word) return;
    }
    parsed.writingOptions.push_back(word);
  };
  for (; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "-o") == 0 || std::strcmp(word, "-ts") == 0 ||
        std::strcmp(word, "-cc") == 0 || std::strcmp(word, "-pcr") == 0) {
      noteWritingOption(word);
    }
    if (std::strcmp(word, "-d") == 0) {
      settings.verbose = true;
    } else if (std::strcmp(word, "-a") == 0) {
      settings.analysisMode = true;
    } else if (std::strcmp(word, "-m") == 0) {
      settings.analysisMode = false;
    } else if (std::strcmp(word, "-j") == 0) {
      settings.textOutput = false;
    } else if (std::strcmp(word, "-h") == 0 || std::strcmp(word, "--help") == 0) {
      parsed.outcome = OptionsOutcome::kHelp;
      return parsed;
    } else if (std::strcmp(word, "--version") == 0) {
      parsed.outcome = OptionsOutcome::kVersion;
      return parsed;
    } else if (std::strcmp(word, "-i") == 0) {
      if (!hasValues(1)) return parsed;
      files.inputPath = argv[++i];
      files.hasInput = true;
    } else if (std::strcmp(word, "-o") == 0) {
      if (!hasValues(1)) return parsed;
      files.outputPaths.push_back(argv[++i]);
    } else if (std::strcmp(word, "-ts") == 0) {
      if (!hasValues(2)) return parsed;
      const uint16_t pid = pidOf(argv[i + 1], word);
      settings.ptsOffsets.entry(pid) = convertValue(argv[i + 2], word);
      i += 2;
    } else if (std::strcmp(word, "-cc") == 0) {
      if (!hasValues(2)) return parsed;
      const uint16_t pid = pidOf(argv[i + 1], word);
      settings.ccOffsets.entry(pid) =
          static_cast<uint8_t>(static_cast<uint64_t>(convertValue(argv[i + 2], word)));
      i += 2;
    } else if (std::strcmp(word, "-pcr") == 0) {
      if (!hasValues(1)) return parsed;
      settings.pcrOffset = convertValue(argv[++i], word);
    } else {
      // Skipped, but a typo must not pass unseen.
      reportWarning(word[0] == '-' ? "unknown option '" + std::string(word) + "' ignored"
                                   : "stray word '" + std::string(word) + "' ignored");
    }
  }
  return parsed;
}

void printVersion() { std::printf("Vantrel v%d\n", kVersion); }

void printUsage(const char* programName) {
  printVersion();
  std::printf("\n");
  std::printf("Usage:\n");
  std::printf("-h This information \n");
  std::printf("-j Json output \n");
  std::printf("-d print debug messages\n");
  std::printf("-m Modification mode\n");
  std::printf("-a Analize mode\n");
  std::printf("-i Input file\n");
  std::printf("-o Output file\n");
  std::printf("-ts PTS/DTS shift in sec*90000 (<pid> <offset>)\n");
  std::printf("-cc CC offset (<pid> <offset>)\n");
  std::printf("-pcr PCR/OPCR offset\n");
  std::printf("\n");
  std::printf("Examples:\n");
  std::printf(
      "%s -m -i in.ts -o out.ts -pcr 18273 -ts 256 18273 -ts 257 18200 -cc 0 3 "
      "-cc 17 1 -cc 256 2 -cc 257 11 -cc 4096 4 \n",
      programName);
  std::printf("%s -a -i in.ts\n", programName);
}

int stopBeforeRun(ParseOutcome outcome, void (*printUsage)(const char* programName, FILE* out),
                  const char* programName) {
  switch (outcome) {
    case ParseOutcome::kHelp:
      printUsage(programName, stdout);
      return checkReportWritten("the usage text");
    case ParseOutcome::kEmpty:
      // A script whose list of files came out empty must not read "clean".
      printUsage(programName, stderr);
      return 1;
    case ParseOutcome::kVersion:
      printVersion();
      return checkReportWritten("the version");
    case ParseOutcome::kFailed:
      return 1;
    case ParseOutcome::kRun:
      break;
  }
  return -1;
}
