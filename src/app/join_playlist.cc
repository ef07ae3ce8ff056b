#include "app/join_playlist.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include "io/failure.h"
#include "io/output_file.h"
#include "io/output_writer.h"
#include "io/stop_signals.h"
#include "report/playlist_report.h"

namespace {

// Every segment file must be there before anything is read: a missing one
// is named with its line.
int checkSegmentsReadable(const MediaPlaylist& media) {
  if (media.segments.empty()) return reportFailure("'" + media.path + "' names no segment");
  for (const PlaylistSegment& segment : media.segments) {
    if (::access(segment.path.c_str(), R_OK) != 0) {
      return reportFailure("'" + media.path + "' line " + std::to_string(segment.line) +
                           ": cannot read segment '" + segment.path + "': " +
                           std::strerror(errno));
    }
  }
  return 0;
}

// The byte ranges of a playlist's segments, each copied to a file of its
// own in a private folder for the run (the join reads whole files), named
// after its file and place in the playlist ("single_3.ts"); removed with
// the folder when the run ends. A stopping signal removes the files too
// (they are pending files), leaving at most the empty folder.
struct RangeFiles {
  std::string folder;
  std::vector<std::string> paths;
  std::vector<PendingFile> pending;
  ~RangeFiles() {
    for (const PendingFile file : pending) removePendingFile(file);
    for (const std::string& path : paths) {
      if (!path.empty()) ::unlink(path.c_str());
    }
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

int copyRange(const MediaPlaylist& media, const PlaylistSegment& segment, const std::string& to) {
  const int in = ::open(segment.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return reportFileFailure("open input file", segment.path, errno);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return reportFileFailure("open output file", to, errno);
  }
  std::vector<uint8_t> block(256 * 1024);
  int64_t done = 0;
  int error = 0;
  bool shortRange = false;
  while (done < segment.rangeLength && error == 0) {
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(segment.rangeLength - done, block.size()));
    const ssize_t got = ::pread(in, block.data(), want, segment.rangeOffset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got == 0) shortRange = true;
    if (got <= 0) break;
    error = writeAllBytes(out, block.data(), static_cast<size_t>(got));
    done += got;
  }
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (shortRange) {
    return reportFailure("'" + media.path + "' line " + std::to_string(segment.line) +
                         ": EXT-X-BYTERANGE " + std::to_string(segment.rangeLength) + "@" +
                         std::to_string(segment.rangeOffset) + " runs past the end of '" +
                         segment.path + "'");
  }
  if (error != 0) return reportFileFailure("read input file", segment.path, error);
  return 0;
}

int makeRangeFiles(const MediaPlaylist& media, RangeFiles& files) {
  installStopHandlers();
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
      "/vantrel-join-ranges-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return reportFileFailure("make a folder for the byte ranges", pattern, errno);
  }
  files.folder = pattern;
  for (size_t i = 0; i < media.segments.size(); ++i) {
    const PlaylistSegment& segment = media.segments[i];
    std::string name = fileNameOf(segment.path);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string path = files.folder + "/" + stem + "_" + std::to_string(i) + ".ts";
    if (!segment.hasRange) {
      files.paths.push_back("");
      continue;
    }
    files.pending.push_back(addPendingFile(path, path));
    files.paths.push_back(path);
    if (const int status = copyRange(media, segment, path); status != 0) return status;
  }
  return 0;
}

int joinMediaPlaylist(const JoinOptions& options, size_t blockSize, const MediaPlaylist& media,
                      PlaylistRun& run) {
  if (const int status = checkSegmentsReadable(media); status != 0) return status;
  RangeFiles ranges;
  const bool ranged = std::any_of(media.segments.begin(), media.segments.end(),
                                  [](const PlaylistSegment& segment) { return segment.hasRange; });
  if (ranged) {
    if (const int status = makeRangeFiles(media, ranges); status != 0) return status;
  }
  JoinOptions segments = options;
  segments.inputs.clear();
  for (size_t i = 0; i < media.segments.size(); ++i) {
    const bool copied = ranged && !ranges.paths[i].empty();
    segments.inputs.push_back(copied ? ranges.paths[i].c_str() : media.segments[i].path.c_str());
  }
  run.media = &media;
  return joinSegments(segments, blockSize, &run);
}

// Checks each media playlist a multivariant one names, then what they must
// share; -c only.
int checkMultivariant(const JoinOptions& options, size_t blockSize, const Playlist& playlist) {
  const std::string path = options.inputs.front();
  if (options.mode != JoinMode::kCheck) {
    return reportFailure("'" + path +
                         "' is a multivariant playlist: check it with -c, or join or rewrite one "
                         "of its media playlists");
  }
  struct Variant {
    const VariantPlaylist* variant;
    MediaPlaylist media;
    PlaylistRun run;
  };
  std::vector<std::unique_ptr<Variant>> variants;
  for (const VariantPlaylist& named : playlist.variants) {
    // An I-frame playlist's byte ranges hold single pictures, no stream.
    if (named.kind == "I-frame variant") continue;
    auto variant = std::make_unique<Variant>();
    variant->variant = &named;
    Playlist read;
    if (const std::string refusal = readPlaylist(named.path, read); !refusal.empty()) {
      return reportFailure("'" + path + "' line " + std::to_string(named.line) + ": " + refusal);
    }
    if (read.multivariant) {
      return reportFailure("'" + path + "' line " + std::to_string(named.line) + ": '" +
                           named.uri + "' is no media playlist");
    }
    variant->media = std::move(read.media);
    variant->media.independentSegments =
        variant->media.independentSegments || playlist.independentSegments;
    variant->run.printReport = false;
    JoinOptions one = options;
    one.json = false;
    const int status = joinMediaPlaylist(one, blockSize, variant->media, variant->run);
    if (status == 1) return status;
    variants.push_back(std::move(variant));
  }
  if (variants.empty()) return reportFailure("'" + path + "' names no media playlist");
  std::vector<CheckedVariant> checked;
  for (const auto& variant : variants) {
    checked.push_back({variant->variant, &variant->media, &variant->run.measures});
  }
  std::vector<PlaylistFinding> shared;
  checkVariants(checked, shared);
  int mustFix = 0;
  int shouldFix = 0;
  for (const PlaylistFinding& finding : shared) (finding.mustFix ? mustFix : shouldFix) += 1;
  for (const auto& variant : variants) {
    mustFix += variant->run.check.mustFix;
    shouldFix += variant->run.check.shouldFix;
  }
  std::vector<MultivariantPart> parts;
  for (const auto& variant : variants) {
    parts.push_back({variant->variant, &variant->media, &variant->run.check});
  }
  if (options.json) {
    printMultivariantJson(path, parts, shared, mustFix, shouldFix);
  } else {
    printMultivariantText(path, parts, shared, mustFix, shouldFix);
  }
  if (const int status = checkReportWritten(); status != 0) return status;
  return mustFix > 0 ? 2 : 0;
}

}  // namespace

int joinPlaylist(const JoinOptions& options, size_t blockSize) {
  if (options.inputs.size() != 1) {
    return reportFailure(std::string("a playlist is given alone, not with other inputs: '") +
                         options.inputs.front() + "' and " +
                         std::to_string(options.inputs.size() - 1) + " more");
  }
  Playlist playlist;
  if (const std::string refusal = readPlaylist(options.inputs.front(), playlist);
      !refusal.empty()) {
    return reportFailure(refusal);
  }
  if (playlist.multivariant) return checkMultivariant(options, blockSize, playlist);
  PlaylistRun run;
  return joinMediaPlaylist(options, blockSize, playlist.media, run);
}
