// End-to-end: vantrel-inspect on real streams with faults put in at known
// places (tests/data/inspect/faults.txt says where), its reports byte for
// byte, its exit status and its refusals.
//
// The expected reports were written by the program and checked against
// the faults by hand and by the tests below; after a deliberate change of
// the report, make them again with the commands in kReports.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

class InspectTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_INSPECT_BINARY;
  }
  // Copies fixtures into the scratch directory, so that the reports name
  // them as the expected ones do.
  void copyFixtures(const std::vector<std::string>& names) const {
    for (const std::string& name : names) writeFile(name, readWholeFile(inspectData(name)));
  }
  static std::string inspectData(const std::string& name) {
    return testDataPath("inspect/" + name);
  }
};

// The JSON of one indicator in a report: {"priority":...,"events":[...]}.
std::string indicatorJson(const std::string& report, const std::string& name) {
  const std::string key = "\"" + name + "\":{";
  const size_t start = report.find(key);
  if (start == std::string::npos) return "";
  const size_t end = report.find("]}", start);
  return report.substr(start + key.size() - 1, end + 2 - (start + key.size() - 1));
}

struct Report {
  std::string fixture;
  std::vector<std::string> options;
  std::string expected;  // in tests/data/inspect
  int status;
};

const Report kReports[] = {
    {"clean_ffmpeg.ts", {"-j", "--rate", "250000"}, "clean_ffmpeg.json", 0},
    {"clean_gstreamer.ts", {"--rate", "400000"}, "clean_gstreamer.txt", 0},
    {"continuity.ts", {"-j"}, "continuity.json", 2},
    {"sync.ts", {"-j"}, "sync.json", 2},
    {"tables.ts", {"-j"}, "tables.json", 2},
    {"pcr.ts", {"-j"}, "pcr.json", 2},
    {"pcr.ts", {}, "pcr.txt", 2},
    {"silent.ts", {"-j", "--pid-gap", "1"}, "silent.json", 2},
    {"jitter.ts", {"-j", "--rate", "250000"}, "jitter.json", 2},
    // SCTE-35 cues (inject-cues.py says which), one with a bad CRC_32.
    {"cues.ts", {"--rate", "250000"}, "cues.txt", 2},
    {"cues.ts", {"-j", "--rate", "250000"}, "cues.json", 2},
    {"heartbeats_gstreamer.ts", {}, "heartbeats_gstreamer.txt", 2},
};

TEST_F(InspectTest, ReportsOfRealStreams) {
  for (const Report& report : kReports) {
    copyFixtures({report.fixture});
    std::vector<std::string> args = report.options;
    args.push_back(report.fixture);
    const ToolResult result = run(args);
    EXPECT_EQ(result.status, report.status) << report.expected;
    EXPECT_EQ(result.out, readWholeFile(inspectData(report.expected))) << report.expected;
    EXPECT_EQ(result.err, "") << report.expected;
    if (report.expected.ends_with(".json")) expectValidJson(result.out);
  }
}

struct Fault {
  const char* fixture;
  std::vector<std::string> options;
  const char* indicator;
  // The indicator's count and its events as the report gives them, from
  // the places faults.txt names (packet indexes there count the clean
  // stream's packets).
  const char* expected;
};

