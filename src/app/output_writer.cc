#include "app/output_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void initOutputWriter(OutputWriter& writer, int fd, size_t blockSize) {
  writer.fd = fd;
  writer.buffer.assign(std::max<size_t>(blockSize, 1), 0);
  writer.used = 0;
  writer.writeError = 0;
}

static bool writeAll(OutputWriter& writer, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(writer.fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      writer.writeError = put < 0 ? errno : EIO;
      return false;
    }
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

bool flushOutput(OutputWriter& writer) {
  if (writer.writeError != 0) return false;
  const size_t used = writer.used;
  writer.used = 0;
  return writeAll(writer, writer.buffer.data(), used);
}

bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length) {
  if (writer.writeError != 0) return false;
  while (length > 0) {
    if (writer.used == writer.buffer.size() && !flushOutput(writer)) return false;
    const size_t take = std::min(length, writer.buffer.size() - writer.used);
    std::memcpy(writer.buffer.data() + writer.used, data, take);
    writer.used += take;
    data += take;
    length -= take;
  }
  return true;
}
