// Reads an input from start to end in large blocks, for a caller that finds
// its own way through the bytes: the bytes it has not taken yet stay in
// front of the next block.
#ifndef VANTREL_IO_BYTE_READER_H_
#define VANTREL_IO_BYTE_READER_H_

#include <cstddef>
#include <cstdint>

#include "io/packet_reader.h"

struct ByteReader {
  int fd = -1;
  size_t blockSize = kDefaultBlockSize;  // bytes asked of one read(2)
  size_t window = 0;  // blocks are read on behind the bytes in hand up to here
  BlockStorage storage;
  size_t capacity = 0;
  size_t start = 0;         // the bytes in hand: storage[start, end)
  size_t end = 0;
  int64_t offset = 0;       // input offset of storage[start]
  int64_t bytesRead = 0;
  bool endOfInput = false;
  int readError = 0;        // errno of a failed read, 0 if none
};

// Readies the reader for fd; the caller will keep at most `kept` bytes in
// hand between reads (should it keep more, the storage grows: it is never
// overrun). A reader used before keeps its storage.
void initByteReader(ByteReader& reader, int fd, size_t blockSize, size_t kept);

// Reads one block behind the bytes in hand, moving them to the front of
// the storage first when there is no room behind them. Returns false at
// the end of the input (endOfInput) or on an error (readError).
bool readMoreBytes(ByteReader& reader);

inline const uint8_t* bytesInHand(const ByteReader& reader) {
  return reader.storage.get() + reader.start;
}
inline size_t lengthInHand(const ByteReader& reader) { return reader.end - reader.start; }

// The caller has taken the first `taken` bytes in hand.
inline void dropTakenBytes(ByteReader& reader, size_t taken) {
  reader.start += taken;
  reader.offset += static_cast<int64_t>(taken);
}

#endif  // VANTREL_IO_BYTE_READER_H_
