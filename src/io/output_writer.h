// Writes the packets of modification mode from the reader's own blocks,
// behind the loop's back.
//
// The packets of a block are written straight from it: the loop appends
// them as it goes, and when the reader moves to its next block it hands
// this one over, in exchange for a free one. A writer thread writes the
// blocks handed over, so that writing overlaps reading and changing the
// next ones. Packets separated by garbage are moved together within their
// block as they are appended, so that a block goes out in one write(2).
// An input of one block is written at the end by the loop itself: no thread
// is started.
#ifndef VANTREL_IO_OUTPUT_WRITER_H_
#define VANTREL_IO_OUTPUT_WRITER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "io/packet_reader.h"

// Blocks in the writer's hands at most, besides the reader's own.
constexpr int kWriterBlocks = 3;

struct OutputWriter {
  int fd = -1;
  size_t blockCapacity = 0;
  // The bytes appended from the reader's block at hand.
  uint8_t* spanStart = nullptr;
  size_t spanLength = 0;
  // errno of the first failed write, 0 if none; nothing is written after.
  std::atomic<int> writeError{0};

  // Between the loop and the writer thread, under `lock`:
  struct Job {
    BlockStorage block;  // returned to freeBlocks once written; may be null
    const uint8_t* data;
    size_t length;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Job> jobs;  // in order; at most kWriterBlocks + 1
  std::vector<BlockStorage> freeBlocks;
  int blocksMade = 0;
  bool busy = false;  // the thread is writing a job taken off `jobs`
  bool stopping = false;
  std::thread thread;  // started at the first hand-over

  OutputWriter() = default;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();
};

// Writes all the bytes to fd. Returns 0 or the errno of the failure.
int writeAllBytes(int fd, const uint8_t* data, size_t length);

// Writes to fd what the loop appends from `reader`'s blocks; sets the
// reader's exchange of blocks. A writer used before (and flushed) keeps its
// thread and its blocks for the new output.
void initOutputWriter(OutputWriter& writer, int fd, PacketReader& reader);

// Appends bytes of the reader's block at hand, which stay untouched but
// for their move to the end of the bytes appended before. Returns false
// once a write has failed.
bool appendOutput(OutputWriter& writer, uint8_t* data, size_t length);

// Writes everything appended and waits until it is written. Returns false
// if a write failed.
bool flushOutput(OutputWriter& writer);

// Writes bytes from outside the reader's blocks (a packet put in), after
// everything appended so far, which is written first. For a few packets:
// it waits for the writer. Returns false if a write failed.
bool insertOutput(OutputWriter& writer, const uint8_t* data, size_t length);

#endif  // VANTREL_IO_OUTPUT_WRITER_H_
