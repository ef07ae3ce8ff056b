// Stress: SIGINT, SIGTERM and SIGHUP sent at random moments to hundreds of
// runs, from their start to past their commit. After every run the outputs
// are either all as they were, with the process dead of the signal, or all
// new, with exit status 0; no temporary file is left, and nothing crashes
// (under AddressSanitizer in CI, a crash would be a status of its own).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "run_tool.h"

namespace {

using Clock = std::chrono::steady_clock;

class SignalStressTest : public ToolTest {
 protected:
  // Every name under the scratch directory, temporary files included.
  std::vector<std::string> listTree() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      names.push_back(entry.path().lexically_relative(dir_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs args once undisturbed: how long a run takes, and what it writes.
  std::chrono::microseconds timeOneRun(const std::vector<std::string>& args) {
    std::chrono::microseconds longest{0};
    for (int i = 0; i < 3; ++i) {
      const Clock::time_point start = Clock::now();
      const ToolResult result = run(args);
      EXPECT_EQ(result.status, 0) << result.err;
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                      Clock::now() - start));
    }
    return longest;
  }

  // Sends each stopping signal `runsPerSignal` times at a random moment of
  // a run of args (up to a fifth past its usual end), checking the
  // outputs against their previous and their new contents after each.
  void stress(const std::vector<std::string>& args, const std::vector<std::string>& outputs,
              int runsPerSignal) {
    std::vector<std::string> previous;
    for (size_t i = 0; i < outputs.size(); ++i) previous.push_back("previous " + outputs[i]);
    auto putPrevious = [&] {
      for (size_t i = 0; i < outputs.size(); ++i) writeFile(outputs[i], previous[i]);
    };
    putPrevious();
    const std::chrono::microseconds duration = timeOneRun(args);
    std::vector<std::string> fresh;
    for (const std::string& output : outputs) fresh.push_back(readFile(output));
    const std::vector<std::string> names = listTree();

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int64_t> delay(0, duration.count() * 6 / 5);
    int stopped = 0;
    int completed = 0;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      for (int run = 0; run < runsPerSignal; ++run) {
        putPrevious();
        const pid_t child = spawn(args);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, signalNumber);
        int waitStatus = 0;
        ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
        const bool killed = WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == signalNumber;
        const bool succeeded = WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
        ASSERT_TRUE(killed || succeeded)
            << "signal " << signalNumber << ": wait status " << waitStatus << "\n"
            << readFile(".stderr");
        std::filesystem::remove(path(".stdout"));
        std::filesystem::remove(path(".stderr"));
        for (size_t i = 0; i < outputs.size(); ++i) {
          // Compared whole, reported briefly: the streams are megabytes.
          ASSERT_TRUE(readFile(outputs[i]) == (killed ? previous[i] : fresh[i]))
              << outputs[i] << " after signal " << signalNumber
              << (killed ? ", killed" : ", exit 0");
        }
        ASSERT_EQ(listTree(), names) << "after signal " << signalNumber;
        (killed ? stopped : completed) += 1;
      }
    }
    // Both ends were reached: some runs stopped, some completed.
    EXPECT_GT(stopped, 0);
    EXPECT_GT(completed, 0);
  }
};

TEST_F(SignalStressTest, ModificationRunEndsWithThePreviousOrTheNewFile) {
  // Many blocks, so that the writer thread runs beside the main one.
  std::string stream;
  for (int i = 0; i < 40; ++i) stream += readWholeFile(testDataPath("h264_bframes.ts"));
  writeFile("in.ts", stream);
  stress({"-m", "-i", "in.ts", "-o", "out.ts", "-cc", "256", "3", "-ts", "256", "900"},
         {"out.ts"}, 100);
}

TEST_F(SignalStressTest, JoinEndsWithAllPreviousOrAllNewFiles) {
  binary_ = VANTREL_JOIN_BINARY;
  std::vector<std::string> segments;
  for (const char* name : {"hls_0.ts", "hls_1.ts", "hls_2.ts"}) {
    const std::string segment = readWholeFile(testDataPath(std::string("join/") + name));
    std::string big;
    for (int i = 0; i < 8; ++i) big += segment;
    writeFile(name, big);
    segments.push_back(name);
  }
  std::vector<std::string> join = {"-o", "joined.ts"};
  join.insert(join.end(), segments.begin(), segments.end());
  stress(join, {"joined.ts"}, 50);

  ASSERT_EQ(::mkdir(path("each").c_str(), 0755), 0);
  std::vector<std::string> each = {"-e", "each"};
  each.insert(each.end(), segments.begin(), segments.end());
  stress(each, {"each/hls_1.ts", "each/hls_2.ts"}, 50);
}

}  // namespace
