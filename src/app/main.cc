// The binary is the library plus this entry point.
#include <cstdlib>

#include "app/app.h"
#include "app/packet_reader.h"

int main(int argc, char** argv) {
  // Tests shrink the block size to make packets straddle block edges.
  size_t blockSize = kDefaultBlockSize;
  if (const char* forced = std::getenv("VANTREL_BLOCK_SIZE")) {
    const long long size = std::atoll(forced);
    if (size > 0) blockSize = static_cast<size_t>(size);
  }
  return runVantrel(argc, argv, blockSize);
}
