// Collects the packets of modification mode and writes them in large blocks.
#ifndef VANTREL_APP_OUTPUT_WRITER_H_
#define VANTREL_APP_OUTPUT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct OutputWriter {
  int fd = -1;
  std::vector<uint8_t> buffer;
  size_t used = 0;
  int writeError = 0;  // errno of the first failed write, 0 if none
};

void initOutputWriter(OutputWriter& writer, int fd, size_t blockSize);

// Returns false once a write has failed; nothing more is written after that.
bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length);
bool flushOutput(OutputWriter& writer);

#endif  // VANTREL_APP_OUTPUT_WRITER_H_
