#include "tables/program_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"
#include "stream_builder.h"
#include "tables/crc32.h"

namespace {

// The PAT section of the bundled streams, as ffmpeg writes it.
const Bytes kFfmpegPat = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                          0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};

TEST(Crc32Test, SectionsOfARealMuxer) {
  EXPECT_EQ(sectionCrc32(kFfmpegPat.data(), kFfmpegPat.size() - 4), 0x2AB104B2u);
  EXPECT_EQ(sectionCrc32(kFfmpegPat.data(), kFfmpegPat.size()), 0u);
  EXPECT_EQ(sectionCrc32(nullptr, 0), 0xFFFFFFFFu);
}

// Feeds every packet of a file to the tables the way the packet loop does.
ProgramTables readTables(const std::string& bytes) {
  ProgramTables tables;
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    const auto* packet = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    if (!isTablePid(tables, pid)) continue;
    const int payloadStart = (packet[3] & 0x20) != 0 ? 5 + packet[4] : 4;
    processTablePacket(tables, packet, payloadStart);
  }
  return tables;
}

struct ExpectedStream {
  uint16_t pid;
  uint8_t streamType;
  uint32_t registration;
};

TEST(ProgramTablesTest, BundledStreamsOfARealMuxer) {
  struct Case {
    const char* file;
    std::vector<ExpectedStream> streams;
  };
  const Case cases[] = {
      {"h264_bframes.ts", {{256, 0x1B, 0}, {257, 0x0F, 0}}},
      {"h264_ac3.ts", {{256, 0x1B, 0}, {257, 0x81, 0x41432D33}}},  // "AC-3"
      {"mpeg2_mp2.ts", {{256, 0x02, 0}, {257, 0x03, 0}}},
      {"two_audio.ts", {{256, 0x1B, 0}, {257, 0x0F, 0}, {258, 0x0F, 0}}},
  };
  for (const Case& c : cases) {
    const ProgramTables tables = readTables(readWholeFile(testDataPath(c.file)));
    EXPECT_TRUE(tables.hasPat) << c.file;
    EXPECT_EQ(tables.sectionErrors, 0) << c.file;
    ASSERT_EQ(tables.programs.size(), 1u) << c.file;
    const Program& program = tables.programs[0];
    EXPECT_EQ(program.number, 1);
    EXPECT_EQ(program.pmtPid, 4096);
    EXPECT_TRUE(program.hasPmt);
    EXPECT_EQ(program.pcrPid, 256);
    ASSERT_EQ(program.streams.size(), c.streams.size()) << c.file;
    for (size_t i = 0; i < c.streams.size(); ++i) {
      EXPECT_EQ(program.streams[i].pid, c.streams[i].pid) << c.file;
      EXPECT_EQ(program.streams[i].streamType, c.streams[i].streamType) << c.file;
      EXPECT_EQ(program.streams[i].descriptors.registration, c.streams[i].registration) << c.file;
    }
    EXPECT_EQ(findElementaryStream(tables, 257)->streamType, c.streams[1].streamType);
    EXPECT_EQ(findElementaryStream(tables, 4096), nullptr);
    EXPECT_TRUE(isTablePid(tables, 0));
    EXPECT_TRUE(isTablePid(tables, 4096));
    EXPECT_FALSE(isTablePid(tables, 256));
  }
}

// A long-form section: table_id, the given id extension and version (current
// unless `next`), then the body and its CRC.
Bytes section(uint8_t tableId, uint16_t extension, int version, const Bytes& body,
              bool next = false) {
  const size_t length = 5 + body.size() + 4;
  Bytes bytes = {tableId, static_cast<uint8_t>(0xB0 | length >> 8),
                 static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(extension >> 8),
                 static_cast<uint8_t>(extension & 0xFF),
                 static_cast<uint8_t>(0xC0 | version << 1 | (next ? 0 : 1)), 0x00, 0x00};
  // Byte by byte: a range insert of an empty body made the link-time
  // optimiser warn of a copy from nothing.
  for (const uint8_t byte : body) bytes.push_back(byte);
  const uint32_t crc = sectionCrc32(bytes.data(), bytes.size());
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(crc >> shift));
  return bytes;
}

