// Finds transport-stream packets in a file read in large blocks.
//
// A packet starts at a sync byte 0x47 and takes the 187 bytes after it,
// wherever they lie: bytes before a sync byte are passed over, and the next
// packet is looked for right after the 188 bytes just taken. One exception
// keeps a damaged packet from misframing the ones after it: where a packet
// should follow the last one but its first byte is not 0x47 while the byte
// 188 or 376 further on is, those 188 bytes are passed over whole, so that
// a 0x47 among them starts no packet (one or two sync bytes in a row may
// be damaged).
// A sync byte followed by 0 to 186 bytes at the end of the input is a short
// tail, not a packet.
// A reader may be told to acquire sync as a receiver does (syncRunToAcquire):
// then, wherever packets are not in step (at the start, after bytes passed
// over), a sync byte starts a packet only with sync bytes at +188, +376,
// +564 and +752 too (near the end of the input, at each of those that lie
// before it); a lone 0x47 in noise starts nothing.
// A reader may also be told to judge the last packet before a loss of sync
// (judgeLastBeforeLoss): a packet in step after which the input goes on with
// bytes that are no packet (no sync byte at +188, +376 or +564) is taken
// only if its continuity counter goes on from its PID's last packet (one
// more with payload, the same without, or a duplicate); else it is junk
// that happens to start with 0x47 and is passed over. A packet followed by
// the end of the input, by a short tail or by a damaged packet is not
// judged.
// Every byte that is not a packet is handed over too, so that a writer may
// pass it through where it lay.
#ifndef VANTREL_IO_PACKET_READER_H_
#define VANTREL_IO_PACKET_READER_H_

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "state/packet.h"

// 256 KiB: few system calls per gigabyte, and the block still stays in the
// level-2 cache while it is read, processed and written (measured best of
// 64 KiB to 1 MiB with bench/run_bench.py and VANTREL_BLOCK_SIZE set).
constexpr size_t kDefaultBlockSize = 256 * 1024;

// The block size, unless VANTREL_BLOCK_SIZE sets another: tests shrink it
// to make packets straddle block edges.
size_t blockSizeFromEnvironment();

struct FreeBuffer {
  void operator()(uint8_t* buffer) const { std::free(buffer); }
};
using BlockStorage = std::unique_ptr<uint8_t, FreeBuffer>;

// A page-aligned block of `capacity` bytes.
BlockStorage allocateBlock(size_t capacity);

struct PacketReader {
  int fd = -1;
  size_t blockSize = kDefaultBlockSize;  // bytes asked of one read(2)
  BlockStorage storage;  // headroom, then the block
  size_t capacity = 0;   // of storage
  size_t position = 0;  // first byte not yet looked at
  size_t end = 0;       // one past the last byte read
  bool endOfInput = false;
  int64_t bytesRead = 0;  // by every read(2) so far
  int readError = 0;  // errno of a failed read, 0 if none
  // Whether some packet began right where another ended: a file without
  // this is hardly a transport stream.
  bool sawAdjacentPackets = false;
  int64_t lastPacketEnd = -1;  // input offset one past the last packet
  int64_t firstPacketStart = INT64_MIN;  // input offset of the first packet, if any
  // Acquire sync by five sync bytes in a row, as above.
  bool syncRunToAcquire = false;
  // Judge the last packet before a loss of sync by its counter, as above:
  // counters[pid] is its last packet's counter plus 1 (0: none yet).
  bool judgeLastBeforeLoss = false;
  std::unique_ptr<uint8_t[]> counters;
  // Bytes handed over as no packet, but for damaged packets kept in step;
  // where the first of them lay (-1: none).
  int64_t bytesPassedOver = 0;
  int64_t firstPassedOver = -1;
  int64_t damagedPacketBytes = 0;  // of the damaged packets kept in step
  size_t shortTailLength = 0;  // of the short tail that ended the input, if any
  // The last bytes handed over as no packet were a packet whose sync byte
  // is damaged, in step with those around it.
  bool lastSkipWasDamagedPacket = false;
  // Set by a writer that sends packets straight from the block: before the
  // next read, the block at hand is given to it in exchange for a free one,
  // so that writing it overlaps reading and working on the next.
  BlockStorage (*exchangeBlock)(void* context, BlockStorage block) = nullptr;
  void* exchangeContext = nullptr;
};

enum class ReadOutcome {
  kPackets,  // `data` points at `length` bytes: one or more whole packets
             // back to back, writable until the next call
  kSkipped,  // `data` points at `length` bytes that are no packet
  kTail,    // `data` points at `length` (1 to 187) bytes that end the input
  kEnd,     // no more input
  kError,   // read(2) failed; reader.readError holds errno
};

struct ReadResult {
  ReadOutcome outcome;
  uint8_t* data = nullptr;
  size_t length = 0;
};

// One read(2) of at most `room` bytes, tried again when a signal cuts it
// short. Returns the bytes read: 0 at the end of the input, or on an error,
// when `error` takes errno.
size_t readOnce(int fd, uint8_t* into, size_t room, int& error);

// Readies the reader for fd; a reader used before keeps its block.
void initPacketReader(PacketReader& reader, int fd, size_t blockSize);

// Puts `length` (at most 187) bytes in front of the input, just after
// initPacketReader: the start of a packet that the input completes. Their
// input offsets are negative, from -length.
void prependToInput(PacketReader& reader, const uint8_t* bytes, size_t length);

ReadResult readPackets(PacketReader& reader);

#endif  // VANTREL_IO_PACKET_READER_H_
