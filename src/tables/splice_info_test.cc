#include "tables/splice_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "tables/crc32.h"

namespace {

std::vector<uint8_t> hexBytes(const char* hex) {
  std::vector<uint8_t> bytes;
  for (const char* at = hex; at[0] != '\0' && at[1] != '\0'; at += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(at, 2), nullptr, 16)));
  }
  return bytes;
}

// Sample cues as published with the standard (their CRC_32 matches): a
// splice_insert out of the network with a break of 60.293567 s and an
// avail_descriptor; a time_signal with a segmentation_descriptor.
TEST(SpliceInfoTest, PublishedSampleCues) {
  const std::vector<uint8_t> insert = hexBytes(
      "fc302f000000000000fffff014054800008f7feffe7369c02efe0052ccf500000000000a00084355454900"
      "00013562dba30a");
  ASSERT_EQ(sectionCrc32(insert.data(), insert.size()), 0u);
  SpliceInfo info;
  ASSERT_TRUE(readSpliceInfo(insert.data(), insert.size(), info));
  EXPECT_EQ(spliceCommandName(info.commandType), "splice_insert");
  EXPECT_EQ(info.eventId, 0x4800008Fu);
  EXPECT_FALSE(info.cancel);
  EXPECT_TRUE(info.outOfNetwork);
  EXPECT_TRUE(info.programSplice);
  EXPECT_FALSE(info.immediate);
  EXPECT_TRUE(info.timeSpecified);
  EXPECT_EQ(info.ptsTime, 0x07369C02E);
  EXPECT_TRUE(info.hasBreakDuration);
  EXPECT_TRUE(info.autoReturn);
  EXPECT_EQ(info.breakDuration, 0x0052CCF5);  // 60.293567 s
  EXPECT_TRUE(info.segmentations.empty());

  const std::vector<uint8_t> signal = hexBytes(
      "fc3034000000000000fffff00506fe72bd0050001e021c435545494800008e7fcf0001a599b008080000000"
      "02ca0a18a3402009ac9d17e");
  ASSERT_EQ(sectionCrc32(signal.data(), signal.size()), 0u);
  ASSERT_TRUE(readSpliceInfo(signal.data(), signal.size(), info));
  EXPECT_EQ(spliceCommandName(info.commandType), "time_signal");
  EXPECT_TRUE(info.timeSpecified);
  EXPECT_EQ(info.ptsTime, 0x072BD0050);
  ASSERT_EQ(info.segmentations.size(), 1u);
  const SegmentationDescriptor& segmentation = info.segmentations[0];
  EXPECT_EQ(segmentation.eventId, 0x4800008Eu);
  EXPECT_TRUE(segmentation.hasDuration);
  EXPECT_EQ(segmentation.duration, 0x0001A599B0);  // 307 s
  EXPECT_EQ(segmentation.upidType, 0x08);
  EXPECT_EQ(upidText(segmentation.upid), "000000002CA0A18A");
  EXPECT_EQ(segmentationTypeName(segmentation.typeId), "Provider Placement Opportunity Start");
  EXPECT_EQ(segmentationEndOf(segmentation.typeId), 0x35);
  EXPECT_EQ(segmentation.segmentNum, 2);
  EXPECT_EQ(segmentation.segmentsExpected, 0);

  // Every cut of a section short of its end, and a section_length that
  // says more or less than the bytes, is refused; no read passes the end.
  for (const std::vector<uint8_t>* section : {&insert, &signal}) {
    for (size_t cut = 0; cut < section->size(); ++cut) {
      EXPECT_FALSE(readSpliceInfo(section->data(), cut, info)) << cut;
    }
  }
}

// A section made by hand: table_id to splice_command_type around the given
// command, then the descriptors (CRC left 0: it is checked apart).
std::vector<uint8_t> section(int64_t adjustment, const std::vector<uint8_t>& command,
                             const std::vector<uint8_t>& descriptors) {
  std::vector<uint8_t> bytes = {0xFC, 0x30, 0x00, 0x00,
                                static_cast<uint8_t>(adjustment >> 32 & 1),
                                static_cast<uint8_t>(adjustment >> 24),
                                static_cast<uint8_t>(adjustment >> 16),
                                static_cast<uint8_t>(adjustment >> 8),
                                static_cast<uint8_t>(adjustment), 0xFF, 0xFF,
                                static_cast<uint8_t>(0xF0 | (command.size() - 1) >> 8),
                                static_cast<uint8_t>(command.size() - 1)};
  // Byte by byte: g++ 12 warns falsely of an empty range inserted whole.
  for (const uint8_t byte : command) bytes.push_back(byte);
  bytes.push_back(static_cast<uint8_t>(descriptors.size() >> 8));
  bytes.push_back(static_cast<uint8_t>(descriptors.size()));
  for (const uint8_t byte : descriptors) bytes.push_back(byte);
  bytes.insert(bytes.end(), 4, 0x00);
  const size_t length = bytes.size() - 3;
  bytes[1] = static_cast<uint8_t>(0x30 | length >> 8);
  bytes[2] = static_cast<uint8_t>(length);
  return bytes;
}

