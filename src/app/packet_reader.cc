#include "app/packet_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void initPacketReader(PacketReader& reader, int fd, size_t blockSize) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  reader.buffer.assign(reader.blockSize + kPacketSize, 0);
  reader.position = 0;
  reader.end = 0;
  reader.endOfInput = false;
  reader.readError = 0;
}

// Appends one read(2) of at most blockSize bytes behind `end`. Returns false
// at the end of the input or on an error.
static bool fillOnce(PacketReader& reader) {
  const size_t room = std::min(reader.blockSize, reader.buffer.size() - reader.end);
  for (;;) {
    const ssize_t got = ::read(reader.fd, reader.buffer.data() + reader.end, room);
    if (got > 0) {
      reader.end += static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) reader.readError = errno;
    reader.endOfInput = true;
    return false;
  }
}

// Moves the unread bytes to the front so that a whole packet fits behind
// `position`.
static void compact(PacketReader& reader) {
  const size_t left = reader.end - reader.position;
  std::memmove(reader.buffer.data(), reader.buffer.data() + reader.position, left);
  reader.position = 0;
  reader.end = left;
}

ReadResult readPacket(PacketReader& reader) {
  for (;;) {
    if (reader.readError != 0) return {ReadOutcome::kError};
    uint8_t* begin = reader.buffer.data() + reader.position;
    const size_t available = reader.end - reader.position;
    const void* sync = std::memchr(begin, kSyncByte, available);
    if (sync == nullptr) {
      reader.position = reader.end = 0;
      if (reader.endOfInput || !fillOnce(reader)) {
        return {reader.readError != 0 ? ReadOutcome::kError : ReadOutcome::kEnd};
      }
      continue;
    }
    reader.position = static_cast<size_t>(static_cast<const uint8_t*>(sync) -
                                          reader.buffer.data());
    if (reader.end - reader.position < kPacketSize) {
      compact(reader);
      while (reader.end < kPacketSize && !reader.endOfInput && fillOnce(reader)) {
      }
      if (reader.readError != 0) return {ReadOutcome::kError};
      if (reader.end < kPacketSize) {
        // The input ends within 187 bytes of this sync byte.
        const size_t length = reader.end;
        reader.position = reader.end = 0;
        if (length == 1) return {ReadOutcome::kEnd};
        return {ReadOutcome::kTail, reader.buffer.data(), length};
      }
    }
    uint8_t* packet = reader.buffer.data() + reader.position;
    reader.position += kPacketSize;
    return {ReadOutcome::kPacket, packet, kPacketSize};
  }
}
