// End-to-end on streams from a real muxer (tests/data/make-fixtures.sh).
// The expected reports beside them were confirmed against ffprobe's view of
// the same streams by tests/data/check-fixtures.py: per PID the lowest and
// highest PTS and DTS, and for AAC and MPEG audio (MP2, MP3) the PTS of the
// last frame of each PES packet, which the extrapolated highest PTS equals to
// the tick.
#include "run_tool.h"

namespace {

using FixturesTest = ToolTest;

const char* const kFixtures[] = {"h264_aac48k", "h264_aac44k", "h264_bframes", "mpeg2_mp2",
                                 "h264_mp3",    "h264_ac3",    "two_audio",    "wrap"};

TEST_F(FixturesTest, ReportsMatchTheConfirmedOnes) {
  for (const char* name : kFixtures) {
    const std::string stream = testDataPath(std::string(name) + ".ts");
    ToolResult result = run({"-i", stream});
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.out, readWholeFile(testDataPath(std::string(name) + ".txt"))) << name;
    result = run({"-j", "-i", stream});
    EXPECT_EQ(result.out, readWholeFile(testDataPath(std::string(name) + ".json"))) << name;
  }
}

// Every PID of the fixtures, with an offset for each kind of field.
std::vector<std::string> shiftArguments(const std::string& in, const std::string& out,
                                        int64_t ticks, int counter) {
  std::vector<std::string> args = {"-m", "-i", in, "-o", out, "-pcr", std::to_string(ticks)};
  for (const char* pid : {"0", "17", "256", "257", "258", "4096"}) {
    args.insert(args.end(), {"-ts", pid, std::to_string(ticks), "-cc", pid,
                             std::to_string(counter)});
  }
  return args;
}

TEST_F(FixturesTest, ShiftingRoundTripsByteForByte) {
  for (const char* name : kFixtures) {
    const std::string stream = testDataPath(std::string(name) + ".ts");
    const std::string original = readWholeFile(stream);

    ASSERT_EQ(run(shiftArguments(stream, "zero.ts", 0, 0)).status, 0);
    EXPECT_EQ(readFile("zero.ts"), original) << name << ": offsets 0";

    // Far enough to wrap every 33-bit field in one direction or the other.
    for (int64_t ticks : {int64_t{5400000}, int64_t{-8589000000}, int64_t{17179869184 + 7}}) {
      ASSERT_EQ(run(shiftArguments(stream, "there.ts", ticks, 5)).status, 0);
      EXPECT_NE(readFile("there.ts"), original) << name;
      ASSERT_EQ(run(shiftArguments(path("there.ts"), "back.ts", -ticks, -5)).status, 0);
      EXPECT_EQ(readFile("back.ts"), original) << name << ": shifted by " << ticks;
    }
  }
}

TEST_F(FixturesTest, ShiftedReportOfARealStream) {
  const std::string asRead = readWholeFile(testDataPath("h264_bframes.txt"));
  const std::string asReadBlock = asRead.substr(0, asRead.rfind("========== =========== "));
  const ToolResult result = run({"-m", "-i", testDataPath("h264_bframes.ts"), "-o", "out.ts",
                                 "-ts", "256", "90000", "-ts", "257", "90000", "-pcr", "90000",
                                 "-cc", "256", "3"});
  EXPECT_EQ(result.out,
            asReadBlock + "**** after change ****\n"
                  "PTS by pid first:\n"
                  "  256: 223200\n"
                  "  257: 221280\n"
                  "PTS by pid last:\n"
                  "  256: 399600\n"
                  "  257: 401760\n"
                  "DTS by pid first:\n"
                  "  256: 216000\n"
                  "DTS by pid last:\n"
                  "  256: 392400\n"
                  "First PCR 153000, 0\n"
                  "Last PCR 325800, 0\n"
                  "CC by pid first\n"
                  "  0: 0\n"
                  "  17: 0\n"
                  "  256: 3\n"
                  "  257: 0\n"
                  "  4096: 0\n"
                  "CC by pid last\n"
                  "  0: 0\n"
                  "  17: 3\n"
                  "  256: 2\n"
                  "  257: 15\n"
                  "  4096: 0\n"
                  "========== =========== =======\n");
  // The shifted stream, read again, reports what the shift promised.
  const ToolResult again = run({"-i", "out.ts"});
  EXPECT_NE(again.out.find("PTS by pid first:\n  256: 223200\n  257: 221280\n"), std::string::npos);
  EXPECT_NE(again.out.find("First PCR 153000, 0\nLast PCR 325800, 0\n"), std::string::npos);
}

}  // namespace
