// End-to-end: input built to hurt and outputs named to collide. Tables
// built to cost time and memory, outputs that are one file under two names,
// damaged packets in a join, names no XML may hold, standard input that
// comes part-read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run_tool.h"

namespace {

class HostileTest : public ToolTest {
 protected:
  void copyFixture(const std::string& name, const std::string& as = "") const {
    const std::string target = as.empty() ? name.substr(name.find_last_of('/') + 1) : as;
    writeFile(target, readWholeFile(testDataPath(name)));
  }

  // Peak resident memory of a shell command in KiB, by /usr/bin/time.
  long peakKib(const std::string& command) const {
    if (shell("/usr/bin/time -f %M -o rss.txt " + command + " >/dev/null 2>&1; test -s rss.txt") !=
        0) {
      return -1;
    }
    std::string text = readFile("rss.txt");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::stol(text.substr(text.find_last_of('\n') + 1));
  }
};

// tests/data/hostile/make-hostile.py: a PAT of 64,768 programs in 256
// sections sent four times (1.1 MB), and 4,048 programs sharing one PMT PID
// with 16 versions of 253 PMTs of 32 streams each, then 4 KiB sections on
// the shared PID. Each section once re-walked every program, or every
// program gathered every section of the shared PID for itself: 9 to 74 s,
// and 27 MB. SDT sections naming 65,536 services one by one (2.4 MB), and
// 8,192 with the longest names: each service was searched for in a list
// and opened two text converters, 20 s and 56 MB. Now each takes a few
// hundredths of a second; the bounds here are generous (sanitizer builds
// are ten times slower) and the figures are in the README.
TEST_F(HostileTest, TableBombsCostLittleTimeAndMemory) {
  if (shell("test -x /usr/bin/time && command -v timeout >/dev/null") != 0) {
    GTEST_SKIP() << "/usr/bin/time or timeout not installed";
  }
  copyFixture("h264_bframes.ts");
  const long baseline = std::max(peakKib("\"$INSPECT\" h264_bframes.ts"),
                                 peakKib("\"$VANTREL\" -a -i h264_bframes.ts"));
  ASSERT_GT(baseline, 0);
  for (const char* name : {"pat_bomb.ts", "shared_pmt.ts", "sdt_bomb.ts", "sdt_long_names.ts"}) {
    copyFixture(std::string("hostile/") + name);
    for (const std::string& program : {std::string("\"$VANTREL\" -a -i"), std::string("\"$INSPECT\"")}) {
      const std::string command = "timeout 10 " + program + " " + name;
      // 2: the inspection counts errors (PCR_PIDs without a PCR), no failure.
      EXPECT_EQ(shell(command + " >/dev/null || test $? = 2"), 0) << command;
      const long kib = peakKib(command);
      EXPECT_GT(kib, 0) << command;
      EXPECT_LT(kib, baseline + 16 * 1024) << command << ": " << kib << " KiB against " << baseline;
    }
  }
  // The tables are read all the same: every program of the PAT, and the
  // shared PMT PID's programs each with its own last PMT.
  binary_ = VANTREL_INSPECT_BINARY;
  const ToolResult report = run({"pat_bomb.ts"});
  EXPECT_NE(report.out.find("  program 64768: PMT PID "), std::string::npos);
  const ToolResult shared = run({"shared_pmt.ts"});
  EXPECT_NE(shared.out.find("  program 253: PMT PID 256, PCR PID "), std::string::npos);
  EXPECT_NE(shared.out.find("  program 4048: PMT PID 256, no PMT read"), std::string::npos);
}

// The SDT bomb names programs 1 to 7 in each text table, with what the
// table cannot read among them: every name is valid UTF-8 (U+FFFD where
// the bytes say nothing; two-byte text read on in step after a lone
// surrogate), and a right-to-left override or a control character is
// escaped, in the text report and in JSON alike.
TEST_F(HostileTest, ServiceNamesAreWhatTheyClaim) {
  copyFixture("hostile/sdt_bomb.ts");
  binary_ = VANTREL_INSPECT_BINARY;
  const ToolResult text = run({"sdt_bomb.ts"});
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string programs = text.out.substr(text.out.find("programs:\n"),
                                               text.out.find("PIDs:") - text.out.find("programs:\n"));
  EXPECT_EQ(programs,
            "programs:\n"
            "  program 1 '\xD0\x9D\xD0\xB5\xD1\x80 1' (provider 'P'): PMT PID 256, no PMT read\n"
            "  program 2 '\xD0\x9F\xEF\xBF\xBD\\x02' (provider 'P'): PMT PID 257, no PMT read\n"
            "  program 3 '\xEA\xB0\x80 3' (provider 'P'): PMT PID 258, no PMT read\n"
            "  program 4 '\xEF\xBF\xBD\xEF\xBF\xBD 4' (provider 'P'): PMT PID 259, no PMT read\n"
            "  program 5 '\xE4\xB8\x80 5' (provider 'P'): PMT PID 260, no PMT read\n"
            "  program 6 '\\u202e 6 \xEF\xBF\xBD' (provider 'P'): PMT PID 261, no PMT read\n"
            "  program 7 'Service 7' (provider 'P'): PMT PID 262, no PMT read\n");
  const ToolResult json = run({"-j", "sdt_bomb.ts"});
  EXPECT_NE(json.out.find("\"service_name\":\"\xD0\x9F\xEF\xBF\xBD\\u0002\""), std::string::npos);
  EXPECT_NE(json.out.find("\"service_name\":\"\\u202e 6 \xEF\xBF\xBD\""), std::string::npos);
}

// Two outputs of one run that are one file, however they are named, are
// refused before anything is read or written.
TEST_F(HostileTest, OutputsThatAreOneFileAreRefused) {
  binary_ = VANTREL_JOIN_BINARY;
  for (const char* name : {"hls_0.ts", "hls_1.ts"}) copyFixture(std::string("join/") + name);
  ASSERT_EQ(shell("mkdir each other && ln -s joined.ts link.svg && ln -s hls_1.ts each/alias.ts && "
                  "cp hls_1.ts alias.ts && ln -s ../each other/dir"),
            0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--svg", "./joined.ts", "-o", "joined.ts", "hls_0.ts", "hls_1.ts"},
       "Error: output file 'joined.ts' and picture './joined.ts' are the same file\n"},
      // A link to a file still to be made.
      {{"--svg", "link.svg", "-o", "joined.ts", "hls_0.ts", "hls_1.ts"},
       "Error: output file 'joined.ts' and picture 'link.svg' are the same file\n"},
      {{"--svg", "other/dir/hls_1.ts", "-e", "each", "hls_0.ts", "hls_1.ts"},
       "Error: output file 'each/hls_1.ts' and picture 'other/dir/hls_1.ts' are the same file\n"},
      // Two segments whose outputs in the directory are one file.
      {{"-e", "each", "hls_0.ts", "hls_1.ts", "alias.ts"},
       "Error: output file 'each/hls_1.ts' and output file 'each/alias.ts' are the same file\n"},
      {{"--svg", "", "-c", "hls_0.ts", "hls_1.ts"}, "Error: --svg needs a file name, not ''\n"},
  };
  const std::vector<std::string> before = listDirectory();
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.out, "") << c.error;
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(listDirectory(), before) << c.error;
    EXPECT_FALSE(exists("joined.ts"));
    EXPECT_FALSE(exists("each/hls_1.ts"));
  }
  // Devices are no file to collide on.
  EXPECT_EQ(run({"--svg", "/dev/null", "-o", "/dev/null", "hls_0.ts", "hls_1.ts"}).status, 0);

  binary_ = VANTREL_INSPECT_BINARY;
  const ToolResult empty = run({"--svg", "", "hls_0.ts"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Error: --svg needs a file name, not ''\n");
}

// A damaged packet in a later segment is written through where it lay: the
// joined file is the two segments byte for byte, as it was before the
// damage minus nothing.
TEST_F(HostileTest, AJoinKeepsDamagedPackets) {
  binary_ = VANTREL_JOIN_BINARY;
  copyFixture("join/hls_0.ts");
  std::string damaged = readWholeFile(testDataPath("join/hls_1.ts"));
  damaged[50 * 188] = 0x46;
  damaged[51 * 188] = 0x00;
  writeFile("hls_1.ts", damaged);
  const ToolResult result = run({"-o", "joined.ts", "hls_0.ts", "hls_1.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "warning: 376 bytes of 'hls_1.ts' are packets whose sync byte is damaged: they go "
            "out as they are\n");
  EXPECT_TRUE(readFile("joined.ts") == readFile("hls_0.ts") + damaged);
}


Bytes sectionPacket(uint16_t pid, uint8_t cc, const Bytes& table) {
  return payloadPacket(pid, cc, true, concat({{0x00}, table}));
}

// A second of H.264 on PID 256 (PCR, PTS every 40 ms) whose PMT names its
// language by `language` (three bytes), with PAT and PMT every 200 ms.
Bytes streamWithLanguage(const Bytes& language) {
  const Bytes pat = longSection(0x00, 1, {0x00, 0x01, 0xF0, 0x00});
  const Bytes pmt = longSection(0x02, 1,
                            concat({{0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x06, 0x0A, 0x04},
                                    language, {0x00}}));
  Bytes stream;
  uint8_t tableCc = 0;
  for (int i = 0; i < 26; ++i) {
    if (i % 5 == 0) {
      stream = concat({stream, sectionPacket(0, tableCc, pat), sectionPacket(4096, tableCc, pmt)});
      tableCc = static_cast<uint8_t>((tableCc + 1) & 15);
    }
    PacketSpec video;
    video.pid = 256;
    video.cc = static_cast<uint8_t>(i & 15);
    video.unitStart = true;
    video.adaptationFieldControl = 3;
    video.adaptation = concat({{0x10}, clockField(static_cast<uint64_t>(i) * 3600, 0)});
    video.payload = pesHeader(0xE0, 2, 90000 + static_cast<uint64_t>(i) * 3600, 0);
    stream = concat({stream, makePacket(video)});
  }
  return stream;
}

// A service name of sixty letters is cut to the label column, with an
// ellipsis, rather than run into the plot.
TEST_F(HostileTest, LongServiceNamesStayInTheirColumn) {
  binary_ = VANTREL_INSPECT_BINARY;
  const Bytes name(60, 'N');
  const Bytes descriptor = concat({{0x48, static_cast<uint8_t>(3 + name.size()), 0x01, 0x00,
                                    static_cast<uint8_t>(name.size())},
                                   name});
  const Bytes sdt = longSection(
      0x42, 1,
      concat({{0x00, 0x01, 0xFF, 0x00, 0x01, 0xFC, 0x80, static_cast<uint8_t>(descriptor.size())},
              descriptor}));
  writeFile("long.ts", concat({sectionPacket(17, 0, sdt), streamWithLanguage({'e', 'n', 'g'})}));
  ASSERT_NE(run({"--svg", "long.svg", "long.ts"}).status, 1);
  const std::string svg = readFile("long.svg");
  // "H.264 · " and twenty letters make 28 columns with the ellipsis.
  EXPECT_NE(svg.find(">H.264 \u00b7 " + std::string(19, 'N') + "\u2026</text>"), std::string::npos)
      << svg;
}

// U+FFFE and U+FFFF are valid UTF-8 but no XML characters: in a file name or
// a PMT's language they would make a picture no XML reader takes.
TEST_F(HostileTest, PicturesOfOddNamesAreXml) {
  binary_ = VANTREL_INSPECT_BINARY;
  const std::string name = "odd\xef\xbf\xbe.ts";
  writeFile(name, streamWithLanguage({0xEF, 0xBF, 0xBF}));
  const ToolResult inspected = run({"--svg", "odd.svg", name});
  EXPECT_EQ(inspected.status, 0) << inspected.err;
  const std::string svg = readFile("odd.svg");
  EXPECT_NE(svg.find("odd\xef\xbf\xbd.ts"), std::string::npos);
  EXPECT_NE(svg.find(">\xef\xbf\xbd</text>"), std::string::npos);  // the language
  EXPECT_EQ(svg.find("\xef\xbf\xbe"), std::string::npos);
  EXPECT_EQ(svg.find("\xef\xbf\xbf"), std::string::npos);
  EXPECT_EQ(shell("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "
                  "odd.svg"),
            0);

  binary_ = VANTREL_JOIN_BINARY;
  copyFixture("join/hls_0.ts", "first\xef\xbf\xbf.ts");
  copyFixture("join/hls_1.ts");
  const ToolResult joined = run({"--svg", "join.svg", "-c", "first\xef\xbf\xbf.ts", "hls_1.ts"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(readFile("join.svg").find("\xef\xbf\xbf"), std::string::npos);
  EXPECT_EQ(shell("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "
                  "join.svg"),
            0);
}

// Standard input that a shell group has read part of is read on from there,
// as cat would; "-" names it too.
TEST_F(HostileTest, StandardInputIsReadFromWhereItStands) {
  copyFixture("h264_bframes.ts");
  const std::string rest = readWholeFile(testDataPath("h264_bframes.ts")).substr(100 * 188);
  writeFile("rest.ts", rest);
  for (const char* name : {"/dev/stdin", "-"}) {
    const std::string inspect = std::string("{ dd bs=188 count=100 of=/dev/null 2>/dev/null; "
                                            "\"$INSPECT\" -j --pcr-interval 100 ") + name +
                               "; } < h264_bframes.ts > part.json || test $? = 2";
    ASSERT_EQ(shell(inspect), 0) << name;
    ASSERT_EQ(shell("\"$INSPECT\" -j --pcr-interval 100 rest.ts > rest.json || test $? = 2"), 0);
    std::string part = readFile("part.json");
    std::string whole = readFile("rest.json");
    // The same report but for the file's name.
    part.replace(part.find(name), std::string(name).size(), "rest.ts");
    EXPECT_EQ(part, whole) << name;

    const std::string analyse = std::string("{ dd bs=188 count=100 of=/dev/null 2>/dev/null; "
                                            "\"$VANTREL\" -a -i ") + name + "; } < h264_bframes.ts > part.txt";
    ASSERT_EQ(shell(analyse), 0) << name;
    ASSERT_EQ(shell("\"$VANTREL\" -a -i rest.ts > rest.txt"), 0);
    EXPECT_EQ(readFile("part.txt"), readFile("rest.txt")) << name;
  }
}

// PID 1 carries the CAT whatever a PAT says: a PMT put there is a CAT_error.
TEST_F(HostileTest, APmtOnPidOneIsACatError) {
  binary_ = VANTREL_INSPECT_BINARY;
  const Bytes pat = longSection(0x00, 1, {0x00, 0x01, 0xE0, 0x01});
  const Bytes pmt = longSection(0x02, 1, {0xE1, 0x00, 0xF0, 0x00, 0x1B, 0xE1, 0x00, 0xF0, 0x00});
  writeFile("cat.ts", concat({sectionPacket(0, 0, pat), sectionPacket(1, 0, pmt)}));
  const ToolResult result = run({"cat.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("  2.6  CAT_error                          1\n"
                            "      packet 1, byte 188, untimed, PID 1: table_id 0x02 on PID 1\n"),
            std::string::npos)
      << result.out;
}

}  // namespace
