// The input streams: opened once, remembered as they were when opened, so
// that the end of a reading can tell whether all of it was read and whether
// it changed underneath.
#ifndef VANTREL_IO_INPUT_FILE_H_
#define VANTREL_IO_INPUT_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/output_file.h"
#include "io/packet_reader.h"
#include "io/progress.h"

struct InputFile {
  std::string path;
  int fd = -1;
  bool isRegular = false;  // only a regular file has a size to check
  struct stat identity {};
  // Where reading began: standard input may come part-read (a shell group
  // that read some of the file first); it is read on from there.
  int64_t startOffset = 0;

  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
};

// What a regular file was at one reading, for the next to compare.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
};

FileIdentity identityOf(const InputFile& input);

// Many inputs by device and inode, to find the one an output names:
// writing it would destroy an input that is still to be read.
struct InputsByFile {
  const std::vector<const char*>* names;
  const std::vector<FileIdentity>* identities;
  std::vector<size_t> order;  // input indexes, by device then inode
};

// Both vectors must outlive the index.
InputsByFile indexInputs(const std::vector<const char*>& names,
                         const std::vector<FileIdentity>& identities);

// Refuses an output path that names one of the inputs: "output file
// '<path>' is the input file '<input>'". Returns the exit status.
int checkNotAnInput(const std::string& outputPath, const InputsByFile& inputs);

// Opens path for reading; a pipe or a device is read as it comes. "-",
// /dev/stdin and /dev/fd/0 name standard input, which is read from where
// it stands (opening /dev/stdin anew would start a regular file again at
// its first byte). Returns 0 or errno.
int openInputFile(const std::string& path, InputFile& input);

// Opens an input that must be a regular file, as one read more than once
// must be; anything else (a FIFO without a writer, a device) is refused
// without blocking, "input file '<path>' is not a regular file (<why>)".
// When `before` is given, the file must still be what it was then, or it is
// "input file '<path>' changed between its two readings". Returns the exit
// status.
int openRegularInputFile(const std::string& path, const char* why, InputFile& input,
                         const FileIdentity* before = nullptr);

// A regular file of which fewer bytes were read than it held when it was
// opened has been cut short underneath the run: reported as a failure.
// Returns the exit status, 0 when all was read.
int checkInputReadWhole(const InputFile& input, int64_t bytesRead);

// Stricter, for an input whose readings must agree: besides being cut
// short, one that grew, was rewritten or was replaced while it was read is
// "input file '<path>' changed while it was read". Returns the exit status.
int checkInputUnchanged(const InputFile& input, int64_t bytesRead);

// Copies the input to the output as it is, but its last `leaveOut` bytes;
// all of it is read, to check that it did not change. Returns the exit
// status.
int copyInput(const InputFile& input, int64_t leaveOut, const OutputFile& output,
              Progress& progress);

// Warns when bytes of the input lay outside 188-byte packets (skipped while
// looking for a sync byte, a short last packet, a lone last sync byte), and
// when no two packets lay back to back: then it is hardly a transport
// stream at all.
// Bytes a caller warns about itself (`toldElsewhere`) are not counted again.
void warnAboutInputShape(const InputFile& input, const PacketReader& reader,
                         int64_t packetCount, int64_t toldElsewhere = 0);

#endif  // VANTREL_IO_INPUT_FILE_H_
