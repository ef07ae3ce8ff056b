// End-to-end: the progress line appears on a terminal only, and standard
// output stays the same with and without one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "run_tool.h"

namespace {

using ProgressLineTest = ToolTest;

TEST_F(ProgressLineTest, ShownOnATerminalForASlowRunAndErasedBeforeTheReport) {
  Bytes packets;
  for (int i = 0; i < 2000; ++i) {
    const Bytes packet = payloadPacket(256, static_cast<uint8_t>(i & 15), false, {});
    packets.insert(packets.end(), packet.begin(), packet.end());
  }
  writeFile("in.ts", packets);
  const ToolResult plain = run({"-a", "-i", "in.ts"});
  ASSERT_EQ(plain.status, 0);

  // Standard error on a pseudo-terminal; the input a pipe fed in pieces for
  // about two seconds.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0600), 0);
  const std::string outPath = path("out.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = ::open("/dev/null", O_RDONLY);
    if (out < 0 || none < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::dup2(none, 0);
    ::dup2(out, 1);
    ::dup2(terminal, 2);
    ::execl(VANTREL_BINARY, VANTREL_BINARY, "-a", "-i", "in.fifo", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int feed = ::open(path("in.fifo").c_str(), O_WRONLY);
  ASSERT_GE(feed, 0);
  const size_t piece = packets.size() / 20;
  for (size_t offset = 0; offset < packets.size(); offset += piece) {
    const size_t length = std::min(piece, packets.size() - offset);
    ASSERT_EQ(::write(feed, packets.data() + offset, length), static_cast<ssize_t>(length));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(feed);
  int waitStatus = 0;
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);

  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(terminal);
  ::close(master);
  EXPECT_NE(shown.find(" MB/s"), std::string::npos) << shown;
  // The size of a pipe is unknown: no percentage.
  EXPECT_EQ(shown.find('%'), std::string::npos) << shown;
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
  EXPECT_EQ(readFile("out.txt"), plain.out);
}

}  // namespace
