// The picture of a segment sequence as it will play after the offsets: a
// row per PES PID (grouped by program in a multiplex) with a bar per
// segment from its start to its end, and an outline where a segment lacks a
// stream the segments around it carry; each join marked with the gap or
// overlap it leaves per stream, the PCR step, whether counters go on, and
// where the programme goes on after an ad; the segments' file names.
#ifndef VANTREL_REPORT_JOIN_PICTURE_H_
#define VANTREL_REPORT_JOIN_PICTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "join/join_plan.h"
#include "join/segment_facts.h"

// Where one PID of one segment lies on the joined line, in 90 kHz ticks
// from the start of the first segment.
struct PidSpan {
  uint16_t pid = 0;
  StreamKind kind = StreamKind::kOther;
  int64_t start = 0;
  int64_t end = 0;
};

struct SegmentSpans {
  int64_t start = 0;  // the earliest of its PIDs
  int64_t end = 0;    // the latest
  uint32_t firstPid = 0;  // its spans in JoinPicture::pids
  uint32_t pidCount = 0;
};

// A few numbers per segment, gathered as the sequence is planned, in flat
// lists: tens of bytes a segment.
struct JoinPicture {
  std::vector<SegmentSpans> segments;
  std::vector<PidSpan> pids;
  // The last segment's latest end on its own line with its offset applied,
  // and where that lies on the picture's line.
  int64_t lastJoinedEnd = 0;
  int64_t lastEnd = 0;
  // The program each PID of a multiplex belongs to, as first named.
  struct ProgramPid {
    uint16_t pid;
    uint16_t program;
  };
  std::vector<ProgramPid> programPids;
};

// Places a segment that the plan has just planned (its offset is known).
void addSegmentSpans(JoinPicture& picture, const SegmentFacts& facts, const JoinPlan& plan);

// Takes each piece of the picture as it is drawn, in order; returns false
// to stop (a failed write).
using SvgSink = bool (*)(void* context, const std::string& piece);

// Draws the whole SVG file, handing it to the sink in pieces of some tens
// of kilobytes: a picture of thousands of segments is never held whole.
// Returns false when the sink stopped it.
// A playlist's finding, marked on its segment.
struct SegmentMark {
  size_t segment = 0;
  bool mustFix = false;
  std::string text;  // its tooltip
};

bool drawJoinPicture(const JoinPicture& picture, const std::vector<const char*>& files,
                     const JoinPlan& plan, bool written, SvgSink sink, void* context,
                     const std::vector<SegmentMark>& marks = {});

#endif  // VANTREL_REPORT_JOIN_PICTURE_H_
