// End-to-end: vantrel-inspect watching network inputs on loopback, fed by
// the test sender (bench/send_stream.cc) with faults at known places.
#include <pcap/pcap.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_tool.h"

namespace {

// Each test listens on ports of its own (ctest runs tests in parallel).
class LiveTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    binary_ = VANTREL_INSPECT_BINARY;
  }
};

// How often `what` occurs in text.
int countOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The value of "key":N in the last line that has it.
std::string lastValue(const std::string& text, const std::string& key) {
  const std::regex pattern("\"" + key + "\":(-?[0-9.]+)");
  std::string value;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    value = (*it)[1];
  }
  return value;
}

TEST_F(LiveTest, RtpDatagramsLostDuplicatedAndReorderedAreCountedApart) {
  // clean_ffmpeg.ts: 524 packets at 250 kbit/s, 75 datagrams of 7.
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 4.5 --pcr-interval 100 "
                  "rtp://127.0.0.1:47104 >report.json 2>err.txt & sleep 0.5; "
                  "$SEND --rtp --drop 20,21 --duplicate 40 --swap 60 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47104; wait; }"),
            0);
  const std::string report = readFile("report.json");
  EXPECT_EQ(readFile("err.txt").find("Error"), std::string::npos) << readFile("err.txt");
  EXPECT_EQ(lastValue(report, "lost_total"), "2") << report;
  EXPECT_EQ(lastValue(report, "duplicated_total"), "1");
  EXPECT_EQ(lastValue(report, "reordered_total"), "1");
  // A report every period, then the whole report.
  EXPECT_GE(countOf(report, "\"period\":"), 4);
  EXPECT_EQ(countOf(report, "\"file\":\"rtp://127.0.0.1:47104\""), 1);
  // The two datagrams lost leave a continuity error on the PIDs they carried.
  EXPECT_NE(lastValue(report, "Continuity_count_error"), "0");
}

// Losses as they are on RTP: three datagrams of seven packets lost in a
// row are three datagrams and 21 packets (the Media Loss Rate of their
// second); a sender that starts again with another SSRC and sequence is a
// new source: no loss, no reordering, and its new timestamps do not make
// the jitter jump.
TEST_F(LiveTest, RtpLossesAndARestartedSender) {
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 8 rtp://127.0.0.1:47150 >report.json "
                  "2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --rtp --drop 30,31,32 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47150; "
                  "$SEND --rtp --ssrc 0x1234 --sequence 40000 $DATA/inspect/clean_ffmpeg.ts "
                  "127.0.0.1 47150; wait $probe; true; }"),
            0);
  const std::string report = readFile("report.json");
  EXPECT_EQ(lastValue(report, "lost_total"), "3") << report;
  EXPECT_EQ(lastValue(report, "reordered_total"), "0");
  // The worst second of all the periods: 21 packets, over the second the
  // interval lasted.
  double worstLossRate = 0;
  const std::regex mlr("\"mlr\":([0-9.]+)");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), mlr);
       it != std::sregex_iterator(); ++it) {
    worstLossRate = std::max(worstLossRate, std::stod((*it)[1]));
  }
  EXPECT_GT(worstLossRate, 18.0) << report;
  EXPECT_LE(worstLossRate, 21.0) << report;
  EXPECT_LT(std::stod(lastValue(report, "jitter_ms")), 50.0) << report;
  EXPECT_NE(report.find("\"rtp\":{\"lost\":3,\"duplicated\":0,\"reordered\":0,"),
            std::string::npos);
}

// Three damaged sync bytes in a row: by the rule a file's framing follows,
// one Sync_byte_error and one TS_sync_loss, as the same bytes give as a
// file.
TEST_F(LiveTest, SyncIsLostAndFoundAsInAFile) {
  std::string stream = readWholeFile(testDataPath("inspect/clean_ffmpeg.ts"));
  for (const size_t packet : {100, 101, 102}) stream[packet * 188] = 0;
  writeFile("damaged.ts", stream);
  ASSERT_EQ(shell("{ $INSPECT -j --every 10 --duration 4.5 udp://127.0.0.1:47152 >report.json "
                  "2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND damaged.ts 127.0.0.1 47152; wait $probe; "
                  "$INSPECT -j damaged.ts >file.json; true; }"),
            0);
  for (const char* name : {"report.json", "file.json"}) {
    const std::string report = readFile(name);
    EXPECT_NE(report.find("\"TS_sync_loss\":{\"priority\":1,\"count\":1,"), std::string::npos)
        << name << ": " << report.substr(0, 600);
    EXPECT_NE(report.find("\"Sync_byte_error\":{\"priority\":1,\"count\":1,"),
              std::string::npos)
        << name;
  }
}

// A second of datagrams lost leaves the Delay Factor as it was before: the
// rate the buffer drains at comes from PCR pairs with nothing lost between
// them (drained at what arrived instead, it stayed inflated for the rest
// of the run).
TEST_F(LiveTest, ALossLeavesTheDelayFactorAsItWas) {
  std::string drop;  // datagrams 700 to 865: about a second, 4.2 s in
  for (int i = 700; i < 866; ++i) drop += (drop.empty() ? "" : ",") + std::to_string(i);
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 10 udp://127.0.0.1:47154 >report.json "
                  "2>err.txt & probe=$!; sleep 0.5; $SEND --packets 1 --loop 3 --drop " + drop +
                  " $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47154; wait $probe; true; }"),
            0);
  const std::string report = readFile("report.json");
  // The loss itself is in the interval it drained the buffer through
  // (reported when that interval closes, about 7 s in); the periods after
  // it, while the stream runs (to about 9.9 s), are as before it.
  const std::regex period("\"time\":([0-9.]+),\"period\":[^\n]*\"mdi\":\\{\"df_ms\":([0-9.]+|null)");
  int after = 0;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), period);
       it != std::sregex_iterator(); ++it) {
    const double time = std::stod((*it)[1]);
    if (time < 8 || time > 10 || (*it)[2] == "null") continue;
    ++after;
    EXPECT_LT(std::stod((*it)[2]), 30.0) << (*it)[0];
  }
  EXPECT_GE(after, 2) << report;
}