TEST(SpliceInfoTest, CommandsOfEveryForm) {
  SpliceInfo info;
  // An in, at a pts_time that pts_adjustment carries across the wrap.
  const std::vector<uint8_t> in =
      section(0x100000000, {0x05, 0, 0, 0, 7, 0x7F, 0x4F, 0xFF, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0},
              {});
  ASSERT_TRUE(readSpliceInfo(in.data(), in.size(), info));
  EXPECT_EQ(info.eventId, 7u);
  EXPECT_FALSE(info.outOfNetwork);
  EXPECT_EQ(info.ptsAdjustment, 0x100000000);
  EXPECT_EQ(spliceTimeOf(info), 0x100000010 + 0x100000000 - (int64_t{1} << 33));
  // Immediate: no splice_time.
  const std::vector<uint8_t> immediate = section(0, {0x05, 0, 0, 0, 8, 0x7F, 0xDF, 0, 0, 0, 0}, {});
  ASSERT_TRUE(readSpliceInfo(immediate.data(), immediate.size(), info));
  EXPECT_TRUE(info.outOfNetwork);
  EXPECT_TRUE(info.immediate);
  EXPECT_FALSE(info.timeSpecified);
  // Cancelled: nothing after the flag.
  const std::vector<uint8_t> cancel = section(0, {0x05, 0, 0, 0, 9, 0xFF}, {});
  ASSERT_TRUE(readSpliceInfo(cancel.data(), cancel.size(), info));
  EXPECT_TRUE(info.cancel);
  // Component splice mode: the first component's time stands for the cue.
  const std::vector<uint8_t> components = section(
      0, {0x05, 0, 0, 0, 10, 0x7F, 0x8F, 2, 0x01, 0x7E, 0x02, 0xFE, 0, 0, 0, 0x20, 0, 0, 0, 0}, {});
  ASSERT_TRUE(readSpliceInfo(components.data(), components.size(), info));
  EXPECT_FALSE(info.programSplice);
  EXPECT_TRUE(info.timeSpecified);
  EXPECT_EQ(info.ptsTime, 0x20);
  // splice_null, bandwidth_reservation; a cancelled segmentation and one of
  // a component with a URI.
  const std::vector<uint8_t> null = section(
      0, {0x00},
      {0x02, 0x09, 'C', 'U', 'E', 'I', 0, 0, 0, 1, 0xFF, 0x02, 27, 'C', 'U', 'E', 'I', 0, 0, 0, 2,
       0x7F, 0x3F, 1, 0x00, 0xFE, 0, 0, 0, 0, 0x0F, 5, 'u', 'r', 'n', ':', 'x', 0x22, 1, 0});
  ASSERT_TRUE(readSpliceInfo(null.data(), null.size(), info));
  EXPECT_EQ(spliceCommandName(info.commandType), "splice_null");
  ASSERT_EQ(info.segmentations.size(), 2u);
  EXPECT_TRUE(info.segmentations[0].cancel);
  EXPECT_EQ(upidText(info.segmentations[1].upid), "urn:x");
  EXPECT_EQ(segmentationTypeName(info.segmentations[1].typeId), "Break Start");
  EXPECT_FALSE(info.segmentations[1].hasDuration);
  EXPECT_EQ(spliceCommandName(0x03), "command 0x03");
  // A descriptor longer than its loop is refused (the second one's length
  // byte: 13 header bytes, the command, the loop length, the first one).
  std::vector<uint8_t> overlong = null;
  overlong[13 + 1 + 2 + 11 + 1] = 0xFF;
  EXPECT_FALSE(readSpliceInfo(overlong.data(), overlong.size(), info));
}

}  // namespace