Bytes patSection(int version, const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
  Bytes body;
  for (const auto& [number, pid] : programs) {
    body.insert(body.end(), {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                             static_cast<uint8_t>(0xE0 | pid >> 8), static_cast<uint8_t>(pid)});
  }
  return section(0x00, 1, version, body);
}

// A PMT of program 1 with PCR on 256 and the given streams, each with
// `descriptorBytes` of descriptors: an ISO 639 "eng", then padding in
// descriptors of tag 0x80.
Bytes pmtSection(int version, const std::vector<std::pair<uint8_t, uint16_t>>& streams,
                 size_t descriptorBytes = 0, bool next = false, uint16_t program = 1) {
  Bytes body = {0xE1, 0x00, 0xF0, 0x00};
  for (const auto& [type, pid] : streams) {
    Bytes descriptors;
    if (descriptorBytes >= 6) descriptors = {0x0A, 0x04, 'e', 'n', 'g', 0x00};
    while (descriptors.size() + 2 <= descriptorBytes) {
      const size_t size = std::min<size_t>(descriptorBytes - descriptors.size() - 2, 255);
      descriptors.push_back(0x80);
      descriptors.push_back(static_cast<uint8_t>(size));
      descriptors.insert(descriptors.end(), size, 0x00);
    }
    body.insert(body.end(), {type, static_cast<uint8_t>(0xE0 | pid >> 8), static_cast<uint8_t>(pid),
                             static_cast<uint8_t>(0xF0 | descriptors.size() >> 8),
                             static_cast<uint8_t>(descriptors.size())});
    body.insert(body.end(), descriptors.begin(), descriptors.end());
  }
  return section(0x02, program, version, body, next);
}

// Packets of one PID carrying `payload` (pointer fields included by the
// caller): the first with payload_unit_start set, counters from `counter`.
std::vector<Bytes> carry(uint16_t pid, const Bytes& payload, uint8_t& counter,
                         std::vector<bool> starts = {}) {
  std::vector<Bytes> packets;
  for (size_t at = 0; at < payload.size(); at += 184) {
    const size_t index = at / 184;
    const bool start = index < starts.size() ? starts[index] : index == 0;
    const Bytes piece(payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(std::min(payload.size(), at + 184)));
    packets.push_back(payloadPacket(pid, counter++ & 0x0F, start, piece));
  }
  return packets;
}

void feed(ProgramTables& tables, const std::vector<Bytes>& packets) {
  for (const Bytes& packet : packets) processTablePacket(tables, packet.data(), 4);
}

ProgramTables tablesWithPat() {
  ProgramTables tables;
  uint8_t counter = 0;
  feed(tables, carry(0, concat({{0x00}, patSection(0, {{1, 4096}})}), counter));
  return tables;
}

TEST(ProgramTablesTest, SectionsCutAnywhereAndPackedTogether) {
  const Bytes pmt = pmtSection(0, {{0x1B, 256}, {0x03, 257}}, 150);
  ASSERT_GT(pmt.size(), 184u);  // spans two packets
  // The section starts at every offset of the first packet, behind the
  // pointer field and the end of an earlier section.
  for (size_t lead = 0; lead < 183; ++lead) {
    ProgramTables tables = tablesWithPat();
    Bytes payload = {static_cast<uint8_t>(lead)};
    payload.insert(payload.end(), lead, 0xAB);
    payload.insert(payload.end(), pmt.begin(), pmt.end());
    uint8_t counter = 0;
    feed(tables, carry(4096, payload, counter));
    const ElementaryStream* audio = findElementaryStream(tables, 257);
    ASSERT_NE(audio, nullptr) << lead;
    EXPECT_EQ(audio->streamType, 0x03);
    EXPECT_STREQ(audio->descriptors.language, "eng");
    EXPECT_EQ(tables.sectionErrors, 0) << lead;
  }
  // Two sections in one packet, the second a new version: the last wins.
  ProgramTables tables = tablesWithPat();
  uint8_t counter = 0;
  feed(tables, carry(4096, concat({{0x00}, pmtSection(0, {{0x1B, 256}}),
                                   pmtSection(1, {{0x24, 256}, {0x81, 300}})}),
                     counter));
  EXPECT_EQ(findElementaryStream(tables, 256)->streamType, 0x24);
  EXPECT_EQ(tables.programs[0].pmtVersion, 1);
}

