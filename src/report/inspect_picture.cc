#include "report/inspect_picture.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "inspect/table_checks.h"
#include "report/cue_report.h"
#include "report/escape.h"
#include "report/svg.h"
#include "tables/codecs.h"

namespace {

constexpr double kLabelWidth = 190;
constexpr int kLabelColumns = 28;  // of a 12 px font, from x = 12 to the plot
constexpr double kPlotLeft = 200;
constexpr double kPlotRight = kPictureWidth - 20;
constexpr double kAxisY = 62;
constexpr double kLanesTop = 72;
constexpr double kLaneHeight = 66;
constexpr double kLaneGap = 8;

struct LaneLabel {
  std::string title;     // "PID 256"
  std::string codec;     // "H.264", "PAT", "null packets"
  std::string language;
};

// The lanes in program order: each program's PMT PID and streams as the
// PMT lists them, then the other PIDs by number, then those sharing a lane.
std::vector<int> laneOrder(const Inspection& inspection, const TimeBins& bins) {
  std::vector<int> order;
  std::vector<bool> placed(bins.lanes.size(), false);
  auto place = [&](int pid) {
    if (pid < 0 || pid >= kPidCount) return;
    const int lane = bins.laneOfPid[pid];
    if (lane < 0 || placed[lane] || bins.lanes[lane].pid != pid) return;
    placed[lane] = true;
    order.push_back(lane);
  };
  for (size_t i = 0; i < bins.lanes.size(); ++i) {
    if (bins.lanes[i].pid == kNoPid) {
      placed[i] = true;
      order.push_back(static_cast<int>(i));
    }
  }
  for (const Program& program : inspection.tables.programs) {
    place(program.pmtPid);
    for (const ElementaryStream& stream : program.streams) place(stream.pid);
  }
  std::vector<int> rest;
  for (size_t i = 0; i < bins.lanes.size(); ++i) {
    if (!placed[i]) rest.push_back(static_cast<int>(i));
  }
  std::sort(rest.begin(), rest.end(), [&](int a, int b) {
    // The shared lane (a negative PID) goes last.
    const int pidA = bins.lanes[a].pid < 0 ? 1 << 20 : bins.lanes[a].pid;
    const int pidB = bins.lanes[b].pid < 0 ? 1 << 20 : bins.lanes[b].pid;
    return pidA < pidB;
  });
  order.insert(order.end(), rest.begin(), rest.end());
  return order;
}

LaneLabel labelOf(const Inspection& inspection, int pid) {
  LaneLabel label;
  if (pid == kNoPid) return {"no PID", "sync", ""};
  if (pid == kOtherPids) return {"other PIDs", "", ""};
  label.title = "PID " + std::to_string(pid);
  // Which lane carries PCR, and which of those times the file.
  if (inspection.records[pid].hasPcr) {
    label.title += pid == inspection.clock.referencePid ? " \u00b7 PCR, clock" : " \u00b7 PCR";
  }
  // Streams and PMTs by the service the SDT names for their program.
  auto serviceOf = [&](const Program& program) -> std::string {
    const ServiceName* service = findService(inspection.services, inspection.tables.transportStreamId, program.number);
    return service != nullptr ? service->name : "";
  };
  if (const ElementaryStream* stream = findElementaryStream(inspection.tables, pid)) {
    label.codec = codecName(codecOf(*stream));
    label.language = stream->descriptors.language;
    for (const Program& program : inspection.tables.programs) {
      const bool carries = std::any_of(program.streams.begin(), program.streams.end(),
                                       [&](const ElementaryStream& s) { return s.pid == pid; });
      const std::string service = serviceOf(program);
      if (carries && !service.empty()) {
        label.codec += " \u00b7 " + service;
        break;
      }
    }
    return label;
  }
  for (const Program& program : inspection.tables.programs) {
    if (program.pmtPid == pid) {
      const std::string service = serviceOf(program);
      label.codec = "PMT of program " + std::to_string(program.number);
      if (!service.empty()) label.codec += " \u00b7 " + service;
      return label;
    }
  }
  if (pid == 0x00) label.codec = "PAT";
  if (pid == 0x1FFF) label.codec = "null packets";
  // The fixed SI PIDs by the tables that came on them.
  const uint8_t seen = inspection.records[pid].tablesSeen;
  for (int bit = 1; bit <= kTableTot; bit <<= 1) {
    if ((seen & bit) == 0) continue;
    label.codec += (label.codec.empty() ? "" : ", ");
    label.codec += siTableName(static_cast<uint8_t>(bit));
  }
  return label;
}

std::string rateText(double bitsPerSecond) {
  char text[32];
  if (bitsPerSecond >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f Mbit/s", bitsPerSecond / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.1f kbit/s", bitsPerSecond / 1e3);
  }
  return text;
}