// Senders no one here wrote, encoding live: ffmpeg -re and GStreamer send
// in bursts. Each period's Delay Factor is measured (the drain rate comes
// from the PCRs, not from when datagrams came), and the PCR line runs on
// through every pause: PCR_FO, fitted over windows of 4 s, stays within
// what the bursts allow (a fit started again at each pause read millions
// of ppm), and PCR_OJ shows the bursts.
TEST_F(LiveTest, BurstySendersKeepOneClockLine) {
  const bool ffmpeg = shell("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0;
  const bool gstreamer = shell("gst-inspect-1.0 x264enc >/dev/null 2>&1 && "
                               "gst-inspect-1.0 mpegtsmux >/dev/null 2>&1") == 0;
  if (!ffmpeg && !gstreamer) GTEST_SKIP() << "neither ffmpeg nor GStreamer with x264 here";
  std::string senders;
  if (ffmpeg) {
    senders += "ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=320x180:rate=25 -t 10 "
               "-c:v libx264 -preset ultrafast -b:v 1M -f mpegts "
               "'udp://127.0.0.1:47156?pkt_size=1316' & ";
  }
  if (gstreamer) {
    senders += "gst-launch-1.0 -q videotestsrc is-live=true num-buffers=250 ! "
               "video/x-raw,width=320,height=180,framerate=25/1 ! "
               "x264enc tune=zerolatency bitrate=1000 ! mpegtsmux ! "
               "udpsink host=127.0.0.1 port=47158 & ";
  }
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --fo-window 4 udp://127.0.0.1:47156 "
                  "udp://127.0.0.1:47158 >report.json 2>err.txt & probe=$!; sleep 0.5; " +
                  senders + "wait %2 %3 2>/dev/null; kill -TERM $probe; wait $probe; true; }"),
            0);
  const std::string report = readFile("report.json");
  for (const auto& [port, used] : {std::pair{"47156", ffmpeg}, std::pair{"47158", gstreamer}}) {
    if (!used) continue;
    const std::regex period(std::string("\"input\":\"udp://127\\.0\\.0\\.1:") + port +
                            "\",\"time\":([0-9.]+),\"period\":[0-9.]+,\"bitrate\":([0-9]+)"
                            "[^\n]*\"df_ms\":([0-9.]+|null)"
                            "(?:[^\n]*\"fo_ppm\":(-?[0-9.]+|null))?");
    std::vector<double> offsets;
    int measuredDf = 0;
    int periods = 0;
    for (auto it = std::sregex_iterator(report.begin(), report.end(), period);
         it != std::sregex_iterator(); ++it) {
      ++periods;
      if ((*it)[3] != "null") {
        ++measuredDf;
        EXPECT_GT(std::stod((*it)[3]), 0) << (*it)[0];
      }
      if ((*it)[4].matched && (*it)[4] != "null") offsets.push_back(std::stod((*it)[4]));
    }
    // The first period or two come before half a second of PCRs gave a
    // rate; the sender's last ones hold its flush.
    EXPECT_GE(periods, 8) << port << report;
    EXPECT_GE(measuredDf, periods - 3) << port << report;
    ASSERT_GE(offsets.size(), 3u) << port << report;
    std::sort(offsets.begin(), offsets.end(),
              [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(std::fabs(offsets[offsets.size() / 2]), 1000) << port << report;
  }
}

TEST_F(LiveTest, ACleanStreamCountsNothingAndAPatRemovedCountsOnce) {
  // One packet a datagram: at 250 kbit/s seven would arrive 42 ms apart.
  ASSERT_EQ(shell("{ $INSPECT --every 1 --duration 4.5 --pcr-interval 100 udp://127.0.0.1:47106 "
                  "udp://127.0.0.1:47108 >report.txt 2>err.txt & sleep 0.5; "
                  "$SEND --packets 1 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47106 & "
                  "$SEND --packets 1 --no-pat-at 1 --no-pat-for 0.6 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47108; wait; }"),
            0 /* the PAT_error makes the probe's status 2, but the shell's is the sender's */);
  const std::string report = readFile("report.txt");
  const size_t second = report.find("file 'udp://127.0.0.1:47108'");
  ASSERT_NE(second, std::string::npos) << report;
  const std::string clean = report.substr(report.find("file 'udp://127.0.0.1:47106'"),
                                          second - report.find("file 'udp://127.0.0.1:47106'"));
  EXPECT_NE(clean.find("verdict: clean"), std::string::npos) << clean;
  // Each period of the clean stream: no loss, and a small Delay Factor: a
  // datagram's time at its rate (188 bytes at 250 kbit/s: 6 ms), and what
  // the sender's scheduling adds on a busy machine (up to 14 ms seen). A
  // drain rate 10 % wrong would drift 100 ms in a period.
  const std::regex mdi("udp://127\\.0\\.0\\.1:47106 [0-9.]+ s [0-9.]+ Mbit/s DF ([0-9.]+) ms MLR ([0-9]+)");
  int periods = 0;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), mdi);
       it != std::sregex_iterator(); ++it, ++periods) {
    EXPECT_LT(std::stod((*it)[1]), 30.0) << (*it)[0];
    EXPECT_EQ((*it)[2], "0") << (*it)[0];
  }
  // The first second may end before half a second of PCRs gave the rate:
  // "DF not measured", never a Delay Factor of 0.
  EXPECT_GE(periods, 3) << report;
  EXPECT_EQ(report.find(" DF 0.0 ms"), std::string::npos) << report;
  const std::string faulted = report.substr(second);
  EXPECT_NE(faulted.find("1.3  PAT_error                          1\n"), std::string::npos)
      << faulted;
  // Counted when the PAT had been missing for 0.5 s, 1.5 s in.
  EXPECT_TRUE(std::regex_search(faulted, std::regex(", 1\\.[5-7][0-9]* s, PID 0: PAT missing for")))
      << faulted;
}

// Twenty PCR PIDs, each on a clock of its own (PID 32 + k runs k seconds
// ahead), one PCR a millisecond in turn: past the first few they are found
// by a table, and each PID keeps its own meter: every one measured in the
// last period, none mistaken for another (a PCR of another clock would
// jump by seconds).
TEST_F(LiveTest, ManyPcrPidsEachKeepTheirOwnMeter) {
  Bytes stream;
  constexpr int kPids = 20;
  for (int ms = 0; ms < 4000; ++ms) {
    PacketSpec pcr;
    pcr.pid = static_cast<uint16_t>(32 + ms % kPids);
    pcr.adaptationFieldControl = 2;
    const uint64_t ticks = static_cast<uint64_t>(ms) * 27000 + (ms % kPids) * 27000000ull;
    pcr.adaptation = concat({{0x10}, clockField(ticks / 300, static_cast<uint16_t>(ticks % 300))});
    const Bytes packet = makePacket(pcr);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  writeFile("pcrs.ts", stream);
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 4.5 udp://127.0.0.1:47130 >report.json "
                  "2>err.txt & sleep 0.5; $SEND --rate 1504000 pcrs.ts 127.0.0.1 47130; wait; }"),
            0);
  const std::string report = readFile("report.json");
  // The PCR meters of the last period line that has any.
  std::string lastPcrs;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    const size_t from = line.find("\"pcr\":{");
    const size_t to = line.find("},\"datagrams\"");
    if (from != std::string::npos && to != std::string::npos && to > from + 7) {
      lastPcrs = line.substr(from + 7, to - from - 7);
    }
  }
  const std::regex meter("\"([0-9]+)\":\\{\"oj_ms\":([0-9.]+),");
  int meters = 0;
  for (auto it = std::sregex_iterator(lastPcrs.begin(), lastPcrs.end(), meter);
       it != std::sregex_iterator(); ++it, ++meters) {
    EXPECT_EQ(std::stoi((*it)[1]), 32 + meters) << lastPcrs;
    EXPECT_LT(std::stod((*it)[2]), 100.0) << (*it)[0];
  }
  EXPECT_EQ(meters, kPids) << report;
}

