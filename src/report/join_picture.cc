#include "report/join_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/escape.h"
#include "report/svg.h"
#include "timing/timeline.h"

namespace {

constexpr double kTicksPerSecond = 90000.0;
constexpr double kLabelWidth = 190;
constexpr double kPlotLeft = 200;
constexpr double kPlotRight = kPictureWidth - 20;
constexpr double kAxisY = 62;
constexpr double kRowsTop = 72;
constexpr double kSegmentRowHeight = 54;
constexpr double kRowHeight = 46;
constexpr double kRowGap = 8;

std::string millisecondsText(int64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f ms", static_cast<double>(ticks) / 90.0);
  return text;
}

// Continuous (within a millisecond), a gap, or an overlap.
const char* gapColour(int64_t ticks) {
  if (std::llabs(ticks) <= kSeamlessTicks) return okabe_ito::kBluishGreen;
  return ticks > 0 ? okabe_ito::kOrange : okabe_ito::kVermillion;
}

const char* gapWord(int64_t ticks) {
  if (std::llabs(ticks) <= kSeamlessTicks) return "continuous";
  return ticks > 0 ? "gap" : "overlap";
}

std::string baseName(const char* path) {
  const std::string name = path;
  const size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

void addSegmentSpans(JoinPicture& picture, const SegmentFacts& facts, const JoinPlan& plan) {
  const int64_t offset = plan.segments.back().tsOffset;
  SegmentSpans spans;
  bool any = false;
  int64_t ownStart = 0;
  int64_t ownEnd = 0;
  // A program of a multiplex may have moved apart from the segment: its
  // PIDs lie where its own offset puts them.
  auto ownShift = [&](uint16_t pid) {
    return offsetOfPid(plan, plan.segments.back(), pid) - offset;
  };
  for (const PesPidFacts& pid : facts.pes) {
    if (!pid.presentation.started) continue;
    const int64_t start = pid.presentation.lowest + ownShift(pid.pid);
    const int64_t end = pid.presentationEnd + ownShift(pid.pid);
    if (!any || start < ownStart) ownStart = start;
    if (!any || end > ownEnd) ownEnd = end;
    any = true;
  }
  // The segment's own line, placed after the one before it: the step from
  // the last end to this start, with both offsets applied, taken the short
  // way round the 33-bit wrap.
  int64_t origin = 0;  // where ownStart lies on the picture's line
  if (!picture.segments.empty()) {
    const int64_t step = nearestClockDifference(ownStart + offset - picture.lastJoinedEnd);
    origin = picture.lastEnd + step;
  }
  spans.firstPid = static_cast<uint32_t>(picture.pids.size());
  for (const PesPidFacts& pid : facts.pes) {
    if (!pid.presentation.started) continue;
    const int64_t own = ownShift(pid.pid);
    picture.pids.push_back({pid.pid, pid.kind, origin + pid.presentation.lowest - ownStart + own,
                            origin + pid.presentationEnd - ownStart + own});
  }
  spans.pidCount = static_cast<uint32_t>(picture.pids.size()) - spans.firstPid;
  spans.start = origin;
  spans.end = origin + (ownEnd - ownStart);
  picture.lastJoinedEnd = ownEnd + offset;
  picture.lastEnd = spans.end;
  picture.segments.push_back(spans);
  for (const ProgramFacts& program : facts.programs) {
    for (const uint16_t pid : program.pids) {
      const bool known = std::any_of(
          picture.programPids.begin(), picture.programPids.end(),
          [&](const JoinPicture::ProgramPid& entry) { return entry.pid == pid; });
      if (!known) picture.programPids.push_back({pid, program.number});
    }
  }
}

bool drawJoinPicture(const JoinPicture& picture, const std::vector<const char*>& files,
                     const JoinPlan& plan, bool written, SvgSink sink, void* context,
                     const std::vector<SegmentMark>& marks) {
  using namespace okabe_ito;
  // The rows: every PES PID of the sequence, ascending, those of a
  // multiplex's programs program by program.
  std::vector<std::pair<uint16_t, StreamKind>> rows;
  std::vector<bool> hasRow(8192, false);
  for (const PidSpan& pid : picture.pids) {
    if (hasRow[pid.pid & 0x1FFF]) continue;
    hasRow[pid.pid & 0x1FFF] = true;
    rows.push_back({pid.pid, pid.kind});
  }
  auto programOf = [&](uint16_t pid) -> uint16_t {
    for (const JoinPicture::ProgramPid& entry : picture.programPids) {
      if (entry.pid == pid) return entry.program;
    }
    return 0;
  };
  std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    return std::pair(programOf(a.first), a.first) < std::pair(programOf(b.first), b.first);
  });
  const double rowsTop = kRowsTop + kSegmentRowHeight + kRowGap;
  const double rowsBottom = rowsTop + static_cast<double>(rows.size()) * (kRowHeight + kRowGap);
  const double legendTop = rowsBottom + 22;
  const int height = static_cast<int>(legendTop + 30);