const Fault kFaults[] = {
    // A packet left out: the next one of its PID is one counter further.
    {"continuity.ts", {}, "Continuity_count_error",
     R"({"priority":1,"count":2,"events":[)"
     R"({"packet":91,"offset":17108,"time":0.531413,"pid":256,"detail":"counter 5 after 3: 1 packet missing, or 1 + 16n"},)"
     // Sent once more is allowed; the third copy is the error.
     R"({"packet":256,"offset":48128,"time":1.516891,"pid":257,"detail":"counter 14 a third time"}]})"},
    {"continuity.ts", {}, "Transport_error",
     R"({"priority":2,"count":1,"events":[{"packet":341,"offset":64108,"time":2.021376,)"
     R"("pid":256,"detail":"transport_error_indicator set"}]})"},
    {"continuity.ts", {}, "CAT_error",
     R"({"priority":2,"count":1,"events":[{"packet":424,"offset":79712,"time":2.520704,)"
     R"("pid":256,"detail":"scrambled packets and no CAT"}]})"},
    {"sync.ts", {}, "Sync_byte_error",
     R"({"priority":1,"count":2,"events":[)"
     R"({"packet":158,"offset":29704,"time":0.93248,"pid":256,"detail":"sync byte 0x46"},)"
     R"({"packet":330,"offset":62040,"time":1.967232,"pid":256,"detail":"sync byte 0x00"}]})"},
    // The second of two damaged packets is no packet: the loss carries the
    // index the next packet gets, and that packet's counter skips.
    {"sync.ts", {}, "TS_sync_loss",
     R"({"priority":1,"count":1,"events":[{"packet":331,"offset":62228,"time":1.973248,)"
     R"("pid":null,"detail":"sync lost at byte 62228, found again at 62416: 188 bytes skipped"}]})"},
    {"sync.ts", {}, "Continuity_count_error",
     R"({"priority":1,"count":1,"events":[{"packet":331,"offset":62416,"time":1.979264,)"
     R"("pid":256,"detail":"counter 15 after 13: 1 packet missing, or 1 + 16n"}]})"},
    {"tables.ts", {}, "PAT_error",
     R"({"priority":1,"count":1,"events":[{"packet":239,"offset":44932,"time":1.419776,)"
     R"("pid":0,"detail":"PAT missing for 0.920 s"}]})"},
    {"tables.ts", {}, "PMT_error",
     R"({"priority":1,"count":1,"events":[{"packet":427,"offset":80276,"time":2.550784,)"
     R"("pid":4096,"detail":"PMT missing for 0.818 s"}]})"},
    {"tables.ts", {}, "CRC_error",
     R"({"priority":2,"count":1,"events":[{"packet":70,"offset":13160,"time":0.403072,)"
     R"("pid":4096,"detail":"CRC_32 of a PMT section (table_id 0x02) does not match"}]})"},
    {"pcr.ts", {}, "PCR_repetition_error",
     R"({"priority":2,"count":1,"limit_ms":40,"events":[{"packet":189,"offset":35532,"time":1.118976,)"
     R"("pid":256,"detail":"no PCR for 0.337 s"}]})"},
    // Unannounced, the jump counts; announced, it does not.
    {"pcr.ts", {}, "PCR_discontinuity_indicator_error",
     R"({"priority":2,"count":2,"events":[{"packet":189,"offset":35532,"time":1.118976,)"
     R"("pid":256,"detail":"PCR stepped +0.337 s without discontinuity_indicator"},)"
     R"({"packet":270,"offset":50760,"time":1.606272,"pid":256,)"
     R"("detail":"PCR stepped +1.024 s without discontinuity_indicator"}]})"},
    {"pcr.ts", {}, "PCR_error",
     R"({"priority":2,"count":2,"events":[{"packet":189,"offset":35532,"time":1.118976,)"
     R"("pid":256,"detail":"no PCR for 0.337 s; PCR stepped +0.337 s"},)"
     R"({"packet":270,"offset":50760,"time":1.606272,"pid":256,)"
     R"("detail":"PCR stepped +1.024 s without discontinuity_indicator"}]})"},
    // Without the transport rate, accuracy is not measured.
    {"pcr.ts", {}, "PCR_accuracy_error", R"({"priority":2,"count":null,"events":[]})"},
    // A stream that stops is missing from its last packet to the end.
    {"silent.ts", {"--pid-gap", "1"}, "PID_error",
     R"({"priority":1,"count":1,"events":[{"packet":523,"offset":98324,"time":3.12832,)"
     R"("pid":257,"detail":"PID 257 missing for 2.274 s at the end"}]})"},
    {"silent.ts", {}, "PID_error", R"({"priority":1,"count":0,"events":[]})"},
    {"silent.ts", {"--pid-gap", "1"}, "PTS_error", R"({"priority":2,"count":0,"events":[]})"},
    // One PCR moved counts twice: itself, and the next measured from it.
    {"jitter.ts", {"--rate", "250000"}, "PCR_accuracy_error",
     R"({"priority":2,"count":2,"events":[)"
     R"({"packet":253,"offset":47564,"time":1.504002,"pid":256,"detail":"PCR off by +2.000 µs"},)"
     R"({"packet":258,"offset":48504,"time":1.53408,"pid":256,"detail":"PCR off by -2.000 µs"}]})"},
    {"jitter.ts", {}, "PCR_accuracy_error", R"({"priority":2,"count":null,"events":[]})"},
};

