// End-to-end: vantrel-join on real segments from a muxer, their reports
// byte for byte, the joined files, and the refusals.
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <regex>
#include <set>

#include "run_tool.h"
#include "state/packet.h"
#include "tables/crc32.h"

namespace {

class JoinTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_JOIN_BINARY;
  }
  // Copies fixtures from tests/data/join into the scratch directory, so that
  // the reports name them as the expected ones do.
  void copyFixtures(const std::vector<std::string>& names) const {
    for (const std::string& name : names) writeFile(name, readWholeFile(joinData(name)));
  }
  static std::string joinData(const std::string& name) { return testDataPath("join/" + name); }
};

struct Sequence {
  std::string report;  // expected report files: join/<report>.txt and .json
  std::vector<std::string> segments;
  bool continuous;
};

const Sequence kSequences[] = {
    {"apart", {"apart_a.ts", "apart_b.ts"}, false},
    {"hls", {"hls_0.ts", "hls_1.ts", "hls_2.ts"}, true},
    {"bframes", {"plain.ts", "bframes.ts"}, false},
    {"wrap", {"wrap_a.ts", "wrap_b.ts"}, false},
    {"aac44k", {"aac44k_a.ts", "aac44k_b.ts"}, false},
    {"mpeg2", {"mpeg2_a.ts", "mpeg2_b.ts"}, false},
    {"pcr", {"pcr_a.ts", "pcr_b.ts"}, false},
    {"ac3_hls", {"ac3_hls_0.ts", "ac3_hls_1.ts", "ac3_hls_2.ts"}, true},
    {"mp2_hls", {"mp2_hls_0.ts", "mp2_hls_1.ts", "mp2_hls_2.ts"}, true},
    // 59.94 fps and 44.1 kHz: frame steps rounded either way need no offset.
    {"hls5994",
     {"hls5994_0.ts", "hls5994_1.ts", "hls5994_2.ts", "hls5994_3.ts", "hls5994_4.ts"},
     true},
    {"mp3", {"mp3_a.ts", "mp3_b.ts"}, false},
    {"ac3", {"ac3_a.ts", "ac3_b.ts"}, false},
    {"eac3", {"eac3_a.ts", "eac3_b.ts"}, false},
    {"latm", {"latm_a.ts", "latm_b.ts"}, false},
    {"opus", {"opus_a.ts", "opus_b.ts"}, false},
    // DTS as ffmpeg writes it, stream_type 0x82: audio counted to its last
    // frame, no overlap.
    {"dts", {"dts_a.ts", "dts_b.ts"}, false},
};

