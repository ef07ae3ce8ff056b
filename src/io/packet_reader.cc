#include "io/packet_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <new>

// Blocks are read to a page-aligned place in the buffer; the bytes of a
// packet cut by the end of a block move into the headroom in front of it.
constexpr size_t kHeadroom = 4096;
// Packets a sync byte must start in a row, as a receiver acquires sync.
constexpr size_t kSyncRun = 5;

size_t blockSizeFromEnvironment() {
  if (const char* forced = std::getenv("VANTREL_BLOCK_SIZE")) {
    const long long size = std::atoll(forced);
    if (size > 0) return static_cast<size_t>(size);
  }
  return kDefaultBlockSize;
}

BlockStorage allocateBlock(size_t capacity) {
  // aligned_alloc wants a whole number of alignment units.
  const size_t allocated = (capacity + kHeadroom - 1) / kHeadroom * kHeadroom;
  BlockStorage block(static_cast<uint8_t*>(std::aligned_alloc(kHeadroom, allocated)));
  if (!block) throw std::bad_alloc();
  return block;
}

void initPacketReader(PacketReader& reader, int fd, size_t blockSize) {
  reader.fd = fd;
  reader.blockSize = std::max<size_t>(blockSize, 1);
  // Room for the bytes of five packets at least: a damaged packet is
  // judged by the two after it, and sync acquired by a run of five.
  const size_t capacity = kHeadroom + std::max(reader.blockSize, kSyncRun * kPacketSize);
  // A reader used again for the next input keeps its block.
  if (!reader.storage || reader.capacity != capacity) {
    reader.capacity = capacity;
    reader.storage = allocateBlock(reader.capacity);
  }
  reader.position = kHeadroom;
  reader.end = kHeadroom;
  reader.endOfInput = false;
  reader.readError = 0;
  reader.bytesRead = 0;
  reader.exchangeBlock = nullptr;
  reader.exchangeContext = nullptr;
  reader.sawAdjacentPackets = false;
  reader.lastPacketEnd = -1;
  reader.firstPacketStart = INT64_MIN;
  reader.syncRunToAcquire = false;
  reader.judgeLastBeforeLoss = false;
  if (reader.counters) std::memset(reader.counters.get(), 0, kMaxPacketPid + 1);
  reader.bytesPassedOver = 0;
  reader.firstPassedOver = -1;
  reader.damagedPacketBytes = 0;
  reader.shortTailLength = 0;
  reader.lastSkipWasDamagedPacket = false;
  // The kernel may read further ahead for a file read from start to end.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void prependToInput(PacketReader& reader, const uint8_t* bytes, size_t length) {
  length = std::min(length, kPacketSize - 1);
  std::memcpy(reader.storage.get() + kHeadroom - length, bytes, length);
  reader.position = kHeadroom - length;
  // No packet ended just before them: they are not in step.
  reader.lastPacketEnd = INT64_MIN;
}

size_t readOnce(int fd, uint8_t* into, size_t room, int& error) {
  for (;;) {
    const ssize_t got = ::read(fd, into, room);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    error = errno;
    return 0;
  }
}

// Appends one read(2) of at most blockSize bytes behind `end`. Returns false
// at the end of the input or on an error.
static bool fillOnce(PacketReader& reader) {
  const size_t room = std::min(reader.blockSize, reader.capacity - reader.end);
  const size_t got = readOnce(reader.fd, reader.storage.get() + reader.end, room, reader.readError);
  if (got == 0) {
    reader.endOfInput = true;
    return false;
  }
  reader.end += got;
  reader.bytesRead += static_cast<int64_t>(got);
  return true;
}

// Moves the unread bytes (a packet at most) right in front of the
// aligned block start, where the next block is read: in the same block, or
// in a fresh one when the block at hand goes to the writer.
static void moveTailToHeadroom(PacketReader& reader) {
  const size_t left = reader.end - reader.position;
  uint8_t* from = reader.storage.get() + reader.position;
  if (reader.exchangeBlock != nullptr) {
    // The writer only reads the block it is given, so the tail may still be
    // copied from it.
    reader.storage = reader.exchangeBlock(reader.exchangeContext, std::move(reader.storage));
  }
  // A move, not a copy: the fresh block may be the one just given, written
  // out already and handed back, with the tail overlapping its new place.
  std::memmove(reader.storage.get() + kHeadroom - left, from, left);
  reader.position = kHeadroom - left;
  reader.end = kHeadroom;
}