// Datagrams are read whole, whatever their size: 21 packets (3,948 bytes,
// as GStreamer's tsparse sends them), the 348 of the largest UDP datagram,
// and 348 behind an RTP header. Bytes that are no whole packet are
// reported; datagrams of the other scheme are said once.
TEST_F(LiveTest, DatagramsAreReadWholeAndWhatIsNoPacketIsSaid) {
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 4 udp://127.0.0.1:47132 "
                  "udp://127.0.0.1:47134 rtp://127.0.0.1:47136 udp://127.0.0.1:47138 "
                  "rtp://127.0.0.1:47140 >report.json 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --packets 21 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47132 & "
                  "$SEND --packets 348 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47134 & "
                  "$SEND --rtp --packets 348 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47136 & "
                  "$SEND --rtp --packets 7 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47138 & "
                  "$SEND --packets 7 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47140 & "
                  "python3 -c \"import socket; s = socket.socket(socket.AF_INET, "
                  "socket.SOCK_DGRAM); [s.sendto(b'G\\x1f\\xff\\x10' + bytes(196), "
                  "('127.0.0.1', 47132)) "
                  "for _ in range(2)]\"; wait $probe; test $? -ne 1; }"),
            0)
      << readFile("err.txt");
  const std::string report = readFile("report.json");
  for (const char* input : {"udp://127.0.0.1:47132", "udp://127.0.0.1:47134",
                            "rtp://127.0.0.1:47136"}) {
    const size_t at = report.find("{\"file\":\"" + std::string(input) + "\"");
    ASSERT_NE(at, std::string::npos) << input << "\n" << report;
    const std::string whole = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(whole.find("\"Continuity_count_error\":{\"priority\":1,\"count\":0,"),
              std::string::npos)
        << whole.substr(0, 400);
    EXPECT_NE(whole.find(input == std::string("udp://127.0.0.1:47132")
                             ? "\"size\":98888,\"packets\":526,\"bytes_outside_packets\":24,"
                             : "\"size\":98512,\"packets\":524,\"bytes_outside_packets\":0,"),
              std::string::npos)
        << whole.substr(0, 200);
  }
  std::string periods;  // the period lines of the input the odd datagrams went to
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("{\"input\":\"udp://127.0.0.1:47132\"")) periods += line + "\n";
  }
  EXPECT_EQ(lastValue(periods, "bytes_outside_packets_total"), "24") << periods;
  const std::string err = readFile("err.txt");
  EXPECT_EQ(countOf(err, "input 'udp://127.0.0.1:47138': its datagrams carry RTP headers: watch "
                         "it as 'rtp://127.0.0.1:47138'\n"),
            1)
      << err;
  EXPECT_EQ(countOf(err, "input 'rtp://127.0.0.1:47140': its datagrams carry no RTP header: "
                         "watch it as 'udp://127.0.0.1:47140'\n"),
            1)
      << err;
}

TEST_F(LiveTest, SilenceIsInputLostThenBack) {
  ASSERT_EQ(shell("{ $INSPECT --every 10 --duration 5 --pcr-interval 100 udp://127.0.0.1:47110 "
                  ">report.txt 2>err.txt & sleep 0.5; "
                  "$SEND --pause-at 1 --pause-for 2 $DATA/inspect/clean_ffmpeg.ts "
                  "127.0.0.1 47110; wait; }"),
            0);
  const std::string report = readFile("report.txt");
  EXPECT_EQ(countOf(report, " s input lost\n"), 1) << report;
  EXPECT_EQ(countOf(report, " s input back after "), 1) << report;
  EXPECT_NE(report.find("input losses 1 (2."), std::string::npos) << report;
}

TEST_F(LiveTest, SigintEndsWithTheWholeReport) {
  const pid_t probe = spawn({"-j", "udp://127.0.0.1:47112"});
  ASSERT_EQ(shell("sleep 0.5; $SEND --drop 10 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47112"), 0);
  ::kill(probe, SIGINT);
  const ToolResult result = finish(probe, false);
  // A datagram dropped: a continuity error, so 2.
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.out.find("\"file\":\"udp://127.0.0.1:47112\""), std::string::npos);
  EXPECT_NE(lastValue(result.out, "Continuity_count_error"), "0");
}

