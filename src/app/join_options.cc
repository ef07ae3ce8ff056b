#include "app/join_options.h"

#include <cstdio>

#include "io/failure.h"

void printJoinUsage(const char* programName, FILE* out) {
  std::fprintf(out,
      "Usage:\n"
      "  %s [-j] [--svg OUT.svg] -c IN1 IN2 [IN...]       check: would these play on "
      "seamlessly?\n"
      "  %s [-j] [--svg OUT.svg] -o OUT IN1 IN2 [IN...]   join: IN1, then each later "
      "segment rewritten, into OUT\n"
      "  %s [-j] [--svg OUT.svg] -e DIR IN1 IN2 [IN...]   each: every later segment "
      "rewritten into DIR/<its file name>\n"
      "\n"
      "Each later segment gets one timestamp offset for all its PTS, DTS, PCR and OPCR,\n"
      "the smallest that lets no shared stream and no PCR go back, and counter offsets\n"
      "that make each shared PID's continuity counter go on.\n"
      "--keep-gaps keeps a hole between segments (offsets only move a segment later).\n"
      "--discontinuity moves no timestamp: each join is marked with the\n"
      "discontinuity_indicator in the first packet of each PID after it (counters\n"
      "still go on), for decoders to start again there.\n"
      "--svg OUT.svg also draws the sequence as it plays after the offsets: a bar per\n"
      "segment and stream, each join's gaps, PCR step and counters.\n"
      "-j prints the report as JSON; -h prints this text; --version the version;\n"
      "-- ends the options.\n"
      "Exit status: 0 done (or, for -c, every join continuous), 2 a join is not\n"
      "continuous (-c), 1 an error.\n",
      programName, programName, programName);
}

ParseOutcome parseJoinOptions(int argc, const char* const* argv, JoinOptions& options) {
  bool optionsEnded = false;
  auto setMode = [&](JoinMode mode) {
    if (options.mode != JoinMode::kNone) {
      reportFailure("give only one of -c, -o and -e");
      return false;
    }
    options.mode = mode;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      options.inputs.push_back(argv[i]);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word == "-h" || word == "--help") {
      return ParseOutcome::kHelp;
    } else if (word == "--version") {
      return ParseOutcome::kVersion;
    } else if (word == "-j") {
      options.json = true;
    } else if (word == "--keep-gaps") {
      options.keepGaps = true;
    } else if (word == "--discontinuity") {
      options.discontinuity = true;
    } else if (word == "--svg") {
      if (i + 1 >= argc) {
        reportFailure("value for --svg not found");
        return ParseOutcome::kFailed;
      }
      options.svgPath = argv[++i];
      // An empty name would silently draw nothing.
      if (options.svgPath.empty()) {
        reportFailure("--svg needs a file name, not ''");
        return ParseOutcome::kFailed;
      }
    } else if (word == "-c") {
      if (!setMode(JoinMode::kCheck)) return ParseOutcome::kFailed;
    } else if (word == "-o" || word == "-e") {
      if (i + 1 >= argc) {
        reportFailure("value for " + word + " not found");
        return ParseOutcome::kFailed;
      }
      if (!setMode(word == "-o" ? JoinMode::kJoin : JoinMode::kEach)) return ParseOutcome::kFailed;
      options.target = argv[++i];
    } else {
      reportFailure("unknown option '" + word + "' (see -h)");
      return ParseOutcome::kFailed;
    }
  }
  if (options.mode == JoinMode::kNone) {
    reportFailure("no mode given: -c, -o OUT or -e DIR (see -h)");
    return ParseOutcome::kFailed;
  }
  // One segment may be checked alone; joining takes two.
  if (options.inputs.empty() || (options.inputs.size() < 2 && options.mode != JoinMode::kCheck)) {
    reportFailure(options.mode == JoinMode::kCheck
                      ? "no input file given (see -h)"
                      : "at least two input files are needed to join (see -h)");
    return ParseOutcome::kFailed;
  }
  if (options.keepGaps && options.discontinuity) {
    reportFailure("give only one of --keep-gaps and --discontinuity (see -h)");
    return ParseOutcome::kFailed;
  }
  return ParseOutcome::kRun;
}
