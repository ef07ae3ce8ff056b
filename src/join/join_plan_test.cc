#include "join/join_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Timeline line(int64_t lowest, int64_t highest) {
  Timeline timeline;
  timeline.started = true;
  timeline.lowest = lowest;
  timeline.highest = highest;
  timeline.latest = highest;
  return timeline;
}

// A PES PID whose frames last `frame` ticks; decode times run `reorder`
// ticks ahead of presentation times.
PesPidFacts pes(uint16_t pid, const char* name, int64_t first, int64_t last, int64_t frame,
                int64_t reorder = 0) {
  PesPidFacts facts;
  facts.pid = pid;
  facts.streamName = name;
  facts.kind = std::string(name) == "video"   ? StreamKind::kVideo
               : std::string(name) == "audio" ? StreamKind::kAudio
                                              : StreamKind::kOther;
  facts.presentation = line(first, last);
  facts.decode = line(first - reorder, last - reorder);
  facts.frameDuration = frame;
  facts.presentationEnd = last + frame;
  facts.decodeEnd = last - reorder + frame;
  return facts;
}

SegmentFacts segment(const char* file, std::vector<PesPidFacts> pes,
                     std::vector<CounterFacts> counters, int64_t pcrFirst, int64_t pcrLast) {
  SegmentFacts facts;
  facts.file = file;
  facts.pes = std::move(pes);
  facts.counters = std::move(counters);
  if (pcrFirst >= 0) facts.pcr = line(pcrFirst, pcrLast);
  return facts;
}

TEST(JoinPlanTest, OffsetCoversTheLatestStreamAndCountersGoOn) {
  // Video ends at 100000 + 3600, audio at 101000 + 1920: audio decides.
  const SegmentFacts a =
      segment("a.ts", {pes(256, "video", 10000, 100000, 3600, 7200), pes(257, "audio", 9000, 101000, 1920)},
              {{0, 0, true, 5}, {256, 0, true, 15}, {257, 3, true, 9}, {4096, 1, true, 1},
               {8191, 0, true, 7}},
              3000, 90000);
  const SegmentFacts b =
      segment("b.ts", {pes(256, "video", 10000, 50000, 3600, 7200), pes(257, "audio", 9000, 51000, 1920)},
              {{0, 0, true, 2}, {256, 0, false, 4}, {257, 10, true, 1}, {300, 4, true, 4},
               {8191, 9, true, 9}},
              3000, 40000);
  JoinPlan plan;
  ASSERT_EQ(planJoin({a, b}, plan), "");
  ASSERT_EQ(plan.joins.size(), 1u);
  const JoinStep& join = plan.joins[0];
  EXPECT_EQ(join.offsetNeeded, 101000 + 1920 - 9000);
  EXPECT_FALSE(join.pcrForcedGap);
  EXPECT_EQ(plan.segments[0].tsOffset, 0);
  EXPECT_EQ(plan.segments[1].tsOffset, join.offsetNeeded);
  const auto pids = listOf(plan.sharedPids, join.pids);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_EQ(pids[1].presentationGap, 0);
  EXPECT_EQ(pids[0].presentationGap, 10000 + join.offsetNeeded - 103600);
  EXPECT_EQ(join.pcrStep, 3000 + join.offsetNeeded - 90000);
  // PID 0: 5 + 1 - 0; PID 256 first packet without payload: 15 - 0;
  // PID 257: 9 + 1 - 10 = 0, goes on; 8191 left alone; 300 and 4096 alone.
  const auto ccOffsets = listOf(plan.pidOffsets, plan.segments[1].ccOffsets);
  ASSERT_EQ(ccOffsets.size(), 2u);
  EXPECT_EQ(ccOffsets[0].pid, 0);
  EXPECT_EQ(ccOffsets[0].offset, 6);
  EXPECT_EQ(ccOffsets[1].pid, 256);
  EXPECT_EQ(ccOffsets[1].offset, 15);
  const auto onlyInPrevious = listOf(plan.pidLists, join.onlyInPrevious);
  const auto onlyInNext = listOf(plan.pidLists, join.onlyInNext);
  EXPECT_EQ(std::vector<uint16_t>(onlyInPrevious.begin(), onlyInPrevious.end()),
            std::vector<uint16_t>{4096});
  EXPECT_EQ(std::vector<uint16_t>(onlyInNext.begin(), onlyInNext.end()),
            std::vector<uint16_t>{300});
  EXPECT_FALSE(join.continuous);
  EXPECT_FALSE(plan.continuous);
}

