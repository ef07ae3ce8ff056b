// libFuzzer target: arbitrary bytes through a whole run of the tool.
//
// Input: byte 0 chooses the run (bit 0 modification mode, bit 1 "-d",
// bit 2 "-j", bits 3-7 a block size from 7 to 3014 bytes in steps of 97, so
// that packets and sync searches straddle block edges), bytes 1-4 seed the
// offsets; the rest is the transport stream. The stream is handed over as a file in
// memory; the report and the output stream go to /dev/null.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Trace lines and reports are not looked at: keep them off the terminal.
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t control = data[0];
  const int offsetSeed = static_cast<int8_t>(data[1]) * 65536 + data[2] * 256 + data[3];
  const int counterOffset = data[4];
  const int fd = ::memfd_create("stream", MFD_CLOEXEC);
  if (fd < 0) return 0;
  const uint8_t* stream = data + 5;
  size_t left = size - 5;
  while (left > 0) {
    const ssize_t put = ::write(fd, stream, left);
    if (put <= 0) break;
    stream += put;
    left -= static_cast<size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);

  std::vector<std::string> words = {"vantrel", "-i", "/proc/self/fd/" + std::to_string(fd)};
  if (control & 1) {
    words.insert(words.end(), {"-m", "-o", "/dev/null", "-pcr", std::to_string(offsetSeed * 7)});
    for (int pid : {0, 256, 257, 4096, 8191}) {
      words.insert(words.end(), {"-ts", std::to_string(pid), std::to_string(offsetSeed),
                                 "-cc", std::to_string(pid), std::to_string(counterOffset)});
    }
    // Offsets at the limits, wrapping in both directions.
    words.insert(words.end(), {"-ts", "258", "-9223372036854775808", "-ts", "259",
                               "9223372036854775807", "-cc", "258", "-1"});
  }
  if (control & 2) words.push_back("-d");
  if (control & 4) words.push_back("-j");
  const size_t blockSize = 7 + (control >> 3) * 97;

  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  runVantrel(static_cast<int>(argv.size()), argv.data(), blockSize);
  std::fflush(stdout);
  ::close(fd);
  return 0;
}
