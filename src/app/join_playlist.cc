#include "app/join_playlist.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/failure.h"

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
    if (segment.hasRange) {
      return reportFailure("'" + media.path + "' line " + std::to_string(segment.line) +
                           ": EXT-X-BYTERANGE segments are not read yet");
    }
  }
  return 0;
}

int joinMediaPlaylist(const JoinOptions& options, size_t blockSize, const MediaPlaylist& media) {
  if (const int status = checkSegmentsReadable(media); status != 0) return status;
  JoinOptions segments = options;
  segments.inputs.clear();
  for (const PlaylistSegment& segment : media.segments) {
    segments.inputs.push_back(segment.path.c_str());
  }
  PlaylistRun run;
  run.media = &media;
  return joinSegments(segments, blockSize, &run);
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
  if (!playlist.multivariant) return joinMediaPlaylist(options, blockSize, playlist.media);
  return reportFailure(std::string("'") + options.inputs.front() +
                       "' is a multivariant playlist: not read yet");
}
