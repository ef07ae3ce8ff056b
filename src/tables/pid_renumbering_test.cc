#include "tables/pid_renumbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "tables/program_tables.h"

namespace {

uint16_t pidOf(const uint8_t* packet) {
  return static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}

// Renumbers every packet of a stream, then reads its tables back as the
// packet loop does.
ProgramTables renumberAndRead(std::string& bytes, const std::vector<PidRenumbering>& renumbering,
                              RenumberingCounts& counts) {
  ProgramTables tables;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    auto* packet = reinterpret_cast<uint8_t*>(bytes.data() + at);
    renumberPids(renumbering, packet, counts);
    if (!isTablePid(tables, pidOf(packet))) continue;
    const int payloadStart = (packet[3] & 0x20) != 0 ? 5 + packet[4] : 4;
    processTablePacket(tables, packet, payloadStart);
  }
  return tables;
}

// An ad on PIDs 256/257 with its PMT on 4096 put on the PIDs of another
// programme: packets, PAT, PMT and PCR_PID all follow, their CRCs hold.
TEST(PidRenumberingTest, PacketsAndTablesFollow) {
  std::string bytes = readWholeFile(testDataPath("h264_ac3.ts"));
  RenumberingCounts counts;
  const ProgramTables tables =
      renumberAndRead(bytes, {{256, 65}, {257, 66}, {4096, 4097}}, counts);
  EXPECT_EQ(counts.sectionsLeft, 0);
  EXPECT_EQ(counts.clash, 0);
  EXPECT_EQ(tables.sectionErrors, 0);
  ASSERT_EQ(tables.programs.size(), 1u);
  const Program& program = tables.programs[0];
  EXPECT_EQ(program.pmtPid, 4097);
  EXPECT_TRUE(program.hasPmt);
  EXPECT_EQ(program.pcrPid, 65);
  ASSERT_EQ(program.streams.size(), 2u);
  EXPECT_EQ(program.streams[0].pid, 65);
  EXPECT_EQ(program.streams[1].pid, 66);
  EXPECT_EQ(program.streams[1].streamType, 0x81);
  EXPECT_EQ(program.streams[1].descriptors.registration, 0x41432D33u);  // kept
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const uint16_t pid = pidOf(reinterpret_cast<const uint8_t*>(bytes.data() + at));
    EXPECT_TRUE(pid != 256 && pid != 257 && pid != 4096) << pid;
  }
  // Renumbered back, the stream is what it was, byte for byte.
  RenumberingCounts back;
  renumberAndRead(bytes, {{65, 256}, {66, 257}, {4097, 4096}}, back);
  EXPECT_TRUE(bytes == readWholeFile(testDataPath("h264_ac3.ts")));
}

// Of two programs only the one renumbered changes; a PID that another is
// renumbered to and that stays is a clash; a PMT whose CRC fails is left.
TEST(PidRenumberingTest, OtherProgramsClashesAndDamage) {
  std::string bytes = readWholeFile(testDataPath("ends/two_programs.ts"));
  RenumberingCounts counts;
  ProgramTables tables = renumberAndRead(bytes, {{258, 600}}, counts);
  ASSERT_EQ(tables.programs.size(), 2u);
  EXPECT_EQ(tables.programs[0].pcrPid, 256);
  EXPECT_EQ(tables.programs[0].streams[0].pid, 256);
  EXPECT_EQ(tables.programs[1].pcrPid, 600);
  EXPECT_EQ(tables.programs[1].streams[0].pid, 600);
  EXPECT_EQ(counts.clash, 0);

  bytes = readWholeFile(testDataPath("ends/two_programs.ts"));
  RenumberingCounts clash;
  renumberAndRead(bytes, {{258, 256}}, clash);
  EXPECT_EQ(clash.clash, 256);

  bytes = readWholeFile(testDataPath("h264_ac3.ts"));
  // The first PMT packet's last section byte, inside its CRC_32.
  size_t pmt = 0;
  while (pidOf(reinterpret_cast<const uint8_t*>(bytes.data() + pmt)) != 4096) pmt += 188;
  const size_t length = 3 + ((static_cast<uint8_t>(bytes[pmt + 6]) & 0x0F) << 8 |
                             static_cast<uint8_t>(bytes[pmt + 7]));
  bytes[pmt + 5 + length - 1] ^= 0x01;
  const std::string damaged = bytes.substr(pmt, 188);
  RenumberingCounts left;
  std::string one = damaged;
  renumberPids(std::vector<PidRenumbering>{{256, 65}}, reinterpret_cast<uint8_t*>(one.data()),
               left);
  EXPECT_EQ(left.sectionsLeft, 1);
  EXPECT_TRUE(one == damaged);
}

}  // namespace
