#include "report/json_report.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "run_tool.h"
#include "worked_example.h"

namespace {

std::string printed(const StreamState& state, bool analysisMode) {
  RunSettings settings;
  settings.analysisMode = analysisMode;
  testing::internal::CaptureStdout();
  printJsonReport(state, settings);
  std::fflush(stdout);
  const std::string text = testing::internal::GetCapturedStdout();
  expectValidJson(text);
  return text;
}

const std::string kOriginal =
    R"j({"pids":{"256":"ITU-T H.264 (h264 Video)","257":"audio"},"original":{"pts_first":{"256":126000,"257":125100},"pts_last":{"256":216000,"257":219060},"dts_first":{"256":122400},"dts_last":{"256":212400},"pcr_first":{"base":120000,"ext":0},"pcr_last":{"base":210000,"ext":150},"cc_first":{"0":5,"17":0,"256":3,"257":7},"cc_last":{"0":9,"17":0,"256":12,"257":1}})j";
const std::string kModified =
    R"j(,"modified":{"pts_first":{"256":127000,"257":125100},"pts_last":{"256":217000,"257":219060},"dts_first":{"256":123400},"dts_last":{"256":213400},"pcr_first":{"base":120500,"ext":0},"pcr_last":{"base":210500,"ext":150},"cc_first":{"0":5,"17":0,"256":5,"257":7},"cc_last":{"0":9,"17":0,"256":14,"257":1}})j";

TEST(JsonReportTest, WorkedExampleInBothModes) {
  StreamState state;
  fillWorkedExample(state);
  EXPECT_EQ(printed(state, false), kOriginal + kModified + "}");
  EXPECT_EQ(printed(state, true), kOriginal + "}");
}

TEST(JsonReportTest, EmptyStateInBothModes) {
  StreamState state;
  EXPECT_EQ(printed(state, true),
            R"j({"pids":{},"original":{"pts_first":{},"pts_last":{},"cc_first":{},"cc_last":{}}})j");
  EXPECT_EQ(printed(state, false),
            R"j({"pids":{},"original":{"pts_first":{},"pts_last":{},"cc_first":{},"cc_last":{}},"modified":{"pts_first":{},"pts_last":{},"cc_first":{},"cc_last":{}}})j");
}

TEST(JsonReportTest, ModifiedClockPairFollowsTheRecordAsRead) {
  // A shifted base of exactly 2^40 reads as empty, yet the pair is printed
  // because the stream carried an OPCR.
  StreamState state;
  state.opcrMin = state.opcrMax = {5, 1};
  state.opcrMinModified = state.opcrMaxModified = {kEmptyClock, 1};
  state.ptsMinModified.entry(256) = -500;
  state.ptsMaxModified.entry(256) = -500;
  EXPECT_EQ(printed(state, false),
            R"j({"pids":{},"original":{"pts_first":{},"pts_last":{},"opcr_first":{"base":5,"ext":1},"opcr_last":{"base":5,"ext":1},"cc_first":{},"cc_last":{}},"modified":{"pts_first":{"256":-500},"pts_last":{"256":-500},"opcr_first":{"base":1099511627776,"ext":1},"opcr_last":{"base":1099511627776,"ext":1},"cc_first":{},"cc_last":{}}})j");
}

}  // namespace