TEST_F(InspectTest, FaultsAreCountedWhereTheyWerePut) {
  for (const Fault& fault : kFaults) {
    copyFixtures({fault.fixture});
    std::vector<std::string> args = {"-j"};
    args.insert(args.end(), fault.options.begin(), fault.options.end());
    args.push_back(fault.fixture);
    const ToolResult result = run(args);
    EXPECT_EQ(indicatorJson(result.out, fault.indicator), fault.expected)
        << fault.fixture << " " << fault.indicator;
  }
}

}  // namespace

namespace {

TEST_F(InspectTest, ManyFilesOneJsonLineEach) {
  copyFixtures({"clean_ffmpeg.ts", "tables.ts"});
  ToolResult result = run({"-j", "clean_ffmpeg.ts", "tables.ts", "clean_ffmpeg.ts"});
  EXPECT_EQ(result.status, 2);  // tables.ts has errors
  EXPECT_EQ(result.err, "");
  const std::string clean = readWholeFile(inspectData("clean_ffmpeg.json"));
  const std::string tables = readWholeFile(inspectData("tables.json"));
  // Accuracy is measured only with --rate: the clean report differs there.
  std::string cleanWithoutRate = clean;
  const std::string measured = R"("PCR_accuracy_error":{"priority":2,"count":0,)";
  cleanWithoutRate.replace(cleanWithoutRate.find(measured), measured.size(),
                           R"("PCR_accuracy_error":{"priority":2,"count":null,)");
  EXPECT_EQ(result.out, cleanWithoutRate + tables + cleanWithoutRate);

  // Every file clean: 0.
  result = run({"-j", "clean_ffmpeg.ts", "clean_ffmpeg.ts"});
  EXPECT_EQ(result.status, 0);
}

TEST_F(InspectTest, AFileThatCannotBeReadDoesNotStopTheOthers) {
  copyFixtures({"tables.ts", "clean_ffmpeg.ts"});
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  const ToolResult result = run({"-j", "missing.ts", "clean_ffmpeg.ts", "folder", "tables.ts"});
  // 1 wins over 2.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: cannot open input file 'missing.ts': No such file or directory\n"
            "Error: cannot read input file 'folder': Is a directory\n");
  EXPECT_NE(result.out.find("\"file\":\"clean_ffmpeg.ts\""), std::string::npos);
  EXPECT_NE(result.out.find("\"file\":\"tables.ts\""), std::string::npos);
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
}

TEST_F(InspectTest, EventsListedAsAsked) {
  copyFixtures({"pcr.ts"});
  ToolResult result = run({"-j", "--events", "1", "pcr.ts"});
  EXPECT_EQ(indicatorJson(result.out, "PCR_error"),
            R"({"priority":2,"count":2,"events":[{"packet":189,"offset":35532,"time":1.118976,)"
            R"("pid":256,"detail":"no PCR for 0.337 s; PCR stepped +0.337 s"}]})");
  result = run({"--events", "0", "pcr.ts"});
  EXPECT_NE(result.out.find("  2.3  PCR_error                          2\n"
                            "  2.3a PCR_repetition_error"),
            std::string::npos);
  result = run({"--events", "1", "pcr.ts"});
  EXPECT_NE(result.out.find("no PCR for 0.337 s; PCR stepped +0.337 s\n      and 1 more\n"),
            std::string::npos);
}