TEST(JoinPlanTest, OffsetsAndCountersAccumulateOverASequence) {
  // Three copies of one segment of 10 frames: each must follow the previous
  // one as shifted.
  const auto copy = [](const char* file) {
    return segment(file, {pes(256, "video", 0, 9 * 3600, 3600)}, {{256, 0, true, 9}}, 0, 9 * 3600);
  };
  JoinPlan plan;
  ASSERT_EQ(planJoin({copy("a.ts"), copy("b.ts"), copy("c.ts")}, plan), "");
  EXPECT_EQ(plan.segments[1].tsOffset, 36000);
  EXPECT_EQ(plan.segments[2].tsOffset, 72000);
  EXPECT_EQ(plan.joins[1].offsetNeeded, 36000);
  EXPECT_EQ(listOf(plan.pidOffsets, plan.segments[1].ccOffsets)[0].offset, 10);
  // (9 + 10 + 1 - 0) mod 16
  EXPECT_EQ(listOf(plan.pidOffsets, plan.segments[2].ccOffsets)[0].offset, 4);
}

// Segments made apart: their counters happen to go on, but the PCR says
// they are not one stream.
TEST(JoinPlanTest, SeamlessWithinAMillisecond) {
  SegmentFacts a = segment("a.ts", {pes(256, "video", 0, 36000, 3600)}, {{256, 0, true, 7}}, 0, 0);
  a.pcrPids.push_back(PcrPidFacts{256, 0, 0});
  for (const int64_t start : {39600 - 90, 39600, 39600 + 90, 39600 - 91, 39600 + 91}) {
    SegmentFacts b = segment("b.ts", {pes(256, "video", start, start + 36000, 3600)},
                             {{256, 8, true, 0}}, 200000, 200000);
    b.pcrPids.push_back(PcrPidFacts{256, 200000, 200000});
    JoinPlan plan;
    ASSERT_EQ(planJoin({a, b}, plan), "");
    EXPECT_EQ(plan.joins[0].offsetNeeded, 39600 - start);
    EXPECT_EQ(plan.continuous, start >= 39600 - 90 && start <= 39600 + 90) << start;
  }
}

// 59.94 fps video steps 1501 or 1502 ticks: a join a tick either way of
// its neighbour's end needs nothing, and a sequence of them moves nothing.
TEST(JoinPlanTest, RoundedFrameStepsNeedNoOffset) {
  struct Case {
    int64_t start;  // of the next segment; the previous ends at 1501 * 60
    int64_t offset;
  };
  for (const Case c : {Case{90060 - 2, 2}, Case{90060 - 1, 0}, Case{90060, 0}, Case{90060 + 1, 0},
                       Case{90060 + 2, -2}}) {
    const SegmentFacts a = segment("a.ts", {pes(256, "video", 0, 90060 - 1501, 1501)}, {}, -1, 0);
    const SegmentFacts b =
        segment("b.ts", {pes(256, "video", c.start, c.start + 90060 - 1502, 1502)}, {}, -1, 0);
    JoinPlan plan;
    ASSERT_EQ(planJoin({a, b}, plan), "");
    EXPECT_EQ(plan.joins[0].offsetNeeded, c.offset) << c.start;
    EXPECT_EQ(plan.segments[1].tsOffset, c.offset) << c.start;
    EXPECT_TRUE(plan.joins[0].continuous) << c.start;
  }
}

TEST(JoinPlanTest, PcrThatWouldGoBackForcesAGap) {
  // b's streams start 1.5 s after its first PCR, a's end 0.2 s after its last.
  const SegmentFacts a = segment("a.ts", {pes(256, "video", 0, 36000, 3600)}, {}, 0, 21600);
  const SegmentFacts b = segment("b.ts", {pes(256, "video", 135000, 171000, 3600)}, {}, 0, 135000);
  JoinPlan plan;
  ASSERT_EQ(planJoin({a, b}, plan), "");
  EXPECT_TRUE(plan.joins[0].pcrForcedGap);
  EXPECT_EQ(plan.joins[0].offsetNeeded, 21601);
  EXPECT_EQ(plan.joins[0].pcrStep, 1);
  EXPECT_EQ(listOf(plan.sharedPids, plan.joins[0].pids)[0].presentationGap, 135000 + 21601 - 39600);
}

TEST(JoinPlanTest, WrappedLinesJoinByTheNearestWay) {
  const int64_t nearWrap = kClockModulus - 18000;
  // a crosses the wrap: its line runs past 2^33; b starts just after 0.
  const SegmentFacts a =
      segment("a.ts", {pes(256, "video", nearWrap, nearWrap + 36000, 3600)}, {}, nearWrap, nearWrap + 30000);
  const SegmentFacts b = segment("b.ts", {pes(256, "video", 21600, 57600, 3600)}, {}, 15000, 50000);
  JoinPlan plan;
  ASSERT_EQ(planJoin({a, b}, plan), "");
  EXPECT_EQ(plan.joins[0].offsetNeeded, 0);
  EXPECT_TRUE(plan.joins[0].continuous);
  // And the other way: c starts 19000 ticks before the wrap, b ends 61200
  // after it, so c moves 80200 ticks forward, not 2^33 - 80200 back.
  const SegmentFacts late =
      segment("c.ts", {pes(256, "video", nearWrap - 1000, nearWrap, 3600)}, {}, -1, 0);
  ASSERT_EQ(planJoin({b, late}, plan), "");
  EXPECT_EQ(plan.joins[0].offsetNeeded, 80200);
}