TEST_F(LiveTest, BadAddressesAreRefused) {
  struct Case {
    const char* url;
    const char* error;
  };
  for (const Case& test : {Case{"udp://239.1.1.1", "no port given"},
                           Case{"udp://ff3e::1:5000", "an IPv6 address goes in brackets"},
                           Case{"udp://239.1.1.1:70000", "is not 1 to 65535"},
                           Case{"rtp://10.0.0.1@127.0.0.1:5000",
                                "a source is given only with a multicast group"},
                           Case{"udp://[ff1e::1]:47114?ifaddr=nosuch0",
                                "cannot find interface 'nosuch0'"},
                           Case{"udp://[ff1e::1]:47114?ifaddr=99999999999999999999999",
                                "?ifaddr= takes an interface's address or name, not "
                                "'99999999999999999999999'"},
                           Case{"udp://[ff1e::1]:47114?ifaddr=999999999999",
                                "cannot find interface '999999999999'"},
                           Case{"udp://239.1.1.1:47114?ifaddr=lo",
                                "cannot use ?ifaddr='lo': an IPv4 group needs an IPv4 address"},
                           // The address as given stays on one line.
                           Case{"udp://127.0.0.1:47114?ifaddr=x\nFAKE 0.2 s 99.00 Mbit/s",
                                "Error: input 'udp://127.0.0.1:47114?ifaddr=x\\nFAKE 0.2 s 99.00 "
                                "Mbit/s': ?ifaddr= takes an interface's address or name, not "
                                "'x\\nFAKE 0.2 s 99.00 Mbit/s'\n"},
                           Case{"udp://[ff02::1:4]:47114?ifaddr=nosuch0",
                                "cannot find interface 'nosuch0'"}}) {
    const ToolResult result = run({test.url});
    EXPECT_EQ(result.status, 1) << test.url;
    EXPECT_NE(result.err.find(test.error), std::string::npos) << result.err;
  }
  const ToolResult nowhere = run({"--svg", "no/such/dir/live.svg", "udp://127.0.0.1:47114"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_TRUE(nowhere.err.starts_with("Error: cannot open output file 'no/such/dir/live.svg'"))
      << nowhere.err;
  // Debian's HTTP server under prometheus-cpp has no IPv6: said so, where so.
  const ToolResult v6 = run({"--metrics", "[::1]:0", "--duration", "0.1", "udp://127.0.0.1:47114"});
  if (v6.status != 0) {
    EXPECT_EQ(v6.err, "Error: cannot serve metrics on '[::1]:0': the HTTP server here takes "
                      "IPv4 addresses only (e.g. ':9464')\n");
  }
  const ToolResult mixed = run({"udp://127.0.0.1:47114", "file.ts"});
  EXPECT_EQ(mixed.err, "Error: give files or network inputs, not both (see -h)\n");
  // One address twice, however written.
  const ToolResult twice = run({"udp://[::1]:47114", "rtp://[0:0::1]:47114"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, "Error: input 'rtp://[0:0::1]:47114' is input 'udp://[::1]:47114' again: "
                       "give each address once\n");
}

}  // namespace

namespace {

// A Prometheus server scrapes the probe; its counter is the probe's count.
TEST_F(LiveTest, PrometheusScrapesTheCounters) {
  if (shell("command -v prometheus >/dev/null") != 0) {
    GTEST_SKIP() << "Debian's prometheus is not installed";
  }
  writeFile("prometheus.yml",
            std::string("global:\n  scrape_interval: 1s\nscrape_configs:\n"
                        "  - job_name: vantrel\n    static_configs:\n"
                        "      - targets: ['127.0.0.1:47192']\n"));
  ASSERT_EQ(shell("{ prometheus --config.file=prometheus.yml --storage.tsdb.path=tsdb "
                  "--web.listen-address=127.0.0.1:47194 >prometheus.log 2>&1 & server=$!; "
                  "$INSPECT -j --every 1 --duration 7 --metrics 127.0.0.1:47192 "
                  "udp://127.0.0.1:47116 >report.json 2>err.txt & probe=$!; sleep 1; "
                  "$SEND --drop 10,30 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47116; "
                  "wait $probe; python3 -c \"import urllib.request, urllib.parse; "
                  "q = urllib.parse.quote('max_over_time(vantrel_indicator_total"
                  "{indicator=\\\"Continuity_count_error\\\"}[1m])'); "
                  "print(urllib.request.urlopen('http://127.0.0.1:47194/api/v1/query?query=' + q)"
                  ".read().decode())\" >query.json; kill $server; wait $server; true; }"),
            0);
  const std::string report = readFile("report.json");
  const std::string counted = lastValue(report, "Continuity_count_error");
  ASSERT_NE(counted, "0") << report;
  // {"status":"success","data":{"resultType":"vector","result":[{"metric":{...},"value":[T,"2"]}]}}
  const std::string query = readFile("query.json");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(query, match, std::regex(R"re("value":\[[0-9.]+,"([0-9]+)"\])re")))
      << query << readFile("prometheus.log");
  EXPECT_EQ(match[1].str(), counted);
}

}  // namespace

namespace {

// A main and a backup feed of one group, each on an interface of its own
// (two pairs of virtual Ethernet interfaces in the test's namespace), IPv4
// and IPv6: each input takes only its own feed, as if it were alone.
TEST_F(LiveTest, TwoFeedsOfOneGroupOnTwoInterfacesStayApart) {
  if (shell("unshare -rn true 2>/dev/null") != 0) {
    GTEST_SKIP() << "this machine lets no test make a network namespace (unshare -rn)";
  }
  ASSERT_EQ(shell("unshare -rn sh -c '"
                  "ip link set lo up && ip link add v0 type veth peer name v1 && "
                  "ip link add w0 type veth peer name w1 || exit 9; "
                  "for i in v0 v1 w0 w1; do ip link set $i up || exit 9; done; "
                  "ip addr add 10.1.0.1/24 dev v0 && ip addr add 10.1.0.2/24 dev v1 && "
                  "ip addr add 10.2.0.1/24 dev w0 && ip addr add 10.2.0.2/24 dev w1 && "
                  "ip addr add fd01::1/64 dev v0 nodad && ip addr add fd02::1/64 dev w0 nodad || "
                  "exit 9; "
                  // Both ends are in one namespace: the receiving side must take
                  // datagrams from an address of its own.
                  "sysctl -qw net.ipv4.conf.v1.accept_local=1 net.ipv4.conf.w1.accept_local=1 "
                  "net.ipv4.conf.all.accept_local=1 || exit 9; "
                  "$INSPECT -j --every 10 --duration 4.5 "
                  "\"udp://239.1.1.1:5000?ifaddr=10.1.0.2\" \"udp://239.1.1.1:5000?ifaddr=10.2.0.2\" "
                  "\"udp://[ff1e::7]:5002?ifaddr=v1\" \"udp://[ff1e::7]:5002?ifaddr=w1\" "
                  ">report.json 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts 239.1.1.1 5000 & "
                  "$SEND --interface w0 $DATA/ends/gstreamer.ts 239.1.1.1 5000 & "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts ff1e::7 5002 & "
                  "$SEND --interface w0 $DATA/ends/gstreamer.ts ff1e::7 5002; "
                  "wait $probe; test $? -ne 1'"),
            0)
      << readFile("err.txt");
  const std::string report = readFile("report.json");
  for (const auto& [input, size] :
       {std::pair<const char*, const char*>{"udp://239.1.1.1:5000?ifaddr=10.1.0.2", "98512"},
        {"udp://239.1.1.1:5000?ifaddr=10.2.0.2", "45496"},
        {"udp://[ff1e::7]:5002?ifaddr=v1", "98512"},
        {"udp://[ff1e::7]:5002?ifaddr=w1", "45496"}}) {
    EXPECT_NE(report.find("{\"file\":\"" + std::string(input) + "\",\"size\":" + size + ","),
              std::string::npos)
        << input << "\n" << report;
  }
  EXPECT_EQ(countOf(report, "\"Continuity_count_error\":{\"priority\":1,\"count\":0,"), 4);
}

// Multicast in a network namespace of the test's own (loopback, with the
// IPv4 multicast ranges routed there, and a pair of virtual Ethernet
// interfaces for IPv6 multicast, which loopback does not carry): a group
// joined for any source, one joined for one source (a stream of another
// source is not taken), IPv6 multicast both ways, link-local IPv6
// multicast on the interface ?ifaddr= or the address's zone names, and
// IPv6 unicast.
TEST_F(LiveTest, MulticastGroupsAndSourcesInANamespaceOfItsOwn) {
  if (shell("unshare -rn true 2>/dev/null") != 0) {
    GTEST_SKIP() << "this machine lets no test make a network namespace (unshare -rn)";
  }
  ASSERT_EQ(shell("unshare -rn sh -c '"
                  "ip link set lo up && ip link set lo multicast on && "
                  "ip route add 239.0.0.0/8 dev lo src 127.0.0.1 && "
                  "ip route add 232.0.0.0/8 dev lo src 127.0.0.1 || exit 9; "
                  "ip link add v0 type veth peer name v1 && ip link set v0 up && "
                  "ip link set v1 up && ip addr add fd00::1/64 dev v0 nodad && "
                  "ip addr add fd00::2/64 dev v1 nodad || exit 9; "
                  "$INSPECT -j --every 10 --duration 4.5 udp://239.1.1.1:5000 "
                  "udp://127.0.0.1@232.1.1.1:5002 udp://127.0.0.2@232.1.1.1:5003 "
                  "\"rtp://[::1]:5004\" \"udp://[ff1e::1:2]:5006?ifaddr=v1\" "
                  "\"udp://[fd00::1]@[ff3e::1:3]:5008?ifaddr=v1\" "
                  "\"udp://[ff02::1:4]:5010?ifaddr=v1\" \"udp://[ff02::1:5%v1]:5012\" "
                  ">report.json 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND $DATA/inspect/clean_ffmpeg.ts 239.1.1.1 5000 & "
                  "$SEND --streams 2 $DATA/inspect/clean_ffmpeg.ts 232.1.1.1 5002 & "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts ff1e::1:2 5006 & "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts ff3e::1:3 5008 & "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts ff02::1:4 5010 & "
                  "$SEND --interface v0 $DATA/inspect/clean_ffmpeg.ts ff02::1:5 5012 & "
                  "$SEND --rtp $DATA/inspect/clean_ffmpeg.ts ::1 5004; wait $probe; "
                  "echo $? >status.txt'"),
            0)
      << readFile("err.txt");
  // The input of another source took nothing: no stream, the run fails.
  EXPECT_EQ(readFile("status.txt"), "1\n");
  EXPECT_NE(readFile("err.txt").find("Error: input 'udp://127.0.0.2@232.1.1.1:5003': no datagram "
                                     "received in "),
            std::string::npos)
      << readFile("err.txt");
  const std::string report = readFile("report.json");
  for (const char* input : {"udp://239.1.1.1:5000", "udp://127.0.0.1@232.1.1.1:5002",
                            "rtp://[::1]:5004", "udp://[ff1e::1:2]:5006?ifaddr=v1",
                            "udp://[fd00::1]@[ff3e::1:3]:5008?ifaddr=v1",
                            "udp://[ff02::1:4]:5010?ifaddr=v1", "udp://[ff02::1:5%v1]:5012"}) {
    EXPECT_NE(report.find("{\"file\":\"" + std::string(input) + "\",\"size\":98512,"),
              std::string::npos)
        << input << "\n" << report;
  }
  EXPECT_EQ(report.find("{\"file\":\"udp://127.0.0.2@232.1.1.1:5003\""), std::string::npos);
}

}  // namespace

namespace {

// A receive buffer far too small for a burst: the kernel drops datagrams,
// and the probe says how many.
TEST_F(LiveTest, DatagramsTheKernelDroppedAreCounted) {
  ASSERT_EQ(shell("{ $INSPECT -j --every 1 --duration 3 --buffer 4096 udp://127.0.0.1:47118 "
                  ">report.json 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --rate 400000000 --loop 40 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47118; "
                  "wait $probe; test $? -ne 1; }"),
            0);
  const std::string drops = lastValue(readFile("report.json"), "kernel_drops_total");
  ASSERT_FALSE(drops.empty());
  EXPECT_GT(std::stoll(drops), 0) << readFile("report.json").substr(0, 400);
}

}  // namespace

namespace {

// The header line of a picture: "'udp://...': N bytes from A s to B s, ...".
std::string pictureHeader(const std::string& svg) {
  std::smatch match;
  std::regex_search(svg, match, std::regex("class=\"header\"[^>]*>([^<]*)<"));
  return match.empty() ? std::string()
                       : std::regex_replace(match[1].str(), std::regex("&apos;"), "'");
}

// With a duration the picture is of the whole run; without one, of the last
// period, rewritten at each period's end. Either is complete or absent.
TEST_F(LiveTest, PicturesOfTheWholeRunOrOfEachPeriod) {
  ASSERT_EQ(shell("{ $INSPECT --every 1 --duration 4.5 --pcr-interval 100 --svg whole.svg "
                  "udp://127.0.0.1:47120 >whole.txt 2>err.txt & "
                  "$INSPECT --every 1 --pcr-interval 100 --svg period.svg "
                  "udp://127.0.0.1:47122 >period.txt 2>>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --packets 1 --no-pat-at 1 --no-pat-for 0.6 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47120 & "
                  "$SEND --packets 1 --no-pat-at 1 --no-pat-for 0.6 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47122 & sleep 2.2; "
                  "cp period.svg early.svg; wait %3 %4; sleep 0.5; kill -TERM $probe; wait; "
                  "ls -a >files.txt; }"),
            0);
  EXPECT_EQ(readFile("err.txt"), "");
  for (const char* name : {"whole.svg", "period.svg", "early.svg"}) {
    EXPECT_EQ(shell(std::string("python3 -c 'import sys, xml.dom.minidom; "
                                "xml.dom.minidom.parse(sys.argv[1])' ") + name),
              0)
        << name;
  }
  // No temporary file is left beside them.
  EXPECT_EQ(readFile("files.txt"),
            ".\n..\nearly.svg\nerr.txt\nfiles.txt\nperiod.svg\nperiod.txt\nwhole.svg\nwhole.txt\n");

  // The whole run: from the first datagram to the end, with the PAT_error
  // and the continuity error of the PAT's packets left out.
  const std::string whole = readFile("whole.svg");
  std::smatch match;
  const std::string wholeHeader = pictureHeader(whole);
  ASSERT_TRUE(std::regex_match(wholeHeader, match,
                               std::regex("'udp://127.0.0.1:47120': 98512 bytes from 0 s to "
                                          "([0-9.]+) s, 2 errors")))
      << wholeHeader;
  EXPECT_GT(std::stod(match[1]), 3.5);
  EXPECT_NE(whole.find("arrival time"), std::string::npos);
  EXPECT_NE(whole.find("PID 0: 2 priority 1 events (1.3, 1.4)"), std::string::npos);

  // Each period: a second of arrival time, rewritten as the run goes on.
  for (const char* name : {"early.svg", "period.svg"}) {
    const std::string header = pictureHeader(readFile(name));
    ASSERT_TRUE(std::regex_match(header, match,
                                 std::regex("'udp://127.0.0.1:47122': [0-9]+ bytes from ([0-9.]+) "
                                            "s to ([0-9.]+) s, (clean|[12] errors?)")))
        << name << ": " << header;
    EXPECT_NEAR(std::stod(match[2]) - std::stod(match[1]), 1.0, 0.15) << header;
  }
  EXPECT_NE(pictureHeader(readFile("early.svg")), pictureHeader(readFile("period.svg")));
  // The last picture counts what the last period's line counts.
  const std::string lines = readFile("period.txt");
  const size_t lastLine = lines.rfind("udp://127.0.0.1:47122 ", lines.find("file '"));
  ASSERT_NE(lastLine, std::string::npos) << lines;
  const std::string counts = lines.substr(lastLine, lines.find(" drops", lastLine) - lastLine);
  int errors = 0;
  const std::regex count(" [a-z_]+ ([0-9]+)");
  for (auto it = std::sregex_iterator(counts.begin() + static_cast<long>(counts.find(" sync_loss")),
                                      counts.end(), count);
       it != std::sregex_iterator(); ++it) {
    errors += std::stoi((*it)[1]);
  }
  EXPECT_TRUE(pictureHeader(readFile("period.svg"))
                  .ends_with(errors == 0   ? std::string(", clean")
                             : errors == 1 ? std::string(", 1 error")
                                           : ", " + std::to_string(errors) + " errors"))
      << pictureHeader(readFile("period.svg")) << "\n" << lines;
}

// SCTE-35 sections are counted by command in the metrics, heartbeats and
// repeats too; the final report lists the cues.
TEST_F(LiveTest, CuesAreCountedByCommand) {
  ASSERT_EQ(shell("{ $INSPECT --every 1 --metrics 127.0.0.1:47160 udp://127.0.0.1:47162 "
                  ">report.txt 2>err.txt & probe=$!; "
                  "$SEND --loop 1000 --rate 2500000 $DATA/inspect/cues.ts 127.0.0.1 47162 & "
                  "sender=$!; python3 -c \"\n"
                  "import re, time, urllib.request\n"
                  "want = ('splice_insert', 'time_signal', 'splice_null')\n"
                  "for _ in range(600):\n"
                  "    try:\n"
                  "        body = urllib.request.urlopen('http://127.0.0.1:47160/metrics', "
                  "timeout=2).read().decode()\n"
                  "    except OSError:\n"
                  "        body = ''\n"
                  "    counts = dict(re.findall(r'vantrel_scte35_cues_total\\{command=\\\"(\\w+)"
                  "\\\",stream=\\\"udp://127.0.0.1:47162\\\"\\} ([0-9]+)', body))\n"
                  "    if all(int(counts.get(c, 0)) >= 5 for c in want):\n"
                  "        break\n"
                  "    time.sleep(0.1)\n"
                  "print(' '.join(c + '=' + ('many' if int(counts.get(c, 0)) >= 5 else "
                  "counts.get(c, '0')) for c in want))\n"
                  "\" >scrape.txt 2>&1; kill $sender; wait $sender 2>/dev/null; "
                  "kill -TERM $probe; wait $probe; true; }"),
            0);
  EXPECT_EQ(readFile("scrape.txt"), "splice_insert=many time_signal=many splice_null=many\n")
      << readFile("err.txt");
  const std::string report = readFile("report.txt");
  EXPECT_NE(report.find("cues:\n  PID 500 (program 1): "), std::string::npos) << report;
  EXPECT_NE(report.find("splice_insert out, event 100, splice PTS 853200, break 2.000 s"),
            std::string::npos)
      << report;
}

// Connections that send nothing hold no scrape up: with two of them open,
// /metrics still answers at once. --metrics needs a port; port 0 takes
// any, and says which.
TEST_F(LiveTest, TheMetricsServerAnswersBesideIdleConnections) {
  ASSERT_EQ(shell("{ $INSPECT --every 1 --duration 3 --metrics 127.0.0.1:47198 "
                  "udp://127.0.0.1:47148 >report.txt 2>err.txt & probe=$!; "
                  "$SEND --loop 2 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47148 & sender=$!; "
                  "sleep 0.5; python3 -c \"\n"
                  "import socket, time, urllib.request\n"
                  "idle = [socket.create_connection(('127.0.0.1', 47198)) for _ in range(2)]\n"
                  "body = urllib.request.urlopen('http://127.0.0.1:47198/metrics', timeout=1.5)"
                  ".read().decode()\n"
                  "print('answered' if body.startswith('# HELP') else body)\n"
                  "\" >scrape.txt 2>&1; wait $probe; kill $sender; wait $sender 2>/dev/null; "
                  "true; }"),
            0);
  EXPECT_EQ(readFile("scrape.txt"), "answered\n");

  const ToolResult noPort = run({"--metrics", "127.0.0.1", "udp://127.0.0.1:47148"});
  EXPECT_EQ(noPort.status, 1);
  EXPECT_EQ(noPort.err,
            "Error: --metrics takes HOST:PORT (':9464' for every address, port 0 for any), not "
            "'127.0.0.1'\n");
  ASSERT_EQ(shell("$INSPECT --duration 0.5 --metrics 127.0.0.1:0 udp://127.0.0.1:47148 "
                  ">/dev/null 2>any.txt; true"),
            0);
  EXPECT_TRUE(std::regex_search(readFile("any.txt"),
                                std::regex("^metrics served on 127\\.0\\.0\\.1:[1-9][0-9]*\n")))
      << readFile("any.txt");
}

// A stopping signal that whoever started the probe ignored stays ignored
// (nohup), and one that is not ends the run with its report, also while a
// metrics server's threads run beside the probe.
TEST_F(LiveTest, StoppingSignalsEndTheRunUnlessIgnored) {
  ASSERT_EQ(shell("{ trap '' HUP; $INSPECT --every 1 --duration 2 udp://127.0.0.1:47124 "
                  ">ignored.txt 2>&1 & probe=$!; "
                  "$SEND --loop 3 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47124 & sender=$!; "
                  "sleep 0.5; kill -HUP $probe; wait $probe; echo $? >>ignored.txt; "
                  "kill $sender; wait $sender 2>/dev/null; true; }"),
            0);
  const std::string ignored = readFile("ignored.txt");
  // It ran on past the signal: a period line, then the whole report.
  EXPECT_TRUE(std::regex_search(ignored, std::regex("udp://127\\.0\\.0\\.1:47124 1\\.[0-9] s ")))
      << ignored;
  EXPECT_NE(ignored.find("file 'udp://127.0.0.1:47124': "), std::string::npos);
  EXPECT_TRUE(ignored.ends_with("\n0\n") || ignored.ends_with("\n2\n")) << ignored;

  ASSERT_EQ(shell("{ $INSPECT -j --metrics 127.0.0.1:47196 udp://127.0.0.1:47126 "
                  ">served.json 2>err.txt & probe=$!; "
                  "$SEND --loop 3 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47126 & sender=$!; "
                  "sleep 0.7; kill -TERM $probe; wait $probe; echo $? >status.txt; "
                  "kill $sender; wait $sender 2>/dev/null; true; }"),
            0);
  EXPECT_NE(readFile("served.json").find("{\"file\":\"udp://127.0.0.1:47126\""), std::string::npos)
      << readFile("err.txt");
  EXPECT_NE(readFile("status.txt"), "1\n");
}

// An input that never brings a datagram is no stream: the run fails with a
// line that says so (as for a file with no packet), the other inputs still
// reported. One that stops for good says so in its report and makes the
// run's status 2, however clean its packets were; the wait for the first
// datagram is no loss.
TEST_F(LiveTest, DeadInputsFail) {
  ASSERT_EQ(shell("{ $INSPECT --every 10 --duration 5 --pcr-interval 100 udp://127.0.0.1:47142 "
                  "udp://127.0.0.1:47144 >report.txt 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --packets 1 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47142; "
                  "wait $probe; echo $? >status.txt; }"),
            0);
  EXPECT_EQ(readFile("status.txt"), "1\n");
  // The run's length as it was (a loaded machine ends it a little late).
  EXPECT_TRUE(std::regex_match(
      readFile("err.txt"),
      std::regex("Error: input 'udp://127\\.0\\.0\\.1:47144': no datagram received in 5\\.[0-9] s\n")))
      << readFile("err.txt");
  const std::string report = readFile("report.txt");
  EXPECT_EQ(countOf(report, "47144"), 0) << report;
  // Lost once, about 1.1 s before the end (the stream lasts 3.15 s), not
  // while it was awaited.
  EXPECT_EQ(countOf(report, " s input lost\n"), 1) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex("\nverdict: clean; input lost for the last "
                                                   "1\\.[0-9]{3} s\n")))
      << report;

  ASSERT_EQ(shell("{ $INSPECT -j --every 10 --duration 5 --pcr-interval 100 "
                  "udp://127.0.0.1:47146 >report.json 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --packets 1 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47146; "
                  "wait $probe; echo $? >status.txt; }"),
            0);
  EXPECT_EQ(readFile("status.txt"), "2\n");
  const std::string json = readFile("report.json");
  EXPECT_TRUE(std::regex_search(json, std::regex("\"errors\":0,.*\"live\":\\{\"datagrams\":524,"
                                                 "\"kernel_drops\":0,\"truncated\":0,\"rtp\":null,"
                                                 "\"worst_df_ms\":[0-9.]+,\"packets_lost\":0,"
                                                 "\"worst_mlr\":0,\"losses\":1,"
                                                 "\"lost_seconds\":1\\.[0-9]+,"
                                                 "\"lost_for_last\":1\\.[0-9]+,"
                                                 "\"fo_window_s\":60,\"pcr\":\\{\"256\":"
                                                 "\\{\"worst_oj_ms\":[0-9.]+,\"fo_ppm\":null,"
                                                 "\"fo_ppm_lowest\":null,\"fo_ppm_highest\":null,"
                                                 "\"worst_dr_ppm_per_hour\":null\\}\\}\\}\\}\n")))
      << json;
}

}  // namespace