TEST_F(InspectTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  const Case cases[] = {
      {{"--rate"}, 1, "Error: value for --rate not found\n"},
      {{"--rate", "fast", "x.ts"}, 1, "Error: bad value 'fast' for --rate (see -h)\n"},
      {{"--rate", "0", "x.ts"}, 1, "Error: bad value '0' for --rate (see -h)\n"},
      {{"--events", "2.5", "x.ts"}, 1, "Error: bad value '2.5' for --events (see -h)\n"},
      {{"--events", "-1", "x.ts"}, 1, "Error: bad value '-1' for --events (see -h)\n"},
      {{"--pid-gap", "nan", "x.ts"}, 1, "Error: bad value 'nan' for --pid-gap (see -h)\n"},
      {{"--fo-window", "0", "udp://127.0.0.1:5000"}, 1,
       "Error: bad value '0' for --fo-window (see -h)\n"},
      {{"-x", "x.ts"}, 1, "Error: unknown option '-x' (see -h)\n"},
      {{"-j"}, 1, "Error: no input file given (see -h)\n"},
      {{"-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(result.err, c.err) << testing::PrintToString(c.args);
    if (c.status == 0) {
      EXPECT_NE(result.out.find("Usage:"), std::string::npos);
    } else {
      EXPECT_EQ(result.out, "");
    }
  }
  // Nothing to read (a script's list of files that came out empty) is no
  // healthy stream: the usage on standard error, status 1.
  const ToolResult empty = run({});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_TRUE(empty.err.starts_with("Usage:\n")) << empty.err;
  const ToolResult version = run({"--version"});
  EXPECT_EQ(version.out, "Vantrel v1\n");
  // "--" ends the options: a file may be called "-j".
  copyFixtures({"clean_ffmpeg.ts"});
  ASSERT_EQ(shell("cp clean_ffmpeg.ts ./-j"), 0);
  const ToolResult named = run({"-j", "--", "-j"});
  EXPECT_EQ(named.status, 0);
  EXPECT_NE(named.out.find("{\"file\":\"-j\","), std::string::npos);
}

// A pipe is read as it comes: the report is the one of the file.
TEST_F(InspectTest, ReadsFromAPipe) {
  copyFixtures({"tables.ts"});
  ASSERT_EQ(shell("cat tables.ts | \"$INSPECT\" -j /dev/stdin > piped.json; test $? = 2"), 0);
  std::string expected = readWholeFile(inspectData("tables.json"));
  expected.replace(expected.find("\"tables.ts\""), 11, "\"/dev/stdin\"");
  EXPECT_EQ(readFile("piped.json"), expected);
}

// Bytes that are no transport stream, an empty file, a lone packet: each
// is reported, with nothing measured that was not there.
TEST_F(InspectTest, StreamsThatAreHardlyStreams) {
  writeFile("empty.ts", std::string());
  std::string noise;
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245 + 12345;
    noise.push_back(static_cast<char>(state >> 24));
  }
  writeFile("noise.ts", noise);
  std::string lone(188, '\xff');
  lone[0] = 0x47;
  lone[1] = 0x01;
  lone[2] = 0x00;
  lone[3] = 0x10;
  writeFile("lone.ts", lone + "abc");
  writeFile("text.ts", std::string(5000, 'x') + "\n");
  ToolResult result = run({"-j", "empty.ts", "noise.ts", "lone.ts", "text.ts"});
  // A file without a packet is no stream to call clean: a failure, and the
  // others are reported all the same.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: 'empty.ts' is not a transport stream: no packet found\n"
            "Error: 'text.ts' is not a transport stream: no packet found\n");
  expectValidJson(result.out.substr(0, result.out.find('\n')));
  EXPECT_EQ(result.out.find(R"("file":"empty.ts")"), std::string::npos);
  EXPECT_NE(result.out.find(R"({"file":"lone.ts","size":191,"packets":1,"bytes_outside_packets":3,)"
                            R"("duration":null,"bitrate":null,"errors":0,"programs":[],)"
                            R"("pids":{"256":{"packets":1,"share":1,"bitrate":null,"pes":0,)"),
            std::string::npos);
  // Near the end of a file fewer sync bytes make sync: with one whole packet
  // left, its own. Noise ends with one "packet".
  EXPECT_NE(result.out.find(R"({"file":"noise.ts","size":200000,"packets":1,)"
                            R"("bytes_outside_packets":199812,)"),
            std::string::npos);
  result = run({"empty.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

}  // namespace
