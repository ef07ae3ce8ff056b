#include "app/inspect_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/failure.h"

namespace {

// A decimal number, whole and finite, in [lowest, highest].
bool readNumber(const char* text, double lowest, double highest, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value) && value >= lowest &&
         value <= highest;
}

// A rate in bits per second, with an optional k or M for thousands or
// millions ("3M", "250k").
bool readRate(const char* text, double& value) {
  std::string digits = text;
  double unit = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'M')) {
    unit = digits.back() == 'k' ? 1e3 : 1e6;
    digits.pop_back();
  }
  if (!readNumber(digits.c_str(), 1e-6, 1e12, value)) return false;
  value *= unit;
  return value >= 1 && value <= 1e12;
}

// A size in bytes: digits, then k, M or G for 1024, 1024^2 or 1024^3.
bool readBytes(const char* text, double& value) {
  std::string digits = text;
  double unit = 1;
  if (!digits.empty() && std::string("kKMG").find(digits.back()) != std::string::npos) {
    unit = digits.back() == 'G' ? 1024.0 * 1024 * 1024 : digits.back() == 'M' ? 1024.0 * 1024 : 1024;
    digits.pop_back();
  }
  if (!readNumber(digits.c_str(), 1e-6, 1e15, value)) return false;
  value = std::floor(value * unit);
  return value >= 1 && value <= 1e15;
}

}  // namespace

void printInspectUsage(const char* programName, FILE* out) {
  std::fprintf(out,
      "Usage:\n"
      "  %s [-j] [--segment] [--events N] [--rate BITS] [--pid-gap S]\n"
      "      [--pcr-interval MS] FILE...\n"
      "  %s [-j] [--segment] [--events N] [--rate BITS] [--pid-gap S]\n"
      "      [--pcr-interval MS] --svg OUT.svg [--same-scale] FILE\n"
      "  %s [-j] [--every S] [--duration S] [--loss-after S] [--metrics HOST:PORT]\n"
      "      [--buffer BYTES] [--fo-window S] [options above]\n"
      "      udp://[SOURCE@]GROUP:PORT[?ifaddr=A] | rtp://...  (one or more)\n"
      "\n"
      "Reports each file's programs and streams, each PID's figures and the\n"
      "priority 1 and 2 health indicators of a transport stream, with where each\n"
      "error happened.\n"
      "-j              one JSON object per file, one per line\n"
      "--events N      occurrences listed per indicator (10; at most 100000)\n"
      "--rate BITS     the transport rate in bits per second (k and M allowed: 3M):\n"
      "                measures PCR accuracy\n"
      "--pid-gap S     seconds a PID a PMT names may be absent (5)\n"
      "--pcr-interval MS  milliseconds two PCRs may lie apart (40; 100 for material\n"
      "                held to ISO/IEC 13818-1 only)\n"
      "--segment       each file is a piece of a longer stream: no gap is counted\n"
      "                before an item's first occurrence or after its last\n"
      "--svg OUT.svg   also draws the file's timeline: a lane per PID with its bit rate,\n"
      "                PTS, DTS, errors and PCR gaps (one input file); each lane's bit\n"
      "                rate fills it at its own peak, written beside it\n"
      "--same-scale    draws every lane's bit rate on one scale, the highest peak's\n"
      "Network inputs, watched live, timed by arrival (SIGINT or SIGTERM ends the\n"
      "run with the whole report):\n"
      "--every S       a report per input every S seconds (10)\n"
      "--duration S    stops after S seconds\n"
      "--loss-after S  no datagram for S seconds is \"input lost\" (1)\n"
      "--metrics HOST:PORT  serves /metrics for Prometheus there\n"
      "--buffer BYTES  receive buffer asked for each input (16M; k and M allowed)\n"
      "--fo-window S   seconds of whole periods PCR_FO is fitted over (60)\n"
      "--svg OUT.svg   (one input) the last period's picture, rewritten every period;\n"
      "                with --duration the whole run's\n"
      "--capture DIR   keeps the last --capture-before S (5) seconds of each input and,\n"
      "                when a trigger fires, writes them and the next --capture-after S\n"
      "                (5) to DIR as NAME.ts with NAME.json beside it; triggers:\n"
      "                --capture-on LIST (indicator names or numbers, 'input' for input\n"
      "                lost and back; every priority 1 indicator and 'input' unless\n"
      "                given); --capture-memory BYTES for the rings of all inputs (256M;\n"
      "                k, M and G are 1024, 1024^2 and 1024^3);\n"
      "                --capture-format ts|pcap|both: NAME.ts as received, NAME.pcap\n"
      "                with every datagram and its arrival time (ts); --capture-disk\n"
      "                BYTES for this run's captures, the oldest removed first (1G);\n"
      "                --capture-limit N captures an input may start an hour (12)\n"
      "-h prints this text; --version the version; -- ends the options.\n"
      "Exit status: 0 every indicator 0 in every file, 2 an indicator is not,\n"
      "1 a file could not be read (the others are still reported).\n",
      programName, programName, programName);
}

