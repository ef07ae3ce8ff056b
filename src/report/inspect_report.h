// The report of one inspected file: in text for a person, or as one JSON
// object on one line (JSON Lines: a line per file).
#ifndef VANTREL_REPORT_INSPECT_REPORT_H_
#define VANTREL_REPORT_INSPECT_REPORT_H_

#include <string>
#include <vector>

#include "inspect/inspection.h"

// What a network input's whole report adds to a file's: the run's totals
// of the network.
// One PCR PID's clock against arrival over a live run.
struct LivePcrTotals {
  uint16_t pid = 0;
  double worstJitterMs = -1;  // PCR_OJ, the worst period's; -1: never measured
  bool offsetMeasured = false;
  double lastOffsetPpm = 0;  // PCR_FO, the last window's
  double lowestOffsetPpm = 0;
  double highestOffsetPpm = 0;
  bool driftMeasured = false;
  double worstDriftPpmPerHour = 0;  // PCR_DR, the largest either way
};

struct LiveTotals {
  int64_t datagrams = 0;
  uint32_t kernelDrops = 0;
  int64_t truncated = 0;  // datagrams cut short by the kernel
  bool rtp = false;
  int64_t rtpLost = 0;
  int64_t rtpDuplicated = 0;
  int64_t rtpReordered = 0;
  int64_t rtpBadHeaders = 0;
  double worstDelayFactorMs = -1;  // of every period; -1: not measured
  int64_t packetsLost = 0;         // media packets, as the Media Loss Rate counts them
  double worstLossRate = 0;        // packets a second, of every period
  double offsetWindow = 0;         // seconds PCR_FO is fitted over
  std::vector<LivePcrTotals> pcrs;
  int64_t losses = 0;             // times the input was lost
  double lostSeconds = 0;         // in all
  double lostForLast = -1;        // lost at the end for so long; -1: it was not
  bool capturing = false;         // --capture
  std::vector<std::string> captures;  // the NAME.ts of each capture written
  int64_t captureFailures = 0;
  int64_t captureSkipped = 0;  // triggers past --capture-limit
};

// `live`, when given, adds the network's totals.
void printInspectText(const Inspection& inspection, const std::string& fileName,
                      const LiveTotals* live = nullptr);
void printInspectJson(const Inspection& inspection, const std::string& fileName,
                      const LiveTotals* live = nullptr);

// "1.25", "0.000125", "3": at most six decimals, no trailing zeros.
std::string shortDecimal(double value);

// A measure in JSON: its short decimal, or null when it could not be made.
std::string jsonMeasure(bool measured, double value);

#endif  // VANTREL_REPORT_INSPECT_REPORT_H_
