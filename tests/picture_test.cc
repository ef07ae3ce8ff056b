// End-to-end: the pictures of vantrel-inspect --svg and vantrel-join --svg,
// checked for what they show (lanes, labels, where a mark lies, the gaps of
// a join), rendered by a real SVG renderer where one is installed, and
// written under the rules of every output.
#include <sys/stat.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"
#include "stream_builder.h"

namespace {

class PictureTest : public ToolTest {
 protected:
  void copyFixture(const std::string& name) const {
    writeFile(fileNameOf(name), readWholeFile(testDataPath(name)));
  }
  static std::string fileNameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
  }
  // Renders the picture with rsvg-convert, which must say nothing.
  // The picture is well-formed XML (Python's expat reads it) and a real
  // SVG renderer draws it without a word.
  void expectRenders(const std::string& svg) const {
    EXPECT_EQ(shell("python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' '" +
                    svg + "' 2> parse.err"),
              0)
        << svg << ": " << readFile("parse.err");
    if (shell("command -v rsvg-convert >/dev/null") != 0) {
      GTEST_SKIP() << "rsvg-convert not installed";
    }
    EXPECT_EQ(shell("rsvg-convert '" + svg + "' -o '" + svg + ".png' 2> render.err"), 0);
    EXPECT_EQ(readFile("render.err"), "") << svg;
    EXPECT_TRUE(exists(svg + ".png"));
  }
};

std::vector<std::string> allMatches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

// The group of the lane (or row) of a PID.
std::string laneOf(const std::string& svg, const std::string& kind, int pid) {
  const std::string open = "<g class=\"" + kind + "\" data-pid=\"" + std::to_string(pid) + "\">";
  const size_t start = svg.find(open);
  if (start == std::string::npos) return "";
  return svg.substr(start, svg.find("\n</g>", start) - start);
}

