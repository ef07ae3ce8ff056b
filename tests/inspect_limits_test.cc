// End-to-end: every limit of vantrel-inspect on both sides of it, on a
// stream built so that its file time is exact, and what a file whose PCRs
// stop or never come is told.
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

// One packet a millisecond: 1,504,000 bit/s, and a PCR on PID 256 every
// 5 ms that says exactly that. PAT (PID 0) and PMT (PID 4096) every 50 ms;
// a PES header with a PTS on PID 256, and a packet of PID 257, every 50 ms.
// Each item may have one gap: no occurrence in [gapStart, gapStart + gap).
struct Gap {
  int start = 0;   // ms
  int length = 0;  // ms; 0: no gap
  bool covers(int ms) const { return length > 0 && ms >= start && ms < start + length; }
};

struct Plan {
  int milliseconds = 3000;
  Gap pat, pmt, pts, pcr, pid257;
  int pcrEvery = 5;         // milliseconds between PCRs
  int pcrStopsAt = -1;      // no PCR from here on
  bool noPcr = false;       // no PCR at all
  int latePcrAt = -1;       // this PCR comes `lateTicks` 27 MHz ticks late
  int lateTicks = 0;
};


Bytes buildStream(const Plan& plan) {
  const Bytes pat = longSection(0x00, 1, {0x00, 0x01, 0xF0, 0x00});
  const Bytes pmt = longSection(0x02, 1, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00,
                                      0x0F, 0xE1, 0x01, 0xF0, 0x00});
  uint8_t cc[3] = {};  // PAT, PMT, 257
  uint8_t videoCc = 0;
  Bytes stream;
  for (int ms = 0; ms < plan.milliseconds; ++ms) {
    const bool pcrDue = ms % plan.pcrEvery == 0 && !plan.noPcr && !plan.pcr.covers(ms) &&
                        (plan.pcrStopsAt < 0 || ms < plan.pcrStopsAt);
    Bytes packet;
    if (pcrDue) {
      PacketSpec video;
      video.pid = 256;
      video.cc = videoCc;
      video.adaptationFieldControl = 2;  // no payload: the counter stays
      const uint64_t ticks = static_cast<uint64_t>(ms) * 27000 +
                             (ms == plan.latePcrAt ? static_cast<uint64_t>(plan.lateTicks) : 0);
      video.adaptation = concat({{0x10}, clockField(ticks / 300, static_cast<uint16_t>(ticks % 300))});
      packet = makePacket(video);
    } else if (ms % 50 == 1 && !plan.pat.covers(ms)) {
      packet = payloadPacket(0, cc[0]++ & 15, true, concat({{0x00}, pat}));
    } else if (ms % 50 == 2 && !plan.pmt.covers(ms)) {
      packet = payloadPacket(4096, cc[1]++ & 15, true, concat({{0x00}, pmt}));
    } else if (ms % 50 == 3 && !plan.pts.covers(ms)) {
      videoCc = (videoCc + 1) & 15;
      packet = payloadPacket(256, videoCc, true, pesHeader(0xE0, 2, 90000 + ms * 90ull, 0));
    } else if (ms % 50 == 4 && !plan.pid257.covers(ms)) {
      packet = payloadPacket(257, cc[2]++ & 15, false, {});
    } else {
      packet = payloadPacket(0x1FFF, 0, false, {});
    }
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  return stream;
}

class InspectLimitsTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_INSPECT_BINARY;
  }
};

// The count of an indicator in a JSON report, or -1 for null.
int countOf(const std::string& report, const std::string& indicator) {
  const std::regex pattern("\"" + indicator + "\":\\{\"priority\":[12],\"count\":(null|[0-9]+)");
  std::smatch match;
  if (!std::regex_search(report, match, pattern)) return -2;
  return match[1] == "null" ? -1 : std::stoi(match[1]);
}

