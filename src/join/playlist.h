// Reading an HLS playlist (RFC 8216): a media playlist's segments in order
// with what it claims of them, or a multivariant playlist's media
// playlists. A playlist is lines of UTF-8 text; the first is "#EXTM3U".
// Lines that start with "#EXT" are tags, other lines that start with "#"
// comments, blank lines are ignored, and any other line is a URI:
//   #EXT-X-TARGETDURATION:<s>         s a decimal integer, seconds
//   #EXT-X-MEDIA-SEQUENCE:<n>         the first segment's number
//   #EXT-X-DISCONTINUITY-SEQUENCE:<n>
//   #EXT-X-PLAYLIST-TYPE:<VOD|EVENT>
//   #EXT-X-ENDLIST, #EXT-X-INDEPENDENT-SEGMENTS, #EXT-X-I-FRAMES-ONLY
//   #EXTINF:<duration>,[<title>]      applies to the next URI
//   #EXT-X-BYTERANGE:<n>[@<o>]        n bytes at o of the next URI's
//                                     resource (o: where the previous
//                                     range of it ended)
//   #EXT-X-DISCONTINUITY              before the next segment
//   #EXT-X-KEY:METHOD=<NONE|AES-128|SAMPLE-AES>,...
//   #EXT-X-MAP:URI="..."              a media initialization section
//   #EXT-X-STREAM-INF:<attributes>    (multivariant) the next URI is a
//                                     variant's media playlist
//   #EXT-X-MEDIA:...,URI="..."        (multivariant) a rendition's
//   #EXT-X-I-FRAME-STREAM-INF:...,URI="..."
// URIs are local: relative to the playlist's folder, or file: URIs.
#ifndef VANTREL_JOIN_PLAYLIST_H_
#define VANTREL_JOIN_PLAYLIST_H_

#include <cstdint>
#include <string>
#include <vector>

struct PlaylistSegment {
  int line = 0;       // of its URI, from 1
  std::string uri;    // as written
  std::string path;   // the local file it names
  bool hasDuration = false;
  double duration = 0;   // EXTINF, in seconds
  int durationDecimals = 0;  // as the playlist wrote it
  int durationLine = 0;
  bool discontinuity = false;  // EXT-X-DISCONTINUITY before it
  int discontinuityLine = 0;
  bool hasRange = false;
  int64_t rangeLength = 0;
  int64_t rangeOffset = 0;
};

// Something a playlist claims wrongly, at its line: "must fix" breaks a
// rule players rely on (a MUST of RFC 8216), "should fix" one they cope
// with at a cost.
struct PlaylistFinding {
  bool mustFix = false;
  int line = 0;
  std::string uri;  // the segment's, or empty
  std::string text;
  int segment = -1;  // its index in the playlist, or -1
};

struct MediaPlaylist {
  std::string path;
  std::vector<std::string> lines;  // as read, without line ends
  bool hasTargetDuration = false;
  int64_t targetDuration = 0;
  int targetDurationLine = 0;
  int64_t mediaSequence = 0;
  int64_t discontinuitySequence = 0;
  std::string playlistType;  // "VOD", "EVENT" or empty
  bool endList = false;
  bool independentSegments = false;  // its own tag, or its multivariant's
  bool iFramesOnly = false;
  std::vector<PlaylistSegment> segments;
  // What the playlist says wrongly of itself, by its own text alone
  // ("EXT-X-MEDIA-SEQUENCE after the first segment"): must fix, each.
  std::vector<PlaylistFinding> textFaults;
};

// A media playlist a multivariant one names.
struct VariantPlaylist {
  int line = 0;
  std::string uri;
  std::string path;
  std::string kind;  // "variant", "rendition" or "I-frame variant"
  std::string bandwidth;  // BANDWIDTH, as written, for the reports
};

struct Playlist {
  bool multivariant = false;
  MediaPlaylist media;                     // a media playlist
  std::vector<VariantPlaylist> variants;  // a multivariant one
  bool independentSegments = false;
};

// Whether an input is a playlist: its name ends ".m3u8" or ".m3u", or its
// first line is "#EXTM3U".
bool isPlaylistInput(const std::string& path);
bool hasPlaylistName(const std::string& path);

// Reads the playlist at `path`. Returns an empty string, or why it cannot
// be read ("'index.m3u8' line 7: 'http://...': vantrel-join reads local
// files only").
std::string readPlaylist(const std::string& path, Playlist& playlist);

// Reads playlist text (lines without their ends) as the media playlist at
// `path`; `independent`: its multivariant playlist says so for it.
std::string readMediaPlaylist(const std::string& path, const std::vector<std::string>& lines,
                              bool independent, MediaPlaylist& media);

// The folder a playlist's relative URIs start from ("" or ending in '/').
std::string folderOf(const std::string& path);

#endif  // VANTREL_JOIN_PLAYLIST_H_
