#include "io/byte_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// An input of `length` bytes, each its offset's low byte, in a file that is
// already unlinked.
int inputOf(size_t length) {
  std::FILE* file = std::tmpfile();
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::fwrite(bytes.data(), 1, length, file);
  std::fflush(file);
  const int fd = ::dup(::fileno(file));
  std::fclose(file);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

bool inHandIsInput(const ByteReader& reader) {
  const uint8_t* bytes = bytesInHand(reader);
  for (size_t i = 0; i < lengthInHand(reader); ++i) {
    const size_t at = static_cast<size_t>(reader.offset) + i;
    if (bytes[i] != static_cast<uint8_t>(at * 7 + at / 251)) return false;
  }
  return true;
}

// A caller that keeps every byte, far more than the few it said it would
// (the inspector's packets waiting through a long stretch without sync):
// the storage grows and every byte stays as read.
TEST(ByteReaderTest, KeepingMoreThanSaidNeverOverrunsTheStorage) {
  for (const size_t blockSize : {size_t{64}, size_t{1000}, size_t{4096}}) {
    const size_t length = 300 * 1024 + 17;
    const int fd = inputOf(length);
    ByteReader reader;
    initByteReader(reader, fd, blockSize, 188);
    while (readMoreBytes(reader)) {
      ASSERT_LE(reader.end, reader.capacity);
    }
    EXPECT_EQ(reader.readError, 0);
    EXPECT_EQ(lengthInHand(reader), length) << blockSize;
    EXPECT_TRUE(inHandIsInput(reader)) << blockSize;
    ::close(fd);
  }
}

// Bytes taken and kept by turns, some of the time more than said: what is
// in hand is always the input from the reader's offset on.
TEST(ByteReaderTest, BytesInHandFollowTheInputWhateverTheCallerKeeps) {
  const size_t length = 200 * 1024;
  const int fd = inputOf(length);
  ByteReader reader;
  initByteReader(reader, fd, 512, 1024);
  size_t reads = 0;
  while (readMoreBytes(reader)) {
    ASSERT_TRUE(inHandIsInput(reader));
    // Ten reads in forty keep everything; the others all but 100 bytes.
    if (++reads % 40 < 30 && lengthInHand(reader) > 100) {
      dropTakenBytes(reader, lengthInHand(reader) - 100);
    }
  }
  EXPECT_EQ(reader.offset + static_cast<int64_t>(lengthInHand(reader)),
            static_cast<int64_t>(length));
  EXPECT_TRUE(inHandIsInput(reader));
  ::close(fd);
}

}  // namespace
