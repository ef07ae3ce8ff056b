// End-to-end: finding packets, the per-packet trace, continuity counters,
// the output of modification mode, and failures of the files.
#include "run_tool.h"

namespace {

using PacketLoopTest = ToolTest;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(PacketLoopTest, EmptyInputAndInputWithoutSyncByte) {
  for (const std::string& content : {std::string(), std::string(1000, 'g')}) {
    writeFile("in.ts", content);
    ToolResult result = run({"-i", "in.ts"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kEmptyAnalysisReport);

    result = run({"-m", "-d", "-i", "in.ts", "-o", "out.ts"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kEmptyModificationReport);
    // Bytes that are no packet are written through all the same.
    EXPECT_EQ(readFile("out.ts"), content);
  }
}

// Garbage before and between packets; a 0x47 inside the garbage starts a
// packet there, and the next one is looked for 188 bytes further on.
struct GarbageStream {
  Bytes first = payloadPacket(17, 3, false, {0x00, 0x47});
  // Starts at the 0x47 inside "zz\x47"; its header reads PID 0x0141.
  Bytes inGarbage = concat({{0x47, 0x01, 0x41, 0x1A}, Bytes(184, 0x33)});
  Bytes last = payloadPacket(8191, 5, true, {});
  Bytes input = concat({bytesOf("garbage"), first, bytesOf("zz"), inGarbage,
                        bytesOf("\x01\x02"), last});
};

TEST_F(PacketLoopTest, GarbageIsSkippedAndTraced) {
  const GarbageStream stream;
  writeFile("in.ts", stream.input);
  const ToolResult result = run({"-d", "-m", "-i", "in.ts", "-o", "out.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "[0] pid:11, cc:3  first:0\n"
            "[1] pid:141, cc:10  first:0\n"
            "[2] pid:1fff, cc:5  first:1\n"
            "Not a PES\n"
            "========== print state =======\n"
            "Stream types by pid\n"
            "CC by pid first\n"
            "  17: 3\n"
            "  321: 10\n"
            "  8191: 5\n"
            "CC by pid last\n"
            "  17: 3\n"
            "  321: 10\n"
            "  8191: 5\n"
            "**** after change ****\n"
            "CC by pid first\n"
            "  17: 3\n"
            "  321: 10\n"
            "  8191: 5\n"
            "CC by pid last\n"
            "  17: 3\n"
            "  321: 10\n"
            "  8191: 5\n"
            "========== =========== =======\n");
  // The garbage is written through where it lay.
  EXPECT_EQ(readFile("out.ts"), toString(stream.input));
}

TEST_F(PacketLoopTest, BlockEdgesAndPipesChangeNothing) {
  // Every block size from 1 to 200 puts a packet, a sync search, the 0x47
  // inside garbage and the short tail across a block edge somewhere; the
  // outputs must not depend on it.
  const GarbageStream stream;
  const Bytes tail = concat({{0x47}, Bytes(100, 0x11)});
  writeFile("in.ts", concat({stream.input, stream.first, bytesOf("x"), tail}));
  const std::vector<std::string> args = {"-d", "-m", "-i", "in.ts", "-o", "out.ts",
                                         "-cc", "17", "1"};
  const ToolResult reference = run(args);
  const std::string referenceOutput = readFile("out.ts");
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(referenceOutput.size(), stream.input.size() + 188 + 1 + tail.size());
  std::vector<int> sizes;
  for (int size = 1; size <= 200; ++size) sizes.push_back(size);
  for (int size : {375, 376, 377, 564, 1000}) sizes.push_back(size);
  for (int size : sizes) {
    const ToolResult result = run(args, {"VANTREL_BLOCK_SIZE=" + std::to_string(size)});
    ASSERT_EQ(result.out, reference.out) << size;
    ASSERT_EQ(readFile("out.ts"), referenceOutput) << size;
  }

  // A pipe delivers short reads.
  const std::string command = "cat in.ts | VANTREL_BLOCK_SIZE=5 " + std::string(VANTREL_BINARY) +
                              " -d -m -i /dev/stdin -o piped.ts -cc 17 1 > piped.txt";
  ASSERT_EQ(std::system(("cd " + dir_ + " && " + command).c_str()), 0);
  EXPECT_EQ(readFile("piped.txt"), reference.out);
  EXPECT_EQ(readFile("piped.ts"), referenceOutput);
}

// "-cc 65792 2" names PID 256 (low 16 bits); "-cc 256 -1" then replaces it.
// PID  CC  adaptation  offset  written
//  256  14  payload     255     13
//  256  15  payload     255     14
//  256   0  only        255     15   no payload: shifted all the same
//  256   1  payload     255      0   wraps
//    0   7  payload       2      9   PID 0 is shifted like any other
// 8191   5  payload      16      5   a whole turn: unchanged, still listed
//   17   9  neither     none     9   listed after the change as read
TEST_F(PacketLoopTest, ContinuityCountersRecordedAndShifted) {
  PacketSpec adaptationOnly;
  adaptationOnly.pid = 256;
  adaptationOnly.cc = 0;
  adaptationOnly.adaptationFieldControl = 2;
  adaptationOnly.adaptation = Bytes(183, 0xFF);
  adaptationOnly.adaptation[0] = 0x00;
  PacketSpec neither;
  neither.pid = 17;
  neither.cc = 9;
  neither.adaptationFieldControl = 0;
  const Bytes input = concat({payloadPacket(256, 14, false, {}),
                              payloadPacket(256, 15, false, {}), makePacket(adaptationOnly),
                              payloadPacket(256, 1, false, {}), payloadPacket(0, 7, true, {}),
                              payloadPacket(8191, 5, false, {}), makePacket(neither)});
  writeFile("in.ts", input);
  const ToolResult result =
      run({"-m", "-i", "in.ts", "-o", "out.ts", "-cc", "65792", "2", "-cc", "256", "-1",
           "-cc", "0", "2", "-cc", "8191", "16", "-cc", "4096", "4"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "========== print state =======\n"
            "Stream types by pid\n"
            "CC by pid first\n"
            "  0: 7\n"
            "  17: 9\n"
            "  256: 14\n"
            "  8191: 5\n"
            "CC by pid last\n"
            "  0: 7\n"
            "  17: 9\n"
            "  256: 1\n"
            "  8191: 5\n"
            "**** after change ****\n"
            "CC by pid first\n"
            "  0: 9\n"
            "  17: 9\n"
            "  256: 13\n"
            "  8191: 5\n"
            "CC by pid last\n"
            "  0: 9\n"
            "  17: 9\n"
            "  256: 0\n"
            "  8191: 5\n"
            "========== =========== =======\n");
  Bytes expected = input;
  const uint8_t written[] = {13, 14, 15, 0, 9, 5, 9};
  for (size_t i = 0; i < 7; ++i) {
    expected[i * 188 + 3] = static_cast<uint8_t>((expected[i * 188 + 3] & 0xF0) | written[i]);
  }
  EXPECT_EQ(readFile("out.ts"), toString(expected));

  // Analysis mode stores the offsets but changes nothing.
  const ToolResult analysis = run({"-i", "in.ts", "-cc", "256", "3"});
  EXPECT_EQ(analysis.out.find("after change"), std::string::npos);
}

TEST_F(PacketLoopTest, ShortTailIsCopiedButNotAPacket) {
  const Bytes packet = payloadPacket(256, 4, false, {});
  const Bytes tail = concat({{0x47, 0x41, 0x00, 0x15}, Bytes(182, 0x00)});  // 186 bytes
  writeFile("in.ts", concat({packet, tail}));
  ToolResult result = run({"-d", "-m", "-i", "in.ts", "-o", "out.ts", "-cc", "256", "1"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(0, result.out.find("=")), "[0] pid:100, cc:4  first:0\n");
  Bytes shifted = packet;
  shifted[3] = 0x15;
  EXPECT_EQ(readFile("out.ts"), toString(concat({shifted, tail})));

  // A lone sync byte at the very end is no packet, but it is kept.
  writeFile("in.ts", concat({packet, {0x47}}));
  result = run({"-m", "-i", "in.ts", "-o", "out.ts"});
  EXPECT_EQ(readFile("out.ts"), toString(concat({packet, {0x47}})));
}

// A real stream with packets whose sync byte is damaged, alone or two in a
// row, and garbage between packets: modification writes every byte where it
// lay, and a damaged packet misframes none after it (a 0x47 inside it starts
// no packet), so the packets around it are rewritten exactly as in the clean
// stream, whatever the block size.
TEST_F(PacketLoopTest, DamagedPacketsAndGarbageAreWrittenThrough) {
  const std::string clean = readWholeFile(testDataPath("h264_bframes.ts"));
  std::string damaged = clean;
  for (size_t packet : {9, 44, 45}) damaged[packet * 188] = 0x46;
  damaged.insert(250 * 188, "\x01\x02junk");
  writeFile("clean.ts", clean);
  writeFile("damaged.ts", damaged);
  // Payload bytes 0x47 inside the damaged packets: without the rule above,
  // one of them would start a packet.
  ASSERT_NE(clean.substr(9 * 188 + 1, 187).find('\x47'), std::string::npos);
  const std::vector<std::string> shifts = {"-ts", "256", "900", "-ts", "257", "900",
                                           "-pcr", "900", "-cc", "256", "3"};
  auto args = [&](const std::string& in, const std::string& out, bool shifted) {
    std::vector<std::string> all = {"-m", "-i", in, "-o", out};
    if (shifted) all.insert(all.end(), shifts.begin(), shifts.end());
    return all;
  };
  for (const char* size : {"1", "188", "376", "1000", "262144"}) {
    const std::vector<std::string> env = {std::string("VANTREL_BLOCK_SIZE=") + size};
    ToolResult result = run(args("damaged.ts", "same.ts", false), env);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "warning: 570 bytes of 'damaged.ts' are outside 188-byte packets\n");
    EXPECT_TRUE(readFile("same.ts") == damaged) << size;

    ASSERT_EQ(run(args("damaged.ts", "shifted.ts", true), env).status, 0);
    ASSERT_EQ(run(args("clean.ts", "clean_shifted.ts", true), env).status, 0);
    std::string expected = readFile("clean_shifted.ts");
    for (size_t packet : {9, 44, 45}) expected[packet * 188] = 0x46;
    expected.insert(250 * 188, "\x01\x02junk");
    // The damaged packets themselves are not rewritten.
    for (size_t packet : {9, 44, 45}) {
      expected.replace(packet * 188, 188, damaged.substr(packet * 188, 188));
    }
    EXPECT_TRUE(readFile("shifted.ts") == expected) << size;
  }
}

TEST_F(PacketLoopTest, ReadAndWriteFailuresStopTheRun) {
  ToolResult result = run({"-i", "."});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: cannot read input file '.': Is a directory\n");

  writeFile("in.ts", payloadPacket(256, 4, false, {}));
  result = run({"-m", "-i", "in.ts", "-o", "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: cannot write output file '/dev/full': No space left on device\n");

  // A write that fails part-way, after whole blocks went out.
  Bytes many;
  for (int i = 0; i < 50; ++i) {
    const Bytes packet = payloadPacket(256, static_cast<uint8_t>(i), false, {});
    many.insert(many.end(), packet.begin(), packet.end());
  }
  writeFile("many.ts", many);
  result = run({"-m", "-i", "many.ts", "-o", "/dev/full"}, {"VANTREL_BLOCK_SIZE=1000"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: cannot write output file '/dev/full': No space left on device\n");
}

}  // namespace
