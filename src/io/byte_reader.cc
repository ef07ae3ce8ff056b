#include "io/byte_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void initByteReader(ByteReader& reader, int fd, size_t blockSize, size_t kept) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  const size_t capacity = kept + reader.blockSize;
  if (!reader.storage || reader.capacity != capacity) {
    reader.capacity = capacity;
    reader.storage = allocateBlock(capacity);
  }
  reader.length = 0;
  reader.offset = 0;
  reader.bytesRead = 0;
  reader.endOfInput = false;
  reader.readError = 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool readMoreBytes(ByteReader& reader) {
  const size_t room = std::min(reader.blockSize, reader.capacity - reader.length);
  for (;;) {
    const ssize_t got = ::read(reader.fd, reader.storage.get() + reader.length, room);
    if (got > 0) {
      reader.length += static_cast<size_t>(got);
      reader.bytesRead += got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reader.readError = errno;
    reader.endOfInput = true;
    return false;
  }
}

void dropTakenBytes(ByteReader& reader, size_t taken) {
  const size_t left = reader.length - taken;
  std::memmove(reader.storage.get(), reader.storage.get() + taken, left);
  reader.length = left;
  reader.offset += static_cast<int64_t>(taken);
}
