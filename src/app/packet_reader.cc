#include "app/packet_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

// Blocks are read to a page-aligned place in the buffer; the bytes of a
// packet cut by the end of a block move into the headroom in front of it.
constexpr size_t kHeadroom = 4096;

size_t blockSizeFromEnvironment() {
  if (const char* forced = std::getenv("VANTREL_BLOCK_SIZE")) {
    const long long size = std::atoll(forced);
    if (size > 0) return static_cast<size_t>(size);
  }
  return kDefaultBlockSize;
}

bool mappingAllowedByEnvironment() {
  const char* reader = std::getenv("VANTREL_READER");
  return reader == nullptr || std::strcmp(reader, "read") != 0;
}

PacketReader::~PacketReader() {
  if (window != nullptr) ::munmap(window, windowLength);
}

void initPacketReader(PacketReader& reader, int fd, size_t blockSize) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  const size_t capacity = kHeadroom + std::max(reader.blockSize, kPacketSize);
  // aligned_alloc wants a whole number of alignment units.
  const size_t allocated = (capacity + kHeadroom - 1) / kHeadroom * kHeadroom;
  reader.storage.reset(static_cast<uint8_t*>(std::aligned_alloc(kHeadroom, allocated)));
  if (!reader.storage) throw std::bad_alloc();
  reader.capacity = capacity;
  reader.position = kHeadroom;
  reader.end = kHeadroom;
  reader.endOfInput = false;
  reader.readError = 0;
  reader.bytesRead = 0;
  // The kernel may read further ahead for a file read from start to end.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void initMappedPacketReader(PacketReader& reader, int fd, off_t fileSize, size_t windowSize) {
  reader.fd = fd;
  reader.mapped = true;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  reader.blockSize = std::max(page, windowSize / page * page);
  reader.fileSize = fileSize;
  reader.sizeWhenOpened = fileSize;
  reader.position = reader.end = 0;
  reader.endOfInput = false;
  reader.readError = 0;
  reader.bytesRead = 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

static uint8_t* bytesAtHand(PacketReader& reader) {
  return reader.mapped ? reader.window : reader.storage.get();
}

// Appends one read(2) of at most blockSize bytes behind `end`. Returns false
// at the end of the input or on an error.
static bool fillOnce(PacketReader& reader) {
  const size_t room = std::min(reader.blockSize, reader.capacity - reader.end);
  for (;;) {
    const ssize_t got = ::read(reader.fd, reader.storage.get() + reader.end, room);
    if (got > 0) {
      reader.end += static_cast<size_t>(got);
      reader.bytesRead += got;
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reader.readError = errno;
    reader.endOfInput = true;
    return false;
  }
}

// Moves the window on so that it starts at the page of `position` and
// reaches as far as it may. Returns false at the end of the input or on an
// error.
static bool moveWindow(PacketReader& reader) {
  if (reader.endOfInput) return false;
  // The file may have grown (a recording still being written) or shrunk
  // since it was opened: go as far as it now reaches, as read(2) would.
  struct stat status;
  if (::fstat(reader.fd, &status) == 0) reader.fileSize = status.st_size;
  const off_t reached = reader.windowOffset + static_cast<off_t>(reader.end);
  if (reached >= reader.fileSize) {
    reader.endOfInput = true;
    return false;
  }
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t keptFrom = reader.position / page * page;
  const off_t start = reader.windowOffset + static_cast<off_t>(keptFrom);
  const size_t length =
      static_cast<size_t>(std::min<off_t>(reader.blockSize, reader.fileSize - start));
  if (reader.window != nullptr) ::munmap(reader.window, reader.windowLength);
  reader.window = nullptr;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, reader.fd, start);
  if (mapped == MAP_FAILED && reader.bytesRead == 0) {
    // A file system that cannot map files is read with read(2) instead.
    initPacketReader(reader, reader.fd, kDefaultBlockSize);
    reader.mapped = false;
    return fillOnce(reader);
  }
  if (mapped == MAP_FAILED) {
    reader.readError = errno;
    reader.endOfInput = true;
    return false;
  }
  ::madvise(mapped, length, MADV_SEQUENTIAL);
  reader.window = static_cast<uint8_t*>(mapped);
  reader.windowLength = length;
  reader.windowOffset = start;
  reader.position -= keptFrom;
  reader.end = length;
  reader.bytesRead = start + static_cast<off_t>(length);
  return true;
}

// Brings more bytes behind `end`, keeping those from `position` on (fewer
// than a packet) right in front of them. Returns false at the end of the
// input or on an error.
static bool bringMore(PacketReader& reader) {
  if (reader.mapped) return moveWindow(reader);
  if (reader.endOfInput) return false;
  // The unread bytes move in front of the aligned block start, where the
  // next block is read.
  const size_t left = reader.end - reader.position;
  uint8_t* base = reader.storage.get();
  std::memmove(base + kHeadroom - left, base + reader.position, left);
  reader.position = kHeadroom - left;
  reader.end = kHeadroom;
  return fillOnce(reader);
}

ReadResult readPackets(PacketReader& reader) {
  uint8_t* base = bytesAtHand(reader);
  // In step: whole packets are at hand back to back from the position.
  size_t run = reader.position;
  while (reader.end - run >= kPacketSize && base[run] == kSyncByte) run += kPacketSize;
  if (run != reader.position) {
    uint8_t* packets = base + reader.position;
    const size_t length = run - reader.position;
    reader.position = run;
    return {ReadOutcome::kPackets, packets, length};
  }
  for (;;) {
    if (reader.readError != 0) return {ReadOutcome::kError};
    const void* sync =
        reader.end == reader.position
            ? nullptr
            : std::memchr(base + reader.position, kSyncByte, reader.end - reader.position);
    if (sync == nullptr) {
      reader.position = reader.end;
      if (!bringMore(reader)) {
        return {reader.readError != 0 ? ReadOutcome::kError : ReadOutcome::kEnd};
      }
      base = bytesAtHand(reader);
      continue;
    }
    reader.position = static_cast<size_t>(static_cast<const uint8_t*>(sync) - base);
    if (reader.end - reader.position < kPacketSize) {
      while (reader.end - reader.position < kPacketSize && bringMore(reader)) {
      }
      base = bytesAtHand(reader);
      if (reader.readError != 0) return {ReadOutcome::kError};
      const size_t available = reader.end - reader.position;
      if (available < kPacketSize) {
        // The input ends within 187 bytes of this sync byte.
        uint8_t* tail = base + reader.position;
        reader.position = reader.end;
        if (available == 1) return {ReadOutcome::kEnd};
        return {ReadOutcome::kTail, tail, available};
      }
    }
    uint8_t* packet = base + reader.position;
    reader.position += kPacketSize;
    return {ReadOutcome::kPackets, packet, kPacketSize};
  }
}
