#include "io/progress.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressTest, LineWithAndWithoutATotal) {
  EXPECT_EQ(formatProgress(512000000, -1, 2.0), "512.0 MB  256 MB/s");
  EXPECT_EQ(formatProgress(250000000, 1000000000, 1.0), "250.0 MB  250 MB/s  25%  3 s left");
  EXPECT_EQ(formatProgress(0, 1000, 0.0), "0.0 MB  0 MB/s  0%  0 s left");
}

}  // namespace