// " L12.5,30" onto a path.
void appendPoint(std::string& path, char command, double x, double y) {
  path += ' ';
  path += command;
  path += svgNumber(x);
  path += ',';
  path += svgNumber(y);
}

// Everything drawn along the time axis stays inside it.
constexpr const char* kClipped = "clip-path=\"url(#plot)\"";

// Where bin i starts, in seconds of the time axis.
double binStart(const TimeBins& bins, double i) { return bins.origin + i * bins.binWidth; }

// The highest bit rate of a lane's bins.
double peakRate(const Lane& lane, const TimeBins& bins) {
  double highest = 0;
  for (int i = 0; i < bins.usedBins; ++i) {
    highest = std::max(highest, static_cast<double>(lane.bins[i].bytes) * 8 / bins.binWidth);
  }
  return highest;
}

// The bit rate over time as a filled area, `full` at the top of the lane.
void drawRate(std::string& out, const Lane& lane, const TimeBins& bins, const TimeScale& scale,
              double top, double bottom, double full) {
  const double highest = peakRate(lane, bins);
  if (highest <= 0 || full <= 0) return;
  std::string path = "M" + svgNumber(scale.left) + "," + svgNumber(bottom);
  for (int i = 0; i < bins.usedBins; ++i) {
    const double rate = static_cast<double>(lane.bins[i].bytes) * 8 / bins.binWidth;
    const double y = bottom - rate / full * (bottom - top);
    path += " L" + svgNumber(xOfTime(scale, binStart(bins, i))) + "," + svgNumber(y) + " L" +
            svgNumber(xOfTime(scale, binStart(bins, i + 1))) + "," + svgNumber(y);
  }
  path += " L" + svgNumber(xOfTime(scale, binStart(bins, bins.usedBins))) + "," +
          svgNumber(bottom) + " Z";
  out += "<path class=\"rate\" d=\"" + path + "\" fill=\"" + okabe_ito::kSkyBlue +
         "\" fill-opacity=\"0.55\" stroke=\"none\" " + kClipped + "/>\n";
  svgText(out, 12, bottom - 2, "peak " + rateText(highest),
          "class=\"lane-peak\" font-size=\"10\" fill=\"#555555\"");
}

// PTS or DTS against file time: a line per run of bins, broken where the
// clock jumps or goes back.
void drawClock(std::string& out, const Lane& lane, const TimeBins& bins, const TimeScale& scale,
               double top, double bottom, bool isDts, int64_t low, int64_t high) {
  const double span = static_cast<double>(std::max<int64_t>(high - low, 1));
  auto yOf = [&](int64_t value) {
    return bottom - static_cast<double>(value - low) / span * (bottom - top);
  };
  std::string path;
  bool drawing = false;
  for (int i = 0; i < bins.usedBins; ++i) {
    // A point at the end of each bin that had one; bins without are
    // bridged, and only a jump or a step back breaks the line.
    const ClockTrace& trace = isDts ? lane.bins[i].dts : lane.bins[i].pts;
    if (!trace.present) continue;
    appendPoint(path, drawing && !trace.breaks ? 'L' : 'M',
                xOfTime(scale, binStart(bins, i + 1)), yOf(trace.last));
    drawing = true;
  }
  if (path.empty()) return;
  out += std::string("<path class=\"") + (isDts ? "dts" : "pts") + "\" d=\"" + path.substr(1) +
         "\" fill=\"none\" stroke=\"" + (isDts ? okabe_ito::kReddishPurple : okabe_ito::kBlue) +
         "\" stroke-width=\"1.2\"" + (isDts ? " stroke-dasharray=\"4 2\"" : "") + " " + kClipped +
         "/>\n";
}

