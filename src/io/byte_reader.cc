#include "io/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

// The block is read to a page-aligned place: a copy into an unaligned one
// costs the kernel more than all the work on the packets.
constexpr size_t kPage = 4096;

void initByteReader(ByteReader& reader, int fd, size_t blockSize, size_t kept) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  reader.headroom = (kept + kPage - 1) / kPage * kPage;
  const size_t capacity = reader.headroom + reader.blockSize;
  if (!reader.storage || reader.capacity != capacity) {
    reader.capacity = capacity;
    reader.storage = allocateBlock(capacity);
  }
  reader.start = reader.headroom;
  reader.end = reader.headroom;
  reader.offset = 0;
  reader.bytesRead = 0;
  reader.endOfInput = false;
  reader.readError = 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool readMoreBytes(ByteReader& reader) {
  // The bytes in hand (fewer than the headroom) go right in front of the
  // block.
  const size_t left = reader.end - reader.start;
  uint8_t* base = reader.storage.get();
  std::memmove(base + reader.headroom - left, base + reader.start, left);
  reader.start = reader.headroom - left;
  reader.end = reader.headroom;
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
