// Writes a generated stream: make_stream <path> <megabytes> [seed]
#include <cstdio>
#include <cstdlib>

#include "stream_generator.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <path> <megabytes> [seed]\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const double megabytes = std::atof(argv[2]);
  const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::atoll(argv[3])) : 1;
  const auto packets = static_cast<uint64_t>(megabytes * 1e6 / 188);
  bool ok = true;
  generateStream(packets, seed, [&](const uint8_t* packet) {
    ok = ok && std::fwrite(packet, 1, 188, out) == 188;
  });
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
