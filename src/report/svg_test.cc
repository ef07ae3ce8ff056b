#include "report/svg.h"

#include <gtest/gtest.h>

namespace {

TEST(SvgTest, TextIsCutToItsColumnsWholeCharacters) {
  struct Case {
    const char* text;
    int columns;
    const char* expected;
  };
  for (const Case& c : {
           Case{"AAC (ADTS)", 25, "AAC (ADTS)"},
           Case{"abcde", 5, "abcde"},                 // exactly as wide: kept
           Case{"abcdef", 5, "abcd\u2026"},           // one more: cut, with room for the ellipsis
           Case{"Zürich Média", 8, "Zürich \u2026"},  // two-byte letters count one
           Case{"日本語放送局", 7, "日本語\u2026"},    // wide ones count two
           Case{"", 3, ""},
       }) {
    EXPECT_EQ(textWithin(c.text, c.columns), c.expected) << c.text;
  }
}

}  // namespace
