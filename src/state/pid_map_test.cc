#include "state/pid_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint16_t> keys(const PidMap<int64_t>& map) {
  std::vector<uint16_t> found;
  map.forEach([&](uint16_t pid, int64_t) { found.push_back(pid); });
  return found;
}

TEST(PidMapTest, VisitsInAscendingOrder) {
  PidMap<int64_t> map;
  for (uint16_t pid : {4096, 17, 8191, 256, 0, 65535, 255}) map.entry(pid) = pid;
  EXPECT_EQ(keys(map), (std::vector<uint16_t>{0, 17, 255, 256, 4096, 8191, 65535}));
  EXPECT_EQ(map.size(), 7u);
}

TEST(PidMapTest, EntryFindAndInsertIfAbsent) {
  PidMap<int64_t> map;
  EXPECT_EQ(map.find(256), nullptr);
  EXPECT_TRUE(map.empty());
  int64_t& value = map.entry(256);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(map.size(), 1u);
  value = -7;
  map.entry(256);  // present: unchanged, size unchanged
  EXPECT_EQ(*map.find(256), -7);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_FALSE(map.insertIfAbsent(256, 9));
  EXPECT_EQ(*map.find(256), -7);
  EXPECT_TRUE(map.insertIfAbsent(257, 9));
  EXPECT_EQ(*map.find(257), 9);
  EXPECT_EQ(map.find(258), nullptr);  // same page, absent slot
  EXPECT_EQ(map.size(), 2u);
}

}  // namespace
