// Writes the packets of modification mode without copying them: packets
// that lie back to back in the reader's buffer go out in one write(2).
#ifndef VANTREL_APP_OUTPUT_WRITER_H_
#define VANTREL_APP_OUTPUT_WRITER_H_

#include <cstddef>
#include <cstdint>

struct OutputWriter {
  int fd = -1;
  const uint8_t* spanStart = nullptr;  // bytes waiting to be written
  size_t spanLength = 0;
  int writeError = 0;  // errno of the first failed write, 0 if none
};

void initOutputWriter(OutputWriter& writer, int fd);

// Queues bytes that stay valid until the next flushOutput. Returns false
// once a write has failed; nothing more is written after that.
bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length);

// Writes the queued bytes.
bool flushOutput(OutputWriter& writer);

#endif  // VANTREL_APP_OUTPUT_WRITER_H_