  int64_t first = 0;
  int64_t last = 1;
  for (const SegmentSpans& segment : picture.segments) {
    first = std::min(first, segment.start);
    last = std::max(last, segment.end);
  }
  size_t broken = 0;
  for (const JoinStep& join : plan.joins) broken += join.continuous ? 0 : 1;
  // As given, before the offsets; the gaps drawn are those after them.
  const std::string verdict = broken == 0 ? "as given every join continuous"
                                          : std::to_string(broken) + " of " +
                                                std::to_string(plan.joins.size()) +
                                                " joins not continuous as given";
  const double seconds = static_cast<double>(last - first) / kTicksPerSecond;
  std::string header = std::to_string(files.size()) + " segments, " + secondsText(seconds) +
                       (written ? " as written" : " after the offsets") + ", " + verdict;
  const std::string desc =
      "The segments " + baseName(files.front()) + " to " + baseName(files.back()) +
      " on one time axis as they play after the offsets: a row per PES PID with a bar per "
      "segment, and at each join the gap (or overlap) per stream, the PCR step and whether the "
      "continuity counters go on; " + verdict + ".";

  std::string out;
  // What is drawn so far goes to the sink once it grows past this.
  constexpr size_t kPieceSize = 64 * 1024;
  auto handOver = [&](bool last) {
    if (!last && out.size() < kPieceSize) return true;
    const bool going = sink(context, out);
    out.clear();
    return going;
  };
  openSvg(out, height, "vantrel-join: " + baseName(files.front()) + " to " + baseName(files.back()),
          desc);
  svgText(out, 12, 26, header, "class=\"header\" font-size=\"16\" font-weight=\"bold\"");
  TimeScale scale;
  scale.start = static_cast<double>(first) / kTicksPerSecond;
  scale.end = static_cast<double>(last) / kTicksPerSecond;
  scale.left = kPlotLeft;
  scale.right = kPlotRight;
  timeAxis(out, scale, kAxisY - 6, rowsBottom);
  svgText(out, kLabelWidth, kAxisY - 6, "play time", "text-anchor=\"end\" font-size=\"11\" fill=\"#555555\"");
  auto xOf = [&](int64_t ticks) {
    return xOfTime(scale, static_cast<double>(ticks) / kTicksPerSecond);
  };

