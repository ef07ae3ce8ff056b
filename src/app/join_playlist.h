// vantrel-join on an HLS playlist: its segments joined as a list of files
// would be, and what the playlist claims of them checked.
#ifndef VANTREL_APP_JOIN_PLAYLIST_H_
#define VANTREL_APP_JOIN_PLAYLIST_H_

#include <cstddef>
#include <string>
#include <vector>

#include "app/join_options.h"
#include "join/playlist.h"
#include "join/playlist_checks.h"

// What a join of a media playlist's segments keeps for the playlist.
struct PlaylistRun {
  const MediaPlaylist* media = nullptr;
  std::vector<SegmentMeasure> measures;  // one per segment, as read
  PlaylistCheck check;
  // -e: each segment's file name in the folder, the first one's too.
  std::vector<std::string> names;
  bool printReport = true;  // false: the caller reports (variants)
};

// The join of options.inputs (files, or a playlist's segments when
// `playlist` is set): reads, plans, writes and reports. Returns the exit
// status.
int joinSegments(const JoinOptions& options, size_t blockSize, PlaylistRun* playlist);

// The run of a playlist given as the only input.
int joinPlaylist(const JoinOptions& options, size_t blockSize);

#endif  // VANTREL_APP_JOIN_PLAYLIST_H_
