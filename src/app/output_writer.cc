#include "app/output_writer.h"

#include <unistd.h>

#include <cerrno>

void initOutputWriter(OutputWriter& writer, int fd) {
  writer = OutputWriter{};
  writer.fd = fd;
}

bool flushOutput(OutputWriter& writer) {
  const uint8_t* data = writer.spanStart;
  size_t length = writer.spanLength;
  writer.spanStart = nullptr;
  writer.spanLength = 0;
  while (length > 0 && writer.writeError == 0) {
    const ssize_t put = ::write(writer.fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      writer.writeError = put < 0 ? errno : EIO;
      break;
    }
    data += put;
    length -= static_cast<size_t>(put);
  }
  return writer.writeError == 0;
}

bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length) {
  if (writer.writeError != 0) return false;
  if (writer.spanStart != nullptr && data == writer.spanStart + writer.spanLength) {
    writer.spanLength += length;
    return true;
  }
  if (!flushOutput(writer)) return false;
  writer.spanStart = data;
  writer.spanLength = length;
  return true;
}
