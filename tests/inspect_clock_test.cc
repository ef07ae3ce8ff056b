// End-to-end: file time on a real low-rate variable-rate stream, ffmpeg's
// default muxing of a still picture (2 to 14 packets between PCRs 80 ms
// apart). Between two PCRs time is interpolated by the bytes, so no gap
// appears that is not in the file; a PCR that jumps does not become the
// clock's rate, and PCRs that go missing take no time away.
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

constexpr int64_t kPcrSecond = 27000000;
constexpr int64_t kPcrWrap = (int64_t{1} << 33) * 300;

struct PcrPacket {
  size_t packet;
  int64_t pcr;
};

// Every PCR of the stream, read here from the bytes: a reading apart from
// the inspector's.
std::vector<PcrPacket> pcrsOf(const std::string& stream) {
  std::vector<PcrPacket> found;
  for (size_t i = 0; (i + 1) * 188 <= stream.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + i * 188);
    if ((p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) continue;
    const int64_t base = int64_t{p[6]} << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
    found.push_back({i, base * 300 + ((p[10] & 1) << 8 | p[11])});
  }
  return found;
}

void writePcr(std::string& stream, size_t packet, int64_t value) {
  value %= kPcrWrap;
  const int64_t base = value / 300;
  const int ext = static_cast<int>(value % 300);
  char* p = stream.data() + packet * 188;
  p[6] = static_cast<char>(base >> 25);
  p[7] = static_cast<char>(base >> 17);
  p[8] = static_cast<char>(base >> 9);
  p[9] = static_cast<char>(base >> 1);
  p[10] = static_cast<char>((base & 1) << 7 | 0x7E | ext >> 8);
  p[11] = static_cast<char>(ext);
}

// A figure of a JSON report: "duration":20.6 -> 20.6.
double numberOf(const std::string& report, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(report, match, std::regex("\"" + name + "\":(-?[0-9.e+-]+)"))) return -1;
  return std::stod(match[1]);
}

int countOf(const std::string& report, const std::string& indicator) {
  std::smatch match;
  const std::regex pattern("\"" + indicator + "\":\\{\"priority\":[12],\"count\":([0-9]+)");
  return std::regex_search(report, match, pattern) ? std::stoi(match[1]) : -1;
}

const char* const kIntervalIndicators[] = {"PAT_error", "PMT_error", "PID_error", "PTS_error"};

class InspectClockTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_INSPECT_BINARY;
    clean_ = readWholeFile(testDataPath("inspect/vbr_ffmpeg.ts"));
    pcrs_ = pcrsOf(clean_);
    ASSERT_GT(pcrs_.size(), 50u);
  }
  std::string clean_;
  std::vector<PcrPacket> pcrs_;
};

TEST_F(InspectClockTest, AVariableRateStreamIsCleanButForItsPcrSpacing) {
  int stepsOver40 = 0;
  for (size_t i = 1; i < pcrs_.size(); ++i) {
    if ((pcrs_[i].pcr - pcrs_[i - 1].pcr) * 1000 > 40 * kPcrSecond) ++stepsOver40;
  }
  ASSERT_GT(stepsOver40, 0);
  writeFile("vbr.ts", clean_);
  ToolResult result = run({"-j", "vbr.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(countOf(result.out, "PCR_repetition_error"), stepsOver40);
  EXPECT_EQ(countOf(result.out, "PCR_error"), stepsOver40);
  EXPECT_EQ(numberOf(result.out, "errors"), stepsOver40) << "no other indicator counts";

  result = run({"--pcr-interval", "100", "vbr.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_TRUE(result.out.ends_with("verdict: clean\n")) << result.out;
}

// Every PCR from the second on an hour later, unannounced: the clock starts
// at the second PCR (the first pair steps over a second), so the file is
// one PCR step shorter than the clean one, and nothing else changes but
// the one 2.3b.
TEST_F(InspectClockTest, AJumpAtTheSecondPcrIsNoRate) {
  std::string jumped = clean_;
  for (size_t i = 1; i < pcrs_.size(); ++i) {
    writePcr(jumped, pcrs_[i].packet, pcrs_[i].pcr + 3600 * kPcrSecond);
  }
  writeFile("clean.ts", clean_);
  writeFile("jumped.ts", jumped);
  const ToolResult clean = run({"-j", "clean.ts"});
  const ToolResult result = run({"-j", "jumped.ts"});
  const double firstStep = static_cast<double>(pcrs_[1].pcr - pcrs_[0].pcr) / kPcrSecond;
  EXPECT_NEAR(numberOf(result.out, "duration"), numberOf(clean.out, "duration") - firstStep, 1e-6);
  EXPECT_EQ(countOf(result.out, "PCR_discontinuity_indicator_error"), 1);
  for (const char* indicator : kIntervalIndicators) {
    EXPECT_EQ(countOf(result.out, indicator), 0) << indicator << "\n" << result.out;
  }
}

// 0.4 s of PCRs gone from the middle: one step of half a second is time
// that passed, not a jump, and the file takes as long as before.
TEST_F(InspectClockTest, MissingPcrsAreTimeThatPassed) {
  std::string gaps = clean_;
  const int64_t from = pcrs_.front().pcr + 3 * kPcrSecond;
  int removed = 0;
  for (const PcrPacket& pcr : pcrs_) {
    if (pcr.pcr <= from || pcr.pcr > from + 4 * kPcrSecond / 10) continue;
    // The PCR flag cleared and its six bytes made stuffing.
    char* p = gaps.data() + pcr.packet * 188;
    p[5] = static_cast<char>(p[5] & ~0x10);
    for (int i = 6; i < 12; ++i) p[i] = static_cast<char>(0xFF);
    ++removed;
  }
  ASSERT_GE(removed, 4);
  writeFile("clean.ts", clean_);
  writeFile("gaps.ts", gaps);
  const ToolResult clean = run({"-j", "clean.ts"});
  const ToolResult result = run({"-j", "--pcr-interval", "100", "gaps.ts"});
  EXPECT_EQ(numberOf(result.out, "duration"), numberOf(clean.out, "duration"));
  EXPECT_EQ(countOf(result.out, "PCR_repetition_error"), 1);
  EXPECT_EQ(countOf(result.out, "PCR_discontinuity_indicator_error"), 1);
  for (const char* indicator : kIntervalIndicators) {
    EXPECT_EQ(countOf(result.out, indicator), 0) << indicator << "\n" << result.out;
  }
}

// Packets wait in the reader's bytes for the PCR after them: the report is
// the same whatever the blocks the file comes in, and from a pipe, with
// losses of sync and damaged packets among the waiting ones.
TEST_F(InspectClockTest, TheSameReportWhateverTheBlocks) {
  for (const char* fixture : {"vbr_ffmpeg.ts", "sync.ts", "continuity.ts"}) {
    writeFile(fixture, readWholeFile(testDataPath(std::string("inspect/") + fixture)));
    const ToolResult whole = run({"-j", fixture});
    ASSERT_FALSE(whole.out.empty());
    for (const char* size : {"1", "188", "1000", "4096"}) {
      const ToolResult result = run({"-j", fixture}, {std::string("VANTREL_BLOCK_SIZE=") + size});
      EXPECT_EQ(result.out, whole.out) << fixture << " in blocks of " << size;
    }
    ASSERT_EQ(shell(std::string("cat ") + fixture + " | $INSPECT -j - > piped.json"), 2);
    std::string expected = whole.out;
    expected.replace(expected.find(fixture), std::string(fixture).size(), "-");
    EXPECT_EQ(readFile("piped.json"), expected) << fixture << " from a pipe";
  }
}

}  // namespace
