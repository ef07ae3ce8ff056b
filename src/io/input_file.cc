#include "io/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "io/failure.h"
#include "state/packet.h"

InputFile::~InputFile() {
  if (fd >= 0) ::close(fd);
}

int openInputFile(const std::string& path, InputFile& input) {
  input.path = path;
  input.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input.fd < 0) return errno;
  if (::fstat(input.fd, &input.identity) != 0) return errno;
  input.isRegular = S_ISREG(input.identity.st_mode);
  return 0;
}

int checkInputReadWhole(const InputFile& input, int64_t bytesRead) {
  if (!input.isRegular || bytesRead >= input.identity.st_size) return 0;
  return reportShrunkInput(input.path, bytesRead, input.identity.st_size);
}

void warnAboutBytesOutsidePackets(const InputFile& input, int64_t bytesRead,
                                  int64_t packetCount) {
  const int64_t outside = bytesRead - packetCount * static_cast<int64_t>(kPacketSize);
  if (outside <= 0) return;
  reportWarning(std::to_string(outside) + " bytes of '" + input.path +
                "' are outside 188-byte packets");
}
