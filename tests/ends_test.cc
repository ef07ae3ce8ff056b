// End-to-end: every program reads each stream's ends alike, on one stream of
// each kind (tests/data/ends, checked against ffprobe by check-ends.py).
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"

namespace {

const char* const kFixtures[] = {"aac_23976.ts", "aac_71.ts", "aac_pce_61.ts", "aac_pce_quad.ts",
                                 "aac_sparse_pts.ts", "adts_two_blocks.ts", "latm_71.ts",
                                 "latm_pce_61.ts", "dts.ts", "eac3.ts", "eac3_71.ts",
                                 "eac3_sparse_pts.ts", "gstreamer.ts", "hevc_ac3_51.ts",
                                 "hevc_untimed.ts", "latm.ts", "mpeg2_interlaced.ts",
                                 "openh264.ts", "opus.ts", "opus_2_5ms.ts", "opus_51.ts",
                                 "two_programs.ts", "wrap_av.ts"};

class EndsTest : public ToolTest {
 protected:
  ToolResult runProgram(const char* binary, const std::vector<std::string>& args) {
    binary_ = binary;
    return run(args);
  }
};

// PID -> value of `key` in each object of a JSON report's "name" map, in
// order of appearance: {"256":{..."key":N...},...}.
std::vector<std::pair<std::string, std::string>> valuesOf(const std::string& json,
                                                          const std::string& key) {
  std::vector<std::pair<std::string, std::string>> values;
  const std::regex entry("\"([0-9]+)\":\\{[^{}]*\"" + key + "\":(-?[0-9]+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry);
       it != std::sregex_iterator(); ++it) {
    values.emplace_back((*it)[1], (*it)[2]);
  }
  return values;
}

TEST_F(EndsTest, EveryProgramReportsTheSameHighestPts) {
  for (const char* fixture : kFixtures) {
    SCOPED_TRACE(fixture);
    const std::string input = testDataPath(std::string("ends/") + fixture);
    const ToolResult inspect = runProgram(VANTREL_INSPECT_BINARY, {"-j", input});
    ASSERT_NE(inspect.status, 1) << inspect.err;  // 2: ffmpeg spaces its PCRs 80 ms apart
    const ToolResult join = runProgram(VANTREL_JOIN_BINARY, {"-c", "-j", input});
    ASSERT_EQ(join.status, 0) << join.err;
    const ToolResult analysis = runProgram(VANTREL_BINARY, {"-a", "-j", "-i", input});
    ASSERT_EQ(analysis.status, 0) << analysis.err;

    const auto highest = valuesOf(inspect.out.substr(inspect.out.find("\"streams\":{")),
                                  "pts_highest");
    ASSERT_FALSE(highest.empty());
    EXPECT_EQ(valuesOf(join.out, "pts_highest"), highest);
    // vantrel's "pts_last" is a map of PID to value.
    const size_t from = analysis.out.find("\"pts_last\":{");
    const std::string last = analysis.out.substr(from, analysis.out.find('}', from) - from);
    for (const auto& [pid, value] : highest) {
      // A stream that crosses the 33-bit wrap: vantrel compares its values
      // as read (its highest is the last before the wrap), the others
      // follow the unwrapped line.
      if (std::stoll(value) >= (int64_t{1} << 33)) continue;
      EXPECT_NE(last.find("\"" + pid + "\":" + value), std::string::npos) << pid << " " << last;
    }
  }
}

// Audio PES packets without a PTS (seven in eight here) go on from the
// frames before them: the stream ends where the same stream with every PTS
// does (within the tick each PTS was rounded to), in every program.
TEST_F(EndsTest, AudioPesWithoutPtsCountOnFromTheLast) {
  for (const auto& [whole, sparse] : {std::pair{"aac_23976.ts", "aac_sparse_pts.ts"},
                                      std::pair{"eac3.ts", "eac3_sparse_pts.ts"}}) {
    std::vector<int64_t> ends;
    for (const char* fixture : {whole, sparse}) {
      const std::string input = testDataPath(std::string("ends/") + fixture);
      const ToolResult inspect = runProgram(VANTREL_INSPECT_BINARY, {"-j", input});
      const std::string streams = inspect.out.substr(inspect.out.find("\"streams\":{"));
      for (const auto& [pid, value] : valuesOf(streams, "end")) {
        if (pid == "257") ends.push_back(std::stoll(value));
      }
    }
    ASSERT_EQ(ends.size(), 2u) << whole;
    EXPECT_LE(std::llabs(ends[0] - ends[1]), 1) << whole << " " << ends[0] << " " << ends[1];
  }
}

// The programs, their services and each stream's parameters and ends, as
// check-ends.py confirmed them against ffprobe.
TEST_F(EndsTest, StreamsTheirParametersAndServices) {
  std::string report;
  for (const char* fixture : kFixtures) {
    writeFile(fixture, readWholeFile(testDataPath(std::string("ends/") + fixture)));
    const ToolResult result = runProgram(VANTREL_INSPECT_BINARY, {fixture});
    ASSERT_NE(result.status, 1) << result.err;
    // The first line, the programs and the streams.
    const std::string& out = result.out;
    report += out.substr(0, out.find('\n') + 1);
    report += out.substr(out.find("programs:"), out.find("PIDs:") - out.find("programs:"));
    report += out.substr(out.find("streams:"), out.find("indicators:") - out.find("streams:"));
  }
  EXPECT_EQ(report, readWholeFile(testDataPath("ends/streams.txt")));
}

}  // namespace