TEST(ProgramTablesTest, DamagedAndRepeatedPacketsAndOtherTables) {
  const Bytes pmt = concat({{0x00}, pmtSection(0, {{0x1B, 256}, {0x0F, 257}}, 150)});
  struct Case {
    const char* what;
    std::vector<bool> sent;  // which of the packets arrive
    bool repeatFirst;
    bool readable;
  };
  const Case cases[] = {
      {"all arrive", {true, true}, false, true},
      {"the first is repeated", {true, true}, true, true},
      {"the second is lost", {true, false}, false, false},
  };
  for (const Case& c : cases) {
    ProgramTables tables = tablesWithPat();
    uint8_t counter = 3;
    const std::vector<Bytes> packets = carry(4096, pmt, counter);
    ASSERT_EQ(packets.size(), c.sent.size());
    for (size_t i = 0; i < packets.size(); ++i) {
      if (!c.sent[i]) continue;
      processTablePacket(tables, packets[i].data(), 4);
      if (i == 0 && c.repeatFirst) processTablePacket(tables, packets[i].data(), 4);
    }
    EXPECT_EQ(findElementaryStream(tables, 257) != nullptr, c.readable) << c.what;
  }

  // A flipped bit fails the CRC; a "next" table and another program's PMT
  // on the same PID are no error and change nothing.
  ProgramTables tables = tablesWithPat();
  Bytes broken = pmtSection(0, {{0x1B, 256}});
  broken[14] ^= 0x01;
  uint8_t counter = 0;
  feed(tables, carry(4096, concat({{0x00}, broken}), counter));
  EXPECT_EQ(tables.sectionErrors, 1);
  feed(tables, carry(4096, concat({{0x00}, pmtSection(0, {{0x1B, 256}}, 0, true)}), counter));
  feed(tables, carry(4096, concat({{0x00}, pmtSection(0, {{0x1B, 256}}, 0, false, 2)}), counter));
  EXPECT_FALSE(tables.programs[0].hasPmt);
  EXPECT_EQ(tables.sectionErrors, 1);
  // The same section sound right after a damaged copy (same length, same
  // CRC bytes) is read: only a sound section's repeats are passed over.
  ProgramTables again = tablesWithPat();
  uint8_t againCounter = 0;
  feed(again, carry(4096, concat({{0x00}, broken}), againCounter));
  feed(again, carry(4096, concat({{0x00}, pmtSection(0, {{0x1B, 256}})}), againCounter));
  EXPECT_TRUE(again.programs[0].hasPmt);
  // A section length past the longest section drops what is in hand.
  feed(tables, carry(4096, {0x00, 0x02, 0xBF, 0xFF, 0x00}, counter));
  EXPECT_FALSE(tables.programs[0].hasPmt);
}