  // The segments' row: each one's span and file name.
  svgText(out, 12, kRowsTop + 18, "segments", "font-weight=\"bold\"");
  double nextNameX = 0;  // where the next segment name may start
  for (size_t i = 0; i < picture.segments.size(); ++i) {
    const SegmentSpans& segment = picture.segments[i];
    const double x0 = xOf(segment.start);
    const double x1 = xOf(segment.end);
    const std::string name = baseName(files[i]);
    out += "<g class=\"segment\" data-index=\"" + std::to_string(i + 1) + "\">\n";
    out += "<rect x=\"" + svgNumber(x0) + "\" y=\"" + svgNumber(kRowsTop) + "\" width=\"" +
           svgNumber(std::max(x1 - x0, 1.0)) + "\" height=\"22\" fill=\"" +
           (i % 2 == 0 ? "#DDDDDD" : "#BBBBBB") + "\"><title>" + xmlText(files[i]) +
           "</title></rect>\n";
    out += "</g>\n";
    if (!handOver(false)) return false;
  }
  // The names over the bars, each where the one before it ends: at 100
  // segments most go unnamed (each bar's tooltip still names it), and none
  // runs past the picture.
  for (size_t i = 0; i < picture.segments.size(); ++i) {
    const double x0 = xOf(picture.segments[i].start);
    const std::string name = baseName(files[i]);
    const double nameWidth = 6.2 * static_cast<double>(name.size()) + 6;
    if (x0 < nextNameX || x0 + nameWidth > kPictureWidth) continue;
    svgText(out, x0 + 3, kRowsTop + 15, name, "class=\"segment-name\" font-size=\"11\"");
    nextNameX = x0 + nameWidth;
    if (!handOver(false)) return false;
  }
  // A playlist's findings: a flag at the start of its segment, vermillion
  // for one that must be fixed, orange for one that should; several at one
  // segment stand side by side.
  for (size_t m = 0; m < marks.size(); ++m) {
    const SegmentMark& mark = marks[m];
    if (mark.segment >= picture.segments.size()) continue;
    size_t before = 0;
    for (size_t k = 0; k < m; ++k) before += marks[k].segment == mark.segment ? 1 : 0;
    const double x = xOf(picture.segments[mark.segment].start) + 6 + 9 * static_cast<double>(before);
    const double y = kRowsTop + 24;
    out += "<g class=\"finding\" data-segment=\"" + std::to_string(mark.segment + 1) +
           "\" data-severity=\"" + (mark.mustFix ? "must fix" : "should fix") + "\">\n";
    out += "<path d=\"M" + svgNumber(x) + " " + svgNumber(y) + " l0 -10 l7 3.5 l-7 3.5\" fill=\"" +
           (mark.mustFix ? kVermillion : kOrange) +
           "\" stroke=\"#000000\" stroke-width=\"0.6\"><title>" + xmlText(mark.text) +
           "</title></path>\n</g>\n";
    if (!handOver(false)) return false;
  }
  // The rows of the PIDs.
  for (size_t r = 0; r < rows.size(); ++r) {
    const double top = rowsTop + static_cast<double>(r) * (kRowHeight + kRowGap);
    out += "<g class=\"row\" data-pid=\"" + std::to_string(rows[r].first) + "\">\n";
    out += "<rect x=\"" + svgNumber(scale.left) + "\" y=\"" + svgNumber(top) + "\" width=\"" +
           svgNumber(scale.right - scale.left) + "\" height=\"" + svgNumber(kRowHeight) +
           "\" fill=\"#F4F4F4\"/>\n";
    svgText(out, 12, top + 18, "PID " + std::to_string(rows[r].first), "class=\"row-title\" font-weight=\"bold\"");
    const uint16_t program = programOf(rows[r].first);
    svgText(out, 12, top + 34,
            std::string(streamKindName(rows[r].second)) +
                (program != 0 ? ", program " + std::to_string(program) : ""),
            "class=\"row-kind\"");
    // The segments that carry the PID; one between two of them that does
    // not is outlined where the stream is absent.
    auto carries = [&](size_t i) {
      const SegmentSpans& segment = picture.segments[i];
      for (uint32_t k = 0; k < segment.pidCount; ++k) {
        if (picture.pids[segment.firstPid + k].pid == rows[r].first) return true;
      }
      return false;
    };
    size_t firstWith = picture.segments.size();
    size_t lastWith = 0;
    for (size_t i = 0; i < picture.segments.size(); ++i) {
      if (!carries(i)) continue;
      firstWith = std::min(firstWith, i);
      lastWith = i;
    }
    for (size_t i = 0; i < picture.segments.size(); ++i) {
      const SegmentSpans& segment = picture.segments[i];
      if (i > firstWith && i < lastWith && !carries(i)) {
        const double x0 = xOf(segment.start);
        const double x1 = xOf(segment.end);
        out += "<rect class=\"absent\" x=\"" + svgNumber(x0) + "\" y=\"" + svgNumber(top + 20) +
               "\" width=\"" + svgNumber(std::max(x1 - x0, 1.0)) +
               "\" height=\"16\" fill=\"none\" stroke=\"" + kVermillion +
               "\" stroke-width=\"1.2\" stroke-dasharray=\"4 3\"><title>" +
               xmlText(baseName(files[i])) + ": PID " + std::to_string(rows[r].first) +
               " absent</title></rect>\n";
        if (x1 - x0 > 60) {
          svgText(out, (x0 + x1) / 2, top + 32, "absent",
                  std::string("class=\"absent-text\" font-size=\"10\" text-anchor=\"middle\" "
                              "fill=\"") + kVermillion + "\"");
        }
      }
      for (uint32_t k = 0; k < segment.pidCount; ++k) {
        const PidSpan& pid = picture.pids[segment.firstPid + k];
        if (pid.pid != rows[r].first) continue;
        const double x0 = xOf(pid.start);
        const double x1 = xOf(pid.end);
        out += "<rect class=\"bar\" x=\"" + svgNumber(x0) + "\" y=\"" + svgNumber(top + 20) +
               "\" width=\"" + svgNumber(std::max(x1 - x0, 1.0)) + "\" height=\"16\" fill=\"" +
               (i % 2 == 0 ? kBlue : kSkyBlue) + "\"><title>" + xmlText(baseName(files[i])) +
               ": PID " + std::to_string(pid.pid) + " from " +
               secondsText(static_cast<double>(pid.start) / kTicksPerSecond) + " to " +
               secondsText(static_cast<double>(pid.end) / kTicksPerSecond) + "</title></rect>\n";
      }
      if (!handOver(false)) return false;
    }
    out += "</g>\n";
  }
  // Each join: a line down the rows, its gap per stream, the PCR step and
  // the counters.
  double nextLabelX = 0;  // where the next join's labels may start
  for (size_t j = 0; j < plan.joins.size() && j + 1 < picture.segments.size(); ++j) {
    const JoinStep& join = plan.joins[j];
    const double x = xOf(picture.segments[j + 1].start);
    out += "<g class=\"join\" data-index=\"" + std::to_string(j + 1) + "\">\n";
    out += "<line x1=\"" + svgNumber(x) + "\" y1=\"" + svgNumber(kRowsTop - 2) + "\" x2=\"" +
           svgNumber(x) + "\" y2=\"" + svgNumber(rowsBottom) + "\" stroke=\"" +
           "#555555\" stroke-width=\"1.5\"/>\n";
    // Only a join that is not continuous is labelled: a hundred seamless
    // HLS joins would bury the picture in words. Labels near the right edge
    // stand left of their line.
    // Back from an ad: a line over the segments row from where the
    // programme left off to where it goes on.
    if (join.resumes >= 0 && static_cast<size_t>(join.resumes) < picture.segments.size()) {
      const double from = xOf(picture.segments[static_cast<size_t>(join.resumes)].end);
      const std::string left = baseName(files[static_cast<size_t>(join.resumes)]);
      out += "<path class=\"resumes\" d=\"M" + svgNumber(from) + " " + svgNumber(kRowsTop - 2) +
             " L" + svgNumber(from) + " " + svgNumber(kRowsTop - 7) + " L" + svgNumber(x) + " " +
             svgNumber(kRowsTop - 7) + " L" + svgNumber(x) + " " + svgNumber(kRowsTop - 2) +
             "\" fill=\"none\" stroke=\"#555555\" stroke-width=\"1.2\"><title>" +
             xmlText(baseName(files[j + 1])) + " goes on from " + xmlText(left) +
             "</title></path>\n";
    }
    std::string facts;
    if (join.resumes >= 0) {
      facts = "goes on from " + baseName(files[static_cast<size_t>(join.resumes)]) + ", ";
    }
    if (join.hasPcrStep) facts += "PCR " + millisecondsText(join.pcrStep);
    const size_t brokenCounters = join.countersBroken.count;
    facts += std::string(facts.empty() ? "" : ", ") +
             (brokenCounters == 0 ? "counters go on"
                                  : std::to_string(brokenCounters) + " PIDs' counters jump");
    // The labels of a join take this much room beside its line; they are
    // left out where they would run into the last join's.
    const double labelWidth = 5.5 * static_cast<double>(facts.size()) + 8;
    const bool leftOf = x + labelWidth > kPictureWidth;
    const std::string anchor = leftOf ? " text-anchor=\"end\"" : "";
    const double textX = leftOf ? x - 3 : x + 3;
    const bool labelled = !join.continuous && (leftOf ? x - labelWidth : x) >= nextLabelX;
    if (labelled) {
      svgText(out, textX, kRowsTop + 38, facts, "class=\"join-facts\" font-size=\"10\"" + anchor);
      // The next label starts after this one's text.
      nextLabelX = leftOf ? x + 8 : x + labelWidth;
    }
    // What the report says lay between the two: something missing (closed,
    // or kept as a hole), or the step between pieces made apart.
    if (join.missing > 0 && labelled) {
      char between[96];
      std::snprintf(between, sizeof between, join.oneStream ? "%.3f s missing%s" : "%.3f s apart%s",
                    static_cast<double>(join.missing) / kTicksPerSecond,
                    join.gapKept ? ", kept" : ", closed");
      svgText(out, textX, kRowsTop + 50, between,
              "class=\"join-missing\" font-size=\"10\" fill=\"#8A5A00\"" + anchor);
    }
    for (const SharedPid& pid : listOf(plan.sharedPids, join.pids)) {
      const auto row = std::find_if(rows.begin(), rows.end(),
                                    [&](const auto& entry) { return entry.first == pid.pid; });
      if (row == rows.end() || !pid.timed) continue;
      const double top = rowsTop + static_cast<double>(row - rows.begin()) * (kRowHeight + kRowGap);
      // Video by decode time: pictures presented out of order overlap
      // nothing.
      const int64_t gap = row->second == StreamKind::kVideo ? pid.decodeGap : pid.presentationGap;
      out += "<g class=\"gap\" data-pid=\"" + std::to_string(pid.pid) + "\" data-ticks=\"" +
             std::to_string(gap) + "\">\n";
      out += "<circle cx=\"" + svgNumber(x) + "\" cy=\"" + svgNumber(top + 28) +
             "\" r=\"5\" fill=\"" + gapColour(gap) + "\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n";
      if (labelled) {
        svgText(out, leftOf ? x - 8 : x + 8, top + 13, millisecondsText(gap) + " " + gapWord(gap),
                std::string("class=\"gap-text\" font-size=\"10\" fill=\"") +
                    (std::llabs(gap) <= kSeamlessTicks ? "#00664A" : gap > 0 ? "#8A5A00" : kVermillion) +
                    "\"" + anchor);
      }
      out += "</g>\n";
    }
    out += "</g>\n";
    if (!handOver(false)) return false;
  }
  // The legend.
  double x = kPlotLeft;
  for (const auto& [colour, text] :
       {std::pair{kBluishGreen, "continuous (within 1 ms)"}, std::pair{kOrange, "gap"},
        std::pair{kVermillion, "overlap"}}) {
    out += "<circle cx=\"" + svgNumber(x + 6) + "\" cy=\"" + svgNumber(legendTop) +
           "\" r=\"5\" fill=\"" + colour + "\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n";
    svgText(out, x + 16, legendTop + 4, text, "font-size=\"11\"");
    x += 40 + 6.5 * std::string(text).size();
  }
  if (!marks.empty()) {
    for (const auto& [colour, text] :
         {std::pair{kVermillion, "must fix"}, std::pair{kOrange, "should fix"}}) {
      out += "<path d=\"M" + svgNumber(x) + " " + svgNumber(legendTop + 5) +
             " l0 -10 l7 3.5 l-7 3.5\" fill=\"" + colour +
             "\" stroke=\"#000000\" stroke-width=\"0.6\"/>\n";
      svgText(out, x + 12, legendTop + 4, text, "font-size=\"11\"");
      x += 30 + 6.5 * std::string(text).size();
    }
  }
  svgText(out, x, legendTop + 4,
          "gaps are the next segment's first presentation time less the previous one's end",
          "font-size=\"11\" fill=\"#555555\"");
  closeSvg(out);
  return handOver(true);
}