// Each limit on both sides: a test far from a limit passes whatever it is.
TEST_F(InspectLimitsTest, EachLimitOnBothSides) {
  struct Case {
    const char* what;
    Plan plan;
    std::vector<std::string> options;
    const char* indicator;
    int count;
  };
  auto with = [](auto change) {
    Plan plan;
    change(plan);
    return plan;
  };
  // A gap of n ms between occurrences every 50 ms takes n - 50 ms away.
  const Case cases[] = {
      {"PAT every 0.45 s", with([](Plan& p) { p.pat = {1001, 400}; }), {}, "PAT_error", 0},
      {"PAT every 0.55 s", with([](Plan& p) { p.pat = {1001, 500}; }), {}, "PAT_error", 1},
      {"PMT every 0.45 s", with([](Plan& p) { p.pmt = {1002, 400}; }), {}, "PMT_error", 0},
      {"PMT every 0.55 s", with([](Plan& p) { p.pmt = {1002, 500}; }), {}, "PMT_error", 1},
      {"PTS every 0.65 s", with([](Plan& p) { p.pts = {1003, 600}; }), {}, "PTS_error", 0},
      {"PTS every 0.75 s", with([](Plan& p) { p.pts = {1003, 700}; }), {}, "PTS_error", 1},
      {"PCR every 35 ms", with([](Plan& p) { p.pcr = {1001, 30}; }), {}, "PCR_repetition_error", 0},
      {"PCR every 45 ms", with([](Plan& p) { p.pcr = {1001, 40}; }), {}, "PCR_repetition_error", 1},
      {"PCR every 45 ms: 2.3", with([](Plan& p) { p.pcr = {1001, 40}; }), {}, "PCR_error", 1},
      {"PCR every 45 ms, 100 ms allowed", with([](Plan& p) { p.pcr = {1001, 40}; }),
       {"--pcr-interval", "100"}, "PCR_repetition_error", 0},
      {"PCR every 105 ms, 100 ms allowed", with([](Plan& p) { p.pcr = {1001, 100}; }),
       {"--pcr-interval", "100"}, "PCR_repetition_error", 1},
      // Late by 407 ns, then early by as much at the next: within 500 ns.
      {"PCR 407 ns late", with([](Plan& p) { p.latePcrAt = 1000; p.lateTicks = 11; }),
       {"--rate", "1504000"}, "PCR_accuracy_error", 0},
      {"PCR 593 ns late", with([](Plan& p) { p.latePcrAt = 1000; p.lateTicks = 16; }),
       {"--rate", "1504000"}, "PCR_accuracy_error", 2},
      // The rate in thousands and millions: the same measure.
      {"PCR 407 ns late, 1504k", with([](Plan& p) { p.latePcrAt = 1000; p.lateTicks = 11; }),
       {"--rate", "1504k"}, "PCR_accuracy_error", 0},
      {"PCR 593 ns late, 1.504M", with([](Plan& p) { p.latePcrAt = 1000; p.lateTicks = 16; }),
       {"--rate", "1.504M"}, "PCR_accuracy_error", 2},
      {"PID gone 0.95 s", with([](Plan& p) { p.pid257 = {1004, 900}; }), {"--pid-gap", "1"},
       "PID_error", 0},
      {"PID gone 1.05 s", with([](Plan& p) { p.pid257 = {1004, 1000}; }), {"--pid-gap", "1"},
       "PID_error", 1},
  };
  for (const Case& c : cases) {
    writeFile("limit.ts", buildStream(c.plan));
    std::vector<std::string> args = {"-j"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("limit.ts");
    const ToolResult result = run(args);
    EXPECT_EQ(countOf(result.out, c.indicator), c.count) << c.what << "\n" << result.out;
    // Nothing else counts.
    EXPECT_EQ(result.status, c.count == 0 ? 0 : 2) << c.what << "\n" << result.out;
  }
}

// PCRs that stop while their PID goes on count once (measured to the PID's
// last PES start: a file's end after its last PCR is no gap); a PCR_PID
// that carries none counts; a file without a clock measures no interval and
// says so.
TEST_F(InspectLimitsTest, PcrsThatStopOrNeverCome) {
  Plan stops;
  stops.pcrStopsAt = 2000;
  writeFile("stops.ts", buildStream(stops));
  ToolResult result = run({"stops.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("  2.3a PCR_repetition_error               1 (more than 40 ms between "
                            "PCRs)\n      packet 2999, byte 563812, 2.999 s, PID 256: no PCR for "
                            "0.950 s up to the PID's last PES packet\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("verdict: 1 error\n"), std::string::npos);

  Plan none;
  none.noPcr = true;
  writeFile("none.ts", buildStream(none));
  result = run({"-j", "none.ts"});
  EXPECT_EQ(result.status, 2);
  for (const char* unmeasured : {"PAT_error", "PMT_error", "PID_error", "PTS_error"}) {
    EXPECT_EQ(countOf(result.out, unmeasured), -1) << unmeasured;
  }
  EXPECT_EQ(countOf(result.out, "PCR_repetition_error"), 1);
  EXPECT_NE(result.out.find("\"detail\":\"PCR_PID 256 carried no PCR\""), std::string::npos);
  result = run({"none.ts"});
  EXPECT_TRUE(result.out.ends_with("verdict: 1 error; untimed: intervals not measured\n"))
      << result.out;
}

// PCRs 200 ms apart: the clock starts at the first pair, whose step the
// next repeats, and times the file as PCRs 5 ms apart do; each of the 14
// steps is a PCR_repetition_error and a 2.3b, and so is the 150 ms the PID
// goes on after its last PCR (2.3a only); nothing else counts.
TEST_F(InspectLimitsTest, PcrsThatComeSeldomStillTimeTheFile) {
  Plan plan;
  plan.pcrEvery = 200;
  writeFile("seldom.ts", buildStream(plan));
  const ToolResult result = run({"-j", "seldom.ts"});
  EXPECT_NE(result.out.find("\"duration\":2.999,"), std::string::npos) << result.out;
  EXPECT_EQ(countOf(result.out, "PCR_repetition_error"), 15);
  EXPECT_EQ(countOf(result.out, "PCR_discontinuity_indicator_error"), 14);
  for (const char* indicator : {"PAT_error", "PMT_error", "PID_error", "PTS_error"}) {
    EXPECT_EQ(countOf(result.out, indicator), 0) << indicator;
  }
}

// PCRs that stop early in a long file: the packets after the last one wait
// for a PCR that never comes until the most bytes that may wait, and are
// then timed on from it at the rate the PCRs had, as are those after them.
TEST_F(InspectLimitsTest, PcrsThatStopInALongFile) {
  Plan plan;
  plan.milliseconds = 100000;  // 18.8 MB, one packet a millisecond
  plan.pcrStopsAt = 5000;
  writeFile("long.ts", buildStream(plan));
  for (const char* size : {"262144", "4096"}) {
    const ToolResult result = run({"-j", "long.ts"}, {std::string("VANTREL_BLOCK_SIZE=") + size});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.out.find("\"duration\":99.999,"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"time\":99.999,\"pid\":256,\"detail\":\"no PCR for 94.950 s up to "
                              "the PID's last PES packet\""),
              std::string::npos)
        << result.out;
    for (const char* indicator : {"PAT_error", "PMT_error", "PID_error", "PTS_error"}) {
      EXPECT_EQ(countOf(result.out, indicator), 0) << indicator;
    }
  }
}

// A piece of a longer stream (an HLS segment, a cut) begins and ends where
// its items happen to: with --segment, what comes before an item's first
// occurrence or after its last is no gap.
TEST_F(InspectLimitsTest, APieceOfAStreamHasNoHeadOrTailGaps) {
  struct Case {
    const char* what;
    Plan plan;
    const char* indicator;
  };
  auto with = [](auto change) {
    Plan plan;
    change(plan);
    return plan;
  };
  const Case cases[] = {
      {"first PAT at 0.8 s", with([](Plan& p) { p.pat = {0, 800}; }), "PAT_error"},
      {"first PMT at 0.8 s", with([](Plan& p) { p.pmt = {0, 800}; }), "PMT_error"},
      {"last PMT at 2.2 s", with([](Plan& p) { p.pmt = {2250, 800}; }), "PMT_error"},
      {"PID 257 gone from 1.5 s", with([](Plan& p) { p.pid257 = {1500, 2000}; }), "PID_error"},
      {"last PCR at 2 s", with([](Plan& p) { p.pcrStopsAt = 2000; }), "PCR_repetition_error"},
  };
  for (const Case& c : cases) {
    writeFile("piece.ts", buildStream(c.plan));
    const ToolResult whole = run({"-j", "--pid-gap", "1", "piece.ts"});
    EXPECT_EQ(countOf(whole.out, c.indicator), 1) << c.what << "\n" << whole.out;
    const ToolResult piece = run({"-j", "--pid-gap", "1", "--segment", "piece.ts"});
    EXPECT_EQ(countOf(piece.out, c.indicator), 0) << c.what << "\n" << piece.out;
    EXPECT_EQ(piece.status, 0) << c.what << "\n" << piece.out;
  }
}

}  // namespace

namespace {

// A number in a JSON report: "name":value, or "" when absent.
std::string jsonField(const std::string& report, const std::string& name) {
  const std::regex pattern("\"" + name + "\":([^,}]*)");
  std::smatch match;
  return std::regex_search(report, match, pattern) ? std::string(match[1]) : "";
}

// 50 ms of the timed stream (PCRs every 5 ms), 33 MiB in which no sync byte
// is found, then 50 ms more: the packets after the last PCR wait through
// the whole stretch for the next one. They once waited past the reader's
// storage and wrote beyond it; now they wait for at most 16 MiB, as they
// would behind packets, and the stretch is counted outside packets, from a
// file or from a pipe, read in any block size.
TEST_F(InspectLimitsTest, ALongStretchWithoutSyncAfterAPcr) {
  Plan plan;
  plan.milliseconds = 50;
  const Bytes head = buildStream(plan);
  const size_t stretch = (size_t{33} << 20) + 8 * 1024;
  {
    std::string bytes = toString(head);
    bytes.append(stretch, '\0');
    bytes += toString(head);
    writeFile("nosync.ts", bytes);
  }
  // The stretch's first 188 bytes are a packet whose sync byte is damaged.
  const std::string outside = std::to_string(stretch - 188);
  for (const char* size : {"262144", "4096"}) {
    const std::string env = std::string("VANTREL_BLOCK_SIZE=") + size;
    const ToolResult file = run({"-j", "nosync.ts"}, {env});
    ToolResult pipe;
    pipe.status = shell("cat nosync.ts | " + env + " \"$INSPECT\" -j - >pipe.out 2>pipe.err");
    pipe.out = readFile("pipe.out");
    pipe.err = readFile("pipe.err");
    for (const ToolResult* result : std::vector<const ToolResult*>{&file, &pipe}) {
      EXPECT_EQ(result->status, 2) << result->err;
      EXPECT_EQ(result->err, "");
      EXPECT_EQ(jsonField(result->out, "bytes_outside_packets"), outside) << result->out;
      EXPECT_EQ(jsonField(result->out, "packets"), "101");
      EXPECT_EQ(countOf(result->out, "TS_sync_loss"), 1);
    }
  }
}

// One packet of PID 256 with a PCR every second, at 100 Mbit/s (12 MB
// between PCRs: three of them lie further apart than the most bytes that
// may wait): the pair on trial starts the clock when the wait runs out,
// and the file is timed, each step a PCR_repetition_error.
TEST_F(InspectLimitsTest, PcrsASecondApartAtAHighRate) {
  const Bytes pat = longSection(0x00, 1, {0x00, 0x01, 0xF0, 0x00});
  const Bytes pmt = longSection(0x02, 1, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00});
  constexpr int kPacketsPerSecond = 100000000 / (188 * 8);  // 66,489
  constexpr int kSeconds = 4;
  const Bytes filler = payloadPacket(0x1FFF, 0, false, {});
  std::string stream;
  stream.reserve(static_cast<size_t>(kPacketsPerSecond) * kSeconds * 188 + 188);
  uint8_t cc[2] = {};
  for (int i = 0; i <= kPacketsPerSecond * kSeconds; ++i) {
    Bytes packet = filler;
    if (i % kPacketsPerSecond == 0) {
      PacketSpec pcr;
      pcr.pid = 256;
      pcr.adaptationFieldControl = 2;
      const uint64_t ticks = static_cast<uint64_t>(i / kPacketsPerSecond) * 27000000;
      pcr.adaptation = concat({{0x10}, clockField(ticks / 300, 0)});
      packet = makePacket(pcr);
    } else if (i % 3000 == 1) {
      packet = payloadPacket(0, cc[0]++ & 15, true, concat({{0x00}, pat}));
    } else if (i % 3000 == 2) {
      packet = payloadPacket(4096, cc[1]++ & 15, true, concat({{0x00}, pmt}));
    }
    stream += toString(packet);
  }
  writeFile("seldom_fast.ts", stream);
  const ToolResult result = run({"-j", "seldom_fast.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(jsonField(result.out, "duration"), "4") << result.out;
  EXPECT_EQ(countOf(result.out, "PCR_repetition_error"), kSeconds);
  EXPECT_EQ(countOf(result.out, "PAT_error"), 0);
}

}  // namespace
