// End-to-end: adaptation fields, PCR and OPCR, as read and shifted.
#include "run_tool.h"

namespace {

using ClocksTest = ToolTest;

Bytes withField(uint16_t pid, uint8_t cc, int control, const Bytes& adaptation,
                int length = -1, bool unitStart = false, const Bytes& payload = {}) {
  PacketSpec spec;
  spec.pid = pid;
  spec.cc = cc;
  spec.adaptationFieldControl = control;
  spec.adaptation = adaptation;
  spec.adaptationLength = length;
  spec.unitStart = unitStart;
  spec.payload = payload;
  return makePacket(spec);
}

Bytes flagsAnd(uint8_t flags, std::initializer_list<Bytes> clocks) {
  Bytes field = {flags};
  for (const Bytes& clock : clocks) field = concat({field, clock});
  return field;
}

const uint64_t kTopBase = (uint64_t{1} << 33) - 1;

// Packet  field length  flags       clocks                   payload
//  0      0             -           -                        at 5
//  1      7             PCR         2^33-1 / 5               at 12
//  2      13            PCR OPCR    100 / 7, 200 / 0         at 18
//  3      7             OPCR        50 / 1                   at 12
//  4      7             PCR         100 / 5 (equal base)     at 12
//  5      183           -           -                        none left: Not a PES
//  6      3 (too short) PCR         100 / 9, still read      treated as absent (no trace)
//  7      190 (too long) -          -                        treated as absent (no trace)
//  8      183, control 2 PCR        100 / 7 again            no payload
Bytes clockStream() {
  const Bytes pes = pesHeader(0xE0, 0, 0, 0);
  return concat({
      withField(256, 0, 3, {}, 0),
      withField(256, 1, 3, flagsAnd(0x10, {clockField(kTopBase, 5)})),
      withField(256, 2, 3, flagsAnd(0x18, {clockField(100, 7), clockField(200, 0)})),
      withField(256, 3, 3, flagsAnd(0x08, {clockField(50, 1)})),
      withField(256, 4, 3, flagsAnd(0x10, {clockField(100, 5)})),
      withField(300, 0, 3, Bytes(183, 0x00), 183, true),
      withField(301, 0, 3, flagsAnd(0x10, {clockField(100, 9)}), 3, true),
      withField(302, 0, 3, {0x00}, 190, true, pes),
      withField(256, 5, 2, concat({flagsAnd(0x10, {clockField(100, 7)}), Bytes(176, 0xFF)})),
  });
}

TEST_F(ClocksTest, AdaptationFieldsAndClocksTraced) {
  writeFile("in.ts", clockStream());
  const ToolResult result = run({"-d", "-i", "in.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "[0] pid:100, cc:0  first:0\n"
            "[0] adaptation_field found, len 1\n"
            "[1] pid:100, cc:1  first:0\n"
            "[1] adaptation_field found, len 8, opcr 0, pcr 1\n"
            "[1] PCR 8589934591, 5, 2576980377305\n"
            "[2] pid:100, cc:2  first:0\n"
            "[2] adaptation_field found, len 14, opcr 1, pcr 1\n"
            "[2] PCR 100, 7, 30007\n"
            "[2] PCR 200, 0, 60000\n"
            "[3] pid:100, cc:3  first:0\n"
            "[3] adaptation_field found, len 8, opcr 1, pcr 0\n"
            "[3] PCR 50, 1, 15001\n"
            "[4] pid:100, cc:4  first:0\n"
            "[4] adaptation_field found, len 8, opcr 0, pcr 1\n"
            "[4] PCR 100, 5, 30005\n"
            "[5] pid:12c, cc:0  first:1\n"
            "[5] adaptation_field found, len 184, opcr 0, pcr 0\n"
            "Not a PES\n"
            "[6] pid:12d, cc:0  first:1\n"
            "[6] adaptation_field found, len 4, opcr 0, pcr 1\n"
            "[6] PCR 100, 9, 30009\n"
            "[7] pid:12e, cc:0  first:1\n"
            "[7] adaptation_field found, len 191, opcr 0, pcr 0\n"
            "[8] pid:100, cc:5  first:0\n"
            "[8] adaptation_field found, len 184, opcr 0, pcr 1\n"
            "[8] PCR 100, 7, 30007\n"
            "========== print state =======\n"
            "Stream types by pid\n"
            "First PCR 100, 5\n"
            "Last PCR 8589934591, 5\n"
            "First OPCR 50, 1\n"
            "Last OPCR 200, 0\n"
            "CC by pid first\n"
            "  256: 0\n"
            "  300: 0\n"
            "  301: 0\n"
            "  302: 0\n"
            "CC by pid last\n"
            "  256: 5\n"
            "  300: 0\n"
            "  301: 0\n"
            "  302: 0\n"
            "========== =========== =======\n");
}

TEST_F(ClocksTest, ShiftedClocksWrapInThePacketOnly) {
  const Bytes input = clockStream();
  writeFile("in.ts", input);

  // 2^33-1 plus 1: the packet holds 0, the record 2^33.
  ToolResult result = run({"-m", "-d", "-i", "in.ts", "-o", "out.ts", "-pcr", "1"});
  EXPECT_NE(result.out.find("Correct PCR/OPCR 8589934591, by 1, got 8589934592\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("**** after change ****\n"
                            "First PCR 101, 5\n"
                            "Last PCR 8589934592, 5\n"
                            "First OPCR 51, 1\n"
                            "Last OPCR 201, 0\n"),
            std::string::npos)
      << result.out;
  std::string output = readFile("out.ts");
  ASSERT_EQ(output.size(), input.size());
  EXPECT_EQ(output.substr(188 + 6, 6), toString(clockField(0, 5)));

  // 100 minus 200: the packet holds 2^33-100, the record -100, which is the
  // lowest, as a shifted PTS below 0 would be.
  result = run({"-m", "-j", "-i", "in.ts", "-o", "out.ts", "-pcr", "-200"});
  EXPECT_EQ(result.out,
            R"j({"pids":{},"original":{"pts_first":{},"pts_last":{},"pcr_first":{"base":100,"ext":5},"pcr_last":{"base":8589934591,"ext":5},"opcr_first":{"base":50,"ext":1},"opcr_last":{"base":200,"ext":0},"cc_first":{"256":0,"300":0,"301":0,"302":0},"cc_last":{"256":5,"300":0,"301":0,"302":0}},"modified":{"pts_first":{},"pts_last":{},"pcr_first":{"base":-100,"ext":5},"pcr_last":{"base":8589934391,"ext":5},"opcr_first":{"base":-150,"ext":1},"opcr_last":{"base":0,"ext":0},"cc_first":{"256":0,"300":0,"301":0,"302":0},"cc_last":{"256":5,"300":0,"301":0,"302":0}}})j");
  output = readFile("out.ts");
  EXPECT_EQ(output.substr(2 * 188 + 6, 12),
            toString(concat({clockField(kTopBase - 99, 7), clockField(0, 0)})));

  // Offset 0 writes every field back as it was.
  run({"-m", "-i", "in.ts", "-o", "out.ts", "-pcr", "0"});
  EXPECT_EQ(readFile("out.ts"), toString(input));
}

}  // namespace