// The numbers of the indicators of one priority that counted in a bin:
// "1.3, 1.5".
std::string indicatorNumbers(uint32_t indicators, int priority) {
  std::string numbers;
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    if ((indicators >> i & 1) == 0 || indicatorPriority(indicator) != priority) continue;
    numbers += (numbers.empty() ? "" : ", ");
    numbers += indicatorNumber(indicator);
  }
  return numbers;
}

// A mark per bin holding events: a triangle for priority 1, a diamond for
// priority 2, labelled with the indicators' numbers, with the count as its
// tooltip.
void drawEvents(std::string& out, const Lane& lane, const TimeBins& bins, const TimeScale& scale,
                double top, const std::string& laneName) {
  // Labels go over the marks, with a white halo: legible on a run of them.
  std::string labels;
  for (int priority = 1; priority <= 2; ++priority) {
    std::string lastNumbers;  // of the mark in the bin before, if any
    for (int i = 0; i < bins.usedBins; ++i) {
      const uint32_t count = lane.bins[i].events[priority - 1];
      if (count == 0) {
        lastNumbers.clear();
        continue;
      }
      // The file may end inside the last bin: its mark stays on the axis.
      const double at = std::min(binStart(bins, i + 0.5), scale.end);
      const double x = xOfTime(scale, at);
      const double y = top + (priority == 1 ? 9 : 21);
      const std::string shape =
          priority == 1 ? "M" + svgNumber(x) + "," + svgNumber(y - 6) + " L" + svgNumber(x + 6) +
                              "," + svgNumber(y + 5) + " L" + svgNumber(x - 6) + "," +
                              svgNumber(y + 5) + " Z"
                        : "M" + svgNumber(x) + "," + svgNumber(y - 6) + " L" + svgNumber(x + 6) +
                              "," + svgNumber(y) + " L" + svgNumber(x) + "," + svgNumber(y + 6) +
                              " L" + svgNumber(x - 6) + "," + svgNumber(y) + " Z";
      const std::string numbers = indicatorNumbers(lane.bins[i].indicators, priority);
      char tip[192];
      std::snprintf(tip, sizeof tip, "%s: %u priority %d event%s (%s) at %s", laneName.c_str(),
                    count, priority, count == 1 ? "" : "s", numbers.c_str(),
                    secondsText(at).c_str());
      out += "<path class=\"event priority" + std::to_string(priority) + "\" data-x=\"" +
             svgNumber(x) + "\" d=\"" + shape + "\" fill=\"" +
             (priority == 1 ? okabe_ito::kVermillion : okabe_ito::kOrange) +
             "\" stroke=\"#000000\" stroke-width=\"0.6\"><title>" + tip + "</title></path>\n";
      // A run of marks of the same indicators is labelled once, at its
      // first; a label that would pass the axis's end stands left of it.
      if (numbers != lastNumbers) {
        const double width = 5.5 * static_cast<double>(numbers.size());
        const bool leftOf = x + 8 + width > scale.right;
        svgText(labels, leftOf ? x - 8 : x + 8, y + 4, numbers,
                std::string("class=\"event-label\" font-size=\"9\" fill=\"") +
                    (priority == 1 ? okabe_ito::kVermillion : "#9A5F00") +
                    "\" stroke=\"#FFFFFF\" stroke-width=\"3\" paint-order=\"stroke\"" +
                    (leftOf ? " text-anchor=\"end\"" : ""));
      }
      lastNumbers = numbers;
    }
  }
  out += labels;
}