std::vector<std::string> withArgs(std::vector<std::string> args,
                                  const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(JoinTest, CheckReportsOfRealSegments) {
  for (const Sequence& sequence : kSequences) {
    copyFixtures(sequence.segments);
    const int expectedStatus = sequence.continuous ? 0 : 2;
    ToolResult result = run(withArgs({"-c"}, sequence.segments));
    EXPECT_EQ(result.status, expectedStatus) << sequence.report;
    EXPECT_EQ(result.out, readWholeFile(joinData(sequence.report + ".txt"))) << sequence.report;
    EXPECT_EQ(result.err, "");
    result = run(withArgs({"-j", "-c"}, sequence.segments));
    EXPECT_EQ(result.status, expectedStatus);
    EXPECT_EQ(result.out, readWholeFile(joinData(sequence.report + ".json"))) << sequence.report;
    expectValidJson(result.out);
  }
}

// The offsets a report gives a segment: {"file":..,"ts_offset":N,...,"cc_offsets":{..}}.
struct SegmentOffsets {
  std::string tsOffset;
  std::vector<std::pair<std::string, std::string>> ccOffsets;
};

SegmentOffsets offsetsOf(const std::string& json, const std::string& file) {
  SegmentOffsets offsets;
  const std::regex segment("\\{\"file\":\"" + file +
                           "\",\"ts_offset\":(-?[0-9]+),\"pcr_offset\":-?[0-9]+,"
                           "\"cc_offsets\":\\{([^}]*)\\}");
  std::smatch match;
  if (!std::regex_search(json, match, segment)) return offsets;
  offsets.tsOffset = match[1];
  const std::string counters = match[2];
  const std::regex entry("\"([0-9]+)\":([0-9]+)");
  for (auto it = std::sregex_iterator(counters.begin(), counters.end(), entry);
       it != std::sregex_iterator(); ++it) {
    offsets.ccOffsets.emplace_back((*it)[1], (*it)[2]);
  }
  return offsets;
}

TEST_F(JoinTest, JoinedFileIsTheFirstSegmentThenTheRewrittenOnes) {
  for (const Sequence& sequence : kSequences) {
    copyFixtures(sequence.segments);
    ASSERT_EQ(::mkdir(path("each").c_str(), 0755), 0);
    ToolResult joined = run(withArgs({"-o", "joined.ts"}, sequence.segments));
    EXPECT_EQ(joined.status, 0) << joined.err;
    // The report is that of the check (the same plan), and what was written.
    // The gap a later PCR leaves is said.
    const std::string written =
        sequence.report == "pcr"
            ? "joined: gaps kept at 1 join: gap of 1.260 s in PID 256 at join 1, kept so the PCR "
              "does not go back; gap of 1.236 s in PID 257 at join 1, kept so the PCR does not "
              "go back\n"
            : "joined: continuous\n";
    EXPECT_EQ(joined.out, readWholeFile(joinData(sequence.report + ".txt")) + written);
    const ToolResult each = run(withArgs({"-j", "-e", "each"}, sequence.segments));
    EXPECT_EQ(each.status, 0) << each.err;

    std::string concatenated = readFile(sequence.segments[0]);
    std::vector<std::string> rewritten = {sequence.segments[0]};
    for (size_t i = 1; i < sequence.segments.size(); ++i) {
      const std::string& name = sequence.segments[i];
      concatenated += readFile("each/" + name);
      rewritten.push_back("each/" + name);
      // Exactly what a modification run with the reported offsets writes.
      const SegmentOffsets offsets = offsetsOf(each.out, name);
      ASSERT_FALSE(offsets.tsOffset.empty()) << each.out;
      std::vector<std::string> args = {"-m", "-i", name, "-o", "by-hand.ts",
                                       "-pcr", offsets.tsOffset};
      for (const char* pid : {"256", "257"}) {
        args.insert(args.end(), {"-ts", pid, offsets.tsOffset});
      }
      for (const auto& [pid, offset] : offsets.ccOffsets) {
        args.insert(args.end(), {"-cc", pid, offset});
      }
      binary_ = VANTREL_BINARY;
      EXPECT_EQ(run(args).status, 0);
      binary_ = VANTREL_JOIN_BINARY;
      EXPECT_EQ(readFile("by-hand.ts"), readFile("each/" + name)) << name;
    }
    EXPECT_EQ(readFile("joined.ts"), concatenated) << sequence.report;
    // Pieces of one stream come out as they went in.
    if (sequence.continuous) {
      std::string asGiven;
      for (const std::string& name : sequence.segments) asGiven += readFile(name);
      EXPECT_TRUE(readFile("joined.ts") == asGiven) << sequence.report;
    }

    // What -e wrote plays on seamlessly, but for the gap a later PCR left,
    // which is still said.
    const ToolResult check = run(withArgs({"-c"}, rewritten));
    const bool gapKept = sequence.report == "pcr";
    EXPECT_EQ(check.status, gapKept ? 2 : 0) << sequence.report << "\n" << check.out;
    EXPECT_NE(check.out.find(gapKept ? "sequence: not continuous: gap of 1.260 s in PID 256 at "
                                       "join 1; gap of 1.236 s in PID 257 at join 1\n"
                                     : "sequence: continuous\n"),
              std::string::npos)
        << check.out;
    std::filesystem::remove_all(path("each"));
  }
}

TEST_F(JoinTest, JoinedStreamOnStandardOutput) {
  copyFixtures({"hls_0.ts", "hls_1.ts"});
  ASSERT_EQ(run({"-o", "joined.ts", "hls_0.ts", "hls_1.ts"}).status, 0);
  const ToolResult result = run({"-o", "/dev/stdout", "hls_0.ts", "hls_1.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, readFile("joined.ts"));
  EXPECT_NE(result.err.find("sequence: continuous\n"), std::string::npos);
}

// Packets of a stream without a PMT: video on PID 256, a picture every
// 40 ms from PTS 90000, and a sparse private stream (stream_id 0xBD) on
// PID 300, each PES packet in one packet, counters running on.
struct VideoAndSparse {
  uint8_t videoCounter = 0;
  uint8_t sparseCounter = 0;
  Bytes video(int frame) { return videoAt(90000 + static_cast<uint64_t>(frame) * 3600); }
  Bytes videoAt(uint64_t pts) {
    return payloadPacket(256, videoCounter++ & 15, true, pesHeader(0xE0, 2, pts, 0));
  }
  Bytes sparse(uint64_t pts) {
    return payloadPacket(300, sparseCounter++ & 15, true, pesHeader(0xBD, 2, pts, 0));
  }
};

// One timeline cut in two: video every 40 ms on PID 256 and a sparse
// private stream (stream_id 0xBD, no PMT) on PID 300 whose PES packets come
// 1.2 s apart, then 0.8 s apart across the cut.
TEST_F(JoinTest, SparseStreamsDoNotSetThePace) {
  VideoAndSparse packets;
  auto video = [&](int frame) { return packets.video(frame); };
  auto sparse = [&](uint64_t pts) { return packets.sparse(pts); };
  Bytes first;
  for (int frame = 0; frame < 50; ++frame) {
    first = concat({first, video(frame)});
    if (frame == 0) first = concat({first, sparse(90000)});
    if (frame == 30) first = concat({first, sparse(90000 + 108000)});
  }
  Bytes second;
  for (int frame = 50; frame < 75; ++frame) {
    second = concat({second, video(frame)});
    if (frame == 50) second = concat({second, sparse(90000 + 180000)});
  }
  writeFile("cut_1.ts", first);
  writeFile("cut_2.ts", second);
  const ToolResult result = run({"-c", "cut_1.ts", "cut_2.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("sequence: continuous"), std::string::npos);
}

// An ad encoded apart after a programme whose metadata PID (stream_id 0xBD,
// no PMT) runs 1.5 s ahead of its pictures, the ad's 0.7 s: the video sets
// the offset, and the metadata, which would have pushed the ad 760 ms
// later, goes back instead, with a warning.
TEST_F(JoinTest, AnEarlySparsePidMovesNoAudioOrVideo) {
  VideoAndSparse packets;
  auto video = [&](int frame) { return packets.video(frame); };
  auto sparse = [&](uint64_t pts) { return packets.sparse(pts); };
  Bytes programme;
  for (int frame = 0; frame < 50; ++frame) {
    programme = concat({programme, video(frame), sparse(90000 + frame * 3600 + 135000)});
  }
  Bytes ad;
  for (int frame = 0; frame < 25; ++frame) {
    ad = concat({ad, video(frame), sparse(90000 + frame * 3600 + 63000)});
  }
  writeFile("programme.ts", programme);
  writeFile("ad.ts", ad);
  const ToolResult result = run({"-o", "joined.ts", "programme.ts", "ad.ts"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("needs offset 180000 ticks"), std::string::npos) << result.out;
  // 90000 + 49 * 3600 + 135000 + 1 - (90000 + 63000) - 180000
  EXPECT_NE(result.out.find("  pid 300 non-MPEG Audio, subpictures goes back 68401 ticks (760.011 ms): "
                            "only audio and video set the offset\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "warning: PID 300 (non-MPEG Audio, subpictures) goes back 760.011 ms at join 1 "
            "('programme.ts' -> 'ad.ts'): only audio and video set the offset, and it keeps its "
            "timestamps\n");
}

// One stream cut into pieces at byte positions, inside packets: each cut
// packet is put back together from the end of one piece and the start of
// the next (or of the several after it, for pieces shorter than a packet),
// and the join is the stream that was cut, byte for byte. Pieces of 3761
// and 7000 bytes include some that start no PES packet of a PID: they go on
// with it; pieces of 50 and 100 bytes, packets cut in up to five.
TEST_F(JoinTest, AStreamCutAnywhereJoinsToWhatWasCut) {
  std::string whole;
  for (const char* name : {"hls_0.ts", "hls_1.ts", "hls_2.ts"}) {
    whole += readWholeFile(joinData(name));
  }
  for (const size_t size : {size_t{50}, size_t{100}, size_t{3761}, size_t{4099}, size_t{7000},
                            size_t{10000}}) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < whole.size(); at += size) {
      char name[32];
      std::snprintf(name, sizeof name, "cut_%02zu.ts", pieces.size());
      writeFile(name, whole.substr(at, size));
      pieces.push_back(name);
    }
    const ToolResult check = run(withArgs({"-c"}, pieces));
    EXPECT_EQ(check.status, 0) << size << "\n" << check.out << check.err;
    EXPECT_NE(check.out.find("sequence: continuous\n"), std::string::npos) << size;
    EXPECT_NE(check.err.find(size > 188 ? "' are one packet cut in two: a join puts it back together\n"
                                         : "more packets cut between pieces a join puts back together\n"),
              std::string::npos)
        << check.err;
    EXPECT_EQ(check.err.find("left out"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("cut short"), std::string::npos) << check.err;
    const ToolResult joined = run(withArgs({"-o", "joined.ts"}, pieces));
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(readFile("joined.ts") == whole) << size;
    if (size != 10000 && size != 100) continue;
    // Each piece written apart holds the packets that end in it: the first
    // piece less its cut end, then the others, are the stream.
    const std::string directory = "each" + std::to_string(size);
    ASSERT_EQ(::mkdir(path(directory).c_str(), 0755), 0);
    ASSERT_EQ(run(withArgs({"-e", directory}, pieces)).status, 0);
    std::string each = whole.substr(0, size - size % 188);
    for (size_t i = 1; i < pieces.size(); ++i) each += readFile(directory + "/" + pieces[i]);
    EXPECT_TRUE(each == whole);
  }
}

// Random bytes after an ad: left out with a warning, and nothing in them is
// taken for a packet (a lone 0x47 among them once started a packet whose
// "PCR" moved the next segment by hours).
TEST_F(JoinTest, JunkInAPieceIsLeftOutAndMovesNothing) {
  copyFixtures({"apart_a.ts", "apart_b.ts"});
  const ToolResult clean = run({"-c", "apart_a.ts", "apart_b.ts"});
  ASSERT_EQ(run({"-o", "clean.ts", "apart_a.ts", "apart_b.ts"}).status, 0);
  std::mt19937 random(7);
  std::string junk(3000, '\0');
  for (char& byte : junk) byte = static_cast<char>(random() & 0xFF);
  ASSERT_NE(junk.find('\x47'), std::string::npos);
  writeFile("apart_b.ts", readWholeFile(joinData("apart_b.ts")) + junk);
  const ToolResult check = run({"-c", "apart_a.ts", "apart_b.ts"});
  EXPECT_EQ(check.status, clean.status);
  EXPECT_EQ(check.out, clean.out);
  EXPECT_NE(check.err.find(" bytes of 'apart_b.ts' are no packet (the first at byte " +
                           std::to_string(readWholeFile(joinData("apart_b.ts")).size()) +
                           "): left out of the join\n"),
            std::string::npos)
      << check.err;
  ASSERT_EQ(run({"-o", "joined.ts", "apart_a.ts", "apart_b.ts"}).status, 0);
  EXPECT_TRUE(readFile("joined.ts") == readFile("clean.ts"));
}

// An ad on other PIDs (512/513) joins a programme on 256/257 once its PIDs
// are renumbered: its packets, its PMT's entries and PCR_PID (CRC_32 written
// again) all go to the programme's PIDs; the PID that has no packet is said.
TEST_F(JoinTest, AnAdOnOtherPidsJoinsWithItsPidsRenumbered) {
  copyFixtures({"pids_a.ts", "pids_b.ts"});
  const std::vector<std::string> maps = {"--map-pid", "2:512=256", "--map-pid", "2:0x201=257",
                                         "--map-pid", "2:700=258"};
  const ToolResult joined = run(withArgs(maps, {"-o", "joined.ts", "pids_a.ts", "pids_b.ts"}));
  ASSERT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.err, "warning: --map-pid: 'pids_b.ts' has no packet of PID 700\n");
  EXPECT_NE(joined.out.find("  pid 257 AAC (ADTS): presentation gap 0 ticks"), std::string::npos)
      << joined.out;
  const std::string first = readWholeFile(joinData("pids_a.ts"));
  const std::string output = readFile("joined.ts");
  ASSERT_EQ(output.size(), first.size() + readWholeFile(joinData("pids_b.ts")).size());
  EXPECT_TRUE(output.compare(0, first.size(), first) == 0);
  std::set<int> pids;
  int pmts = 0;
  for (size_t at = first.size(); at + kPacketSize <= output.size(); at += kPacketSize) {
    const auto* packet = reinterpret_cast<const uint8_t*>(output.data() + at);
    const int pid = (packet[1] & 0x1F) << 8 | packet[2];
    pids.insert(pid);
    if (pid != 4096 || (packet[1] & 0x40) == 0) continue;
    // ffmpeg's PMT: no adaptation field, pointer_field 0; PCR_PID, then two
    // streams with no descriptors.
    const uint8_t* section = packet + 5;
    const size_t length = 3 + ((section[1] & 0x0F) << 8 | section[2]);
    EXPECT_EQ(sectionCrc32(section, length), 0u);
    EXPECT_EQ((section[8] & 0x1F) << 8 | section[9], 256);
    const size_t streams = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    EXPECT_EQ((section[streams + 1] & 0x1F) << 8 | section[streams + 2], 256);
    EXPECT_EQ((section[streams + 6] & 0x1F) << 8 | section[streams + 7], 257);
    ++pmts;
  }
  EXPECT_GT(pmts, 0);
  EXPECT_EQ(pids, (std::set<int>{0, 17, 256, 257, 4096}));
}

// Two programs on clocks of their own (program 2 runs 4.92 s ahead), video
// only, its PCR on the video PID; `sharedPid` names PID 300 in both PMTs.
// Each segment starts its counters afresh.
Bytes twoProgramSegment(int firstFrame, int holeOfProgram2, int frames, bool sharedPid) {
  auto sectionPacket = [](uint16_t pid, const Bytes& section) {
    return payloadPacket(pid, 0, true, concat({{0x00}, section}));
  };
  const Bytes pat = longSection(0x00, 1, {0x00, 0x01, 0xF0, 0x00, 0x00, 0x02, 0xF0, 0x01});
  auto pmt = [&](uint16_t number, uint16_t video) {
    Bytes body = {static_cast<uint8_t>(0xE0 | video >> 8), static_cast<uint8_t>(video), 0xF0,
                  0x00, 0x1B, static_cast<uint8_t>(0xE0 | video >> 8),
                  static_cast<uint8_t>(video), 0xF0, 0x00};
    if (sharedPid) body = concat({body, {0x06, 0xE1, 0x2C, 0xF0, 0x00}});
    return longSection(0x02, number, body);
  };
  Bytes stream = concat({sectionPacket(0, pat), sectionPacket(4096, pmt(1, 256)),
                         sectionPacket(4097, pmt(2, 258))});
  for (int frame = 0; frame < frames; ++frame) {
    for (const int program : {1, 2}) {
      const uint64_t ahead = program == 2 ? 442800 : 0;
      const int at = firstFrame + frame + (program == 2 ? holeOfProgram2 : 0);
      const uint64_t pts = 90000 + ahead + static_cast<uint64_t>(at) * 3600;
      PacketSpec video;
      video.pid = program == 1 ? 256 : 258;
      video.cc = static_cast<uint8_t>(frame & 15);
      video.unitStart = true;
      video.adaptationFieldControl = 3;
      video.adaptation = concat({{0x10}, clockField(pts - 27000, 0)});
      video.payload = pesHeader(0xE0, 2, pts, 0);
      stream = concat({stream, makePacket(video)});
    }
  }
  return stream;
}

// Two programs on clocks of their own, recorded with a hole: program 1
// lost 10 frames, program 2 lost 20. Each program is measured against its
// own streams and clock and gets the offset it needs (its PCR with it); a
// PID both programs name cannot follow both, and the join is refused.
TEST_F(JoinTest, ProgramsThatNeedOtherOffsetsGetTheirOwn) {
  writeFile("mux_1.ts", toString(twoProgramSegment(0, 0, 25, false)));
  writeFile("mux_2.ts", toString(twoProgramSegment(35, 10, 25, false)));
  ToolResult result = run({"-c", "mux_1.ts", "mux_2.ts"});
  EXPECT_NE(result.out.find("segment 2 'mux_2.ts': offset -36000 ticks"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  0.400 s missing between 'mux_1.ts' and 'mux_2.ts'\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("  program 2 (pids 258 4097): offset -72000 ticks (-800.000 ms) of "
                            "its own\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  pid 256 H.264: presentation gap 0 ticks"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("  pid 258 H.264: presentation gap 0 ticks"), std::string::npos);
  result = run({"-j", "-c", "mux_1.ts", "mux_2.ts"});
  EXPECT_NE(result.out.find("\"programs\":[{\"number\":1,\"pcr_pid\":256,\"ts_offset\":-36000,"
                            "\"pids\":[256,4096]},{\"number\":2,\"pcr_pid\":258,\"ts_offset\":"
                            "-72000,\"pids\":[258,4097]}]"),
            std::string::npos)
      << result.out;
  ASSERT_EQ(run({"-o", "mux.ts", "mux_1.ts", "mux_2.ts"}).status, 0);
  // Each PID's PCR and PTS moved by its own program's offset.
  const std::string given = readFile("mux_2.ts");
  const std::string joined = readFile("mux.ts").substr(readFile("mux_1.ts").size());
  ASSERT_EQ(joined.size(), given.size());
  auto clockOf = [](const std::string& bytes, size_t at) {
    const auto* field = reinterpret_cast<const uint8_t*>(bytes.data() + at + 6);
    return static_cast<int64_t>(uint64_t{field[0]} << 25 | uint64_t{field[1]} << 17 |
                                uint64_t{field[2]} << 9 | uint64_t{field[3]} << 1 |
                                field[4] >> 7);
  };
  int checked = 0;
  for (size_t at = 0; at + kPacketSize <= given.size(); at += kPacketSize) {
    const int pid = (static_cast<uint8_t>(given[at + 1]) & 0x1F) << 8 |
                    static_cast<uint8_t>(given[at + 2]);
    if (pid != 256 && pid != 258) continue;
    EXPECT_EQ(clockOf(joined, at) - clockOf(given, at), pid == 256 ? -36000 : -72000) << at;
    ++checked;
  }
  EXPECT_EQ(checked, 50);

  writeFile("mux_1.ts", toString(twoProgramSegment(0, 0, 25, true)));
  writeFile("mux_2.ts", toString(twoProgramSegment(35, 10, 25, true)));
  result = run({"-c", "mux_1.ts", "mux_2.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: PID 300 of 'mux_2.ts' is in programs 1 and 2, which need offsets 36000 "
            "ticks apart\n");
}

// Damage never moves a genuine segment. Junk after a segment that starts
// like a packet of its video PID (but does not go on from its counters) is
// no packet: the join is the one without it. A segment that lost its last
// packets ends where what it holds ends, and the next keeps its timestamps.
TEST_F(JoinTest, DamageMovesNoGenuineSegment) {
  copyFixtures({"hls_0.ts", "hls_1.ts", "hls_2.ts"});
  const ToolResult clean = run({"-c", "hls_0.ts", "hls_1.ts", "hls_2.ts"});
  ASSERT_EQ(run({"-o", "clean.ts", "hls_0.ts", "hls_1.ts", "hls_2.ts"}).status, 0);
  const std::string segment = readWholeFile(joinData("hls_1.ts"));
  uint8_t lastVideoCounter = 0;
  for (size_t at = 0; at + kPacketSize <= segment.size(); at += kPacketSize) {
    const auto* packet = reinterpret_cast<const uint8_t*>(segment.data() + at);
    if (((packet[1] & 0x1F) << 8 | packet[2]) == 256) lastVideoCounter = packet[3] & 0x0F;
  }
  std::mt19937 random(11);
  std::string junk(500, '\0');
  for (char& byte : junk) byte = static_cast<char>(random() & 0xFF);
  junk.replace(0, 4, {'\x47', '\x01', '\x00',
                      static_cast<char>(0x10 | ((lastVideoCounter + 8) & 0x0F))});
  junk[188] = '\x00';  // no packet after it
  writeFile("hls_1.ts", segment + junk);
  const ToolResult check = run({"-c", "hls_0.ts", "hls_1.ts", "hls_2.ts"});
  EXPECT_EQ(check.out, clean.out);
  EXPECT_EQ(check.status, clean.status);
  EXPECT_NE(check.err.find("500 bytes of 'hls_1.ts' are no packet (the first at byte " +
                           std::to_string(segment.size()) + ")"),
            std::string::npos)
      << check.err;
  ASSERT_EQ(run({"-o", "joined.ts", "hls_0.ts", "hls_1.ts", "hls_2.ts"}).status, 0);
  EXPECT_TRUE(readFile("joined.ts") == readFile("clean.ts"));

  for (const size_t lost : {1, 3, 5}) {
    writeFile("hls_1.ts", segment.substr(0, segment.size() - lost * kPacketSize));
    const ToolResult cut = run({"-c", "hls_0.ts", "hls_1.ts", "hls_2.ts"});
    EXPECT_EQ(cut.status, 2);
    EXPECT_NE(cut.out.find("segment 3 'hls_2.ts': offset 0 ticks"), std::string::npos)
        << lost << "\n" << cut.out;
    EXPECT_EQ(cut.out.find("missing"), std::string::npos) << cut.out;
  }
}

// The last line says what keeps the joined stream from running on: an ad
// without audio between two pieces of a programme leaves the programme's
// audio absent while it plays, and -c exits 2.
TEST_F(JoinTest, AStreamAbsentDuringAnAdIsSaid) {
  copyFixtures({"hls_0.ts", "split_vfr.ts", "hls_1.ts"});
  const std::string absent = "PID 257 absent for 3.933 s during 'split_vfr.ts'";
  const ToolResult joined = run({"-o", "joined.ts", "hls_0.ts", "split_vfr.ts", "hls_1.ts"});
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_NE(joined.out.find("  not running on: " + absent + "\n  verdict: discontinuous\n"),
            std::string::npos)
      << joined.out;
  EXPECT_NE(joined.out.find("\njoined: not continuous: " + absent + "\n"), std::string::npos)
      << joined.out;
  const ToolResult check = run({"-j", "-c", "hls_0.ts", "split_vfr.ts", "hls_1.ts"});
  EXPECT_EQ(check.status, 2);
  EXPECT_NE(check.out.find("\"faults\":[\"" + absent + "\"]"), std::string::npos) << check.out;
}

// A stream with damaged packets cut into pieces shorter than a packet: what
// the pieces cannot frame is left out, and every byte left out is said; the
// joined stream holds all the others.
TEST_F(JoinTest, EveryByteLeftOutOfAJoinIsSaid) {
  const std::string stream = readWholeFile(testDataPath("inspect/sync.ts"));
  for (const size_t size : {size_t{50}, size_t{100}, size_t{188}, size_t{1000}}) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < stream.size(); at += size) {
      pieces.push_back("d" + std::to_string(size) + "_" + std::to_string(1000 + pieces.size()) +
                       ".ts");
      writeFile(pieces.back(), stream.substr(at, size));
    }
    const ToolResult joined = run(withArgs({"-o", "joined.ts"}, pieces));
    ASSERT_EQ(joined.status, 0) << size << "\n" << joined.err;
    size_t said = 0;
    const std::regex leftOut(
        "(\\d+) bytes of '[^']*' are no packet|the last (\\d+) bytes [^\n]* are no whole packet: "
        "(the first (\\d+) )?left out");
    for (std::sregex_iterator it(joined.err.begin(), joined.err.end(), leftOut), end; it != end;
         ++it) {
      const std::smatch& match = *it;
      said += std::stoul(match[1].matched ? match[1].str()
                         : match[4].matched ? match[4].str()
                                            : match[2].str());
    }
    EXPECT_GT(said, 0u) << size;
    EXPECT_EQ(readFile("joined.ts").size() + said, stream.size()) << size << "\n" << joined.err;
  }
}

// --discontinuity moves no timestamp: the first packet of each PID after
// the join carries the discontinuity_indicator (set in its adaptation field,
// or in a packet of an adaptation field alone put in front of it), and the
// counters still go on.
TEST_F(JoinTest, DiscontinuityMarksTheJoinAndMovesNoTimestamp) {
  copyFixtures({"apart_a.ts", "apart_b.ts"});
  const ToolResult result = run({"--discontinuity", "-o", "marked.ts", "apart_a.ts", "apart_b.ts"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("segment 2 'apart_b.ts': offset 0 ticks (0.000 ms), counter offsets "),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with(
      "joined: each join marked with discontinuity_indicator, no timestamp moved\n"));
  const std::string first = readFile("apart_a.ts");
  const std::string second = readFile("apart_b.ts");
  const std::string marked = readFile("marked.ts");
  ASSERT_TRUE(marked.starts_with(first));
  auto pidOf = [](const std::string& s, size_t at) {
    return (static_cast<uint8_t>(s[at + 1]) & 0x1F) << 8 | static_cast<uint8_t>(s[at + 2]);
  };
  std::set<int> seen;
  int inserted = 0;
  size_t original = 0;  // the packet of apart_b.ts each written one comes from
  for (size_t at = first.size(); at + 188 <= marked.size(); at += 188) {
    const int pid = pidOf(marked, at);
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(marked[at + i]); };
    const bool adaptation = (byte(3) & 0x20) != 0 && byte(4) > 0;
    if (pid != 0x1FFF && seen.insert(pid).second) {
      ASSERT_TRUE(adaptation) << "PID " << pid;
      EXPECT_NE(byte(5) & 0x80, 0) << "PID " << pid;
      if ((byte(3) & 0x10) == 0 && byte(4) == 183 && byte(5) == 0x80) {
        ++inserted;  // put in front of the PID's first packet
        continue;
      }
    }
    // Otherwise the packet as it was, but for its counter and the mark.
    ASSERT_LT(original * 188, second.size());
    std::string was = second.substr(original++ * 188, 188);
    std::string is = marked.substr(at, 188);
    for (std::string* packet : {&was, &is}) {
      (*packet)[3] = static_cast<char>((*packet)[3] & 0xF0);
      if (((*packet)[3] & 0x20) != 0 && (*packet)[4] != 0) (*packet)[5] &= 0x7F;
    }
    EXPECT_TRUE(was == is) << "packet " << original - 1;
  }
  EXPECT_EQ(original * 188, second.size());
  EXPECT_GT(inserted, 0);
  // Counters go on across the join.
  binary_ = VANTREL_INSPECT_BINARY;
  const ToolResult inspected = run({"-j", "marked.ts"});
  EXPECT_NE(inspected.out.find("\"Continuity_count_error\":{\"priority\":1,\"count\":0,"),
            std::string::npos)
      << inspected.out;
}

// Without a PMT, a video stream_id is never taken for audio, whatever its
// first bytes look like: a picture that opens like an AC-3 frame still
// steps by its own frames (a wrong guess made each picture last 1536
// samples, and scanned every byte of the video for frames).
TEST_F(JoinTest, VideoThatLooksLikeAudioIsStillVideo) {
  uint8_t counter = 0;
  auto video = [&](int frame) {
    const uint64_t pts = 90000 + static_cast<uint64_t>(frame) * 3600;
    const Bytes looksLikeAc3 = {0x0B, 0x77, 0x32, 0xB5, 0x14, 0x40};
    return payloadPacket(256, counter++ & 15, true,
                         concat({pesHeader(0xE0, 2, pts, 0), looksLikeAc3}));
  };
  Bytes first;
  for (int frame = 0; frame < 25; ++frame) first = concat({first, video(frame)});
  Bytes second;
  for (int frame = 25; frame < 50; ++frame) second = concat({second, video(frame)});
  writeFile("first.ts", first);
  writeFile("second.ts", second);
  const ToolResult result = run({"-c", "first.ts", "second.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("pid 256 video: presentation gap 0 ticks"), std::string::npos)
      << result.out;
}

// A recorder's split at any packet of H.264 with B-frames leaves frames in
// the second piece that are presented before the first piece's last: the
// pieces still play on as they are.
TEST_F(JoinTest, CutsAnywhereInsideAGroupOfPicturesAreContinuous) {
  // The same for MPEG-2 video with MP2 and H.264 with AC-3: audio PES
  // packets cut anywhere too.
  for (const char* name : {"h264_bframes.ts", "mpeg2_mp2.ts", "h264_ac3.ts"}) {
    const std::string stream = readWholeFile(testDataPath(name));
    const size_t packets = stream.size() / 188;
    for (size_t cut = 20; cut + 20 < packets; cut += 11) {
      writeFile("first.ts", stream.substr(0, cut * 188));
      writeFile("second.ts", stream.substr(cut * 188));
      const ToolResult result = run({"-c", "first.ts", "second.ts"});
      EXPECT_EQ(result.status, 0) << name << " cut at packet " << cut << "\n" << result.out;
      EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << name << cut;
    }
  }
}

// hls_1.ts lost: the hole is closed and said, or kept with --keep-gaps.
TEST_F(JoinTest, AMissingSegmentIsSaid) {
  copyFixtures({"hls_0.ts", "hls_2.ts"});
  ToolResult result = run({"-c", "hls_0.ts", "hls_2.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("segment 2 'hls_2.ts': offset -90000 ticks"), std::string::npos);
  EXPECT_NE(result.out.find("  1.000 s missing between 'hls_0.ts' and 'hls_2.ts'\n"),
            std::string::npos)
      << result.out;
  result = run({"-j", "-c", "hls_0.ts", "hls_2.ts"});
  EXPECT_NE(result.out.find("\"missing_ticks\":90000"), std::string::npos);
  result = run({"--keep-gaps", "-c", "hls_0.ts", "hls_2.ts"});
  EXPECT_NE(result.out.find("segment 2 'hls_2.ts': offset 0 ticks"), std::string::npos);
  EXPECT_NE(result.out.find("presentation gap 90000 ticks"), std::string::npos) << result.out;
}

// Programme, ad, programme: the piece after the ad is measured against the
// programme's piece before it, whose counters and PCR it goes on from. Back
// from the ad nothing is missing, so --keep-gaps keeps nothing; a programme
// piece lost during the ad is missing, against that piece, and kept.
TEST_F(JoinTest, TheReturnFromAnAdGoesOnFromTheProgramme) {
  copyFixtures({"hls_0.ts", "apart_b.ts", "hls_1.ts", "hls_2.ts"});
  ToolResult result = run({"-c", "hls_0.ts", "apart_b.ts", "hls_1.ts"});
  EXPECT_NE(result.out.find("join 2 'apart_b.ts' -> 'hls_1.ts': needs offset 0 ticks (0.000 ms)\n"
                            "  'hls_1.ts' goes on from 'hls_0.ts'\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("missing"), std::string::npos) << result.out;
  const std::string offsets = "segment 3 'hls_1.ts': offset 92160 ticks";
  EXPECT_NE(result.out.find(offsets), std::string::npos) << result.out;
  result = run({"--keep-gaps", "-c", "hls_0.ts", "apart_b.ts", "hls_1.ts"});
  EXPECT_NE(result.out.find(offsets), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("missing"), std::string::npos) << result.out;
  result = run({"-j", "-c", "hls_0.ts", "apart_b.ts", "hls_1.ts"});
  EXPECT_NE(result.out.find("\"offset_needed\":0,\"goes_on_from\":\"hls_0.ts\",\"pids\""),
            std::string::npos)
      << result.out;

  result = run({"-c", "hls_0.ts", "apart_b.ts", "hls_2.ts"});
  EXPECT_NE(result.out.find("  'hls_2.ts' goes on from 'hls_0.ts'\n"
                            "  1.000 s missing between 'hls_0.ts' and 'hls_2.ts'\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("segment 3 'hls_2.ts': offset 2160 ticks"), std::string::npos);
  result = run({"--keep-gaps", "-c", "hls_0.ts", "apart_b.ts", "hls_2.ts"});
  EXPECT_NE(result.out.find("segment 3 'hls_2.ts': offset 92160 ticks"), std::string::npos)
      << result.out;
  // The hole kept after the ad is what the verdict says, with the PCR's
  // step that decoders see there.
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("\nsequence: not continuous: gap of 1.000 s in PID 256 at join 2; gap "
                            "of 1.003 s in PID 257 at join 2; PCR steps 1040 ms at join 2: set "
                            "--discontinuity\n"),
            std::string::npos)
      << result.out;
}

// A piece made apart that starts 3.92 s after the previous one ends (its
// counters start afresh, and its PCR runs 0.1 s ahead of its pictures where
// the previous one's ran 0.5 s): the step is closed and said as such, not as
// something missing, and --keep-gaps closes it too.
TEST_F(JoinTest, AStepBetweenPiecesMadeApartIsClosed) {
  auto piece = [](int firstFrame, int frames, int64_t pcrAhead, uint8_t firstCounter) {
    Bytes stream;
    for (int frame = firstFrame; frame < firstFrame + frames; ++frame) {
      const uint64_t pts = 90000 + static_cast<uint64_t>(frame) * 3600;
      PacketSpec video;
      video.pid = 256;
      video.cc = static_cast<uint8_t>((firstCounter + frame - firstFrame) & 15);
      video.unitStart = true;
      video.adaptationFieldControl = 3;
      video.adaptation = concat({{0x10}, clockField(pts - static_cast<uint64_t>(pcrAhead), 0)});
      video.payload = pesHeader(0xE0, 2, pts, 0);
      stream = concat({stream, makePacket(video)});
    }
    return stream;
  };
  writeFile("show.ts", piece(0, 50, 45000, 0));
  // 50 frames end at 90000 + 50 * 3600; 98 frames later is 3.92 s.
  writeFile("ad.ts", piece(50 + 98, 25, 9000, 7));
  ToolResult result = run({"-c", "show.ts", "ad.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.out.find("  'ad.ts' starts 3.920 s after 'show.ts' ends (closed)\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("missing"), std::string::npos);
  result = run({"-j", "-c", "show.ts", "ad.ts"});
  EXPECT_NE(result.out.find("\"closed_gap_ticks\":352800"), std::string::npos) << result.out;
  result = run({"--keep-gaps", "-c", "show.ts", "ad.ts"});
  EXPECT_NE(result.out.find("segment 2 'ad.ts': offset -352800 ticks"), std::string::npos)
      << result.out;
}

// A segment of one video frame has no step of its own: it lasts a frame of
// the next segment's video, and the next one follows it at once.
TEST_F(JoinTest, ASegmentOfOneVideoFrame) {
  const std::string stream = readWholeFile(joinData("hls_0.ts"));
  size_t secondFrame = 0;
  int frames = 0;
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const int pid = (stream[at + 1] & 0x1F) << 8 | static_cast<uint8_t>(stream[at + 2]);
    if (pid == 256 && (stream[at + 1] & 0x40) != 0 && ++frames == 2) {
      secondFrame = at;
      break;
    }
  }
  ASSERT_GT(secondFrame, 0u);
  writeFile("one.ts", stream.substr(0, secondFrame));
  writeFile("rest.ts", stream.substr(secondFrame));
  const ToolResult result = run({"-c", "one.ts", "rest.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << result.out;
}

// Any split of one stream is continuous and joins back to it: audio alone
// (AAC in ADTS or LATM, MP2) whose frames run on across cuts inside PES
// packets, GStreamer's video with B-frames and timestamps rounded from
// nanoseconds, HEVC at 59.94 fps timed only in its SPS, a picture every 2 s;
// cut every few packets, at every picture, or inside packets.
TEST_F(JoinTest, EverySplitOfOneStreamJoinsBackToIt) {
  struct Split {
    const char* name;
    size_t every;  // bytes; 0: at each PES header of the first PES PID seen
  };
  const Split kSplits[] = {
      {"split_aac.ts", 188 * 7},       {"split_aac.ts", 188 * 31},
      {"split_aac.ts", 1000},          {"split_mp2.ts", 188 * 2},
      {"split_mp2.ts", 188 * 41},     {"split_mp2.ts", 3001},
      {"split_latm.ts", 188 * 5},      {"split_latm.ts", 4099},
      {"split_gstreamer.ts", 188 * 3}, {"split_gstreamer.ts", 188 * 50},
      {"split_gstreamer.ts", 1000},    {"split_hevc.ts", 188 * 7},
      {"split_hevc.ts", 0},            {"split_hevc.ts", 2222},
      {"split_slow.ts", 0},            {"split_slow.ts", 188 * 3},
      {"h264_bframes_0.ts", 0},
      // Pieces of one packet or two: of PAT, PMT or SDT alone, of subtitles
      // alone, of a PID the PMT did not name yet, cut before the PMT.
      {"split_gstreamer.ts", 188},     {"split_hevc.ts", 376},
      {"clean_gstreamer.ts", 188},     {"clean_gstreamer.ts", 100},
      // A variable frame rate, cut before the first picture after each pause:
      // the pause is the stream's own step, not a hole.
      {"split_vfr.ts", 0},             {"split_vfr.ts", 188},
      // Two programs on one clock, and on two: each PCR compared with its own.
      {"two_programs.ts", 100},        {"two_programs.ts", 188},
      {"two_programs.ts", 9000},       {"split_two_clocks.ts", 100},
      {"split_two_clocks.ts", 188},    {"split_two_clocks.ts", 1000},
      {"split_two_clocks.ts", 9000},
  };
  for (const Split& split : kSplits) {
    const std::string name = split.name;
    const std::string stream = readWholeFile(
        name == "h264_bframes_0.ts"    ? testDataPath("h264_bframes.ts")
        : name == "two_programs.ts"    ? testDataPath("ends/two_programs.ts")
        : name == "clean_gstreamer.ts" ? testDataPath("inspect/clean_gstreamer.ts")
                                       : joinData(name));
    std::vector<size_t> cuts;
    if (split.every > 0) {
      for (size_t at = split.every; at < stream.size(); at += split.every) cuts.push_back(at);
    } else {
      int videoPid = -1;
      for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        const int pid = (stream[at + 1] & 0x1F) << 8 | static_cast<uint8_t>(stream[at + 2]);
        const bool unitStart = (stream[at + 1] & 0x40) != 0;
        const size_t payload =
            at + 4 + ((stream[at + 3] & 0x20) != 0 ? 1 + static_cast<uint8_t>(stream[at + 4]) : 0);
        const bool pes = unitStart && payload + 4 <= at + 188 &&
                         stream.compare(payload, 3, std::string("\0\0\1", 3)) == 0;
        if (pes && videoPid < 0 && static_cast<uint8_t>(stream[payload + 3]) >= 0xE0) videoPid = pid;
        if (pes && pid == videoPid && at > 0) cuts.push_back(at);
      }
    }
    ASSERT_GT(cuts.size(), 3u) << name;
    const std::string what = name + " every " + std::to_string(split.every);
    std::vector<std::string> pieces;
    cuts.push_back(stream.size());
    for (size_t i = 0, from = 0; i < cuts.size(); from = cuts[i++]) {
      char piece[64];
      std::snprintf(piece, sizeof piece, "%zu_%03zu.ts", &split - kSplits, i);
      writeFile(piece, stream.substr(from, cuts[i] - from));
      pieces.push_back(piece);
    }
    const ToolResult check = run(withArgs({"-c"}, pieces));
    EXPECT_EQ(check.status, 0) << what << "\n" << check.err;
    EXPECT_NE(check.out.find("sequence: continuous\n"), std::string::npos) << what;
    EXPECT_EQ(check.out.find("needs offset -"), std::string::npos) << what;
    EXPECT_EQ(check.err.find("PCR steps"), std::string::npos) << what << "\n" << check.err;
    const ToolResult joined = run(withArgs({"-o", "joined.ts"}, pieces));
    EXPECT_EQ(joined.status, 0) << what << "\n" << joined.err;
    EXPECT_TRUE(readFile("joined.ts") == stream) << what;
  }
}

// Without a PAT and PMT the frames tell the codec: AC-3 and Opus on a
// private stream_id still set the pace as audio, and MP2 and MP3 on an MPEG
// audio stream_id are not taken for ADTS: the same offsets as with tables.
TEST_F(JoinTest, CodecsKnownByTheirFramesWithoutAPmt) {
  for (const char* codec : {"ac3", "opus", "mp3", "mpeg2"}) {
    std::vector<std::string> names;
    for (const char* part : {"_a", "_b"}) {
      const std::string name = std::string(codec) + part + ".ts";
      const std::string stream = readWholeFile(joinData(name));
      std::string withoutTables;
      for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        const int pid = (stream[at + 1] & 0x1F) << 8 | static_cast<uint8_t>(stream[at + 2]);
        if (pid != 0 && pid != 4096) withoutTables += stream.substr(at, 188);
      }
      writeFile(name, withoutTables);
      names.push_back(name);
    }
    const ToolResult result = run({"-c", names[0], names[1]});
    const std::string expected = readWholeFile(joinData(std::string(codec) + ".txt"));
    const std::string needs = expected.substr(expected.find("needs offset"), 30);
    EXPECT_NE(result.out.find(needs), std::string::npos) << codec << "\n" << result.out;
    EXPECT_NE(result.out.find("presentation gap 0 ticks (0.000 ms), decode gap 0 ticks"),
              std::string::npos);
  }
}

// The first segment's timestamps jump back ten seconds halfway: it ends
// where its last part ends, and the second goes on from there.
TEST_F(JoinTest, ADiscontinuityInsideASegmentSplitsItsTimeline) {
  VideoAndSparse packets;
  auto video = [&](uint64_t pts) { return packets.videoAt(pts); };
  Bytes first;
  for (int frame = 0; frame < 10; ++frame) first = concat({first, video(990000 + frame * 3600)});
  for (int frame = 0; frame < 10; ++frame) first = concat({first, video(90000 + frame * 3600)});
  Bytes second;
  for (int frame = 10; frame < 20; ++frame) second = concat({second, video(90000 + frame * 3600)});
  writeFile("jump_1.ts", first);
  writeFile("jump_2.ts", second);
  const ToolResult result = run({"-c", "jump_1.ts", "jump_2.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << result.out;
}

// A stream that overlaps itself by an audio frame (where ffmpeg looped a
// file), cut inside the PES packets that overlap: counters and PCR run on,
// so the overlap is the stream's own and the join leaves it as it was.
TEST_F(JoinTest, AStreamThatOverlapsItselfIsLeftAsItWas) {
  const std::string stream = readWholeFile(joinData("split_looped.ts"));
  writeFile("loop_1.ts", stream.substr(0, 291 * 188));
  writeFile("loop_2.ts", stream.substr(291 * 188, (595 - 291) * 188));
  writeFile("loop_3.ts", stream.substr(595 * 188));
  const ToolResult check = run({"-c", "loop_1.ts", "loop_2.ts", "loop_3.ts"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("join 1 'loop_1.ts' -> 'loop_2.ts': needs offset 0 ticks (0.000 ms)\n"
                           "  pid 256 H.264: presentation gap 481 ticks (5.344 ms), decode gap "
                           "481 ticks (5.344 ms)\n"
                           "  pid 257 AAC (ADTS): presentation gap -1919 ticks (-21.322 ms)"),
            std::string::npos)
      << check.out;
  ASSERT_EQ(run({"-o", "joined.ts", "loop_1.ts", "loop_2.ts", "loop_3.ts"}).status, 0);
  EXPECT_TRUE(readFile("joined.ts") == stream);
}

// A picture every 2 s with no sequence header to time it: the step over a
// second that the stream keeps is its frame, not a discontinuity. A single
// jump of 2 s is still one.
TEST_F(JoinTest, ARegularStepOverASecondIsAFrame) {
  VideoAndSparse packets;
  auto video = [&](uint64_t pts) { return packets.videoAt(pts); };
  Bytes first;
  for (int frame = 0; frame < 4; ++frame) first = concat({first, video(90000 + frame * 180000)});
  Bytes second;
  for (int frame = 4; frame < 8; ++frame) second = concat({second, video(90000 + frame * 180000)});
  writeFile("slow_1.ts", first);
  writeFile("slow_2.ts", second);
  ToolResult result = run({"-c", "slow_1.ts", "slow_2.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << result.out;
  // 40 ms frames that jump 2 s once: the jump is no frame duration.
  first.clear();
  for (int frame = 0; frame < 4; ++frame) first = concat({first, video(90000 + frame * 3600)});
  first = concat({first, video(90000 + 3 * 3600 + 180000)});
  second.clear();
  for (int frame = 1; frame < 4; ++frame) {
    second = concat({second, video(90000 + 3 * 3600 + 180000 + frame * 3600)});
  }
  writeFile("slow_1.ts", first);
  writeFile("slow_2.ts", second);
  result = run({"-c", "slow_1.ts", "slow_2.ts"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("needs offset 0 ticks"), std::string::npos) << result.out;
}

// The audio track is missing from the middle segment: in the third it goes
// on from the first, its counters too, and the video sets the pace.
TEST_F(JoinTest, ATrackThatSkipsASegmentGoesOn) {
  copyFixtures({"hls_0.ts", "hls_2.ts"});
  const std::string middle = readWholeFile(joinData("hls_1.ts"));
  std::string videoOnly;
  for (size_t at = 0; at + 188 <= middle.size(); at += 188) {
    const int pid = (middle[at + 1] & 0x1F) << 8 | static_cast<uint8_t>(middle[at + 2]);
    if (pid != 257) videoOnly += middle.substr(at, 188);
  }
  writeFile("hls_1.ts", videoOnly);
  const ToolResult result = run({"-o", "joined.ts", "hls_0.ts", "hls_1.ts", "hls_2.ts"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("segment 3 'hls_2.ts': offset 0 ticks (0.000 ms), counter offsets "
                            "257:+"),
            std::string::npos)
      << result.out;
  // The joined audio's counters go on across the missing segment.
  const std::string joined = readFile("joined.ts");
  int last = -1;
  int breaks = 0;
  for (size_t at = 0; at + 188 <= joined.size(); at += 188) {
    const int pid = (joined[at + 1] & 0x1F) << 8 | static_cast<uint8_t>(joined[at + 2]);
    if (pid != 257 || (joined[at + 3] & 0x10) == 0) continue;
    const int counter = joined[at + 3] & 0x0F;
    if (last >= 0 && counter != ((last + 1) & 0x0F)) ++breaks;
    last = counter;
  }
  EXPECT_EQ(breaks, 0);
}

TEST_F(JoinTest, WarningsAboutTheInputs) {
  copyFixtures({"hls_0.ts", "hls_1.ts", "hls_2.ts", "apart_a.ts", "apart_b.ts"});
  // A segment cut inside a packet: its partial packet stays out of the join,
  // which would be misframed after it.
  std::string cut = readFile("hls_1.ts");
  cut.resize(cut.size() - 100);
  writeFile("seg_10.ts", readFile("hls_0.ts"));
  writeFile("seg_2.ts", cut);
  writeFile("seg_3.ts", readFile("hls_2.ts"));
  const ToolResult result = run({"-o", "joined.ts", "seg_10.ts", "seg_2.ts", "seg_3.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "warning: the inputs are not in natural name order: 'seg_10.ts' comes before "
            "'seg_2.ts'; they are joined in the order given\n"
            "warning: the last 88 bytes of 'seg_2.ts' are no whole packet: left out of the "
            "join\n"
            // The partial packet held the end of an audio PES packet.
            "warning: the last PES packet of PID 257 in 'seg_2.ts' is cut short, 114 bytes "
            "before its end: packets lost?\n");
  const std::string joined = readFile("joined.ts");
  EXPECT_EQ(joined.size(), readFile("hls_0.ts").size() + cut.size() - 88 +
                               readFile("hls_2.ts").size());
  EXPECT_EQ(joined.size() % 188, 0u);
  // The same cut first: its copy ends with its last whole packet too.
  EXPECT_EQ(run({"-o", "joined.ts", "seg_2.ts", "seg_3.ts"}).status, 0);
  EXPECT_EQ(readFile("joined.ts").size() % 188, 0u);

  // Encoded apart with the PCR 1.5 s ahead: a large PCR step is worth a word.
  copyFixtures({"pcr_a.ts", "pcr_b.ts"});
  const ToolResult pcr = run({"-c", "pcr_b.ts", "pcr_a.ts"});
  EXPECT_NE(pcr.err.find("warning: the PCR steps "), std::string::npos) << pcr.err;
  EXPECT_NE(pcr.err.find(" ms at join 1 ('pcr_b.ts' -> 'pcr_a.ts')\n"), std::string::npos);

  // A piece given twice, or a copy of one, is most likely a slip: said once
  // for each piece that comes again, however often.
  writeFile("copy.ts", readFile("hls_1.ts"));
  const ToolResult copy = run({"-c", "hls_0.ts", "hls_1.ts", "copy.ts"});
  EXPECT_EQ(copy.err,
            "warning: 'copy.ts' has the same content as 'hls_1.ts' (input 2): given twice?\n");
  const ToolResult same = run({"-c", "hls_0.ts", "hls_1.ts", "hls_1.ts"});
  EXPECT_EQ(same.err,
            "warning: 'hls_1.ts' is the same file as 'hls_1.ts' (input 2): given twice?\n");
  const ToolResult thrice =
      run({"-c", "hls_0.ts", "hls_1.ts", "copy.ts", "hls_0.ts", "hls_1.ts"});
  EXPECT_EQ(thrice.err,
            "warning: 'hls_0.ts' is the same file as 'hls_0.ts' (input 1): given twice?\n"
            "warning: 'hls_1.ts' (input 2) comes again as 2 later inputs, the first 'copy.ts' "
            "(input 3): given twice?\n");
  // One-packet pieces of a stream of identical packets: one warning, not
  // one for each of the 299 pieces after the first.
  Bytes packet = payloadPacket(0x1FFF, 0, false, {});
  std::vector<std::string> pieces = {"-c"};
  for (int i = 0; i < 300; ++i) {
    pieces.push_back("p" + std::to_string(1000 + i) + ".ts");
    writeFile(pieces.back(), packet);
  }
  const ToolResult identical = run(pieces);
  EXPECT_EQ(identical.err,
            "warning: 'p1000.ts' (input 1) comes again as 299 later inputs, the first 'p1001.ts' "
            "(input 2): given twice?\n");
}

TEST_F(JoinTest, RefusedRunsWriteNothing) {
  copyFixtures({"pids_a.ts", "pids_b.ts", "hls_0.ts", "hls_1.ts"});
  writeFile("aac.ts", readWholeFile(testDataPath("h264_aac48k.ts")));
  writeFile("ac3.ts", readWholeFile(testDataPath("h264_ac3.ts")));
  writeFile("mp2.ts", readWholeFile(testDataPath("mpeg2_mp2.ts")));
  ASSERT_EQ(::mkdir(path("dir").c_str(), 0755), 0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-o", "out.ts", "pids_a.ts", "pids_b.ts"},
       "Error: 'pids_a.ts' and 'pids_b.ts' share no PES stream\n"},
      {{"-o", "out.ts", "aac.ts", "ac3.ts"},
       "Error: PID 257 carries AAC (ADTS) in 'aac.ts' but AC-3 in 'ac3.ts'\n"},
      // Renumbered onto a PID the segment keeps: two streams would be one.
      {{"--map-pid", "2:512=513", "-o", "out.ts", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid: 'pids_b.ts' already has a PID 513 of its own\n"},
      {{"--map-pid", "3:512=256", "-o", "out.ts", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid names segment 3, but 2 are given\n"},
      {{"--map-pid", "2:512=256", "--map-pid", "2:513=256", "-c", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid renumbers two PIDs of segment 2 to 256\n"},
      {{"--map-pid", "2:512", "-c", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid takes SEG:FROM=TO, a segment from 1 and two PIDs from 1 to 8190, not "
       "'2:512'\n"},
      {{"--map-pid", "0:512=256", "-c", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid takes SEG:FROM=TO, a segment from 1 and two PIDs from 1 to 8190, not "
       "'0:512=256'\n"},
      {{"--map-pid", "2:512=8191", "-c", "pids_a.ts", "pids_b.ts"},
       "Error: --map-pid takes SEG:FROM=TO, a segment from 1 and two PIDs from 1 to 8190, not "
       "'2:512=8191'\n"},
      // The same stream names, other codecs: the PMTs tell them apart.
      {{"-c", "mp2.ts", "aac.ts"},
       "Error: PID 256 carries MPEG-2 video in 'mp2.ts' but H.264 in 'aac.ts'\n"},
      {{"-c"}, "Error: no input file given (see -h)\n"},
      {{"-o", "out.ts", "hls_0.ts"}, "Error: at least two input files are needed to join (see -h)\n"},
      {{"hls_0.ts", "hls_1.ts"}, "Error: no mode given: -c, -o OUT or -e DIR (see -h)\n"},
      {{"-c", "-o", "out.ts", "hls_0.ts", "hls_1.ts"},
       "Error: give only one of -c, -o and -e\n"},
      {{"-c", "-x", "hls_0.ts", "hls_1.ts"}, "Error: unknown option '-x' (see -h)\n"},
      {{"-c", "--keep-gaps", "--discontinuity", "hls_0.ts", "hls_1.ts"},
       "Error: give only one of --keep-gaps and --discontinuity (see -h)\n"},
      {{"hls_0.ts", "hls_1.ts", "-o"}, "Error: value for -o not found\n"},
      {{"-o", "out.ts", "hls_0.ts", "missing.ts"},
       "Error: cannot open input file 'missing.ts': No such file or directory\n"},
      {{"-o", "out.ts", "hls_0.ts", "dir"},
       "Error: input file 'dir' is not a regular file (each input is read twice)\n"},
      {{"-o", "hls_1.ts", "hls_0.ts", "hls_1.ts"},
       "Error: output file 'hls_1.ts' is the input file 'hls_1.ts'\n"},
      {{"-e", ".", "hls_0.ts", "hls_1.ts"},
       "Error: output file './hls_1.ts' is the input file 'hls_1.ts'\n"},
      {{"-e", "out.ts", "hls_0.ts", "hls_1.ts"},
       "Error: output directory 'out.ts' is not a directory\n"},
      {{"-e", "dir", "hls_0.ts", "hls_1.ts", "./hls_1.ts"},
       "Error: input files 'hls_1.ts' and './hls_1.ts' would both be written to "
       "'dir/hls_1.ts'\n"},
  };
  const std::string before = readFile("hls_1.ts");
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
    EXPECT_FALSE(exists("out.ts")) << c.error;
    EXPECT_TRUE(std::filesystem::is_empty(path("dir"))) << c.error;
    EXPECT_EQ(readFile("hls_1.ts"), before);
  }

  // No words (a script's list that came out empty): the usage on standard
  // error and status 1, never a verdict; -h gives it on standard output.
  const ToolResult usage = run({});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err.substr(0, 7), "Usage:\n");
  const ToolResult help = run({"-h", "-c"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage.err);
}

}  // namespace

namespace {

// The splice_info_sections of a stream's PID as sent, read here on their
// own: for each, its pts_adjustment and whether its CRC_32 (computed bit by
// bit) holds.
struct SentCue {
  uint64_t ptsAdjustment;
  bool crcHolds;
};

std::vector<SentCue> cuesOn(const std::string& stream, int pid) {
  std::vector<SentCue> cues;
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
    if (((p[1] & 0x1F) << 8 | p[2]) != pid || (p[1] & 0x40) == 0) continue;
    size_t s = 4 + ((p[3] & 0x20) != 0 ? 1 + p[4] : 0);
    s += 1 + p[s];
    while (s + 3 <= 188 && p[s] == 0xFC) {
      const size_t length = 3 + ((p[s + 1] & 0x0F) << 8 | p[s + 2]);
      if (s + length > 188) break;
      uint32_t crc = 0xFFFFFFFF;
      for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
          const bool top = ((crc >> 31) ^ (p[s + i] >> bit)) & 1;
          crc = (crc << 1) ^ (top ? 0x04C11DB7u : 0);
        }
      }
      cues.push_back({uint64_t{p[s + 4] & 1u} << 32 | uint64_t{p[s + 5]} << 24 |
                          uint64_t{p[s + 6]} << 16 | uint64_t{p[s + 7]} << 8 | p[s + 8],
                      crc == 0});
      s += length;
    }
  }
  return cues;
}

}  // namespace

// A segment with SCTE-35 cues that a join moves takes its cues along: each
// splice_info_section's pts_adjustment takes the segment's offset (modulo
// 2^33, its CRC_32 written again), so that the cues point at the pictures
// they pointed at; one whose CRC_32 failed stays as it was, with a warning.
// -c lists the cues; one that would point past its own stream, into an ad
// joined after it, is said.
TEST_F(JoinTest, CuesMoveWithTheirSegment) {
  writeFile("ad.ts", readWholeFile(testDataPath("inspect/clean_ffmpeg.ts")));
  const std::string programme = readWholeFile(testDataPath("inspect/cues.ts"));
  writeFile("programme.ts", programme);
  const ToolResult joined = run({"-j", "-o", "joined.ts", "ad.ts", "programme.ts"});
  ASSERT_EQ(joined.status, 0) << joined.err;
  const std::regex offsetOf("\"file\":\"programme.ts\",\"ts_offset\":(-?\\d+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(joined.out, match, offsetOf)) << joined.out;
  const int64_t offset = std::stoll(match[1]);
  ASSERT_NE(offset, 0);
  const std::vector<SentCue> before = cuesOn(programme, 500);
  const std::string output = readFile("joined.ts");
  const std::vector<SentCue> after =
      cuesOn(output.substr(output.size() - programme.size()), 500);
  ASSERT_EQ(after.size(), before.size());
  ASSERT_GT(before.size(), 10u);
  size_t damaged = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].crcHolds, before[i].crcHolds) << i;
    const uint64_t moved = before[i].crcHolds
                               ? (before[i].ptsAdjustment + static_cast<uint64_t>(offset)) &
                                     ((uint64_t{1} << 33) - 1)
                               : before[i].ptsAdjustment;
    EXPECT_EQ(after[i].ptsAdjustment, moved) << i;
    damaged += before[i].crcHolds ? 0 : 1;
  }
  EXPECT_EQ(damaged, 1u);
  EXPECT_EQ(joined.err,
            "warning: 1 SCTE-35 cues of 'programme.ts' (PID 500), encrypted or failing their "
            "CRC_32, keep their pts_adjustment: they point where they did before the join\n");
  // The inspection finds the same pictures at the splice times as before.
  ASSERT_NE(shell("$INSPECT joined.ts > inspected.txt"), -1);
  const std::string inspected = readFile("inspected.txt");
  EXPECT_NE(inspected.find("splice_insert in, event 101, splice PTS " +
                               std::to_string(1033200 + offset) + " (pts_adjustment " +
                               std::to_string(offset) + "); pre-roll 5.431 s; picture IDR at "
                               "+0.000 s\n"),
            std::string::npos)
      << inspected;

  // The programme cut before its break, an ad after it: its out and in
  // point into the ad, each said once however often it was sent.
  writeFile("cut.ts", programme.substr(0, 188 * 1300));
  const ToolResult check = run({"-c", "cut.ts", "ad.ts"});
  EXPECT_NE(check.out.find("segment 1 'cut.ts': offset 0 ticks (0.000 ms), counters unchanged\n"
                           "  pid 256 H.264"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("  cue pid 500 splice_insert event 101: splice time 1033200\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.err.find("warning: the SCTE-35 cue of 'cut.ts' (PID 500, splice_insert event "
                           "100) points 0.120 s after 'cut.ts', into 'ad.ts'\n"
                           "warning: the SCTE-35 cue of 'cut.ts' (PID 500, splice_insert event "
                           "101) points 2.120 s after 'cut.ts', into 'ad.ts'\n"),
            std::string::npos)
      << check.err;
}
