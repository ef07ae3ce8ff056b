// libFuzzer target: arbitrary bytes through a whole run of any program.
//
// Input: byte 0 chooses the run:
//   bit 7 clear: vantrel; bit 0 modification mode, bit 1 "-d", bit 2 "-j";
//   bit 7 set: bits 0-1 choose vantrel-join -c, -o FILE, -e DIR, or
//     vantrel-inspect; bit 2 "-j";
//   bits 3-6: a block size from 7 to 1462 bytes in steps of 97, so that
//     packets and sync searches straddle block edges.
// Bytes 1-4 seed the offsets of vantrel; for vantrel-join, byte 1 gives the
// number of segments (2 to 5), bytes 2-3 where the stream is cut into
// them, at packet edges or inside packets, and byte 4, when odd, a PID of
// the second segment renumbered ("--map-pid 2:FROM=TO", 256 to 263 onto
// 256 to 271), and when bit 1 is set, the stream read as the lines of a
// playlist too ("#EXTM3U" put in front); for vantrel-inspect, byte 1 the
// events listed, bytes 2-3 the transport rate, byte 4 the PID gap, and bit 6
// of byte 0 (a block size bit too) also asks for "--svg". The rest is the
// transport stream, which the program tables, frame and sequence header
// readers, the SDT reader and the text decoder also read on their own.
// Streams are handed over as files in memory; reports go to /dev/null, and
// the outputs of vantrel-join to a scratch directory in memory, emptied
// after each run.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/inspect.h"
#include "app/join.h"
#include "frames/ac3_frame.h"
#include "frames/latm_frame.h"
#include "frames/opus_frame.h"
#include "frames/video_sequence.h"
#include "tables/program_tables.h"
#include "tables/service_names.h"

