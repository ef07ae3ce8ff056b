#include "io/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The block is read to a page-aligned place: a copy into an unaligned one
// costs the kernel more than all the work on the packets.
constexpr size_t kPage = 4096;
// Blocks read on one behind the other before many bytes in hand move to
// the front: they are moved seldom, and few pages are touched.
constexpr size_t kBlocksInWindow = 8;

size_t wholePages(size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

}  // namespace

void initByteReader(ByteReader& reader, int fd, size_t blockSize, size_t kept) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  // Room for twice the bytes kept and a block: moved to the front, many
  // bytes in hand leave as many behind them for the blocks to come, so that
  // no byte is moved more than once on average.
  const size_t capacity = 2 * wholePages(kept) + reader.blockSize;
  reader.window = std::min(capacity, kBlocksInWindow * reader.blockSize);
  if (!reader.storage || reader.capacity != capacity) {
    reader.capacity = capacity;
    reader.storage = allocateBlock(capacity);
  }
  reader.start = 0;
  reader.end = 0;
  reader.offset = 0;
  reader.bytesRead = 0;
  reader.endOfInput = false;
  reader.readError = 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool readMoreBytes(ByteReader& reader) {
  const size_t left = reader.end - reader.start;
  const size_t limit =
      std::min(reader.capacity, std::max(reader.window, 2 * wholePages(left) + reader.blockSize));
  // A few bytes in hand are moved at once: each block then lands where the
  // last one did, in memory the cache still holds.
  if (left <= reader.blockSize / 8 || reader.end + reader.blockSize > limit) {
    // The bytes in hand go to the front, ending on a page boundary.
    uint8_t* base = reader.storage.get();
    const size_t to = wholePages(left) - left;
    std::memmove(base + to, base + reader.start, left);
    reader.start = to;
    reader.end = to + left;
  }
  if (reader.end + reader.blockSize > reader.capacity) {
    // The caller keeps more in hand than it said it would: the storage
    // grows rather than a block being read past its end.
    const size_t capacity = 2 * wholePages(left) + reader.blockSize;
    BlockStorage grown = allocateBlock(capacity);
    const size_t to = wholePages(left) - left;
    std::memcpy(grown.get() + to, reader.storage.get() + reader.start, left);
    reader.storage = std::move(grown);
    reader.capacity = capacity;
    reader.start = to;
    reader.end = to + left;
  }
  const size_t got =
      readOnce(reader.fd, reader.storage.get() + reader.end, reader.blockSize, reader.readError);
  if (got == 0) {
    reader.endOfInput = true;
    return false;
  }
  reader.end += got;
  reader.bytesRead += static_cast<int64_t>(got);
  return true;
}
