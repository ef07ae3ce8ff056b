// Finds transport-stream packets in a file read in large blocks, or seen
// through a window mapped into memory.
//
// A packet starts at a sync byte 0x47 and takes the 187 bytes after it,
// wherever they lie: bytes before a sync byte are skipped one at a time,
// and the next packet is looked for right after the 188 bytes just taken.
// A sync byte followed by 1 to 186 bytes at the end of the input is a short
// tail, not a packet; a lone sync byte as the last byte is dropped.
#ifndef VANTREL_APP_PACKET_READER_H_
#define VANTREL_APP_PACKET_READER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "state/packet.h"

// 256 KiB: few system calls per gigabyte, and the block still stays in the
// level-2 cache while it is read, processed and written (measured best of
// 64 KiB to 1 MiB with bench/run_bench.py and VANTREL_BLOCK_SIZE set).
constexpr size_t kDefaultBlockSize = 256 * 1024;

// 4 MiB of a mapped file at a time (16 read blocks): few mappings per
// gigabyte, and the file pages the run holds stay within the memory it may
// take. Tests shrink it with the block size.
inline size_t mapWindowSizeFor(size_t blockSize) { return 16 * blockSize; }

// The block size, unless VANTREL_BLOCK_SIZE sets another: tests shrink it
// to make packets straddle block edges.
size_t blockSizeFromEnvironment();

// False when VANTREL_READER=read asks for read(2) everywhere, so that the
// tests can run every case through it too.
bool mappingAllowedByEnvironment();

struct FreeBuffer {
  void operator()(uint8_t* buffer) const { std::free(buffer); }
};

struct PacketReader {
  int fd = -1;
  size_t blockSize = kDefaultBlockSize;  // bytes asked of one read(2)
  std::unique_ptr<uint8_t, FreeBuffer> storage;  // headroom, then the block
  size_t capacity = 0;
  // Mapped instead: the window of the file at windowOffset.
  bool mapped = false;
  uint8_t* window = nullptr;
  size_t windowLength = 0;
  off_t windowOffset = 0;
  off_t fileSize = 0;        // as far as the file now reaches
  off_t sizeWhenOpened = 0;
  // Both: indexes into the bytes at hand (storage or window).
  size_t position = 0;  // first byte not yet looked at
  size_t end = 0;       // one past the last byte at hand
  bool endOfInput = false;
  int readError = 0;  // errno of a failed read, 0 if none
  int64_t bytesRead = 0;  // by every read(2), or the end of the window
  PacketReader() = default;
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;
  ~PacketReader();
};

enum class ReadOutcome {
  kPackets,  // `data` points at `length` bytes: one or more whole packets
             // back to back, writable until the next call
  kTail,    // `data` points at `length` (2 to 187) bytes that end the input
  kEnd,     // no more input
  kError,   // read(2) or mmap(2) failed; reader.readError holds errno
};

struct ReadResult {
  ReadOutcome outcome;
  uint8_t* data = nullptr;
  size_t length = 0;
};

void initPacketReader(PacketReader& reader, int fd, size_t blockSize);

// Reads a regular file of fileSize bytes through mapped windows of
// windowSize (a whole number of pages). The pages are mapped privately:
// changing the packets would copy them, so this suits reading alone.
void initMappedPacketReader(PacketReader& reader, int fd, off_t fileSize, size_t windowSize);

ReadResult readPackets(PacketReader& reader);

#endif  // VANTREL_APP_PACKET_READER_H_