// PCR gaps longer than the limit of 2.3a, as black bars along the foot of
// the lane.
void drawPcrGaps(std::string& out, const Lane& lane, const TimeBins& bins, const TimeScale& scale,
                 double bottom, double limit) {
  for (int i = 0; i < bins.usedBins; ++i) {
    const double gap = lane.bins[i].longestPcrGap;
    if (gap <= limit) continue;
    // The gap ends in this bin: the bar reaches back as long as it lasted.
    const double end = binStart(bins, i + 1);
    const double x0 = xOfTime(scale, std::max(scale.start, end - bins.binWidth - gap));
    const double x1 = xOfTime(scale, end);
    char tip[96];
    std::snprintf(tip, sizeof tip, "no PCR for %.*f s", decimalsOver(gap, limit), gap);
    out += "<rect class=\"pcr-gap\" x=\"" + svgNumber(x0) + "\" y=\"" + svgNumber(bottom - 5) +
           "\" width=\"" + svgNumber(std::max(x1 - x0, 2.0)) +
           "\" height=\"5\" fill=\"#000000\" " + kClipped + "><title>" + tip + "</title></rect>\n";
  }
}

// A cue's short name on its mark: "out 100", "in 101", "signal".
std::string cueLabel(const Cue& cue) {
  const SpliceInfo& info = cue.info;
  switch (static_cast<SpliceCommand>(info.commandType)) {
    case SpliceCommand::kInsert:
      return std::string(info.cancel ? "cancel " : info.outOfNetwork ? "out " : "in ") +
             std::to_string(info.eventId);
    case SpliceCommand::kTimeSignal:
      return "signal";
    default:
      return spliceCommandName(info.commandType);
  }
}

// The cues of a cue PID's lane: a flag where each came, and a dashed line
// where its splice time falls (its pre-roll later); vermillion when a
// check found something, bluish green when not. The tooltip says it all.
void drawCues(std::string& out, const Inspection& inspection, int pid, const TimeScale& scale,
              double top, double bottom) {
  std::string labels;
  // Labels of cues close together stand in rows, each below the last.
  double rowEnds[3] = {-1e9, -1e9, -1e9};
  for (const Cue& cue : inspection.cueChecks.cues) {
    if (cue.pid != pid || !cue.place.timed) continue;
    if (cue.place.time < scale.start || cue.place.time > scale.end) continue;
    const double x = xOfTime(scale, cue.place.time);
    const char* colour = cue.findings.empty() ? okabe_ito::kBluishGreen : okabe_ito::kVermillion;
    std::string tip = cueSummary(cue);
    for (const std::string& finding : cue.findings) tip += "; " + finding;
    const std::string flag = "M" + svgNumber(x) + "," + svgNumber(bottom - 4) + " L" +
                             svgNumber(x) + "," + svgNumber(top + 4) + " L" + svgNumber(x + 7) +
                             "," + svgNumber(top + 8) + " L" + svgNumber(x) + "," +
                             svgNumber(top + 12);
    out += "<path class=\"cue\" data-x=\"" + svgNumber(x) + "\" d=\"" + flag + "\" fill=\"" +
           colour + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\" " + kClipped +
           "><title>" + xmlText(tip) + "</title></path>\n";
    if (cue.hasPreroll && cue.preroll > 0) {
      const double splice = xOfTime(scale, cue.place.time + cue.preroll);
      out += "<line class=\"splice-time\" x1=\"" + svgNumber(splice) + "\" y1=\"" +
             svgNumber(top + 4) + "\" x2=\"" + svgNumber(splice) + "\" y2=\"" +
             svgNumber(bottom - 4) + "\" stroke=\"" + colour +
             "\" stroke-width=\"1.5\" stroke-dasharray=\"4,3\" " + kClipped + "><title>" +
             xmlText("splice time of " + cueSummary(cue)) + "</title></line>\n";
    }
    const std::string label = cueLabel(cue);
    int row = 0;
    while (row < 2 && rowEnds[row] > x) ++row;
    rowEnds[row] = x + 12 + 5.5 * static_cast<double>(label.size());
    svgText(labels, x + 9, top + 12 + 11 * row, label,
            std::string("class=\"cue-label\" font-size=\"9\" fill=\"") + colour +
                "\" stroke=\"#FFFFFF\" stroke-width=\"3\" paint-order=\"stroke\" " + kClipped);
  }
  out += labels;
}