namespace {

std::string jsonText(const std::string& json, const std::string& key) {
  const std::regex pattern("\"" + key + "\":(\"[^\"]*\"|-?[0-9.]+|\\[[^\\]]*\\])");
  std::smatch match;
  return std::regex_search(json, match, pattern) ? std::string(match[1]) : "";
}

class CaptureTest : public LiveTest {
 protected:
  std::vector<std::string> captureFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("captures"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A datagram dropped 6 s into a 12 s stream: one capture around it, whose
// TS holds the 5 s before and after it (the default windows) and whose
// JSON names the packet of the counter error, where vantrel-inspect finds
// it in the TS; the input lost at the end is a capture of its own.
TEST_F(CaptureTest, ADroppedDatagramIsCapturedWhereItIs) {
  ASSERT_EQ(::mkdir(path("captures").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT --capture captures --every 20 --duration 15 "
                  "udp://127.0.0.1:47202 >report.txt 2>err.txt & "
                  "sleep 0.5; $SEND --drop 140 $DATA/inspect/cues.ts 127.0.0.1 47202; "
                  "wait; }"),
            0);
  const std::string report = readFile("report.txt");
  EXPECT_EQ(countOf(report, " capture 127.0.0.1_47202-"), 2) << report;
  EXPECT_NE(report.find("live captures: 2 ("), std::string::npos) << report;
  const std::vector<std::string> files = captureFiles();
  ASSERT_EQ(files.size(), 4u) << report;
  std::string counterError;
  for (const std::string& name : files) {
    if (name.find("-Continuity_count_error.json") != std::string::npos) counterError = name;
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  ASSERT_FALSE(counterError.empty()) << report;
  const std::string json = readFile("captures/" + counterError);
  EXPECT_EQ(jsonText(json, "trigger"), "\"Continuity_count_error\"");
  const std::string stream = counterError.substr(0, counterError.size() - 5) + ".ts";
  EXPECT_EQ(jsonText(json, "files"), "[\"" + stream + "\"]");
  // The capture's own inspection finds the counter error at that packet.
  binary_ = VANTREL_INSPECT_BINARY;
  const ToolResult inspected = run({"captures/" + stream});
  EXPECT_NE(inspected.out.find("      packet " + jsonText(json, "packet") + ", byte " +
                               jsonText(json, "byte") + ","),
            std::string::npos)
      << json << inspected.out;
  EXPECT_TRUE(std::regex_search(inspected.out,
                                std::regex("1\\.4  Continuity_count_error +[1-9]")))
      << inspected.out;
  // Five seconds before and after, by the capture's PCRs.
  const std::regex duration("duration ([0-9.]+) s");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(inspected.out, match, duration)) << inspected.out;
  EXPECT_NEAR(std::stod(match[1]), 10.0, 0.4) << inspected.out;
  EXPECT_NEAR(std::stod(jsonText(json, "seconds")), 5.0, 0.3) << json;
}

// The datagrams of a capture as a pcap file beside its TS: read back by
// libpcap, the same datagrams in the same order, their arrival times rising,
// to the capture's port.
TEST_F(CaptureTest, PcapFilesHoldEveryDatagramWithItsArrival) {
  ASSERT_EQ(::mkdir(path("captures").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT --capture captures --capture-format both --capture-before 1 "
                  "--capture-after 1 --capture-on 1.4 --every 10 --duration 4 "
                  "udp://127.0.0.1:47210 >report.txt 2>err.txt & sleep 0.5; $SEND --drop 40 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47210; wait; }"),
            0);
  const std::vector<std::string> files = captureFiles();
  ASSERT_EQ(files.size(), 3u) << readFile("report.txt") << readFile("err.txt");
  const std::string json = readFile("captures/" + files[0]);
  const std::string stream = readFile("captures/" + files[2]);
  char error[PCAP_ERRBUF_SIZE];
  pcap_t* pcap = pcap_open_offline(path("captures/" + files[1]).c_str(), error);
  ASSERT_NE(pcap, nullptr) << error;
  EXPECT_EQ(pcap_datalink(pcap), DLT_RAW);
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  std::string payloads;
  double last = 0;
  int datagrams = 0;
  while (pcap_next_ex(pcap, &header, &data) == 1) {
    ASSERT_GE(header->caplen, 28u);
    EXPECT_EQ(data[0], 0x45);   // IPv4, a 20-byte header
    EXPECT_EQ(data[9], 17);     // UDP
    EXPECT_EQ(data[22] << 8 | data[23], 47210);  // to the capture's port
    const double arrival = static_cast<double>(header->ts.tv_sec) + header->ts.tv_usec * 1e-6;
    EXPECT_GE(arrival, last);
    last = arrival;
    payloads.append(reinterpret_cast<const char*>(data + 28), header->caplen - 28);
    ++datagrams;
  }
  pcap_close(pcap);
  EXPECT_EQ(std::to_string(datagrams), jsonText(json, "datagrams"));
  // Plain UDP: the datagrams are the stream's packets.
  EXPECT_TRUE(payloads == stream);
}

// --capture-disk: the oldest capture of the run goes once the run's
// captures pass it; --capture-limit: triggers past it are counted, not
// captured.
TEST_F(CaptureTest, DiskAndRateBudgets) {
  ASSERT_EQ(::mkdir(path("captures").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT -j --capture captures --capture-before 0.5 --capture-after 0.5 "
                  "--capture-on 1.4 --capture-disk 40k --every 10 --duration 4 "
                  "udp://127.0.0.1:47212 >report.json 2>err.txt & sleep 0.5; $SEND --drop 15,60 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47212; wait; }"),
            0);
  const std::string report = readFile("report.json");
  EXPECT_EQ(countOf(report, "\"event\":\"capture\""), 2) << report;
  const std::vector<std::string> files = captureFiles();
  ASSERT_EQ(files.size(), 2u) << readFile("err.txt");  // the newer capture's TS and JSON
  EXPECT_NE(readFile("err.txt").find("' removed: this run's captures passed --capture-disk 40960 "
                                     "bytes\n"),
            std::string::npos)
      << readFile("err.txt");
  // The one kept is the newer: its name sorts after the removed one's.
  const std::string removed = readFile("err.txt").substr(readFile("err.txt").find("capture '") + 9);
  EXPECT_LT(removed.substr(0, removed.find(".ts'")), files[0]) << removed;

  ASSERT_EQ(::mkdir(path("limited").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT -j --capture limited --capture-before 0.5 --capture-after 0.5 "
                  "--capture-on 1.4 --capture-limit 1 --every 10 --duration 4 "
                  "udp://127.0.0.1:47214 >limited.json 2>limited.txt & sleep 0.5; "
                  "$SEND --drop 15,60 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47214; wait; }"),
            0);
  const std::string limited = readFile("limited.json");
  EXPECT_EQ(countOf(limited, "\"event\":\"capture\""), 1) << limited;
  EXPECT_TRUE(std::regex_search(limited, std::regex("\"capture_skipped\":[1-9]"))) << limited;
  EXPECT_NE(readFile("limited.txt").find("1 captures in the last hour (--capture-limit)"),
            std::string::npos);
}

// The metrics count the captures by trigger, and those abandoned.
TEST_F(CaptureTest, MetricsCountCaptures) {
  ASSERT_EQ(::mkdir(path("captures").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT --capture captures --capture-before 0.5 --capture-after 0.5 "
                  "--capture-on 1.4 --every 10 --duration 20 --metrics 127.0.0.1:47218 "
                  "udp://127.0.0.1:47216 >report.txt 2>err.txt & probe=$!; sleep 0.5; "
                  "$SEND --drop 30 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47216; "
                  "python3 -c \"import time, urllib.request\n"
                  "for _ in range(150):\n"
                  "    text = urllib.request.urlopen('http://127.0.0.1:47218/metrics').read().decode()\n"
                  "    if 'vantrel_captures_total{' in text: break\n"
                  "    time.sleep(0.1)\n"
                  "print(text)\" >metrics.txt; kill -TERM $probe; wait $probe; true; }"),
            0);
  const std::string metrics = readFile("metrics.txt");
  EXPECT_TRUE(std::regex_search(
      metrics, std::regex("vantrel_captures_total\\{[^}]*trigger=\"Continuity_count_error\"[^}]*\\} 1\n")))
      << metrics;
  EXPECT_TRUE(std::regex_search(
      metrics, std::regex("vantrel_capture_failures_total\\{stream=\"udp://127.0.0.1:47216\"\\} 0\n")))
      << metrics;
}

// A second fault inside the after-window extends the capture; a folder that
// cannot be written leaves the watch running, the capture counted as
// abandoned; a pause is an input lost and an input back capture.
TEST_F(CaptureTest, ExtensionsFailuresAndPauses) {
  ASSERT_EQ(::mkdir(path("captures").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT -j --capture captures --capture-before 1 --capture-after 1 "
                  "--capture-on 1.4 --every 10 --duration 5 udp://127.0.0.1:47204 "
                  ">report.json 2>err.txt & sleep 0.5; $SEND --drop 30,36 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47204; wait; }"),
            0);
  std::vector<std::string> files = captureFiles();
  ASSERT_EQ(files.size(), 2u) << readFile("report.json");
  const std::string json = readFile("captures/" + files[0]);
  // Each dropped datagram breaks the counters of several PIDs.
  EXPECT_EQ(jsonText(json, "later_triggers"), "[\"Continuity_count_error\"]") << json;
  EXPECT_GE(std::stoi(jsonText(json, "triggers")), 2) << json;
  EXPECT_NE(readFile("report.json").find("\"event\":\"capture\""), std::string::npos);
  EXPECT_NE(readFile("report.json").find(",\"capture_failures\":0,\"capture_skipped\":0}"),
            std::string::npos);

  ASSERT_EQ(shell("{ $INSPECT -j --capture missing/folder --capture-before 1 --capture-after 1 "
                  "--every 10 --duration 4 udp://127.0.0.1:47206 >gone.json 2>gone.txt & "
                  "sleep 0.5; $SEND --drop 30 $DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47206; "
                  "wait; }"),
            0);
  const std::string gone = readFile("gone.json");
  EXPECT_NE(gone.find("\"captures\":[],\"capture_failures\":1,"), std::string::npos) << gone;
  EXPECT_NE(readFile("gone.txt").find("abandoned: cannot create 'missing/folder/"),
            std::string::npos)
      << readFile("gone.txt");
  // The watch went on: the counter errors are all counted.
  EXPECT_TRUE(std::regex_search(
      gone, std::regex("\"Continuity_count_error\":\\{\"priority\":1,\"count\":[1-9]")))
      << gone;

  ASSERT_EQ(::mkdir(path("paused").c_str(), 0755), 0);
  ASSERT_EQ(shell("{ $INSPECT --capture paused --capture-before 1 --capture-after 0.5 "
                  "--capture-on input --every 10 --duration 6 udp://127.0.0.1:47208 "
                  ">paused.txt 2>paused.err & sleep 0.5; $SEND --pause-at 1 --pause-for 2.5 "
                  "$DATA/inspect/clean_ffmpeg.ts 127.0.0.1 47208; wait; }"),
            0);
  const std::string paused = readFile("paused.txt");
  EXPECT_EQ(countOf(paused, "(input_lost)\n"), 1) << paused;
  EXPECT_EQ(countOf(paused, "(input_back)\n"), 1) << paused;
}

}  // namespace
