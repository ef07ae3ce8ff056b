#include "report/text_report.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "run_tool.h"
#include "worked_example.h"

namespace {

std::string printed(const StreamState& state, bool analysisMode) {
  RunSettings settings;
  settings.analysisMode = analysisMode;
  testing::internal::CaptureStdout();
  printTextReport(state, settings);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

const char* kAsRead =
    "========== print state =======\n"
    "Stream types by pid\n"
    "  256: ITU-T H.264 (h264 Video)\n"
    "  257: audio\n"
    "PTS by pid first:\n"
    "  256: 126000\n"
    "  257: 125100\n"
    "PTS by pid last:\n"
    "  256: 216000\n"
    "  257: 219060\n"
    "DTS by pid first:\n"
    "  256: 122400\n"
    "DTS by pid last:\n"
    "  256: 212400\n"
    "First PCR 120000, 0\n"
    "Last PCR 210000, 150\n"
    "CC by pid first\n"
    "  0: 5\n"
    "  17: 0\n"
    "  256: 3\n"
    "  257: 7\n"
    "CC by pid last\n"
    "  0: 9\n"
    "  17: 0\n"
    "  256: 12\n"
    "  257: 1\n";

const char* kAfterChange =
    "**** after change ****\n"
    "PTS by pid first:\n"
    "  256: 127000\n"
    "  257: 125100\n"
    "PTS by pid last:\n"
    "  256: 217000\n"
    "  257: 219060\n"
    "DTS by pid first:\n"
    "  256: 123400\n"
    "DTS by pid last:\n"
    "  256: 213400\n"
    "First PCR 120500, 0\n"
    "Last PCR 210500, 150\n"
    "CC by pid first\n"
    "  0: 5\n"
    "  17: 0\n"
    "  256: 5\n"
    "  257: 7\n"
    "CC by pid last\n"
    "  0: 9\n"
    "  17: 0\n"
    "  256: 14\n"
    "  257: 1\n";

const char* kEnd = "========== =========== =======\n";

TEST(TextReportTest, WorkedExampleInModificationMode) {
  StreamState state;
  fillWorkedExample(state);
  EXPECT_EQ(printed(state, false), std::string(kAsRead) + kAfterChange + kEnd);
}

TEST(TextReportTest, WorkedExampleInAnalysisModeHasNoSecondBlock) {
  StreamState state;
  fillWorkedExample(state);
  EXPECT_EQ(printed(state, true), std::string(kAsRead) + kEnd);
}

TEST(TextReportTest, EmptyStateInBothModes) {
  StreamState state;
  EXPECT_EQ(printed(state, true), kEmptyAnalysisReport);
  EXPECT_EQ(printed(state, false), kEmptyModificationReport);
}

TEST(TextReportTest, OpcrNegativeValuesAndSingleClock) {
  StreamState state;
  state.ptsMinModified.entry(256) = -500;
  state.ptsMaxModified.entry(256) = 8589934592;
  state.opcrMin = state.opcrMax = {77, 299};
  state.opcrMinModified = state.opcrMaxModified = {-23, 299};
  EXPECT_EQ(printed(state, false),
            "========== print state =======\n"
            "Stream types by pid\n"
            "First OPCR 77, 299\n"
            "Last OPCR 77, 299\n"
            "CC by pid first\n"
            "CC by pid last\n"
            "**** after change ****\n"
            "PTS by pid first:\n"
            "  256: -500\n"
            "PTS by pid last:\n"
            "  256: 8589934592\n"
            "First OPCR -23, 299\n"
            "Last OPCR -23, 299\n"
            "CC by pid first\n"
            "CC by pid last\n"
            "========== =========== =======\n");
}

}  // namespace