// counts, when given, replace the indicators' own (a window's).
void drawLegend(std::string& out, const Indicators& indicators, const int64_t* counts,
                double pcrLimit, double top, bool cues) {
  using namespace okabe_ito;
  double x = kPlotLeft;
  auto key = [&](const std::string& mark, const std::string& text) {
    out += mark;
    svgText(out, x + 22, top + 4, text, "font-size=\"11\"");
    x += 34 + 6.5 * static_cast<double>(text.size());
  };
  key("<rect x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(top - 6) +
          "\" width=\"16\" height=\"12\" fill=\"" + kSkyBlue + "\" fill-opacity=\"0.55\"/>\n",
      "bit rate");
  key("<line x1=\"" + svgNumber(x) + "\" y1=\"" + svgNumber(top) + "\" x2=\"" +
          svgNumber(x + 16) + "\" y2=\"" + svgNumber(top) + "\" stroke=\"" + kBlue +
          "\" stroke-width=\"1.5\"/>\n",
      "PTS");
  key("<line x1=\"" + svgNumber(x) + "\" y1=\"" + svgNumber(top) + "\" x2=\"" +
          svgNumber(x + 16) + "\" y2=\"" + svgNumber(top) + "\" stroke=\"" + kReddishPurple +
          "\" stroke-width=\"1.5\" stroke-dasharray=\"4 2\"/>\n",
      "DTS");
  key("<rect x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(top - 2) +
          "\" width=\"16\" height=\"5\" fill=\"#000000\"/>\n",
      "no PCR for over " + trimmedDecimal(pcrLimit * 1000, 3) + " ms");
  key("<path d=\"M" + svgNumber(x + 8) + "," + svgNumber(top - 6) + " L" + svgNumber(x + 14) +
          "," + svgNumber(top + 5) + " L" + svgNumber(x + 2) + "," + svgNumber(top + 5) +
          " Z\" fill=\"" + kVermillion + "\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n",
      "priority 1 error");
  key("<path d=\"M" + svgNumber(x + 8) + "," + svgNumber(top - 6) + " L" + svgNumber(x + 14) +
          "," + svgNumber(top) + " L" + svgNumber(x + 8) + "," + svgNumber(top + 6) + " L" +
          svgNumber(x + 2) + "," + svgNumber(top) + " Z\" fill=\"" + kOrange +
          "\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n",
      "priority 2 error");
  if (cues) {
    for (const bool finding : {false, true}) {
      const char* colour = finding ? kVermillion : kBluishGreen;
      key("<path d=\"M" + svgNumber(x + 4) + "," + svgNumber(top + 6) + " L" + svgNumber(x + 4) +
              "," + svgNumber(top - 6) + " L" + svgNumber(x + 11) + "," + svgNumber(top - 2) +
              " L" + svgNumber(x + 4) + "," + svgNumber(top + 2) + "\" fill=\"" + colour +
              "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n",
          finding ? "cue with a finding" : "cue");
    }
    key("<line x1=\"" + svgNumber(x + 8) + "\" y1=\"" + svgNumber(top - 6) + "\" x2=\"" +
            svgNumber(x + 8) + "\" y2=\"" + svgNumber(top + 6) + "\" stroke=\"" + kBluishGreen +
            "\" stroke-width=\"1.5\" stroke-dasharray=\"4,3\"/>\n",
        "splice time");
  }
  // Each indicator with its count, in two columns by priority.
  for (int i = 0; i < kIndicatorCount; ++i) {
    const auto indicator = static_cast<Indicator>(i);
    const IndicatorTally& tally = tallyOf(indicators, indicator);
    const int priority = indicatorPriority(indicator);
    const int row = priority == 1 ? i : i - 6;
    const double columnX = priority == 1 ? kPlotLeft : kPlotLeft + 420;
    const double y = top + 26 + row * 17;
    const int64_t value = counts != nullptr ? counts[i] : tally.count;
    std::string count = tally.measured ? std::to_string(value) : "not measured";
    const bool bad = tally.measured && value > 0;
    svgText(out, columnX, y,
            std::string(indicatorNumber(indicator)) + " " + indicatorName(indicator),
            std::string("class=\"indicator\" fill=\"") +
                (bad ? (priority == 1 ? kVermillion : "#9A5F00") : "#333333") + "\"");
    svgText(out, columnX + 330, y, count,
            std::string("class=\"count\" text-anchor=\"end\"") + (bad ? " font-weight=\"bold\"" : ""));
  }
}

}  // namespace

