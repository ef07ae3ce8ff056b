// End-to-end: the command line, the usage text, and refused runs.
#include "run_tool.h"

namespace {

const char* kUsageTail =
    "\n"
    "Usage:\n"
    "-h This information \n"
    "-j Json output \n"
    "-d print debug messages\n"
    "-m Modification mode\n"
    "-a Analize mode\n"
    "-i Input file\n"
    "-o Output file\n"
    "-ts PTS/DTS shift in sec*90000 (<pid> <offset>)\n"
    "-cc CC offset (<pid> <offset>)\n"
    "-pcr PCR/OPCR offset\n"
    "\n"
    "Examples:\n";

std::string usageText() {
  const std::string program = VANTREL_BINARY;
  return std::string("Vantrel v1\n") + kUsageTail + program +
         " -m -i in.ts -o out.ts -pcr 18273 -ts 256 18273 -ts 257 18200 -cc 0 3 "
         "-cc 17 1 -cc 256 2 -cc 257 11 -cc 4096 4 \n" +
         program + " -a -i in.ts\n";
}

using OptionsTest = ToolTest;

TEST_F(OptionsTest, NoWordsPrintsUsage) {
  const ToolResult result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usageText());
  EXPECT_EQ(result.err, "");
}

TEST_F(OptionsTest, HelpAfterOutputLeavesItAsItWas) {
  writeFile("x.ts", std::string("old contents"));
  ToolResult result = run({"-m", "-o", "x.ts", "-h", "-i", "missing.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usageText());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile("x.ts"), "old contents");
  result = run({"-m", "-o", "new.ts", "-h"});
  EXPECT_FALSE(exists("new.ts"));
}

TEST_F(OptionsTest, HelpBeforeInputReadsNothing) {
  const ToolResult result = run({"-h", "-i", "in.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usageText());
}

TEST_F(OptionsTest, MissingValues) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  const Case cases[] = {
      {{"-i"}, "-i"},
      {{"-a", "-o"}, "-o"},
      {{"-ts", "256"}, "-ts"},
      {{"-ts"}, "-ts"},
      {{"-cc", "256"}, "-cc"},
      {{"-pcr"}, "-pcr"},
      {{"-i", "in.ts", "-pcr"}, "-pcr"},
  };
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.option;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: value for " + c.option + " not found\n");
  }
}

TEST_F(OptionsTest, UnknownWordsAreSkippedWithAWarning) {
  writeFile("in.ts", std::string());
  const ToolResult result = run({"-x", "foo", "--hlep", "-dm", "-i", "in.ts", "-M"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyAnalysisReport);
  EXPECT_EQ(result.err,
            "warning: unknown option '-x' ignored\n"
            "warning: stray word 'foo' ignored\n"
            "warning: unknown option '--hlep' ignored\n"
            "warning: unknown option '-dm' ignored\n"
            "warning: unknown option '-M' ignored\n"
            "warning: 'in.ts' does not look like a transport stream: no two packets lie "
            "188 bytes apart\n");
}

TEST_F(OptionsTest, ValueWordsAreTakenAsTheyStand) {
  // "-i -d" opens a file named -d and does not turn tracing on.
  writeFile("-d", payloadPacket(17, 3, false, {}));
  const ToolResult result = run({"-i", "-d"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "========== print state =======\n"
            "Stream types by pid\n"
            "CC by pid first\n"
            "  17: 3\n"
            "CC by pid last\n"
            "  17: 3\n"
            "========== =========== =======\n");
}

TEST_F(OptionsTest, LastModeWins) {
  writeFile("in.ts", std::string());
  const ToolResult result = run({"-m", "-a", "-i", "in.ts"});
  EXPECT_EQ(result.out, kEmptyAnalysisReport);
}

TEST_F(OptionsTest, AnalysisWithOutputLeavesItAsItWas) {
  writeFile("in.ts", payloadPacket(17, 3, false, {}));
  writeFile("out.ts", std::string("old"));
  ToolResult result = run({"-a", "-i", "in.ts", "-o", "out.ts", "-o", "new.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile("out.ts"), "old");
  EXPECT_FALSE(exists("new.ts"));
  // Nothing is written, so an output that is the input harms nothing.
  result = run({"-a", "-i", "in.ts", "-o", "in.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile("in.ts"), toString(payloadPacket(17, 3, false, {})));
}

TEST_F(OptionsTest, RefusedRuns) {
  writeFile("in.ts", payloadPacket(17, 3, false, {}));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-a"}, "Error: no input file given (use -i)\n"},
      {{"-i", "missing.ts"},
       "Error: cannot open input file 'missing.ts': No such file or directory\n"},
      // The output of the same name is created after the input was looked for.
      {{"-m", "-i", "new.ts", "-o", "new.ts"},
       "Error: cannot open input file 'new.ts': No such file or directory\n"},
      {{"-m", "-i", "in.ts"},
       "Error: no output file given for modification mode (use -o)\n"},
      {{"-m", "-i", "in.ts", "-o", "no/such/dir/out.ts"},
       "Error: cannot open output file 'no/such/dir/out.ts': No such file or "
       "directory\n"},
  };
  for (const Case& c : cases) {
    const ToolResult result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_EQ(result.out, "") << c.error;
    EXPECT_EQ(result.err, c.error);
  }
}

TEST_F(OptionsTest, OutputThatIsTheInputIsRefusedUntouched) {
  const Bytes packet = payloadPacket(17, 3, false, {});
  writeFile("a.ts", packet);
  ASSERT_EQ(::symlink("a.ts", path("link.ts").c_str()), 0);
  ASSERT_EQ(::link(path("a.ts").c_str(), path("hard.ts").c_str()), 0);
  const std::vector<std::vector<std::string>> cases = {
      {"-m", "-i", "a.ts", "-o", "a.ts"},
      {"-m", "-i", "a.ts", "-o", "./a.ts"},
      {"-m", "-i", "a.ts", "-o", "link.ts"},
      {"-m", "-i", "link.ts", "-o", "hard.ts"},
      {"-m", "-o", "a.ts", "-i", "a.ts"},
      {"-m", "-i", "a.ts", "-o", "other.ts", "-o", "a.ts"},
  };
  for (const auto& args : cases) {
    const ToolResult result = run(args);
    EXPECT_EQ(result.status, 1) << args[3];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Error: output file '"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("' is the input file '"), std::string::npos);
    EXPECT_EQ(readFile("a.ts"), toString(packet));
    EXPECT_FALSE(exists("other.ts"));
  }
}

TEST_F(OptionsTest, SecondOutputReplacesTheFirst) {
  const Bytes packet = payloadPacket(17, 3, false, {});
  writeFile("in.ts", packet);
  writeFile("first.ts", std::string("old"));
  const ToolResult result = run({"-m", "-i", "in.ts", "-o", "first.ts", "-o", "second.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile("first.ts"), "old");
  EXPECT_EQ(readFile("second.ts"), toString(packet));
}

TEST_F(OptionsTest, SecondInputReplacesTheFirst) {
  writeFile("second.ts", payloadPacket(17, 3, false, {}));
  const ToolResult result = run({"-i", "missing.ts", "-i", "second.ts"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("  17: 3\n"), std::string::npos);
}

}  // namespace