// File time at x, from the axis's tick marks.
double timeAtX(const std::string& svg, double x) {
  const std::regex tick(R"re(<text x="([0-9.]+)" y="[0-9.]+" class="tick" data-seconds="([0-9.e+-]+)")re");
  std::vector<std::pair<double, double>> ticks;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
       ++it) {
    ticks.push_back({std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  }
  if (ticks.size() < 2) return -1;
  const auto& [x0, t0] = ticks.front();
  const auto& [x1, t1] = ticks.back();
  return t0 + (x - x0) / (x1 - x0) * (t1 - t0);
}

double binSeconds(const std::string& svg) {
  std::smatch match;
  if (!std::regex_search(svg, match, std::regex("bins of ([0-9.]+) ms"))) return -1;
  return std::stod(match[1].str()) / 1000;
}

TEST_F(PictureTest, InspectionLanesLabelsAndMarks) {
  binary_ = VANTREL_INSPECT_BINARY;
  copyFixture("inspect/tables.ts");
  const ToolResult result = run({"--svg", "tables.svg", "tables.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "");
  // The report is the one without a picture.
  binary_ = VANTREL_INSPECT_BINARY;
  EXPECT_EQ(result.out, run({"tables.ts"}).out);
  const std::string svg = readFile("tables.svg");
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  EXPECT_NE(svg.find("<title>vantrel-inspect: tables.ts</title>"), std::string::npos);
  EXPECT_NE(svg.find("<desc>"), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
  EXPECT_NE(svg.find(">&apos;tables.ts&apos;: 98512 bytes, 3.128 s, 3 errors</text>"),
            std::string::npos);
  // A lane per PID, in program order: the PMT, its streams as listed, then
  // the others by number.
  EXPECT_EQ(allMatches(svg, R"re(<g class="lane" data-pid="(-?[0-9]+)">)re"),
            (std::vector<std::string>{"4096", "256", "257", "0", "17", "8191"}));
  const std::string audio = laneOf(svg, "lane", 257);
  EXPECT_NE(audio.find(">PID 257</text>"), std::string::npos);
  // Named by the service the SDT gives its program.
  EXPECT_NE(audio.find(">AAC (ADTS) \u00b7 Service01</text>"), std::string::npos);
  EXPECT_NE(audio.find(">eng</text>"), std::string::npos);
  EXPECT_NE(audio.find("class=\"rate\""), std::string::npos);
  EXPECT_NE(audio.find("class=\"pts\""), std::string::npos);
  // The lines' range is the PTSs' own, lowest to highest read (not the
  // last of the first bin, a bin width late).
  EXPECT_NE(audio.find(">PTS/DTS 1.400 s to 4.301 s</text>"), std::string::npos);
  EXPECT_NE(laneOf(svg, "lane", 256).find(">PTS/DTS 1.421 s to 4.381 s</text>"),
            std::string::npos);
  // It stands below the two rows of marks and their labels along the top
  // of the lane (at 13 and 25 px), so that "2.3, 2.3a" never covers it.
  for (const int pid : {256, 257}) {
    const std::string lane = laneOf(svg, "lane", pid);
    const auto tops = allMatches(lane, R"re(<rect x="[0-9.]+" y="([0-9.]+)")re");
    const auto ranges = allMatches(lane, R"re(<text x="[0-9.]+" y="([0-9.]+)" class="clock-range")re");
    ASSERT_FALSE(tops.empty());
    ASSERT_EQ(ranges.size(), 1u) << lane;
    EXPECT_GT(std::stod(ranges[0]) - std::stod(tops[0]), 25 + 9 + 9) << pid;
  }
  EXPECT_NE(laneOf(svg, "lane", 4096).find(">PMT of program 1 \u00b7 Service01</text>"),
            std::string::npos);
  EXPECT_NE(laneOf(svg, "lane", 8191).find(">null packets</text>"), std::string::npos);
  // The lane of the PCR that times the file says so; the fixed SI PIDs
  // name the tables that came on them.
  EXPECT_NE(laneOf(svg, "lane", 256).find(">PID 256 \u00b7 PCR, clock</text>"), std::string::npos);
  EXPECT_NE(laneOf(svg, "lane", 17).find(">SDT</text>"), std::string::npos);
  // Each mark is labelled with its indicator's number.
  EXPECT_EQ(allMatches(laneOf(svg, "lane", 0), R"re(class="event-label"[^>]*>([^<]*)</text>)re"),
            std::vector<std::string>{"1.3"});

  // The PAT missing from 0.5 s is marked where it was measured, at 1.420 s
  // (packet 239), within one bin; the broken CRC at 0.403 s on the PMT's lane.
  const double bin = binSeconds(svg);
  ASSERT_GT(bin, 0);
  const auto patMarks = allMatches(laneOf(svg, "lane", 0), R"re(class="event priority1" data-x="([0-9.]+)")re");
  ASSERT_EQ(patMarks.size(), 1u);
  EXPECT_NEAR(timeAtX(svg, std::stod(patMarks[0])), 1.419776, bin);
  const auto crcMarks = allMatches(laneOf(svg, "lane", 4096), R"re(class="event priority2" data-x="([0-9.]+)")re");
  ASSERT_EQ(crcMarks.size(), 1u);
  EXPECT_NEAR(timeAtX(svg, std::stod(crcMarks[0])), 0.403072, bin);
  // The legend counts every indicator.
  EXPECT_NE(svg.find(">1.3 PAT_error</text>"), std::string::npos);
  EXPECT_NE(svg.find(">not measured</text>"), std::string::npos);
  expectRenders("tables.svg");
}

// Each SCTE-35 cue is flagged in its PID's lane where it came, labelled
// with its command, vermillion where a check found something (its findings
// in the tooltip), with a dashed line at its splice time, its pre-roll
// later; the legend says what they are.
TEST_F(PictureTest, CuesAreFlaggedWhereTheyCame) {
  copyFixture("inspect/cues.ts");
  binary_ = VANTREL_INSPECT_BINARY;
  ASSERT_EQ(run({"--svg", "cues.svg", "cues.ts"}).status, 2);  // its bad CRC_32
  const std::string svg = readFile("cues.svg");
  const std::string lane = laneOf(svg, "lane", 500);
  EXPECT_EQ(allMatches(lane, R"re(class="cue-label"[^>]*>([^<]*)</text>)re"),
            (std::vector<std::string>{"signal", "signal", "out 100", "in 101", "out 102"}));
  EXPECT_EQ(allMatches(lane, R"re(class="cue" data-x="[0-9.]+" d="[^"]*" fill="(#[0-9A-F]+)")re"),
            (std::vector<std::string>{"#009E73", "#009E73", "#009E73", "#009E73", "#D55E00"}));
  // Arrival and pre-roll as the text report gives them (cues.txt).
  const double arrivals[] = {1.330, 2.412, 2.779, 5.330, 10.372};
  const double prerolls[] = {5.432, 5.349, 5.982, 5.431, 1.910};
  const auto flags = allMatches(lane, R"re(class="cue" data-x="([0-9.]+)")re");
  const auto splices = allMatches(lane, R"re(class="splice-time" x1="([0-9.]+)")re");
  ASSERT_EQ(flags.size(), 5u);
  ASSERT_EQ(splices.size(), 5u);
  // Within two pixels of about 12 ms (12 s over the axis).
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(timeAtX(svg, std::stod(flags[i])), arrivals[i], 0.025) << i;
    EXPECT_NEAR(timeAtX(svg, std::stod(splices[i])), arrivals[i] + prerolls[i], 0.025) << i;
  }
  EXPECT_NE(lane.find("<title>splice_insert out, event 102, splice PTS 1170000; the picture at "
                      "the splice time is no random access point (not intra); pre-roll"),
            std::string::npos)
      << lane;
  EXPECT_NE(svg.find(">cue with a finding</text>"), std::string::npos);
  EXPECT_NE(svg.find(">splice time</text>"), std::string::npos);
  expectRenders("cues.svg");
}

// The highest point of a lane's bit rate, below the top of its lane (0:
// it fills the lane).
double rateHeadroom(const std::string& lane) {
  const auto tops = allMatches(lane, R"re(<rect x="[0-9.]+" y="([0-9.]+)")re");
  const auto paths = allMatches(lane, R"re(class="rate" d="([^"]*)")re");
  if (tops.empty() || paths.size() != 1) return -1;
  double highest = 1e9;
  for (const std::string& y : allMatches(paths[0], R"re(,([0-9.]+))re")) {
    highest = std::min(highest, std::stod(y));
  }
  return highest - std::stod(tops[0]) - 4;  // the rate is drawn 4 px below the top
}

// A low-rate variable-rate stream: every lane's bit rate fills it at its
// own peak, written beside it, or with --same-scale all share the highest.
// The axis ends where the file does, and a run of the same marks is
// labelled once.
TEST_F(PictureTest, InspectionScalesAxisAndLabels) {
  binary_ = VANTREL_INSPECT_BINARY;
  copyFixture("inspect/vbr_ffmpeg.ts");
  ASSERT_EQ(run({"--svg", "own.svg", "vbr_ffmpeg.ts"}).status, 2);
  ASSERT_EQ(run({"--svg", "same.svg", "--same-scale", "vbr_ffmpeg.ts"}).status, 2);
  const std::string own = readFile("own.svg");
  const std::string same = readFile("same.svg");
  for (const int pid : {0, 256, 257, 4096}) {
    EXPECT_NEAR(rateHeadroom(laneOf(own, "lane", pid)), 0, 0.01) << pid;
    EXPECT_NE(laneOf(own, "lane", pid).find("class=\"lane-peak\""), std::string::npos) << pid;
  }
  EXPECT_EQ(own.find("bit rates on one scale"), std::string::npos);
  EXPECT_NE(same.find("bit rates on one scale: "), std::string::npos);
  // One lane has the highest peak; the PAT's is a small part of it.
  double least = 1e9;
  for (const int pid : {0, 256, 257, 4096}) least = std::min(least, rateHeadroom(laneOf(same, "lane", pid)));
  EXPECT_NEAR(least, 0, 0.01);
  EXPECT_GT(rateHeadroom(laneOf(same, "lane", 0)), 30);

  std::smatch header;
  ASSERT_TRUE(std::regex_search(own, header, std::regex(R"(bytes, ([0-9.]+) s, )")));
  EXPECT_NEAR(timeAtX(own, 1180), std::stod(header[1].str()), 0.01);
  for (const std::string& x : allMatches(own, R"re(class="event priority[12]" data-x="([0-9.]+)")re")) {
    EXPECT_LE(std::stod(x), 1180) << x;
  }
  // A 2.3a at every PCR, 80 ms apart: one label for the run.
  const std::string clock = laneOf(own, "lane", 256);
  EXPECT_GT(allMatches(clock, R"re(class="event priority2" data-x="([0-9.]+)")re").size(), 50u);
  EXPECT_EQ(allMatches(clock, R"re(class="event-label"[^>]*>([^<]*)</text>)re"),
            std::vector<std::string>{"2.3, 2.3a"});
  expectRenders("same.svg");

  const ToolResult alone = run({"--same-scale", "vbr_ffmpeg.ts"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");
  EXPECT_NE(alone.err.find("--same-scale draws the picture: give --svg OUT.svg too"),
            std::string::npos);
}

TEST_F(PictureTest, InspectionMarksSyncLossAndPcrGaps) {
  binary_ = VANTREL_INSPECT_BINARY;
  copyFixture("inspect/sync.ts");
  copyFixture("inspect/pcr.ts");
  ASSERT_EQ(run({"--svg", "sync.svg", "sync.ts"}).status, 2);
  const std::string sync = readFile("sync.svg");
  // A loss of sync has no PID: its lane comes first.
  const auto lanes = allMatches(sync, R"re(<g class="lane" data-pid="(-?[0-9]+)">)re");
  ASSERT_FALSE(lanes.empty());
  EXPECT_EQ(lanes.front(), "-1");
  const auto loss = allMatches(laneOf(sync, "lane", -1), R"re(data-x="([0-9.]+)")re");
  ASSERT_EQ(loss.size(), 1u);
  EXPECT_NEAR(timeAtX(sync, std::stod(loss[0])), 1.973248, binSeconds(sync));
  expectRenders("sync.svg");

  ASSERT_EQ(run({"--svg", "pcr.svg", "pcr.ts"}).status, 2);
  const std::string pcr = readFile("pcr.svg");
  const std::string clock = laneOf(pcr, "lane", 256);
  EXPECT_NE(clock.find("<title>no PCR for 0.337 s</title>"), std::string::npos);
  EXPECT_EQ(allMatches(clock, R"re(class="pcr-gap" x="([0-9.]+)")re").size(), 1u);
  expectRenders("pcr.svg");
}

// Hours of stream go into the same number of bins: the picture covers them
// all, and memory does not grow with the length.
TEST_F(PictureTest, LongInputInTheSameBins) {
  binary_ = VANTREL_INSPECT_BINARY;
  // A PCR every 50 ms for two hours, and for twenty minutes (enough to
  // fill the reader's blocks).
  for (const auto& [name, seconds] : {std::pair{"long.ts", 7200}, std::pair{"short.ts", 1200}}) {
    Bytes stream;
    for (int i = 0; i <= seconds * 20; ++i) {
      PacketSpec spec;
      spec.pid = 256;
      spec.cc = 0;  // no payload: the counter stays
      spec.adaptationFieldControl = 2;
      spec.adaptation = concat({{0x10}, clockField(static_cast<uint64_t>(i) * 4500, 0)});
      const Bytes packet = makePacket(spec);
      stream.insert(stream.end(), packet.begin(), packet.end());
    }
    writeFile(name, stream);
  }
  // No PAT in it: one PAT_error.
  ASSERT_EQ(run({"--svg", "long.svg", "long.ts"}).status, 2);
  const std::string svg = readFile("long.svg");
  const auto bins = allMatches(svg, R"re(Drawn in ([0-9]+) bins)re");
  ASSERT_EQ(bins.size(), 1u);
  EXPECT_LE(std::stoi(bins[0]), 128);
  EXPECT_GE(binSeconds(svg) * std::stoi(bins[0]), 7199.9);
  EXPECT_NE(svg.find(">2 h</text>"), std::string::npos);
  expectRenders("long.svg");
  if (shell("test -x /usr/bin/time") != 0) GTEST_SKIP() << "/usr/bin/time not installed";
  ASSERT_EQ(shell("/usr/bin/time -f %M -o long.rss \"$INSPECT\" --svg a.svg long.ts >/dev/null; "
                  "/usr/bin/time -f %M -o short.rss \"$INSPECT\" --svg b.svg short.ts >/dev/null; "
                  "test -s long.rss && test -s short.rss"),
            0);
  // /usr/bin/time puts a line about the exit status before the figure.
  auto lastLine = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.find_last_of('\n') + 1);
  };
  const long longKib = std::stol(lastLine(readFile("long.rss")));
  const long shortKib = std::stol(lastLine(readFile("short.rss")));
  EXPECT_LT(longKib, shortKib + 1024) << "peak RSS " << longKib << " KiB against " << shortKib;
}

// Two minutes of PES packets 50 ms apart, PTS from 0 s: bins of about a
// second. The lane's range is the lowest and highest PTS read, not the
// last of the first bin (0.95 s) to the last of the last.
TEST_F(PictureTest, LaneRangeIsTheTimestampsOwn) {
  binary_ = VANTREL_INSPECT_BINARY;
  Bytes stream;
  for (int i = 0; i <= 120 * 20; ++i) {
    PacketSpec spec;
    spec.pid = 256;
    spec.cc = static_cast<uint8_t>(i & 15);
    spec.unitStart = true;
    spec.adaptationFieldControl = 3;
    spec.adaptation = concat({{0x10}, clockField(static_cast<uint64_t>(i) * 4500, 0)});
    spec.payload = pesHeader(0xE0, 2, static_cast<uint64_t>(i) * 4500, 0);
    const Bytes packet = makePacket(spec);
    stream.insert(stream.end(), packet.begin(), packet.end());
  }
  writeFile("minutes.ts", stream);
  run({"--svg", "minutes.svg", "minutes.ts"});
  const std::string lane = laneOf(readFile("minutes.svg"), "lane", 256);
  EXPECT_NE(lane.find(">PTS/DTS 0.000 s to 120.000 s</text>"), std::string::npos) << lane;
}

TEST_F(PictureTest, JoinBarsGapsAndNames) {
  binary_ = VANTREL_JOIN_BINARY;
  copyFixture("join/apart_a.ts");
  copyFixture("join/apart_b.ts");
  const ToolResult result = run({"--svg", "apart.svg", "-c", "apart_a.ts", "apart_b.ts"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, readWholeFile(testDataPath("join/apart.txt")));
  const std::string svg = readFile("apart.svg");
  EXPECT_NE(svg.find(">2 segments, 2.048 s after the offsets, 1 of 1 joins not continuous as given</text>"),
            std::string::npos);
  EXPECT_EQ(allMatches(svg, R"re(class="segment-name" font-size="11">([^<]+)<)re"),
            (std::vector<std::string>{"apart_a.ts", "apart_b.ts"}));
  EXPECT_EQ(allMatches(svg, R"re(<g class="row" data-pid="([0-9]+)">)re"),
            (std::vector<std::string>{"256", "257"}));
  // The gaps the report gives (2160 and 0 ticks), with their words.
  EXPECT_NE(svg.find("<g class=\"gap\" data-pid=\"256\" data-ticks=\"2160\">"), std::string::npos);
  EXPECT_NE(svg.find(">+24.0 ms gap</text>"), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"gap\" data-pid=\"257\" data-ticks=\"0\">"), std::string::npos);
  EXPECT_NE(svg.find(">+0.0 ms continuous</text>"), std::string::npos);
  EXPECT_NE(svg.find(">PCR +64.0 ms, 5 PIDs&apos; counters jump</text>"), std::string::npos);
  // Each segment's bar per PID: two per row.
  EXPECT_EQ(allMatches(laneOf(svg, "row", 256), R"re(class="bar" x="([0-9.]+)")re").size(), 2u);
  expectRenders("apart.svg");
}

// An ad without audio between two pieces of a programme: the programme's
// audio is outlined as absent during the ad, and the return is drawn from
// the piece it goes on from. A multiplex's rows stand program by program.
TEST_F(PictureTest, JoinAdsAbsentStreamsAndPrograms) {
  binary_ = VANTREL_JOIN_BINARY;
  copyFixture("join/hls_0.ts");
  copyFixture("join/split_vfr.ts");
  copyFixture("join/hls_1.ts");
  run({"--svg", "ad.svg", "-c", "hls_0.ts", "split_vfr.ts", "hls_1.ts"});
  const std::string svg = readFile("ad.svg");
  const std::string audio = laneOf(svg, "row", 257);
  EXPECT_EQ(allMatches(audio, R"re(<rect class="absent"[^>]*><title>([^<]+)<)re"),
            (std::vector<std::string>{"split_vfr.ts: PID 257 absent"}));
  EXPECT_NE(audio.find(">absent</text>"), std::string::npos);
  EXPECT_EQ(laneOf(svg, "row", 256).find("class=\"absent\""), std::string::npos);
  EXPECT_EQ(allMatches(svg, R"re(<path class="resumes"[^>]*><title>([^<]+)<)re"),
            (std::vector<std::string>{"hls_1.ts goes on from hls_0.ts"}));
  EXPECT_NE(svg.find(">goes on from hls_0.ts, PCR "), std::string::npos);
  expectRenders("ad.svg");

  const std::string mux = readWholeFile(testDataPath("ends/two_programs.ts"));
  writeFile("mux_1.ts", mux.substr(0, 100 * 188));
  writeFile("mux_2.ts", mux.substr(100 * 188));
  run({"--svg", "mux.svg", "-c", "mux_1.ts", "mux_2.ts"});
  const std::string programs = readFile("mux.svg");
  EXPECT_EQ(allMatches(programs, R"re(class="row-kind">([^<]+)<)re"),
            (std::vector<std::string>{"video, program 1", "audio, program 1", "video, program 2",
                                      "audio, program 2"}));
}

// A hundred segments: the picture stays readable. Names are drawn where
// they fit, joins are labelled only where they are not continuous, and no
// text runs past the picture.
TEST_F(PictureTest, JoinOfAHundredSegments) {
  binary_ = VANTREL_JOIN_BINARY;
  std::string whole;
  for (const char* name : {"hls_0.ts", "hls_1.ts", "hls_2.ts"}) {
    whole += readWholeFile(testDataPath(std::string("join/") + name));
  }
  std::vector<std::string> args = {"--svg", "many.svg", "-c"};
  const size_t size = whole.size() / 100 + 1;
  for (size_t at = 0, i = 0; at < whole.size(); at += size, ++i) {
    const std::string name = "cut_" + std::to_string(100 + i) + ".ts";
    writeFile(name, whole.substr(at, size));
    args.push_back(name);
  }
  ASSERT_EQ(args.size(), 103u);
  const ToolResult result = run(args);
  ASSERT_NE(result.status, 1) << result.err;
  const std::string svg = readFile("many.svg");
  // Joins not continuous are labelled, as many as have room beside each
  // other; continuous ones are not.
  const size_t discontinuous = allMatches(result.out, R"re(verdict: (discontinuous))re").size();
  const auto labels = allMatches(svg, R"re(<text x="([0-9.]+)" y="[0-9.]+" class="join-facts")re");
  EXPECT_LE(labels.size(), discontinuous);
  if (discontinuous > 0) {
    EXPECT_GT(labels.size(), 0u);
  }
  for (size_t i = 1; i < labels.size(); ++i) {
    EXPECT_GT(std::stod(labels[i]) - std::stod(labels[i - 1]), 60) << "labels run into each other";
  }
  const auto names = allMatches(svg, R"re(class="segment-name" font-size="11">([^<]+)<)re");
  EXPECT_GT(names.size(), 0u);
  EXPECT_LT(names.size(), 100u);
  for (const std::string& x : allMatches(svg, R"re(<text x="(-?[0-9.]+)")re")) {
    EXPECT_GE(std::stod(x), 0) << x;
    EXPECT_LE(std::stod(x), 1200) << x;
  }
  expectRenders("many.svg");
}

TEST_F(PictureTest, JoinedFileAndPictureTogether) {
  binary_ = VANTREL_JOIN_BINARY;
  for (const char* name : {"hls_0.ts", "hls_1.ts", "hls_2.ts"}) copyFixture(std::string("join/") + name);
  ToolResult result = run({"--svg", "hls.svg", "-o", "joined.ts", "hls_0.ts", "hls_1.ts", "hls_2.ts"});
  EXPECT_EQ(result.status, 0);
  const std::string svg = readFile("hls.svg");
  EXPECT_NE(svg.find(">3 segments, 3.029 s as written, as given every join continuous</text>"),
            std::string::npos);
  EXPECT_EQ(allMatches(svg, R"re(<g class="join" data-index="([0-9]+)">)re"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(exists("joined.ts"));
  // The picture may not be the joined file.
  result = run({"--svg", "joined.ts", "-o", "joined.ts", "hls_0.ts", "hls_1.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: output file 'joined.ts' and picture 'joined.ts' are the same file\n");
}

// The picture is an output like any other: complete or absent, never an
// input, nothing touched when the run fails.
TEST_F(PictureTest, PictureFollowsTheOutputRules) {
  binary_ = VANTREL_INSPECT_BINARY;
  copyFixture("inspect/clean_ffmpeg.ts");
  copyFixture("inspect/tables.ts");
  writeFile("old.svg", "old");
  ToolResult result = run({"--svg", "old.svg", "missing.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readFile("old.svg"), "old");
  result = run({"--svg", "clean_ffmpeg.ts", "clean_ffmpeg.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: output file 'clean_ffmpeg.ts' is the input file 'clean_ffmpeg.ts'\n");
  EXPECT_EQ(readFile("clean_ffmpeg.ts"), readWholeFile(testDataPath("inspect/clean_ffmpeg.ts")));
  result = run({"--svg", "two.svg", "clean_ffmpeg.ts", "tables.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: --svg draws one file: give one input file (see -h)\n");
  EXPECT_FALSE(exists("two.svg"));
  result = run({"--svg", "nowhere/x.svg", "clean_ffmpeg.ts"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The picture on standard output: the report moves to standard error.
  result = run({"--svg", "/dev/stdout", "clean_ffmpeg.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.out.starts_with("<?xml"));
  EXPECT_TRUE(result.err.starts_with("file 'clean_ffmpeg.ts'"));
  EXPECT_EQ(listDirectory(), (std::vector<std::string>{"clean_ffmpeg.ts", "old.svg", "tables.ts"}));
}

}  // namespace
