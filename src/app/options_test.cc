#include "app/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(OptionParsingTest, NumbersConvertAsStrtollDoes) {
  struct Case {
    const char* word;
    int64_t value;
  };
  const Case cases[] = {
      {"18273", 18273},   {"18273x", 18273},  {"abc", 0},
      {"", 0},            {"  -5", -5},       {"+7", 7},
      {"99999999999999999999", INT64_MAX},    {"-99999999999999999999", INT64_MIN},
      {"0x10", 0},        {"1e3", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(convertNumber(c.word), c.value) << c.word;
}

TEST(OptionParsingTest, WhollyDecimalIntegers) {
  for (const char* word : {"0", "-1", "+7", "9223372036854775807", "-9223372036854775808"}) {
    EXPECT_TRUE(isDecimalInteger(word)) << word;
  }
  for (const char* word : {"", "-", "+", " 5", "5 ", "1.5", "0x10", "1e3", "--1",
                           "9223372036854775808", "-9223372036854775809"}) {
    EXPECT_FALSE(isDecimalInteger(word)) << word;
  }
}

TEST(OptionParsingTest, OffsetsPerPid) {
  const std::vector<const char*> words = {
      "vantrel", "-ts", "256", "abc",   "-ts", "-1",   "-9000", "-cc", "256",  "3",
      "-cc",     "256", "5",   "-cc",   "257", "-1",   "-cc",   "65792", "2", "-cc",
      "258",     "19",  "-pcr", "-18273x", "-ts", "65792", "77"};
  RunSettings settings;
  FileNames files;
  const ParsedOptions parsed =
      parseOptions(static_cast<int>(words.size()), words.data(), settings, files);
  EXPECT_EQ(parsed.outcome, OptionsOutcome::kRun);
  // "-cc 65792 2" came after "-cc 256 5": PID 256 keeps the last, 2.
  EXPECT_EQ(*settings.ccOffsets.find(256), 2);
  EXPECT_EQ(*settings.ccOffsets.find(257), 255);
  EXPECT_EQ(*settings.ccOffsets.find(258), 19);
  EXPECT_EQ(*settings.ptsOffsets.find(256), 77);
  EXPECT_EQ(*settings.ptsOffsets.find(65535), -9000);
  EXPECT_EQ(settings.pcrOffset, -18273);
  EXPECT_EQ(settings.ptsOffsets.size(), 2u);
}

TEST(OptionParsingTest, ModesAndStops) {
  const std::vector<const char*> words = {"vantrel", "-m", "-j", "-d", "-a", "-m",
                                          "-i", "-h", "-o", "x", "-h", "-i", "y"};
  RunSettings settings;
  FileNames files;
  const ParsedOptions parsed =
      parseOptions(static_cast<int>(words.size()), words.data(), settings, files);
  EXPECT_EQ(parsed.outcome, OptionsOutcome::kHelp);
  EXPECT_FALSE(settings.analysisMode);
  EXPECT_FALSE(settings.textOutput);
  EXPECT_TRUE(settings.verbose);
  EXPECT_EQ(files.inputPath, "-h");  // a value word is taken as it stands
  EXPECT_EQ(files.outputPaths, std::vector<std::string>{"x"});
}

}  // namespace