// Notes where in the input the packets at `index` of the buffer lie.
static ReadResult packetsAt(PacketReader& reader, size_t index, size_t length) {
  const int64_t start =
      reader.bytesRead - static_cast<int64_t>(reader.end - index);
  if (length > kPacketSize || start == reader.lastPacketEnd) reader.sawAdjacentPackets = true;
  if (reader.firstPacketStart == INT64_MIN) reader.firstPacketStart = start;
  reader.lastPacketEnd = start + static_cast<int64_t>(length);
  return {ReadOutcome::kPackets, reader.storage.get() + index, length};
}

// Reads on until at least `wanted` bytes lie from the position, or the
// input ends. Returns false on a read error.
static bool fillFromPosition(PacketReader& reader, size_t wanted) {
  if (reader.end - reader.position >= wanted || reader.endOfInput) return true;
  moveTailToHeadroom(reader);
  while (reader.end - reader.position < wanted && !reader.endOfInput && fillOnce(reader)) {
  }
  return reader.readError == 0;
}

// The input offset of the byte at index of the buffer.
static int64_t inputOffsetOf(const PacketReader& reader, size_t index) {
  return reader.bytesRead - static_cast<int64_t>(reader.end - index);
}

// Bytes from the position that are no packet, up to `until`.
static ReadResult skippedUpTo(PacketReader& reader, size_t until, bool damagedPacket = false) {
  const size_t start = reader.position;
  reader.position = until;
  reader.lastSkipWasDamagedPacket = damagedPacket;
  if (damagedPacket) reader.damagedPacketBytes += static_cast<int64_t>(until - start);
  if (!damagedPacket) {
    if (reader.firstPassedOver < 0) reader.firstPassedOver = inputOffsetOf(reader, start);
    reader.bytesPassedOver += static_cast<int64_t>(until - start);
  }
  return {ReadOutcome::kSkipped, reader.storage.get() + start, until - start};
}

// Whether the sync byte at the position starts a run of kSyncRun packets,
// or one that goes on to the end of the input: a sync byte at the start of
// every packet, whole or cut short, before it. Returns false on a read
// error too.
static bool startsSyncRun(PacketReader& reader) {
  if (!fillFromPosition(reader, kSyncRun * kPacketSize)) return false;
  const uint8_t* at = reader.storage.get() + reader.position;
  const size_t available = reader.end - reader.position;
  for (size_t packet = 1; packet < kSyncRun && packet * kPacketSize < available; ++packet) {
    if (at[packet * kPacketSize] != kSyncByte) return false;
  }
  return true;
}

// Notes each packet's counter for judgeLastBeforeLoss.
static void noteCounters(PacketReader& reader, const uint8_t* packets, size_t length) {
  if (!reader.counters) {
    reader.counters = std::make_unique<uint8_t[]>(kMaxPacketPid + 1);
    std::memset(reader.counters.get(), 0, kMaxPacketPid + 1);
  }
  for (size_t at = 0; at < length; at += kPacketSize) {
    const uint8_t* packet = packets + at;
    const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    reader.counters[pid] = static_cast<uint8_t>((packet[3] & 0x0F) + 1);
  }
}

// Whether the packet at the position, in step and followed by bytes that
// are no packet, goes on from its PID's last packet by its counter.
static bool goesOnByCounter(const PacketReader& reader, const uint8_t* packet) {
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  const uint8_t noted = reader.counters ? reader.counters[pid] : 0;
  if (noted == 0) return false;
  const uint8_t last = static_cast<uint8_t>(noted - 1);
  const uint8_t counter = packet[3] & 0x0F;
  const bool hasPayload = (packet[3] & 0x10) != 0;
  return counter == last || (hasPayload && counter == ((last + 1) & 0x0F));
}

// With judgeLastBeforeLoss, the packet at the position, in step, is the last
// of its run: what follows it decides whether it is one. Returns true with
// `result` set when it was decided here (a packet, bytes passed over, or an
// error); false when the usual reading goes on.
static bool judgeRunEnd(PacketReader& reader, ReadResult& result) {
  if (!fillFromPosition(reader, 4 * kPacketSize + 1)) {
    result = {ReadOutcome::kError};
    return true;
  }
  const uint8_t* at = reader.storage.get() + reader.position;
  const size_t available = reader.end - reader.position;
  // The end of the input, a short tail, or the next packet (its sync byte
  // perhaps damaged, the one or two after it in step).
  bool inStep = available == kPacketSize;
  for (size_t ahead = kPacketSize; ahead <= 3 * kPacketSize && ahead < available && !inStep;
       ahead += kPacketSize) {
    inStep = at[ahead] == kSyncByte;
  }
  if (inStep) return false;
  if (goesOnByCounter(reader, at)) {
    noteCounters(reader, at, kPacketSize);
    const size_t start = reader.position;
    reader.position += kPacketSize;
    result = packetsAt(reader, start, kPacketSize);
    return true;
  }
  result = skippedUpTo(reader, reader.position + kPacketSize);
  return true;
}

