#include "app/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int64_t convertNumber(const char* word) {
  return std::strtoll(word, nullptr, 10);
}

// A PID given on the command line keeps the low 16 bits of the number.
static uint16_t pidOf(const char* word) {
  return static_cast<uint16_t>(static_cast<uint64_t>(convertNumber(word)));
}

ParsedOptions parseOptions(int argc, const char* const* argv,
                           RunSettings& settings) {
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
  for (; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "-d") == 0) {
      settings.verbose = true;
    } else if (std::strcmp(word, "-a") == 0) {
      settings.analysisMode = true;
    } else if (std::strcmp(word, "-m") == 0) {
      settings.analysisMode = false;
    } else if (std::strcmp(word, "-j") == 0) {
      settings.textOutput = false;
    } else if (std::strcmp(word, "-h") == 0) {
      parsed.outcome = OptionsOutcome::kHelp;
      return parsed;
    } else if (std::strcmp(word, "-i") == 0) {
      if (!hasValues(1)) return parsed;
      settings.inputPath = argv[++i];
      settings.hasInput = true;
    } else if (std::strcmp(word, "-o") == 0) {
      if (!hasValues(1)) return parsed;
      settings.outputPaths.push_back(argv[++i]);
    } else if (std::strcmp(word, "-ts") == 0) {
      if (!hasValues(2)) return parsed;
      const uint16_t pid = pidOf(argv[i + 1]);
      settings.ptsOffsets.entry(pid) = convertNumber(argv[i + 2]);
      i += 2;
    } else if (std::strcmp(word, "-cc") == 0) {
      if (!hasValues(2)) return parsed;
      const uint16_t pid = pidOf(argv[i + 1]);
      settings.ccOffsets.entry(pid) =
          static_cast<uint8_t>(static_cast<uint64_t>(convertNumber(argv[i + 2])));
      i += 2;
    } else if (std::strcmp(word, "-pcr") == 0) {
      if (!hasValues(1)) return parsed;
      settings.pcrOffset = convertNumber(argv[++i]);
    }
    // Any other word is skipped without a message.
  }
  return parsed;
}

void printUsage(const char* programName) {
  std::printf("Vantrel v%d\n", kVersion);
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