TEST(ProgramTablesTest, ANewPatVersionKeepsWhatItStillNames) {
  ProgramTables tables = tablesWithPat();
  uint8_t pmtCounter = 0;
  feed(tables, carry(4096, concat({{0x00}, pmtSection(0, {{0x1B, 256}})}), pmtCounter));
  ASSERT_TRUE(tables.programs[0].hasPmt);
  uint8_t patCounter = 1;
  feed(tables, carry(0, concat({{0x00}, patSection(1, {{1, 4096}, {2, 4200}, {0, 16}})}),
                     patCounter));
  ASSERT_EQ(tables.programs.size(), 2u);  // the network PID is no program
  EXPECT_TRUE(tables.programs[0].hasPmt);
  EXPECT_FALSE(tables.programs[1].hasPmt);
  EXPECT_TRUE(isTablePid(tables, 4200));
  EXPECT_FALSE(isTablePid(tables, 16));
  // Program 1 moves to another PMT PID: what it said before is gone.
  feed(tables, carry(0, concat({{0x00}, patSection(2, {{1, 4097}})}), patCounter));
  ASSERT_EQ(tables.programs.size(), 1u);
  EXPECT_FALSE(tables.programs[0].hasPmt);
  EXPECT_FALSE(isTablePid(tables, 4096));
  EXPECT_EQ(findElementaryStream(tables, 256), nullptr);
}

// Programs sharing a PMT PID each take their own section from one assembler;
// a PID two programs name stays known while either does, and a program the
// PAT lets go takes its streams and its PMT PID along.
TEST(ProgramTablesTest, ProgramsSharingPidsFollowTheirOwnSections) {
  ProgramTables tables;
  tables.noteChanges = true;
  uint8_t patCounter = 0;
  feed(tables, carry(0, concat({{0x00}, patSection(0, {{1, 4096}, {2, 4096}, {3, 4300}})}),
                     patCounter));
  EXPECT_TRUE(isTablePid(tables, 4096));
  EXPECT_EQ(tables.pmtAssemblers.size(), 0u);  // made at the first packet
  uint8_t pmtCounter = 0;
  const Bytes both = concat({{0x00}, pmtSection(0, {{0x1B, 256}, {0x0F, 257}}, 0, false, 1),
                             pmtSection(0, {{0x0F, 257}, {0x03, 258}}, 0, false, 2)});
  feed(tables, carry(4096, both, pmtCounter));
  EXPECT_EQ(tables.pmtAssemblers.size(), 1u);
  ASSERT_NE(findProgram(tables, 1), nullptr);
  EXPECT_EQ(findProgram(tables, 1)->streams.size(), 2u);
  EXPECT_EQ(findProgram(tables, 2)->streams.size(), 2u);
  EXPECT_EQ(pidUse(tables, 257).namings, 2u);
  EXPECT_EQ(pidUse(tables, 256).pcrPrograms, 2u);  // both name PCR PID 256
  // Program 1, on record for 257, drops it: program 2 still names it.
  EXPECT_EQ(pidUse(tables, 257).namedBy, 1);
  feed(tables, carry(4096, concat({{0x00}, pmtSection(1, {{0x1B, 256}}, 0, false, 1)}),
                     pmtCounter));
  EXPECT_EQ(pidUse(tables, 257).namedBy, 2);
  ASSERT_NE(findElementaryStream(tables, 257), nullptr);
  EXPECT_EQ(findElementaryStream(tables, 257)->streamType, 0x0F);
  // A new PAT lets program 2 go: 257 and 258 are named by none.
  tables.changedPids.clear();
  feed(tables, carry(0, concat({{0x00}, patSection(1, {{1, 4096}, {3, 4300}})}), patCounter));
  EXPECT_EQ(findElementaryStream(tables, 257), nullptr);
  EXPECT_EQ(findElementaryStream(tables, 258), nullptr);
  EXPECT_NE(findElementaryStream(tables, 256), nullptr);
  EXPECT_TRUE(isTablePid(tables, 4096));  // program 1 is still there
  EXPECT_EQ(tables.changedPids, (std::vector<uint16_t>{257, 258}));
  // And program 1 goes too: its PMT PID is a table PID no more.
  feed(tables, carry(0, concat({{0x00}, patSection(2, {{3, 4300}})}), patCounter));
  EXPECT_FALSE(isTablePid(tables, 4096));
  EXPECT_EQ(tables.pmtAssemblers.size(), 0u);
  EXPECT_EQ(findElementaryStream(tables, 256), nullptr);
}

}  // namespace