namespace {

std::string scratchDirectory;
sigset_t originalMask;

// A file in memory holding the bytes; -1 if none could be made.
int memoryFile(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("stream", 0);
  if (fd < 0) return -1;
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) break;
    data += put;
    size -= static_cast<size_t>(put);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string pathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

int run(const std::vector<std::string>& words, int (*program)(int, const char* const*, size_t),
        size_t blockSize) {
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  const int status = program(static_cast<int>(argv.size()), argv.data(), blockSize);
  std::fflush(stdout);
  std::fflush(stderr);
  // A committed run holds the stopping signals for good; the next run
  // starts as a new process would.
  ::sigprocmask(SIG_SETMASK, &originalMask, nullptr);
  return status;
}

void fuzzVantrel(uint8_t control, const uint8_t* seeds, const uint8_t* stream, size_t size,
                 size_t blockSize) {
  const int offsetSeed = static_cast<int8_t>(seeds[0]) * 65536 + seeds[1] * 256 + seeds[2];
  const int counterOffset = seeds[3];
  const int fd = memoryFile(stream, size);
  if (fd < 0) return;
  std::vector<std::string> words = {"vantrel", "-i", pathOf(fd)};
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
  run(words, runVantrel, blockSize);
  ::close(fd);
}

void fuzzJoin(uint8_t control, const uint8_t* seeds, const uint8_t* stream, size_t size,
              size_t blockSize) {
  const size_t count = 2 + seeds[0] % 4;
  std::vector<int> segments;
  size_t start = 0;
  for (size_t k = 1; k <= count; ++k) {
    // The k-th share of the stream, its end moved back by up to 187 bytes.
    size_t end = size;
    if (k < count) {
      const size_t share = size * k / count;
      const size_t shift = (seeds[1] + k * seeds[2]) % 188;
      end = std::max(start, share > shift ? share - shift : 0);
    }
    const int fd = memoryFile(stream + start, end - start);
    if (fd >= 0) segments.push_back(fd);
    start = end;
  }
  std::vector<std::string> words = {"vantrel-join"};
  if (control & 4) words.push_back("-j");
  if (seeds[3] & 1) {
    words.insert(words.end(), {"--map-pid", "2:" + std::to_string(256 + (seeds[3] >> 1 & 7)) +
                                                "=" + std::to_string(256 + (seeds[3] >> 4))});
  }
  const std::string each = scratchDirectory + "/each";
  switch (control & 3) {
    case 1:
      words.insert(words.end(), {"-o", scratchDirectory + "/joined.ts"});
      break;
    case 2:
      std::filesystem::create_directories(each);
      words.insert(words.end(), {"-e", each});
      break;
    default:
      words.push_back("-c");  // 3 goes to vantrel-inspect
  }
  for (const int fd : segments) words.push_back(pathOf(fd));
  run(words, runJoin, blockSize);
  for (const int fd : segments) ::close(fd);
  // The same bytes as the lines of a playlist, checked.
  if (seeds[3] & 2) {
    const std::string text = "#EXTM3U\n" + std::string(reinterpret_cast<const char*>(stream), size);
    const int fd = memoryFile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (fd >= 0) {
      run({"vantrel-join", "-c", pathOf(fd)}, runJoin, blockSize);
      ::close(fd);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(each, ignored);
  std::filesystem::remove(scratchDirectory + "/joined.ts", ignored);
}

void fuzzInspect(uint8_t control, const uint8_t* seeds, const uint8_t* stream, size_t size,
                 size_t blockSize) {
  const int fd = memoryFile(stream, size);
  if (fd < 0) return;
  std::vector<std::string> words = {"vantrel-inspect", "--events", std::to_string(seeds[0] % 5),
                                    "--pid-gap", std::to_string(seeds[3] / 100.0)};
  if (seeds[1] != 0 || seeds[2] != 0) {
    words.insert(words.end(), {"--rate", std::to_string(seeds[1] * 65536 + seeds[2] * 256)});
  }
  if (control & 4) words.push_back("-j");
  const std::string picture = scratchDirectory + "/picture.svg";
  if (control & 0x40) words.insert(words.end(), {"--svg", picture});
  words.push_back(pathOf(fd));
  // Without a metrics server: files only.
  run(words, [](int argc, const char* const* argv, size_t block) {
    return runInspect(argc, argv, block);
  }, blockSize);
  ::close(fd);
  std::error_code ignored;
  std::filesystem::remove(picture, ignored);
}

// The program tables read every packet of the stream that starts with a
// sync byte at a multiple of 188 bytes; frame headers not yet read by the
// runs are read at every byte.
void fuzzTablesAndFrames(const uint8_t* stream, size_t size) {
  LatmConfig latm;
  for (size_t at = 0; at + kAc3SyncInfoSize <= size; ++at) {
    Ac3Frame ac3;
    readAc3SyncInfo(stream + at, ac3);
    LatmFrame loas;
    readLoasFrame(stream + at, size - at, latm, loas);
    OpusFrame opus;
    readOpusAccessUnit(stream + at, size - at, opus);
  }
  // Sequence headers after each start code, SDT sections wherever their
  // table_id is, and DVB text wherever a byte may select a table.
  Services services;
  for (size_t at = 0; at < size; ++at) {
    if (at >= 3 && stream[at - 3] == 0 && stream[at - 2] == 0 && stream[at - 1] == 1) {
      VideoSequence sequence;
      readVideoSequence(stream + at, size - at, VideoSyntax::kAny, sequence);
    }
    if (stream[at] == 0x42) {
      readSdtSection(stream + at, std::min<size_t>(size - at, 1024), services);
    }
    if (stream[at] < 0x20) decodeDvbText(stream + at, std::min<size_t>(size - at, 32));
  }
  ProgramTables tables;
  for (size_t at = 0; at + 188 <= size; at += 188) {
    const uint8_t* packet = stream + at;
    if (packet[0] != 0x47) continue;
    const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    if (!isTablePid(tables, pid)) continue;
    const int payloadStart = (packet[3] & 0x20) != 0 ? 5 + packet[4] : 4;
    processTablePacket(tables, packet, payloadStart);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Trace lines and reports are not looked at: keep them off the terminal.
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0) ::dup2(devNull, STDOUT_FILENO);
  ::sigprocmask(SIG_SETMASK, nullptr, &originalMask);
  char pattern[] = "/dev/shm/vantrel-fuzz-XXXXXX";
  char fallback[] = "/tmp/vantrel-fuzz-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (made == nullptr) made = ::mkdtemp(fallback);
  if (made == nullptr) std::abort();
  scratchDirectory = made;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t control = data[0];
  const size_t blockSize = 7 + ((control >> 3) & 15) * 97;
  fuzzTablesAndFrames(data + 5, size - 5);
  if ((control & 0x83) == 0x83) {
    fuzzInspect(control, data + 1, data + 5, size - 5, blockSize);
  } else if (control & 0x80) {
    fuzzJoin(control, data + 1, data + 5, size - 5, blockSize);
  } else {
    fuzzVantrel(control, data + 1, data + 5, size - 5, blockSize);
  }
  return 0;
}
