// An output stream that is complete or absent.
//
// A regular file (new or existing) is written under a temporary name in the
// directory of the file it will replace, and renamed over it only when the
// run has succeeded; on a failure, or when the process is stopped by SIGINT,
// SIGTERM or SIGHUP, the temporary file is removed and what was at the path
// stays as it was. A path that is a symbolic link keeps the link: the file
// it points to is replaced. A replaced file keeps its permission bits.
//
// Several outputs may be pending at once; each is committed or discarded on
// its own.
//
// Outputs that cannot be replaced are written directly: a pipe, a device,
// anything under /dev or /proc, and the file that standard output already
// is (renaming over it would detach it from standard output).
#ifndef VANTREL_IO_OUTPUT_FILE_H_
#define VANTREL_IO_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <string>

struct OutputFile {
  std::string path;      // as named by the user, for messages
  std::string tempPath;  // empty when written directly
  std::string finalPath; // what tempPath is renamed to
  int fd = -1;
  // True when fd is the same file or pipe as standard output.
  bool isStandardOutput = false;
};

// The last component of a path.
std::string fileNameOf(const std::string& path);

// True when path names the file of `file` (same device and inode).
bool namesFile(const std::string& path, const struct stat& file);

// Opens the output for writing. Returns 0, or the errno of the failure
// (then nothing was created or changed).
int openOutputFile(const std::string& path, OutputFile& output);

// Closes the descriptor, once all is written; the temporary file stays
// pending. Returns 0 or errno.
int closeOutputFile(OutputFile& output);

// Closes the descriptor if still open and renames the temporary file into
// place. Returns 0 or the errno of the failure; on a failure the temporary
// file is gone.
int commitOutputFile(OutputFile& output);

// Closes the descriptor and removes the temporary file, if any.
void discardOutputFile(OutputFile& output);

// Discards the output on every way out of a run that did not commit it.
struct OutputFileGuard {
  OutputFile& output;
  ~OutputFileGuard() { discardOutputFile(output); }
};

#endif  // VANTREL_IO_OUTPUT_FILE_H_