TEST(JoinPlanTest, ASegmentOfOneFrameTakesItsLengthFromTheNext) {
  // One video frame at 36000 (no step of its own), then ten more from 39600.
  const SegmentFacts single = segment("a.ts", {pes(256, "video", 36000, 36000, 0)}, {}, -1, 0);
  const SegmentFacts rest =
      segment("b.ts", {pes(256, "video", 39600, 39600 + 9 * 3600, 3600)}, {}, -1, 0);
  JoinPlan plan;
  ASSERT_EQ(planJoin({single, rest}, plan), "");
  EXPECT_EQ(plan.joins[0].offsetNeeded, 0);
  EXPECT_TRUE(plan.continuous);
}

TEST(JoinPlanTest, APidThatSkipsASegmentGoesOnFromItsLastAppearance) {
  // Audio runs to 108000 + 1920 in a; b has video only; c's audio, as
  // given, starts at 0 again.
  const SegmentFacts a = segment(
      "a.ts", {pes(256, "video", 0, 36000, 3600), pes(257, "audio", 0, 108000, 1920)},
      {{256, 0, true, 9}, {257, 0, true, 5}}, -1, 0);
  const SegmentFacts b =
      segment("b.ts", {pes(256, "video", 0, 36000, 3600)}, {{256, 0, true, 9}}, -1, 0);
  const SegmentFacts c = segment(
      "c.ts", {pes(256, "video", 0, 36000, 3600), pes(257, "audio", 0, 36000, 1920)},
      {{256, 0, true, 9}, {257, 0, true, 3}}, -1, 0);
  JoinPlan plan;
  ASSERT_EQ(planJoin({a, b, c}, plan), "");
  EXPECT_EQ(plan.segments[1].tsOffset, 39600);
  // Not 39600 more for the video alone: the audio ends at 109920 on the
  // joined line and must not go back.
  EXPECT_EQ(plan.segments[2].tsOffset, 109920);
  EXPECT_EQ(plan.joins[1].offsetNeeded, 109920 - 39600);
  // Its counter goes on from 5: the first packet of c carries 6.
  const auto ccOffsets = listOf(plan.pidOffsets, plan.segments[2].ccOffsets);
  bool found = false;
  for (const PidOffset& offset : ccOffsets) {
    if (offset.pid == 257) {
      EXPECT_EQ(offset.offset, 6);
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// A segment whose counters go on from the one before, and whose PCR steps
// on by less than a second, is the same stream cut apart: it keeps its
// timestamps, whatever step its frames take (a variable frame rate's pause,
// 133 ms here). Counters alone can go on by chance: without a PCR to
// confirm them, only timestamps that agree within a frame are kept.
TEST(JoinPlanTest, AStreamThatGoesOnKeepsItsTimestamps) {
  auto withPcr = [](SegmentFacts facts, int64_t first, int64_t last) {
    facts.pcrPids.push_back(PcrPidFacts{256, first, last});
    return facts;
  };
  const SegmentFacts a = withPcr(
      segment("a.ts", {pes(256, "video", 3600, 36000, 3000)}, {{256, 0, true, 7}}, 0, 36000),
      0, 36000);
  struct Case {
    const char* what;
    uint8_t firstCounter;
    int64_t pcrFirst;  // -1: none
    int64_t start;     // of b's video
    int64_t offset;    // b's timestamp offset
    bool missing;
  };
  const Case kCases[] = {
      {"counters and PCR go on over a pause", 8, 39000, 39000 + 12000, 0, false},
      {"counters go on, no PCR, frames agree", 8, -1, 39000, 0, false},
      {"counters go on, no PCR, 2 s apart", 8, -1, 39000 + 180000, -180000, true},
      // The PCR must not go back: the next one comes a tick after the last.
      {"counters go on, PCR steps back", 8, 30000, 39000 + 12000, 6001, false},
      {"counters go on, PCR 2 s on", 8, 36000 + 181000, 39000 + 180000, -180000, true},
      {"counters do not go on", 9, 51000, 39000 + 12000, -12000, true},
  };
  for (const Case& c : kCases) {
    SegmentFacts b = segment("b.ts", {pes(256, "video", c.start, c.start + 36000, 3000)},
                             {{256, c.firstCounter, true, 0}}, -1, 0);
    if (c.pcrFirst >= 0) {
      b = withPcr(b, c.pcrFirst, c.pcrFirst + 36000);
      b.pcr = line(c.pcrFirst, c.pcrFirst + 36000);
    }
    JoinPlan plan;
    ASSERT_EQ(planJoin({a, b}, plan), "") << c.what;
    EXPECT_EQ(plan.segments[1].tsOffset, c.offset) << c.what;
    EXPECT_EQ(plan.joins[0].missing != 0, c.missing) << c.what;
    EXPECT_EQ(plan.segments[1].stream == plan.segments[0].stream, c.offset == 0) << c.what;
  }
}

// 300 segments of 15 frames at 29.97 fps (3003 ticks each, exact) and AAC
// at 44.1 kHz (2089.8 ticks a frame), each with its timestamps reset to the
// same start, as a segmenter told to reset them writes them: joined, every
// segment lies exactly 15 frames after the one before. The audio's ends,
// rounded to ticks, ask one tick more at some joins; followed, they would
// add up to a frame's drift by the end.
TEST(JoinPlanTest, ResetSegmentsRebuildTheTimelineWithoutDrift) {
  constexpr int64_t kBase = 126000;
  constexpr int64_t kSegment = 15 * 3003;
  auto audioTick = [](int64_t frame) { return (frame * 1024 * 90000 + 22050) / 44100; };
  std::vector<SegmentFacts> segments;
  int64_t frame = 0;  // the first audio frame of the segment, counted over all
  for (int k = 0; k < 300; ++k) {
    const int64_t origin = k * kSegment;  // where the segment starts, in the source
    int64_t last = frame;
    while (audioTick(last + 1) < origin + kSegment) ++last;
    const int64_t first = frame;
    frame = last + 1;
    segments.push_back(segment(
        "s.ts",
        {pes(256, "video", kBase, kBase + 14 * 3003, 3003),
         pes(257, "audio", kBase + audioTick(first) - origin, kBase + audioTick(last) - origin,
             2090)},
        {{256, 0, true, 5}, {257, 0, true, 9}}, -1, 0));
  }
  JoinPlan plan;
  ASSERT_EQ(planJoin(segments, plan), "");
  for (size_t k = 0; k < segments.size(); ++k) {
    EXPECT_EQ(plan.segments[k].tsOffset, static_cast<int64_t>(k) * kSegment) << k;
  }
  // The audio never overlaps by more than rounding.
  for (const SharedPid& pid : plan.sharedPids) {
    if (pid.pid == 257) {
      EXPECT_GE(pid.presentationGap, -2);
    }
  }
}

TEST(JoinPlanTest, Refusals) {
  const SegmentFacts video = segment("a.ts", {pes(256, "video", 0, 3600, 3600)}, {}, -1, 0);
  const SegmentFacts audio = segment("b.ts", {pes(256, "audio", 0, 3600, 1920)}, {}, -1, 0);
  const SegmentFacts other = segment("c.ts", {pes(300, "video", 0, 3600, 3600)}, {}, -1, 0);
  JoinPlan plan;
  EXPECT_EQ(planJoin({video, audio}, plan), "PID 256 carries video in 'a.ts' but audio in 'b.ts'");
  EXPECT_EQ(planJoin({video, video, other}, plan), "'a.ts' and 'c.ts' share no PES stream");
  // A PES PID in one, a PMT PID in the other: unrelated, whatever counters.
  SegmentFacts tables = segment("d.ts", {pes(300, "video", 0, 3600, 3600)}, {}, -1, 0);
  tables.pmtPids = {256};
  EXPECT_EQ(planJoin({video, tables}, plan), "PID 256 carries video in 'a.ts' but a PMT in 'd.ts'");
  EXPECT_EQ(planJoin({tables, video}, plan), "PID 256 carries a PMT in 'd.ts' but video in 'a.ts'");

  // By the PMTs' codecs: MPEG-1 and MPEG-2 audio are one; AC-3 is another.
  auto withCodec = [&](const char* file, Codec codec) {
    SegmentFacts facts = segment(file, {pes(257, "audio", 0, 3456, 3456)}, {}, -1, 0);
    facts.pes[0].codec = codec;
    return facts;
  };
  EXPECT_EQ(planJoin({withCodec("a.ts", Codec::kMpeg1Audio), withCodec("b.ts", Codec::kMpeg2Audio)},
                     plan),
            "");
  EXPECT_EQ(planJoin({withCodec("a.ts", Codec::kMpeg2Audio), withCodec("b.ts", Codec::kAc3)}, plan),
            "PID 257 carries MPEG-2 audio in 'a.ts' but AC-3 in 'b.ts'");
}

}  // namespace
