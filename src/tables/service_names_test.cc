#include "tables/service_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string decode(const std::string& bytes) {
  return decodeDvbText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ServiceNamesTest, TextInEachTableTheFirstBytesSelect) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"News 24", "News 24"},
      // The default table: a non-spacing diaeresis (0xC8) before its letter,
      // the euro sign at 0xA4, emphasis codes (0x86, 0x87) left out.
      {"M\xC8u\x86nchen\x87 \xA4", "M\xC3\xBCnchen \xE2\x82\xAC"},
      {"\x01\xBD\xD5\xE0", "\xD0\x9D\xD0\xB5\xD1\x80"},           // 8859-5: Нер
      {"\x03\xD1\xF8", "\xCE\xA1\xCF\x88"},                      // 8859-7: Ρψ
      {"\x05\xDE\xFE", "\xC5\x9E\xC5\x9F"},                      // 8859-9: Şş
      {"\x10\x00\x02\xA9"s, "\xC5\xA0"},                         // 8859-2 by number: Š
      {"\x11\x04\x1F\x00\x41"s, "\xD0\x9F" "A"},                 // two-byte: ПA
      {"\x15\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},            // UTF-8: été
      {"\x08xyz", "\xEF\xBF\xBD"},                               // unassigned
      {"", ""},
      // What cannot be read is U+FFFD, and what follows is read in step: a
      // lone surrogate in two-byte text, bytes that are not UTF-8 where UTF-8
      // is claimed, an odd last byte.
      {"\x11\x00\x41\xD8\x00\x00\x42"s, "A\xEF\xBF\xBD" "B"},
      {"\x11\x00\x41\x00"s, "A\xEF\xBF\xBD"},
      {"\x15" "a\xFF" "b\xC3(\xE2\x82", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x15\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\x13\xFF\xFF" "ab", "\xEF\xBF\xBD\xEF\xBF\xBD" "ab"},           // GB-2312
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.bytes);
    EXPECT_EQ(decode(test.bytes), test.utf8);
  }
}

std::vector<uint8_t> sdtSection(const std::vector<uint8_t>& services, uint16_t streamId = 1) {
  std::string section = "\x42\xF0\x00??\xC1\x00\x00\xFF\x01\xFF"s;
  section[3] = static_cast<char>(streamId >> 8);
  section[4] = static_cast<char>(streamId);
  section.append(services.begin(), services.end());
  section.append(4, '\0');  // CRC_32, checked by the caller
  return std::vector<uint8_t>(section.begin(), section.end());
}

// A service loop entry whose service descriptor gives provider and name.
std::vector<uint8_t> namedService(uint16_t serviceId, const std::string& provider,
                                  const std::string& name) {
  const size_t descriptor = 3 + provider.size() + name.size();
  std::string entry;
  entry += static_cast<char>(serviceId >> 8);
  entry += static_cast<char>(serviceId);
  entry += '\xFC';
  entry += static_cast<char>(0x80 | (descriptor + 2) >> 8);
  entry += static_cast<char>(descriptor + 2);
  entry += '\x48';
  entry += static_cast<char>(descriptor);
  entry += '\x01';
  entry += static_cast<char>(provider.size()) + provider;
  entry += static_cast<char>(name.size()) + name;
  return std::vector<uint8_t>(entry.begin(), entry.end());
}

TEST(ServiceNamesTest, SdtServiceDescriptorsNameTheirServices) {
  // Service 1: a service descriptor after another descriptor; service 2:
  // none; service 3: a descriptor whose name runs past its length.
  const std::vector<uint8_t> services = {
      0x00, 0x01, 0xFC, 0x80, 0x11,                   // service 1, loop of 17 bytes
      0x4A, 0x01, 0x00,                               // a linkage descriptor
      0x48, 0x0C, 0x01, 0x03, 'O', 'n', 'e', 0x06,    // service descriptor
      'N', 'e', 'w', 's', ' ', '1',
      0x00, 0x02, 0xFC, 0x80, 0x00,                   // service 2, no descriptors
      0x00, 0x03, 0xFC, 0x80, 0x07,                   // service 3
      0x48, 0x05, 0x01, 0x00, 0x09, 'L', 'o',
  };
  std::vector<uint8_t> section = sdtSection(services);
  Services names;
  ASSERT_TRUE(readSdtSection(section.data(), section.size(), names));
  ASSERT_EQ(names.byKey.size(), 1u);
  const ServiceName* one = findService(names, 1, 1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->provider, "One");
  EXPECT_EQ(one->name, "News 1");
  EXPECT_EQ(findService(names, 1, 2), nullptr);

  // Cut anywhere, the section is read no further than its bytes.
  for (size_t length = 0; length < section.size(); ++length) {
    std::vector<uint8_t> cut(section.begin(), section.begin() + static_cast<long>(length));
    Services read;
    readSdtSection(cut.data(), cut.size(), read);
  }
  // Another table is not read.
  section[0] = 0x46;
  EXPECT_FALSE(readSdtSection(section.data(), section.size(), names));
}

// Services by transport stream and number: renamed in place, found for the
// PAT's transport stream (or, where the SDT gives another, by number), and
// no more kept than a multiplex could name however many sections come.
TEST(ServiceNamesTest, ServicesAreIndexedAndBounded) {
  Services services;
  for (const auto& [streamId, name] : {std::pair<uint16_t, const char*>{1, "Old"},
                                       {1, "New"}, {7, "Other stream"}}) {
    const std::vector<uint8_t> section = sdtSection(namedService(5, "P", name), streamId);
    ASSERT_TRUE(readSdtSection(section.data(), section.size(), services));
  }
  EXPECT_EQ(services.byKey.size(), 2u);
  EXPECT_EQ(findService(services, 1, 5)->name, "New");
  EXPECT_EQ(findService(services, 7, 5)->name, "Other stream");
  EXPECT_EQ(findService(services, 3, 5)->name, "Other stream");  // the last named
  EXPECT_EQ(findService(services, 1, 6), nullptr);

  for (uint32_t id = 0; id < 70000; ++id) {
    const std::vector<uint8_t> section =
        sdtSection(namedService(static_cast<uint16_t>(id), "", "x"), static_cast<uint16_t>(id >> 16));
    readSdtSection(section.data(), section.size(), services);
  }
  EXPECT_EQ(services.byKey.size(), kMostServices);
  EXPECT_GT(services.notKept, 0);
  // A service kept is still renamed.
  const std::vector<uint8_t> again = sdtSection(namedService(5, "P", "Renamed"), 1);
  readSdtSection(again.data(), again.size(), services);
  EXPECT_EQ(findService(services, 1, 5)->name, "Renamed");
}

}  // namespace
