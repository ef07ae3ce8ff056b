// The report of a playlist checked against its segments: per segment its
// EXTINF and how long it lasts, then each finding with its line and
// severity, and the count of each severity.
#ifndef VANTREL_REPORT_PLAYLIST_REPORT_H_
#define VANTREL_REPORT_PLAYLIST_REPORT_H_

#include <string>
#include <vector>

#include "join/playlist.h"
#include "join/playlist_checks.h"

void printPlaylistTextReport(const MediaPlaylist& media, const PlaylistCheck& check);

// The JSON object of the same, without a line end.
std::string playlistJson(const MediaPlaylist& media, const PlaylistCheck& check);

// One media playlist of a multivariant one, as reported.
struct MultivariantPart {
  const VariantPlaylist* variant;
  const MediaPlaylist* media;
  const PlaylistCheck* check;
};

// A multivariant playlist: each media playlist's report, then what they
// must share, and the count of all findings.
void printMultivariantText(const std::string& path, const std::vector<MultivariantPart>& parts,
                           const std::vector<PlaylistFinding>& shared, int mustFix,
                           int shouldFix);

// The same as one JSON object on one line.
void printMultivariantJson(const std::string& path, const std::vector<MultivariantPart>& parts,
                           const std::vector<PlaylistFinding>& shared, int mustFix,
                           int shouldFix);

// "2 must fix, 1 should fix", or "no finding".
std::string findingsCount(int mustFix, int shouldFix);

#endif  // VANTREL_REPORT_PLAYLIST_REPORT_H_