ReadResult readPackets(PacketReader& reader) {
  uint8_t* base = reader.storage.get();
  // In step: whole packets are buffered back to back from the position.
  // Acquiring sync by a run of sync bytes, only where packets are in step.
  size_t run = reader.position;
  const bool mayRun = !reader.syncRunToAcquire ||
                      inputOffsetOf(reader, reader.position) == reader.lastPacketEnd;
  while (mayRun && reader.end - run >= kPacketSize && base[run] == kSyncByte) run += kPacketSize;
  if (run != reader.position && reader.judgeLastBeforeLoss) {
    // The last packet of a run waits until what follows it is known.
    if (run - reader.position > kPacketSize) {
      run -= kPacketSize;
    } else {
      ReadResult judged;
      if (judgeRunEnd(reader, judged)) return judged;
      // Reading on may have moved the bytes.
      base = reader.storage.get();
      run = reader.position + kPacketSize;
    }
    noteCounters(reader, base + reader.position, run - reader.position);
  }
  if (run != reader.position) {
    const size_t start = reader.position;
    reader.position = run;
    return packetsAt(reader, start, run - start);
  }
  // A packet should start here, right after the last one, and its sync
  // byte is damaged: if the next packet, or the one after it, is where it
  // should be, these 188 bytes are that damaged packet, whatever 0x47 bytes
  // lie inside.
  const int64_t positionOffset =
      reader.bytesRead - static_cast<int64_t>(reader.end - reader.position);
  if (positionOffset == reader.lastPacketEnd &&
      (reader.end == reader.position || base[reader.position] != kSyncByte)) {
    if (!fillFromPosition(reader, 2 * kPacketSize + 1)) return {ReadOutcome::kError};
    base = reader.storage.get();
    const size_t available = reader.end - reader.position;
    const bool damaged = available > 0 && base[reader.position] != kSyncByte;
    for (size_t ahead = kPacketSize; ahead <= 2 * kPacketSize && ahead < available;
         ahead += kPacketSize) {
      if (!damaged || base[reader.position + ahead] != kSyncByte) continue;
      reader.lastPacketEnd += static_cast<int64_t>(kPacketSize);  // still in step
      return skippedUpTo(reader, reader.position + kPacketSize, true);
    }
  }
  for (;;) {
    if (reader.readError != 0) return {ReadOutcome::kError};
    const size_t left = reader.end - reader.position;
    const void* sync = left == 0 ? nullptr : std::memchr(base + reader.position, kSyncByte, left);
    if (sync == nullptr) {
      if (left > 0) return skippedUpTo(reader, reader.end);
      if (!reader.endOfInput) moveTailToHeadroom(reader);
      if (reader.endOfInput || !fillOnce(reader)) {
        return {reader.readError != 0 ? ReadOutcome::kError : ReadOutcome::kEnd};
      }
      base = reader.storage.get();
      continue;
    }
    const size_t syncAt = static_cast<size_t>(static_cast<const uint8_t*>(sync) - base);
    if (syncAt != reader.position) return skippedUpTo(reader, syncAt);
    if (reader.end - reader.position < kPacketSize) {
      if (!fillFromPosition(reader, kPacketSize)) return {ReadOutcome::kError};
      base = reader.storage.get();
      const size_t available = reader.end - reader.position;
      if (available < kPacketSize) {
        // The input ends within 187 bytes of this sync byte.
        uint8_t* tail = base + reader.position;
        reader.position = reader.end;
        reader.shortTailLength = available;
        return {ReadOutcome::kTail, tail, available};
      }
    }
    if (reader.syncRunToAcquire && inputOffsetOf(reader, reader.position) != reader.lastPacketEnd) {
      const bool acquired = startsSyncRun(reader);
      if (reader.readError != 0) return {ReadOutcome::kError};
      base = reader.storage.get();
      // A lone sync byte: the search goes on from the byte after it.
      if (!acquired) return skippedUpTo(reader, reader.position + 1);
    }
    const size_t start = reader.position;
    reader.position += kPacketSize;
    if (reader.judgeLastBeforeLoss) noteCounters(reader, base + start, kPacketSize);
    return packetsAt(reader, start, kPacketSize);
  }
}