std::string drawInspectPicture(const Inspection& inspection, const TimeBins& bins,
                               const std::string& fileName, bool sameScale,
                               const PictureWindow* window) {
  const std::vector<int> order = laneOrder(inspection, bins);
  const double lanesBottom = kLanesTop + static_cast<double>(order.size()) * (kLaneHeight + kLaneGap);
  const double legendTop = lanesBottom + 20;
  const int height = static_cast<int>(legendTop + 26 + 8 * 17 + 10);
  const double duration = inspectionDuration(inspection);
  int64_t errors = indicatorTotal(inspection.indicators);
  std::string header;
  bool timed = duration >= 0;
  // The axis ends where the file does; the last bin may reach past it.
  TimeScale scale;
  scale.end = duration > 0 ? duration : std::max(bins.usedBins, 1) * bins.binWidth;
  if (window == nullptr) {
    header = "'" + fileName + "': " + std::to_string(inspection.size) + " bytes, " +
             (duration >= 0 ? secondsText(duration) : std::string("duration unknown")) + ", " +
             inspectionVerdict(inspection);
  } else {
    errors = 0;
    for (const int64_t count : window->counts) errors += count;
    timed = inspection.timingStarted;
    scale.start = window->start;
    scale.end = std::max(window->end, window->start + bins.binWidth);
    header = "'" + fileName + "': " + std::to_string(window->bytes) + " bytes from " +
             secondsText(window->start) + " to " + secondsText(window->end) + ", " +
             (errors == 0 ? std::string("clean")
                          : std::to_string(errors) + (errors == 1 ? " error" : " errors"));
  }
  const char* clockName = window != nullptr ? "arrival time" : "file time";
  char binText[64];
  std::snprintf(binText, sizeof binText, "%d bins of %.6g ms", bins.usedBins,
                bins.binWidth * 1000);
  const std::string desc =
      "Health of the transport stream '" + fileName + "' along its " + clockName + " (" +
      std::to_string(bins.usedBins > 0 ? bins.usedBins : 0) + " time bins): one lane per PID " +
      "with its bit rate, its PTS and DTS, its errors by priority and its PCR gaps; " +
      std::to_string(errors) + " errors in all. Drawn in " + binText + ".";

  std::string out;
  openSvg(out, height, "vantrel-inspect: " + fileName, desc);
  svgText(out, 12, 26, header, "class=\"header\" font-size=\"16\" font-weight=\"bold\"");

  scale.left = kPlotLeft;
  scale.right = kPlotRight;
  out += "<defs><clipPath id=\"plot\"><rect x=\"" + svgNumber(scale.left) +
         "\" y=\"0\" width=\"" + svgNumber(scale.right - scale.left) + "\" height=\"" +
         std::to_string(height) + "\"/></clipPath></defs>\n";
  // Each lane's bit rate fills it at its own peak, or all at the highest.
  double sharedPeak = 0;
  if (sameScale) {
    for (const int index : order) sharedPeak = std::max(sharedPeak, peakRate(bins.lanes[index], bins));
    if (timed && sharedPeak > 0) {
      svgText(out, kPlotRight, 26, "bit rates on one scale: " + rateText(sharedPeak) + " fills a lane",
              "class=\"shared-scale\" text-anchor=\"end\" font-size=\"11\" fill=\"#555555\"");
    }
  }
  // Without a clock nothing has a file time: the lanes name the PIDs, and
  // no byte, timestamp or event is placed along an axis it does not have.
  if (timed) {
    timeAxis(out, scale, kAxisY - 6, lanesBottom);
    // A window's first tick ("7.8 s") is wider than a file's "0 s".
    svgText(out, window != nullptr ? kLabelWidth - 16 : kLabelWidth, kAxisY - 6, clockName,
            "text-anchor=\"end\" font-size=\"11\" fill=\"#555555\"");
  } else if (window != nullptr) {
    svgText(out, kPlotLeft, kAxisY - 6, "nothing has arrived yet",
            "class=\"untimed\" font-size=\"12\" fill=\"#555555\"");
  } else {
    svgText(out, kPlotLeft, kAxisY - 6,
            "untimed: no pair of PCRs on the clock's PID started a clock, so nothing is placed in time",
            "class=\"untimed\" font-size=\"12\" fill=\"#555555\"");
  }

  double top = kLanesTop;
  for (const int index : order) {
    const Lane& lane = bins.lanes[index];
    const LaneLabel label = labelOf(inspection, lane.pid);
    const double bottom = top + kLaneHeight;
    out += "<g class=\"lane\" data-pid=\"" + std::to_string(lane.pid) + "\">\n";
    out += "<rect x=\"" + svgNumber(scale.left) + "\" y=\"" + svgNumber(top) + "\" width=\"" +
           svgNumber(scale.right - scale.left) + "\" height=\"" + svgNumber(kLaneHeight) +
           "\" fill=\"#F4F4F4\"/>\n";
    // Names are cut to the label column: a long service name would run
    // into the plot.
    svgText(out, 12, top + 18, textWithin(label.title, kLabelColumns),
            "class=\"lane-title\" font-weight=\"bold\"");
    if (!label.codec.empty()) {
      svgText(out, 12, top + 34, textWithin(label.codec, kLabelColumns), "class=\"lane-codec\"");
    }
    if (!label.language.empty()) {
      svgText(out, 12, top + 49, textWithin(label.language, kLabelColumns),
              "class=\"lane-language\" fill=\"#555555\"");
    }
    if (!timed) {
      if (lane.pid >= 0) {
        const int64_t packets = inspection.records[lane.pid].packets;
        svgText(out, scale.left + 8, top + kLaneHeight / 2 + 4,
                std::to_string(packets) + (packets == 1 ? " packet" : " packets"),
                "class=\"lane-packets\" fill=\"#555555\"");
      }
      out += "</g>\n";
      top = bottom + kLaneGap;
      continue;
    }
    drawRate(out, lane, bins, scale, top + 4, bottom,
             sameScale ? sharedPeak : peakRate(lane, bins));
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
    for (int i = 0; i < bins.usedBins; ++i) {
      for (const ClockTrace* trace : {&lane.bins[i].pts, &lane.bins[i].dts}) {
        if (!trace->present) continue;
        low = std::min(low, trace->lowest);
        high = std::max(high, trace->highest);
      }
    }
    if (low <= high) {
      drawClock(out, lane, bins, scale, top + 6, bottom - 8, false, low, high);
      drawClock(out, lane, bins, scale, top + 6, bottom - 8, true, low, high);
      // The lines' scale: the lowest and highest value read, in seconds of
      // the 90 kHz clock (the lines join the last of each bin).
      char range[96];
      std::snprintf(range, sizeof range, "PTS/DTS %.3f s to %.3f s",
                    static_cast<double>(low) / 90000.0, static_cast<double>(high) / 90000.0);
      // Bottom right, where rising lines are not and below the marks and
      // their labels along the top (and above the PCR gaps at the foot); a
      // white halo keeps it legible over the bit rate.
      svgText(out, scale.right - 4, bottom - 8, range,
              "class=\"clock-range\" text-anchor=\"end\" font-size=\"9\" fill=\"#0072B2\" "
              "stroke=\"#FFFFFF\" stroke-width=\"3\" paint-order=\"stroke\"");
    }
    drawPcrGaps(out, lane, bins, scale, bottom, inspection.settings.pcrInterval);
    drawEvents(out, lane, bins, scale, top, label.title);
    if (lane.pid >= 0 && inspection.records[lane.pid].cueSource != 0) {
      drawCues(out, inspection, lane.pid, scale, top, bottom);
    }
    out += "</g>\n";
    top = bottom + kLaneGap;
  }
  drawLegend(out, inspection.indicators, window != nullptr ? window->counts : nullptr,
             inspection.settings.pcrInterval, legendTop, !inspection.cueChecks.pids.empty());
  closeSvg(out);
  return out;
}
