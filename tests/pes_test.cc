// End-to-end: PES headers, stream names, PTS and DTS.
#include "run_tool.h"

namespace {

using PesTest = ToolTest;

Bytes pesPacket(uint16_t pid, uint8_t cc, const Bytes& payload) {
  return payloadPacket(pid, cc, true, payload);
}

// Packet  PID  what
//  0      256  stream_id 0xE0, flags 2, PTS 900000          names "video"
//  1      256  stream_id 0xC0, flags 3, PTS 9000, DTS 3600  keeps "video"
//  2      256  flags 2, PTS 3600                            DTS maps unchanged
//  3      300  0xD1, flags 0                                "DIRAC Video"
//  4      301  0xEA, flags 1, DTS 77 (bytes 0-4 not read)   "VC-1 Video"
//  5      302  0xBD, bad marker bits 0xFF                   named, no timestamps
//  6      303  0xBC                                         "unknown"
//  7      0    PES start on PID 0                           never looked at
//  8      304  PES start in an adaptation-only packet       never looked at
//  9      305  section with pointer field                   Not a PES
// 10      306  no unit start                                nothing
// 11      256  PTS 2^33-10, then 12: PTS 5 after the wrap   5 becomes lowest
Bytes pesStream() {
  Bytes badMarkers = pesHeader(0xBD, 2, 1234, 0);
  badMarkers[6] = 0xFF;
  Bytes dtsOnly = pesHeader(0xEA, 1, 0, 77);
  PacketSpec adaptationOnly;
  adaptationOnly.pid = 304;
  adaptationOnly.unitStart = true;
  adaptationOnly.adaptationFieldControl = 2;
  adaptationOnly.adaptation = concat({{0x00}, Bytes(10, 0xFF), pesHeader(0xE0, 2, 5, 0)});
  adaptationOnly.adaptationLength = 183;
  return concat({
      pesPacket(256, 0, pesHeader(0xE0, 2, 900000, 0)),
      pesPacket(256, 1, pesHeader(0xC0, 3, 9000, 3600)),
      pesPacket(256, 2, pesHeader(0xE0, 2, 3600, 0)),
      pesPacket(300, 0, pesHeader(0xD1, 0, 0, 0)),
      pesPacket(301, 0, dtsOnly),
      pesPacket(302, 0, badMarkers),
      pesPacket(303, 0, pesHeader(0xBC, 0, 0, 0)),
      pesPacket(0, 0, pesHeader(0xE0, 2, 1, 0)),
      makePacket(adaptationOnly),
      pesPacket(305, 0, {0x00, 0x02, 0xB0, 0x17}),
      payloadPacket(306, 0, false, pesHeader(0xE0, 2, 1, 0)),
      pesPacket(256, 3, pesHeader(0xE0, 2, (uint64_t{1} << 33) - 10, 0)),
      pesPacket(256, 4, pesHeader(0xE0, 2, 5, 0)),
  });
}

TEST_F(PesTest, NamesAndTimestampsTraced) {
  writeFile("in.ts", pesStream());
  const ToolResult result = run({"-d", "-i", "in.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "[0] pid:100, cc:0  first:1\n"
            "[0] Correct PES: length=0\n"
            "[0] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "[0] Correct PTS: len=5, flags=0x2\n"
            "PTS = 900000 DTS = 0\n"
            "[1] pid:100, cc:1  first:1\n"
            "[1] Correct PES: length=0\n"
            "[1] Correct PES: hdlength=10, pts_dts_flags=0x3, escr_flag=0, crc_flag=0\n"
            "[1] Correct PTS: len=10, flags=0x3\n"
            "PTS = 9000 DTS = 3600\n"
            "[2] pid:100, cc:2  first:1\n"
            "[2] Correct PES: length=0\n"
            "[2] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "[2] Correct PTS: len=5, flags=0x2\n"
            "PTS = 3600 DTS = 0\n"
            "[3] pid:12c, cc:0  first:1\n"
            "[3] Correct PES: length=0\n"
            "[3] Correct PES: hdlength=0, pts_dts_flags=0x0, escr_flag=0, crc_flag=0\n"
            "[3] Correct PTS: len=0, flags=0x0\n"
            "PTS = 0 DTS = 0\n"
            "[4] pid:12d, cc:0  first:1\n"
            "[4] Correct PES: length=0\n"
            "[4] Correct PES: hdlength=10, pts_dts_flags=0x1, escr_flag=0, crc_flag=0\n"
            "[4] Correct PTS: len=10, flags=0x1\n"
            "PTS = 0 DTS = 77\n"
            "[5] pid:12e, cc:0  first:1\n"
            "[5] Correct PES: length=0\n"
            "ERROR: bad marker bits\n"
            "[6] pid:12f, cc:0  first:1\n"
            "[6] Correct PES: length=0\n"
            "[6] Correct PES: hdlength=0, pts_dts_flags=0x0, escr_flag=0, crc_flag=0\n"
            "[6] Correct PTS: len=0, flags=0x0\n"
            "PTS = 0 DTS = 0\n"
            "[7] pid:0, cc:0  first:1\n"
            "[8] pid:130, cc:0  first:1\n"
            "[8] adaptation_field found, len 184, opcr 0, pcr 0\n"
            "[9] pid:131, cc:0  first:1\n"
            "Not a PES\n"
            "[10] pid:132, cc:0  first:0\n"
            "[11] pid:100, cc:3  first:1\n"
            "[11] Correct PES: length=0\n"
            "[11] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "[11] Correct PTS: len=5, flags=0x2\n"
            "PTS = 8589934582 DTS = 0\n"
            "[12] pid:100, cc:4  first:1\n"
            "[12] Correct PES: length=0\n"
            "[12] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "[12] Correct PTS: len=5, flags=0x2\n"
            "PTS = 5 DTS = 0\n"
            "========== print state =======\n"
            "Stream types by pid\n"
            "  256: video\n"
            "  300: DIRAC Video\n"
            "  301: VC-1 Video\n"
            "  302: non-MPEG Audio, subpictures\n"
            "  303: unknown\n"
            "PTS by pid first:\n"
            "  256: 5\n"
            "PTS by pid last:\n"
            "  256: 8589934582\n"
            "DTS by pid first:\n"
            "  256: 3600\n"
            "  301: 77\n"
            "DTS by pid last:\n"
            "  256: 3600\n"
            "  301: 77\n"
            "CC by pid first\n"
            "  0: 0\n"
            "  256: 0\n"
            "  300: 0\n"
            "  301: 0\n"
            "  302: 0\n"
            "  303: 0\n"
            "  304: 0\n"
            "  305: 0\n"
            "  306: 0\n"
            "CC by pid last\n"
            "  0: 0\n"
            "  256: 4\n"
            "  300: 0\n"
            "  301: 0\n"
            "  302: 0\n"
            "  303: 0\n"
            "  304: 0\n"
            "  305: 0\n"
            "  306: 0\n"
            "========== =========== =======\n");
}

TEST_F(PesTest, ShiftedTimestampsRewrittenWithStandardBits) {
  // PTS 1000 by -3000, PTS 2^33-10 by 100, DTS 3600 by 100; PID 302 has
  // no offset but its fields are rewritten with standard marker bits.
  Bytes zeroMarkers = pesHeader(0xE0, 3, 500, 400);
  for (size_t i : {9, 11, 13, 14, 16, 18}) zeroMarkers[i] &= 0xFE;
  const Bytes input = concat({
      pesPacket(256, 0, pesHeader(0xE0, 2, 1000, 0)),
      pesPacket(257, 0, pesHeader(0xE0, 3, (uint64_t{1} << 33) - 10, 3600)),
      pesPacket(302, 0, zeroMarkers),
      pesPacket(303, 0, pesHeader(0xE0, 0, 0, 0)),
  });
  writeFile("in.ts", input);
  const ToolResult result =
      run({"-m", "-d", "-i", "in.ts", "-o", "out.ts", "-ts", "256", "-3000", "-ts", "257", "100"});
  EXPECT_EQ(result.status, 0);
  const std::string& out = result.out;
  EXPECT_NE(out.find("Correct PTS 1000, by -3000, got -2000\n"
                     "[0] Correct PTS: len=5, flags=0x2\n"
                     "PTS = -2000 DTS = 0\n"),
            std::string::npos);
  EXPECT_NE(out.find("Correct PTS 8589934582, by 100, got 8589934682\n"
                     "Correct DTS 3600, by 100, got 3700\n"),
            std::string::npos);
  EXPECT_NE(out.find("Correct PTS 500, by 0, got 500\nCorrect DTS 400, by 0, got 400\n"),
            std::string::npos);
  EXPECT_NE(out.find("**** after change ****\n"
                     "PTS by pid first:\n"
                     "  256: -2000\n"
                     "  257: 8589934682\n"
                     "  302: 500\n"
                     "PTS by pid last:\n"
                     "  256: -2000\n"
                     "  257: 8589934682\n"
                     "  302: 500\n"
                     "DTS by pid first:\n"
                     "  257: 3700\n"
                     "  302: 400\n"),
            std::string::npos)
      << out;
  Bytes expected = input;
  auto put = [&](size_t at, const Bytes& field) {
    std::copy(field.begin(), field.end(), expected.begin() + static_cast<long>(at));
  };
  put(0 * 188 + 13, timestampField((uint64_t{1} << 33) - 2000, 2));
  put(1 * 188 + 13, timestampField(90, 3));
  put(1 * 188 + 18, timestampField(3700, 1));
  put(2 * 188 + 13, timestampField(500, 3));
  put(2 * 188 + 18, timestampField(400, 1));
  EXPECT_EQ(readFile("out.ts"), toString(expected));

  // Shifting back by the negated offsets gives the input back, but for
  // PID 302's marker bits, which come out standard.
  run({"-m", "-i", "out.ts", "-o", "back.ts", "-ts", "256", "3000", "-ts", "257", "-100"});
  put(0 * 188 + 13, timestampField(1000, 2));
  put(1 * 188 + 13, timestampField((uint64_t{1} << 33) - 10, 3));
  put(1 * 188 + 18, timestampField(3600, 1));
  EXPECT_EQ(readFile("back.ts"), toString(expected));
}

TEST_F(PesTest, HeadersThatDoNotFitThePacket) {
  auto withField = [](uint16_t pid, int length, const Bytes& payload) {
    PacketSpec spec;
    spec.pid = pid;
    spec.unitStart = true;
    spec.adaptationFieldControl = 3;
    spec.adaptation = Bytes(static_cast<size_t>(length), 0xFF);
    spec.adaptation[0] = 0x00;
    spec.payload = payload;
    return makePacket(spec);
  };
  const Bytes input = concat({
      // 8 payload bytes left: too few for the fixed header.
      withField(400, 175, pesHeader(0xE0, 2, 1, 0)),
      // Fixed header fits, the PTS field (5 bytes) does not: 13 bytes left.
      withField(401, 170, pesHeader(0xE0, 2, 1, 0)),
      // PTS fits, DTS does not: 18 bytes left.
      withField(402, 165, pesHeader(0xE0, 3, 1, 2)),
      // PTS fits exactly: 14 bytes left.
      withField(403, 169, pesHeader(0xE0, 2, 42, 0)),
  });
  writeFile("in.ts", input);
  const ToolResult result = run({"-d", "-m", "-i", "in.ts", "-o", "out.ts", "-ts", "403", "1"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(0, result.out.find("=====")),
            "[0] pid:190, cc:0  first:1\n"
            "[0] adaptation_field found, len 176, opcr 0, pcr 0\n"
            "Not a PES\n"
            "[1] pid:191, cc:0  first:1\n"
            "[1] adaptation_field found, len 171, opcr 0, pcr 0\n"
            "[1] Correct PES: length=0\n"
            "[1] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "[2] pid:192, cc:0  first:1\n"
            "[2] adaptation_field found, len 166, opcr 0, pcr 0\n"
            "[2] Correct PES: length=0\n"
            "[2] Correct PES: hdlength=10, pts_dts_flags=0x3, escr_flag=0, crc_flag=0\n"
            "[3] pid:193, cc:0  first:1\n"
            "[3] adaptation_field found, len 170, opcr 0, pcr 0\n"
            "[3] Correct PES: length=0\n"
            "[3] Correct PES: hdlength=5, pts_dts_flags=0x2, escr_flag=0, crc_flag=0\n"
            "Correct PTS 42, by 1, got 43\n"
            "[3] Correct PTS: len=5, flags=0x2\n"
            "PTS = 43 DTS = 0\n");
  Bytes expected = input;
  const Bytes field = timestampField(43, 2);
  std::copy(field.begin(), field.end(), expected.begin() + 3 * 188 + 183);
  EXPECT_EQ(readFile("out.ts"), toString(expected));
}

}  // namespace
