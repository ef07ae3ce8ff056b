// End-to-end: damage that looks like something else. Sixteen lost packets
// whose next counter repeats the last, a zeroed block whose headers read as
// PID 0, random bytes whose headers read as any PID: vantrel-inspect counts
// what was lost and invents nothing.
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

class InspectDamageTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_INSPECT_BINARY;
    clean_ = readWholeFile(testDataPath("inspect/clean_ffmpeg.ts"));
  }
  static int pidAt(const std::string& stream, size_t packet) {
    return (static_cast<uint8_t>(stream[packet * 188 + 1]) & 0x1F) << 8 |
           static_cast<uint8_t>(stream[packet * 188 + 2]);
  }
  // The indexes of the packets of a PID.
  std::vector<size_t> packetsOf(int pid) const {
    std::vector<size_t> found;
    for (size_t i = 0; i * 188 < clean_.size(); ++i) {
      if (pidAt(clean_, i) == pid) found.push_back(i);
    }
    return found;
  }
  std::string clean_;
};

// The PIDs a text report lists in its table, and its counter errors' PIDs.
std::set<int> listedPids(const std::string& report) {
  std::set<int> pids;
  const std::regex row(R"(\n +([0-9]+) +[0-9]+ +[0-9.]+% )");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), row);
       it != std::sregex_iterator(); ++it) {
    pids.insert(std::stoi((*it)[1]));
  }
  return pids;
}

TEST_F(InspectDamageTest, SixteenLostPacketsAreNoDuplicate) {
  const std::vector<size_t> audio = packetsOf(257);
  ASSERT_GT(audio.size(), 40u);
  // Packets 10 to 24 of the audio PID gone: the next one carries the
  // counter of the last one kept.
  std::string lost;
  std::set<size_t> gone(audio.begin() + 10, audio.begin() + 25);
  for (size_t i = 0; i * 188 < clean_.size(); ++i) {
    if (!gone.contains(i)) lost += clean_.substr(i * 188, 188);
  }
  writeFile("lost.ts", lost);
  ToolResult result = run({"--pcr-interval", "100", "lost.ts"});
  EXPECT_EQ(result.status, 2);
  const uint8_t counter = static_cast<uint8_t>(clean_[audio[9] * 188 + 3]) & 0x0F;
  EXPECT_NE(result.out.find("  1.4  Continuity_count_error             1\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("PID 257: counter " + std::to_string(counter) +
                            " again on other bytes\n"),
            std::string::npos)
      << result.out;

  // The same packet sent twice is allowed.
  std::string twice = clean_;
  twice.insert((audio[10] + 1) * 188, clean_.substr(audio[10] * 188, 188));
  writeFile("twice.ts", twice);
  result = run({"--pcr-interval", "100", "twice.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
}

TEST_F(InspectDamageTest, ZeroedAndRandomBytesInventNothing) {
  // 4 KiB of zeros from inside packet 300: the packets they cover are lost.
  std::string zeroed = clean_;
  const size_t from = 300 * 188 + 50;
  zeroed.replace(from, 4096, std::string(4096, '\0'));
  writeFile("zeroed.ts", zeroed);
  ToolResult result = run({"--pcr-interval", "100", "zeroed.ts"});
  std::set<int> hit;
  for (size_t i = 300; i * 188 < from + 4096; ++i) hit.insert(pidAt(clean_, i));
  const std::regex ccError(R"(PID ([0-9]+): counter [0-9]+ )");
  for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), ccError);
       it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(hit.contains(std::stoi((*it)[1])))
        << "a counter error on PID " << (*it)[1] << ", which lost nothing\n" << result.out;
  }
  EXPECT_NE(result.out.find("  1.1  TS_sync_loss                       1\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(": not read (its header does not go on from PID 0)"),
            std::string::npos)
      << result.out;

  // 10 kB of random bytes inside a packet: no PID the clean file lacks.
  writeFile("clean.ts", clean_);
  const std::set<int> pids = listedPids(run({"clean.ts"}).out);
  ASSERT_EQ(pids, (std::set<int>{0, 17, 256, 257, 4096, 8191}));
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(seed);
    std::string noise(10000, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    std::string noisy = clean_;
    noisy.insert(400 * 188 + 77, noise);
    writeFile("noisy.ts", noisy);
    result = run({"noisy.ts"});
    EXPECT_EQ(listedPids(result.out), pids) << "seed " << seed << "\n" << result.out;
  }
  EXPECT_EQ(listedPids(run({"zeroed.ts"}).out), pids);
}

}  // namespace
