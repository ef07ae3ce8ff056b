// Writes the packets of modification mode behind the loop's back.
//
// Bytes are copied into one of two buffers; a full buffer is written by a
// writer thread while the loop fills the other, so that reading, changing
// and writing overlap on two cores. Packets separated by garbage in the
// input come out gathered, in one write per buffer. An output smaller than
// one buffer is written by the loop itself at the end: no thread is started.
#ifndef VANTREL_APP_OUTPUT_WRITER_H_
#define VANTREL_APP_OUTPUT_WRITER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// 1 MiB: few write(2) calls per gigabyte, while two of them stay well
// inside the memory the tool may take.
constexpr size_t kOutputBufferSize = 1 << 20;

struct OutputWriter {
  int fd = -1;
  size_t bufferSize = kOutputBufferSize;
  std::unique_ptr<uint8_t[]> buffers[2];
  int filling = 0;    // the buffer the loop copies into
  size_t filled = 0;  // bytes in it
  // errno of the first failed write, 0 if none; nothing is written after.
  std::atomic<int> writeError{0};

  // Between the loop and the writer thread, under `lock`:
  std::mutex lock;
  std::condition_variable changed;
  size_t pending[2] = {0, 0};  // bytes handed over and not yet written
  bool stopping = false;
  std::thread thread;  // started at the first hand-over

  OutputWriter() = default;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();
};

// Four read blocks: the default read block makes the default buffer, and
// the small blocks of tests make small buffers, so that they reach the
// writer thread too.
inline size_t outputBufferSizeFor(size_t readBlockSize) { return 4 * readBlockSize; }

// bufferSize 0 takes kOutputBufferSize.
void initOutputWriter(OutputWriter& writer, int fd, size_t bufferSize = 0);

// Copies the bytes for writing. Returns false once a write has failed.
bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length);

// Writes everything appended and waits until it is written. Returns false
// if a write failed.
bool flushOutput(OutputWriter& writer);

#endif  // VANTREL_APP_OUTPUT_WRITER_H_
