#include "report/escape.h"

#include <gtest/gtest.h>

TEST(EscapeTest, JsonStringKeepsUtf8AndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"seg_1.ts", "\"seg_1.ts\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\x7f", "\"line\\u000abreak\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac\""},
      // Latin-1 bytes, a lone continuation byte, a cut sequence, an overlong
      // form, a surrogate and a code point past U+10FFFF.
      {"caf\xe9", "\"caf\\u00e9\""},
      {"\x80x", "\"\\u0080x\""},
      {"\xe2\x82", "\"\\u00e2\\u0082\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      // A right-to-left override, a line separator and NEL (a C1 control).
      {"a\xe2\x80\xae" "b\xe2\x80\xa8" "c\xc2\x85", "\"a\\u202eb\\u2028c\\u0085\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

TEST(EscapeTest, TextNameNeverSplitsALine) {
  EXPECT_EQ(textName("plain name.ts"), "plain name.ts");
  EXPECT_EQ(textName("a\nb\tc\rd\x01" "e\x7f"), "a\\nb\\tc\\rd\\x01e\\x7f");
  EXPECT_EQ(textName("caf\xe9"), "caf\xe9");
  // Characters that break a line or turn it around where it is read: C1
  // controls (NEL), line and paragraph separators, bidirectional controls.
  EXPECT_EQ(textName("x\xc2\x85y\xe2\x80\xa8z\xe2\x80\xa9"), "x\\u0085y\\u2028z\\u2029");
  EXPECT_EQ(textName("\xe2\x80\xae" "evil\xe2\x81\xa6\xe2\x80\x8f\xd8\x9c"),
            "\\u202eevil\\u2066\\u200f\\u061c");
  EXPECT_EQ(textName("\xe2\x80\x94 \xc2\xa0"), "\xe2\x80\x94 \xc2\xa0");  // kept: a dash, NBSP
}

TEST(EscapeTest, XmlTextHoldsOnlyXmlCharacters) {
  struct Case {
    std::string text;
    std::string xml;
  };
  const Case cases[] = {
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"new\nline", "new\\nline"},
      {"caf\xe9", "caf\xc3\xa9"},  // Latin-1 read as such
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      // U+FFFE and U+FFFF are valid UTF-8 but no XML characters; U+FDD0 and
      // U+1FFFF are non-characters too. U+FFFD and U+FFFC stay.
      {"x\xef\xbf\xbe", "x\xef\xbf\xbd"},
      {"\xef\xbf\xbfy", "\xef\xbf\xbdy"},
      {"\xef\xb7\x90", "\xef\xbf\xbd"},
      {"\xf0\x9f\xbf\xbf", "\xef\xbf\xbd"},
      {"\xef\xbf\xbd\xef\xbf\xbc", "\xef\xbf\xbd\xef\xbf\xbc"},
  };
  for (const Case& c : cases) EXPECT_EQ(xmlText(c.text), c.xml) << c.text;
}
