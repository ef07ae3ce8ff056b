#include "app/join_options.h"

#include <cstdio>
#include <cstdlib>

#include "io/failure.h"
#include "join/playlist.h"

void printJoinUsage(const char* programName, FILE* out) {
  std::fprintf(out,
      "Usage:\n"
      "  %s [-j] [--svg OUT.svg] -c IN1 IN2 [IN...]       check: would these play on "
      "seamlessly?\n"
      "  %s [-j] [--svg OUT.svg] -o OUT IN1 IN2 [IN...]   join: IN1, then each later "
      "segment rewritten, into OUT\n"
      "  %s [-j] [--svg OUT.svg] -e DIR IN1 IN2 [IN...]   each: every later segment "
      "rewritten into DIR/<its file name>\n"
      "  %s [-j] [--svg OUT.svg] (-c | -o OUT | -e DIR) PLAYLIST.m3u8   an HLS playlist: its "
      "segments, and what it claims of them\n"
      "\n"
      "Each later segment gets one timestamp offset for all its PTS, DTS, PCR and OPCR,\n"
      "the smallest that lets no shared stream and no PCR go back, and counter offsets\n"
      "that make each shared PID's continuity counter go on.\n"
      "--keep-gaps keeps a hole between segments (offsets only move a segment later).\n"
      "--discontinuity moves no timestamp: each join is marked with the\n"
      "discontinuity_indicator in the first packet of each PID after it (counters\n"
      "still go on), for decoders to start again there.\n"
      "--map-pid SEG:FROM=TO renumbers PID FROM of segment SEG (counted from 1) to\n"
      "TO, in its packets and in its PAT and PMT (CRC written again): an ad on other\n"
      "PIDs can join a programme.\n"
      "A playlist (.m3u8, .m3u, or a first line #EXTM3U) given alone stands for its\n"
      "segments, and what it claims of them is checked (--extinf-tolerance S: how far\n"
      "an EXTINF may be from the segment's duration; a frame unless given); -e then\n"
      "writes the playlist too. -c exits 2 when a finding must be fixed.\n"
      "--svg OUT.svg also draws the sequence as it plays after the offsets: a bar per\n"
      "segment and stream, each join's gaps, PCR step and counters.\n"
      "-j prints the report as JSON; -h prints this text; --version the version;\n"
      "-- ends the options.\n"
      "Exit status: 0 done (or, for -c, every join continuous), 2 a join is not\n"
      "continuous (-c), 1 an error.\n",
      programName, programName, programName, programName);
}

namespace {

// A number in decimal or, after 0x, in hexadecimal; false if it is not one
// or exceeds `most`.
bool readNumber(const std::string& text, unsigned long most, unsigned long& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8) return false;
  for (const char c : digits) {
    const bool digit = c >= '0' && c <= '9';
    const bool hexDigit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hexDigit)) return false;
  }
  value = std::stoul(digits, nullptr, hex ? 16 : 10);
  return value <= most;
}

// "3:65=256"
bool readRenumbering(const std::string& text, SegmentRenumbering& renumbering) {
  const size_t colon = text.find(':');
  const size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || equals == std::string::npos) return false;
  unsigned long segment = 0;
  unsigned long from = 0;
  unsigned long to = 0;
  // The PAT's PID and the null PID keep their meaning.
  constexpr unsigned long kHighestPid = 0x1FFE;
  if (!readNumber(text.substr(0, colon), 1000000000, segment) || segment == 0 ||
      !readNumber(text.substr(colon + 1, equals - colon - 1), kHighestPid, from) || from == 0 ||
      !readNumber(text.substr(equals + 1), kHighestPid, to) || to == 0) {
    return false;
  }
  renumbering.segment = segment - 1;
  renumbering.pids = PidRenumbering{static_cast<uint16_t>(from), static_cast<uint16_t>(to)};
  return true;
}

}  // namespace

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
    } else if (word == "--extinf-tolerance") {
      if (i + 1 >= argc) {
        reportFailure("value for --extinf-tolerance not found");
        return ParseOutcome::kFailed;
      }
      const std::string value = argv[++i];
      char* end = nullptr;
      const double seconds = std::strtod(value.c_str(), &end);
      if (value.empty() || end != value.c_str() + value.size() || !(seconds >= 0) ||
          seconds > 3600) {
        reportFailure("--extinf-tolerance takes seconds from 0 to 3600, not '" + value + "'");
        return ParseOutcome::kFailed;
      }
      options.extinfTolerance = seconds;
    } else if (word == "--map-pid") {
      SegmentRenumbering renumbering;
      if (i + 1 >= argc) {
        reportFailure("value for --map-pid not found");
        return ParseOutcome::kFailed;
      }
      if (!readRenumbering(argv[++i], renumbering)) {
        reportFailure(std::string("--map-pid takes SEG:FROM=TO, a segment from 1 and two PIDs "
                                  "from 1 to 8190, not '") +
                      argv[i] + "'");
        return ParseOutcome::kFailed;
      }
      for (const SegmentRenumbering& earlier : options.renumberings) {
        if (earlier.segment != renumbering.segment) continue;
        if (earlier.pids.from == renumbering.pids.from) {
          reportFailure("--map-pid gives PID " + std::to_string(earlier.pids.from) +
                        " of segment " + std::to_string(earlier.segment + 1) + " twice");
          return ParseOutcome::kFailed;
        }
        if (earlier.pids.to == renumbering.pids.to) {
          reportFailure("--map-pid renumbers two PIDs of segment " +
                        std::to_string(earlier.segment + 1) + " to " +
                        std::to_string(earlier.pids.to));
          return ParseOutcome::kFailed;
        }
      }
      options.renumberings.push_back(renumbering);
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
  // One segment may be checked alone; joining takes two, or a playlist.
  if (options.inputs.empty() || (options.inputs.size() < 2 && options.mode != JoinMode::kCheck &&
                                 !isPlaylistInput(options.inputs.front()))) {
    reportFailure(options.mode == JoinMode::kCheck
                      ? "no input file given (see -h)"
                      : "at least two input files are needed to join (see -h)");
    return ParseOutcome::kFailed;
  }
  for (const SegmentRenumbering& renumbering : options.renumberings) {
    if (renumbering.segment >= options.inputs.size()) {
      reportFailure("--map-pid names segment " + std::to_string(renumbering.segment + 1) +
                    ", but " + std::to_string(options.inputs.size()) + " are given");
      return ParseOutcome::kFailed;
    }
  }
  if (options.keepGaps && options.discontinuity) {
    reportFailure("give only one of --keep-gaps and --discontinuity (see -h)");
    return ParseOutcome::kFailed;
  }
  return ParseOutcome::kRun;
}
