#include "app/output_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Returns 0 or the errno of the failed write.
int writeAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return 0;
}

void writeHandedOver(OutputWriter* writer) {
  std::unique_lock<std::mutex> held(writer->lock);
  for (int next = 0;; next = 1 - next) {
    // Buffers are handed over in turn.
    writer->changed.wait(held, [&] { return writer->pending[next] > 0 || writer->stopping; });
    if (writer->pending[next] == 0) return;
    const size_t length = writer->pending[next];
    held.unlock();
    if (writer->writeError.load(std::memory_order_relaxed) == 0) {
      if (const int error = writeAll(writer->fd, writer->buffers[next].get(), length)) {
        writer->writeError.store(error);
      }
    }
    held.lock();
    writer->pending[next] = 0;
    writer->changed.notify_all();
  }
}

// Hands the buffer being filled to the writer thread and turns to the other
// one, once the thread is done with it.
void handOver(OutputWriter& writer) {
  std::unique_lock<std::mutex> held(writer.lock);
  if (!writer.thread.joinable()) writer.thread = std::thread(writeHandedOver, &writer);
  writer.pending[writer.filling] = writer.filled;
  writer.changed.notify_all();
  writer.filling = 1 - writer.filling;
  writer.filled = 0;
  writer.changed.wait(held, [&] { return writer.pending[writer.filling] == 0; });
}

}  // namespace

OutputWriter::~OutputWriter() {
  if (!thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> held(lock);
    stopping = true;
  }
  changed.notify_all();
  thread.join();
}

void initOutputWriter(OutputWriter& writer, int fd, size_t bufferSize) {
  writer.fd = fd;
  writer.bufferSize = bufferSize != 0 ? bufferSize : kOutputBufferSize;
  for (auto& buffer : writer.buffers) buffer = std::make_unique<uint8_t[]>(writer.bufferSize);
  writer.filling = 0;
  writer.filled = 0;
  writer.writeError = 0;
}

bool appendOutput(OutputWriter& writer, const uint8_t* data, size_t length) {
  while (length > 0) {
    if (writer.writeError.load(std::memory_order_relaxed) != 0) return false;
    const size_t room = writer.bufferSize - writer.filled;
    const size_t part = length < room ? length : room;
    std::memcpy(writer.buffers[writer.filling].get() + writer.filled, data, part);
    writer.filled += part;
    data += part;
    length -= part;
    if (writer.filled == writer.bufferSize) handOver(writer);
  }
  return writer.writeError.load(std::memory_order_relaxed) == 0;
}

bool flushOutput(OutputWriter& writer) {
  if (writer.thread.joinable()) {
    if (writer.filled > 0) handOver(writer);
    std::unique_lock<std::mutex> held(writer.lock);
    writer.changed.wait(held, [&] { return writer.pending[0] == 0 && writer.pending[1] == 0; });
  } else if (writer.filled > 0 && writer.writeError == 0) {
    writer.writeError = writeAll(writer.fd, writer.buffers[writer.filling].get(), writer.filled);
  }
  writer.filled = 0;
  return writer.writeError.load() == 0;
}
