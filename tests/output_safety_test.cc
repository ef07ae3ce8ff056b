// End-to-end: an output is written only by a modification run and is then
// complete or absent; failures are never reported as success; warnings go to
// standard error and change nothing else.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run_tool.h"

namespace {

using OutputSafetyTest = ToolTest;

// A few packets with a counter on PID 256 and PCR-free payload.
Bytes somePackets(int count) {
  Bytes packets;
  for (int i = 0; i < count; ++i) {
    const Bytes packet = payloadPacket(256, static_cast<uint8_t>(i & 15), false, {});
    packets.insert(packets.end(), packet.begin(), packet.end());
  }
  return packets;
}

const std::vector<std::string> kKept = {"in.ts", "result.ts"};

TEST_F(OutputSafetyTest, RunsThatDoNotWriteLeaveTheOutputAsItWas) {
  writeFile("in.ts", somePackets(3));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-m", "-i", "nonexist.ts", "-o", "result.ts"}, 1},
      {{"-m", "-i", ".", "-o", "result.ts"}, 1},
      {{"-a", "-i", "in.ts", "-o", "result.ts"}, 0},
      {{"-m", "-i", "in.ts", "-o", "result.ts", "-h"}, 0},
      {{"-m", "-i", "in.ts", "-o", "result.ts", "-ts", "256"}, 1},
      {{"-m", "-i", "in.ts", "-o", "result.ts", "-pcr"}, 1},
      {{"-m", "-i", "in.ts", "-o", "result.ts", "-o", "no/such/dir/out.ts"}, 1},
      {{"-m", "-o", "result.ts"}, 1},
  };
  for (const Case& c : cases) {
    writeFile("result.ts", std::string("previous result"));
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[2] << " " << c.args.back();
    EXPECT_EQ(readFile("result.ts"), "previous result") << c.args.back();
    EXPECT_EQ(listDirectory(), kKept) << c.args.back();
    if (c.status == 1) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

TEST_F(OutputSafetyTest, ReplacedFileKeepsItsModeAndItsLink) {
  const Bytes packets = somePackets(2);
  writeFile("in.ts", packets);
  writeFile("target.ts", std::string("old"));
  ASSERT_EQ(::chmod(path("target.ts").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("target.ts", path("link.ts").c_str()), 0);
  const ToolResult result = run({"-m", "-i", "in.ts", "-o", "link.ts"});
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat status;
  ASSERT_EQ(::lstat(path("link.ts").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(path("target.ts").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile("target.ts"), toString(packets));
  EXPECT_EQ(listDirectory(), (std::vector<std::string>{"in.ts", "link.ts", "target.ts"}));
}

TEST_F(OutputSafetyTest, StreamOnStandardOutputStaysByteExact) {
  const Bytes packets = somePackets(4);
  writeFile("in.ts", packets);
  const std::vector<std::string> shift = {"-d", "-m", "-i", "in.ts", "-cc", "256", "1"};
  std::vector<std::string> toFile = shift;
  toFile.insert(toFile.end(), {"-o", "out.ts"});
  const ToolResult reference = run(toFile);
  ASSERT_EQ(reference.status, 0);

  // Standard output is a regular file here.
  std::vector<std::string> toStdout = shift;
  toStdout.insert(toStdout.end(), {"-o", "/dev/stdout"});
  const ToolResult result = run(toStdout);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, readFile("out.ts"));
  EXPECT_EQ(result.err, reference.out);

  // And a pipe.
  ASSERT_EQ(shell("$VANTREL -m -i in.ts -o /dev/stdout -cc 256 1 2>report.txt | cat >piped.ts"),
            0);
  EXPECT_EQ(readFile("piped.ts"), readFile("out.ts"));
  EXPECT_EQ(readFile("report.txt").substr(0, 30), "========== print state =======");
}

TEST_F(OutputSafetyTest, ReportThatCannotBeWrittenIsAFailure) {
  writeFile("in.ts", somePackets(2));
  writeFile("out.ts", std::string("old"));
  EXPECT_EQ(shell("$VANTREL -a -i in.ts >/dev/full 2>err.txt"), 1);
  EXPECT_EQ(readFile("err.txt"), "Error: cannot write the report: No space left on device\n");
  // The output of a modification run whose report was lost is not put in place.
  EXPECT_EQ(shell("$VANTREL -m -i in.ts -o out.ts >/dev/full 2>err.txt"), 1);
  EXPECT_EQ(readFile("err.txt"), "Error: cannot write the report: No space left on device\n");
  EXPECT_EQ(readFile("out.ts"), "old");
  EXPECT_EQ(listDirectory(), (std::vector<std::string>{"err.txt", "in.ts", "out.ts"}));
}

TEST_F(OutputSafetyTest, FullDiskLeavesThePreviousFile) {
  writeFile("in.ts", somePackets(100));
  writeFile("out.ts", std::string("old"));
  // A file-size limit of 4 KiB stands in for a full disk.
  EXPECT_EQ(shell("ulimit -f 4 && VANTREL_BLOCK_SIZE=1000 $VANTREL -m -i in.ts -o out.ts "
                  ">/dev/null 2>err.txt"),
            1);
  EXPECT_EQ(readFile("err.txt"), "Error: cannot write output file 'out.ts': File too large\n");
  EXPECT_EQ(readFile("out.ts"), "old");
  EXPECT_EQ(listDirectory(), (std::vector<std::string>{"err.txt", "in.ts", "out.ts"}));
}

// Waits until `done` holds, for at most ten seconds.
template <typename Condition>
bool waitFor(Condition done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(OutputSafetyTest, InterruptedRunLeavesThePreviousFile) {
  writeFile("out.ts", std::string("old"));
  ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
  const pid_t child = spawn({"-m", "-i", "in.fifo", "-o", "out.ts"});
  ASSERT_GT(child, 0);
  // The run blocks on its input once the first packets are in.
  const int feed = ::open(path("in.fifo").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const Bytes packets = somePackets(10);
  ASSERT_EQ(::write(feed, packets.data(), packets.size()),
            static_cast<ssize_t>(packets.size()));
  // The temporary file shows that the output is open.
  ASSERT_TRUE(waitFor([&] { return listDirectory().size() == 5; }));
  ::kill(child, SIGINT);
  int waitStatus = 0;
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  ::close(feed);
  EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == SIGINT);
  EXPECT_EQ(readFile("out.ts"), "old");
  EXPECT_EQ(listDirectory(),
            (std::vector<std::string>{".stderr", ".stdout", "in.fifo", "out.ts"}));
}

TEST_F(OutputSafetyTest, InputThatShrinksWhileReadIsAFailure) {
  const Bytes packets = somePackets(22310);  // just under 4 MiB
  writeFile("big.ts", packets);
  ASSERT_EQ(::mkfifo(path("out.fifo").c_str(), 0600), 0);
  // Small blocks and output buffers keep the run from reading far ahead.
  const pid_t child = spawn({"-m", "-i", "big.ts", "-o", "out.fifo"}, {"VANTREL_BLOCK_SIZE=4096"});
  ASSERT_GT(child, 0);
  const int drain = ::open(path("out.fifo").c_str(), O_RDONLY);
  ASSERT_GE(drain, 0);
  // The run has read its first blocks and waits for room in the pipe: cut
  // the input now, then let it go on.
  char first;
  ASSERT_EQ(::read(drain, &first, 1), 1);
  ASSERT_EQ(::truncate(path("big.ts").c_str(), 1 << 20), 0);
  char buffer[65536];
  while (::read(drain, buffer, sizeof buffer) > 0) {
  }
  ::close(drain);
  const ToolResult result = finish(child, false);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: input file 'big.ts' shrank while it was read: 1048576 of " +
                            std::to_string(packets.size()) + " bytes read\n");
}

TEST_F(OutputSafetyTest, InputCutShortUnderAnAnalysisIsAFailure) {
  // The trace fills the pipe and holds the run at its first packets while
  // the file is cut; small blocks keep it from reading far ahead.
  const Bytes packets = somePackets(22310);
  writeFile("big.ts", packets);
  EXPECT_EQ(shell("bash -c 'VANTREL_BLOCK_SIZE=4096 $VANTREL -d -a -i big.ts 2>err.txt | "
                  "{ head -c 20000 >/dev/null; truncate -s 1048576 big.ts; cat >/dev/null; }; "
                  "exit ${PIPESTATUS[0]}'"),
            1);
  EXPECT_EQ(readFile("err.txt"), "Error: input file 'big.ts' shrank while it was read: 1048576 of " +
                                     std::to_string(packets.size()) + " bytes read\n");
}

TEST_F(OutputSafetyTest, WarningsChangeNothingElse) {
  writeFile("in.ts", somePackets(3));
  struct Case {
    std::vector<std::string> withWord;
    std::vector<std::string> without;
    std::string warning;
  };
  const Case cases[] = {
      {{"-pts", "-cc", "256", "2"}, {"-cc", "256", "2"},
       "warning: unknown option '-pts' ignored\n"},
      {{"-ts", "256", "1.5s"}, {"-ts", "256", "1"}, "warning: '1.5s' for -ts read as 1\n"},
      {{"-ts", "256", "0x100"}, {"-ts", "256", "0"}, "warning: '0x100' for -ts read as 0\n"},
      {{"-ts", "256", " 7"}, {"-ts", "256", "7"}, "warning: ' 7' for -ts read as 7\n"},
      {{"-pcr", "99999999999999999999"}, {"-pcr", "9223372036854775807"},
       "warning: '99999999999999999999' for -pcr read as 9223372036854775807\n"},
      {{"-ts", "9000", "90000"}, {},
       "warning: PID '9000' for -ts is outside 0 to 8191; read as 9000\n"
       "warning: no packet carried PID 9000 of -ts\n"},
      {{"-cc", "65792", "2"}, {"-cc", "256", "2"},
       "warning: PID '65792' for -cc is outside 0 to 8191; read as 256\n"},
      {{"-cc", "-1", "2"}, {},
       "warning: PID '-1' for -cc is outside 0 to 8191; read as 65535\n"
       "warning: no packet carried PID 65535 of -cc\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> base = {"-m", "-i", "in.ts", "-o", "out.ts"};
    std::vector<std::string> withWord = base;
    withWord.insert(withWord.end(), c.withWord.begin(), c.withWord.end());
    std::vector<std::string> without = base;
    without.insert(without.end(), c.without.begin(), c.without.end());
    const ToolResult expected = run(without);
    const std::string expectedStream = readFile("out.ts");
    const ToolResult result = run(withWord);
    EXPECT_EQ(result.status, expected.status) << c.warning;
    EXPECT_EQ(result.out, expected.out) << c.warning;
    EXPECT_EQ(readFile("out.ts"), expectedStream) << c.warning;
    EXPECT_EQ(result.err, expected.err + c.warning);
  }

  // Bytes that are no packet, counted at the end of a completed run.
  writeFile("text.ts", std::string("Not a stream at all.\n"));
  ToolResult result = run({"-a", "-i", "text.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyAnalysisReport);
  EXPECT_EQ(result.err,
            "warning: 21 bytes of 'text.ts' are outside 188-byte packets\n"
            "warning: 'text.ts' does not look like a transport stream: no two packets lie 188 "
            "bytes apart\n");
  const Bytes packets = somePackets(2);
  writeFile("tail.ts", concat({{'x', 'y'}, packets, {0x47, 1, 2}, }));
  result = run({"-m", "-i", "tail.ts", "-o", "out.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "warning: 5 bytes of 'tail.ts' are outside 188-byte packets\n");
}

}  // namespace
