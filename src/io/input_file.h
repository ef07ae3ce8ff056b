// The input stream: opened once, remembered as it was when opened, so that
// the end of a run can tell whether all of it was read.
#ifndef VANTREL_IO_INPUT_FILE_H_
#define VANTREL_IO_INPUT_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

struct InputFile {
  std::string path;
  int fd = -1;
  bool isRegular = false;  // only a regular file has a size to check
  struct stat identity {};

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// Opens path for reading. Returns 0 or errno.
int openInputFile(const std::string& path, InputFile& input);

// A regular file of which fewer bytes were read than it held when it was
// opened has been cut short underneath the run: reported as a failure.
// Returns the exit status, 0 when all was read.
int checkInputReadWhole(const InputFile& input, int64_t bytesRead);

// Warns when bytes of the input lay outside 188-byte packets: skipped while
// looking for a sync byte, a short last packet, a lone last sync byte.
void warnAboutBytesOutsidePackets(const InputFile& input, int64_t bytesRead,
                                  int64_t packetCount);

#endif  // VANTREL_IO_INPUT_FILE_H_