ParseOutcome parseInspectOptions(int argc, const char* const* argv, InspectOptions& options) {
  bool optionsEnded = false;
  bool capturesChosen = false;  // --capture-on given
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
      options.inputs.push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "-h" || word == "--help") {
      return ParseOutcome::kHelp;
    } else if (word == "--version") {
      return ParseOutcome::kVersion;
    } else if (word == "-j") {
      options.json = true;
    } else if (word == "--same-scale") {
      options.sameScale = true;
    } else if (word == "--segment") {
      options.settings.segment = true;
    } else if (word == "--metrics") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        reportFailure("value for --metrics not found");
        return ParseOutcome::kFailed;
      }
      options.metricsAddress = argv[++i];
      // HOST:PORT, [IPV6]:PORT or :PORT; a host alone is no address to serve on.
      const std::string& address = options.metricsAddress;
      const size_t colon = address.rfind(':');
      const std::string port = colon == std::string::npos ? "" : address.substr(colon + 1);
      if (port.empty() || port.size() > 5 ||
          port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535 ||
          (address.find(':') != colon && (address[0] != '[' || address[colon - 1] != ']'))) {
        reportFailure("--metrics takes HOST:PORT (':9464' for every address, port 0 for any), "
                      "not '" + address + "'");
        return ParseOutcome::kFailed;
      }
    } else if (word == "--capture-format") {
      const std::string format = i + 1 < argc ? argv[++i] : "";
      if (format != "ts" && format != "pcap" && format != "both") {
        reportFailure("--capture-format takes ts, pcap or both, not '" + format + "'");
        return ParseOutcome::kFailed;
      }
      options.capture.ts = format != "pcap";
      options.capture.pcap = format != "ts";
    } else if (word == "--capture" || word == "--capture-on") {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        reportFailure("value for " + word + " not found");
        return ParseOutcome::kFailed;
      }
      if (word == "--capture") {
        options.capture.directory = argv[++i];
      } else if (std::string error = readCaptureTriggers(argv[++i], options.capture);
                 !error.empty()) {
        reportFailure(error);
        return ParseOutcome::kFailed;
      } else {
        capturesChosen = true;
      }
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
    } else if (word == "--events" || word == "--rate" || word == "--pid-gap" ||
               word == "--pcr-interval" || word == "--every" || word == "--duration" ||
               word == "--loss-after" || word == "--buffer" || word == "--fo-window" ||
               word == "--capture-before" || word == "--capture-after" ||
               word == "--capture-memory" || word == "--capture-disk" ||
               word == "--capture-limit") {
      if (i + 1 >= argc) {
        reportFailure("value for " + word + " not found");
        return ParseOutcome::kFailed;
      }
      const char* text = argv[++i];
      double value = 0;
      bool good = false;
      if (word == "--events") {
        good = readNumber(text, 0, 100000, value) && value == std::floor(value);
      } else if (word == "--rate" || word == "--buffer") {
        good = readRate(text, value) && (word == "--rate" || value <= 1 << 30);
      } else if (word == "--capture-memory") {
        good = readBytes(text, value) && value >= 65536 && value <= 64.0 * (1 << 30);
      } else if (word == "--capture-disk") {
        good = readBytes(text, value);
      } else if (word == "--capture-limit") {
        good = readNumber(text, 0, 1000000, value) && value == std::floor(value);
      } else if (word == "--capture-before" || word == "--capture-after") {
        good = readNumber(text, 0, 3600, value);
      } else if (word == "--pcr-interval") {
        good = readNumber(text, 1, 10000, value);
      } else if (word == "--every" || word == "--loss-after") {
        good = readNumber(text, 0.1, 86400, value);
      } else if (word == "--duration") {
        good = readNumber(text, 0.1, 1e9, value);
      } else if (word == "--fo-window") {
        good = readNumber(text, 0.1, 86400, value);
      } else {
        good = readNumber(text, 0, 1e9, value);
      }
      if (!good) {
        reportFailure("bad value '" + std::string(text) + "' for " + word + " (see -h)");
        return ParseOutcome::kFailed;
      }
      if (word == "--events") {
        options.settings.maxEvents = static_cast<size_t>(value);
      } else if (word == "--rate") {
        options.settings.transportRate = value;
      } else if (word == "--pcr-interval") {
        options.settings.pcrInterval = value / 1000;
      } else if (word == "--every") {
        options.every = value;
      } else if (word == "--duration") {
        options.duration = value;
      } else if (word == "--loss-after") {
        options.lossAfter = value;
      } else if (word == "--fo-window") {
        options.offsetWindow = value;
      } else if (word == "--buffer") {
        options.receiveBuffer = value;
      } else if (word == "--capture-before") {
        options.capture.before = value;
      } else if (word == "--capture-after") {
        options.capture.after = value;
      } else if (word == "--capture-memory") {
        options.capture.memory = static_cast<int64_t>(value);
      } else if (word == "--capture-disk") {
        options.capture.disk = static_cast<int64_t>(value);
      } else if (word == "--capture-limit") {
        options.capture.limit = static_cast<int>(value);
      } else {
        options.settings.pidGap = value;
      }
    } else {
      reportFailure("unknown option '" + word + "' (see -h)");
      return ParseOutcome::kFailed;
    }
  }
  if (!capturesChosen) setDefaultCaptureTriggers(options.capture);
  if (options.sameScale && options.svgPath.empty()) {
    reportFailure("--same-scale draws the picture: give --svg OUT.svg too (see -h)");
    return ParseOutcome::kFailed;
  }
  if (!options.svgPath.empty() && options.inputs.size() > 1) {
    reportFailure("--svg draws one file: give one input file (see -h)");
    return ParseOutcome::kFailed;
  }
  return ParseOutcome::kRun;
}
