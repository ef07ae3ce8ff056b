#include "join/playlist.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

namespace {

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string lineText(const std::string& path, int line) {
  return "'" + path + "' line " + std::to_string(line);
}

// Lines without their ends (LF or CR LF). Returns false if the file cannot
// be read, with errno.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return !in.bad();
}

// "%20" and the like, as a URI writes bytes of a name.
std::string percentDecoded(const std::string& text) {
  std::string decoded;
  auto hexValue = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The scheme of a URI ("http", "file"), or "" for a relative reference.
std::string schemeOf(const std::string& uri) {
  for (size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (c == ':') return i >= 2 ? uri.substr(0, i) : "";  // "C:" is no scheme
    if (!letter && !(i > 0 && other)) return "";
  }
  return "";
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The local file a URI names, or why it names none.
std::string resolveUri(const std::string& playlist, int line, const std::string& uri,
                       std::string& path) {
  const std::string scheme = lowered(schemeOf(uri));
  std::string reference = uri;
  if (scheme == "file") {
    reference = uri.substr(5);
    if (startsWith(reference, "//")) {
      const size_t slash = reference.find('/', 2);
      const std::string host = reference.substr(2, slash == std::string::npos ? std::string::npos
                                                                               : slash - 2);
      if (!host.empty() && lowered(host) != "localhost") {
        return lineText(playlist, line) + ": '" + uri +
               "' names another host: vantrel-join reads local files only";
      }
      reference = slash == std::string::npos ? "/" : reference.substr(slash);
    }
  } else if (!scheme.empty()) {
    return lineText(playlist, line) + ": '" + uri + "': vantrel-join reads local files only";
  }
  // A query or fragment names no part of a local file.
  const size_t cut = reference.find_first_of("?#");
  if (cut != std::string::npos) reference.resize(cut);
  reference = percentDecoded(reference);
  if (reference.empty()) return lineText(playlist, line) + ": '" + uri + "' names no file";
  path = reference[0] == '/' ? reference : folderOf(playlist) + reference;
  return "";
}

// The value of KEY in an attribute list (KEY=VALUE,KEY="quoted, value").
std::string attribute(const std::string& list, const std::string& key) {
  size_t at = 0;
  while (at < list.size()) {
    const size_t equals = list.find('=', at);
    if (equals == std::string::npos) return "";
    const std::string name = list.substr(at, equals - at);
    size_t end = equals + 1;
    std::string value;
    if (end < list.size() && list[end] == '"') {
      const size_t close = list.find('"', end + 1);
      value = list.substr(end + 1, close == std::string::npos ? std::string::npos
                                                             : close - end - 1);
      end = close == std::string::npos ? list.size() : close + 1;
    } else {
      const size_t comma = list.find(',', end);
      value = list.substr(end, comma == std::string::npos ? std::string::npos : comma - end);
      end = comma == std::string::npos ? list.size() : comma;
    }
    if (name == key) return value;
    at = end + 1;  // past the comma
  }
  return "";
}

bool readInteger(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// "9.976" -> 9.976 with 3 decimals; false if it is no decimal number.
bool readDecimal(const std::string& text, double& value, int& decimals) {
  if (text.empty() || text.size() > 32) return false;
  const size_t point = text.find('.');
  int64_t whole = 0;
  if (!readInteger(text.substr(0, point), whole)) return false;
  value = static_cast<double>(whole);
  decimals = 0;
  if (point == std::string::npos) return true;
  double scale = 0.1;
  for (size_t i = point + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value += (text[i] - '0') * scale;
    scale /= 10;
    ++decimals;
  }
  return true;
}

std::string tagValue(const std::string& line) {
  const size_t colon = line.find(':');
  return colon == std::string::npos ? "" : line.substr(colon + 1);
}

std::string tagName(const std::string& line) {
  return line.substr(0, line.find(':'));
}

}  // namespace

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool hasPlaylistName(const std::string& path) {
  auto endsWith = [&](const char* suffix) {
    const size_t length = std::strlen(suffix);
    return path.size() >= length && lowered(path.substr(path.size() - length)) == suffix;
  };
  return endsWith(".m3u8") || endsWith(".m3u");
}

bool isPlaylistInput(const std::string& path) {
  if (hasPlaylistName(path)) return true;
  // Only a regular file is looked into: opening a FIFO would wait for a
  // writer.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  char head[7] = {};
  in.read(head, sizeof head);
  return in.gcount() == 7 && std::memcmp(head, "#EXTM3U", 7) == 0;
}

std::string readMediaPlaylist(const std::string& path, const std::vector<std::string>& lines,
                              bool independent, MediaPlaylist& media) {
  media = MediaPlaylist{};
  media.path = path;
  media.lines = lines;
  media.independentSegments = independent;
  PlaylistSegment pending;
  bool pendingRangeOffset = false;
  bool sawDiscontinuity = false;
  std::map<std::string, int64_t> rangeEnds;  // by file: where its last range ended
  auto fault = [&](int line, const std::string& text) {
    media.textFaults.push_back(PlaylistFinding{true, line, "", text});
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (!startsWith(line, "#EXT")) continue;  // a comment
      const std::string tag = tagName(line);
      const std::string value = tagValue(line);
      if (tag == "#EXT-X-TARGETDURATION") {
        if (media.hasTargetDuration) fault(number, "EXT-X-TARGETDURATION given again");
        if (!readInteger(value, media.targetDuration)) {
          fault(number, "EXT-X-TARGETDURATION '" + value + "' is no decimal integer");
        }
        media.hasTargetDuration = true;
        media.targetDurationLine = number;
      } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
        if (!media.segments.empty()) fault(number, "EXT-X-MEDIA-SEQUENCE after the first segment");
        if (!readInteger(value, media.mediaSequence)) {
          fault(number, "EXT-X-MEDIA-SEQUENCE '" + value + "' is no decimal integer");
        }
      } else if (tag == "#EXT-X-DISCONTINUITY-SEQUENCE") {
        if (!media.segments.empty() || sawDiscontinuity) {
          fault(number,
                "EXT-X-DISCONTINUITY-SEQUENCE after the first segment or an EXT-X-DISCONTINUITY");
        }
        if (!readInteger(value, media.discontinuitySequence)) {
          fault(number, "EXT-X-DISCONTINUITY-SEQUENCE '" + value + "' is no decimal integer");
        }
      } else if (tag == "#EXT-X-PLAYLIST-TYPE") {
        media.playlistType = value;
        if (value != "VOD" && value != "EVENT") {
          fault(number, "EXT-X-PLAYLIST-TYPE '" + value + "' is neither VOD nor EVENT");
        }
      } else if (tag == "#EXT-X-ENDLIST") {
        media.endList = true;
      } else if (tag == "#EXT-X-INDEPENDENT-SEGMENTS") {
        media.independentSegments = true;
      } else if (tag == "#EXT-X-I-FRAMES-ONLY") {
        media.iFramesOnly = true;
      } else if (tag == "#EXTINF") {
        const std::string duration = value.substr(0, value.find(','));
        pending.hasDuration = readDecimal(duration, pending.duration, pending.durationDecimals);
        if (!pending.hasDuration) fault(number, "EXTINF '" + duration + "' is no duration");
        pending.durationLine = number;
      } else if (tag == "#EXT-X-BYTERANGE") {
        const size_t at = value.find('@');
        pending.hasRange = readInteger(value.substr(0, at), pending.rangeLength);
        pendingRangeOffset =
            at != std::string::npos && readInteger(value.substr(at + 1), pending.rangeOffset);
        if (!pending.hasRange) fault(number, "EXT-X-BYTERANGE '" + value + "' is no byte range");
      } else if (tag == "#EXT-X-DISCONTINUITY") {
        pending.discontinuity = true;
        pending.discontinuityLine = number;
        sawDiscontinuity = true;
      } else if (tag == "#EXT-X-KEY") {
        const std::string method = attribute(value, "METHOD");
        if (method != "NONE") {
          return lineText(path, number) + ": encrypted segments cannot be read (METHOD=" +
                 method + ")";
        }
      } else if (tag == "#EXT-X-MAP") {
        return lineText(path, number) +
               ": EXT-X-MAP names a media initialization section (fragmented MP4): only "
               "transport-stream segments are read";
      }
      continue;
    }
    PlaylistSegment segment = pending;
    segment.line = number;
    segment.uri = line;
    if (std::string refusal = resolveUri(path, number, line, segment.path); !refusal.empty()) {
      return refusal;
    }
    if (!segment.hasDuration && segment.durationLine == 0) {
      fault(number, "'" + line + "' has no EXTINF before it");
    }
    if (segment.hasRange) {
      if (!pendingRangeOffset) {
        const auto end = rangeEnds.find(segment.path);
        if (end == rangeEnds.end()) {
          return lineText(path, number) + ": EXT-X-BYTERANGE without an offset, and no range "
                 "of '" + line + "' before it";
        }
        segment.rangeOffset = end->second;
      }
      rangeEnds[segment.path] = segment.rangeOffset + segment.rangeLength;
    }
    media.segments.push_back(segment);
    pending = PlaylistSegment{};
    pendingRangeOffset = false;
  }
  if (!media.hasTargetDuration) {
    fault(1, "no EXT-X-TARGETDURATION (it is required)");
  }
  if (pending.durationLine != 0) fault(pending.durationLine, "EXTINF with no segment after it");
  return "";
}

std::string readPlaylist(const std::string& path, Playlist& playlist) {
  playlist = Playlist{};
  std::vector<std::string> lines;
  if (!readLines(path, lines)) {
    return "cannot read playlist '" + path + "': " + std::strerror(errno != 0 ? errno : EIO);
  }
  // A byte order mark is not allowed, but is no reason to stop.
  if (!lines.empty() && startsWith(lines[0], "\xEF\xBB\xBF")) lines[0].erase(0, 3);
  if (lines.empty() || tagName(lines[0]) != "#EXTM3U") {
    return "'" + path + "' is no playlist: its first line is not #EXTM3U";
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string tag = tagName(lines[i]);
    if (tag == "#EXT-X-INDEPENDENT-SEGMENTS") playlist.independentSegments = true;
    if (tag != "#EXT-X-STREAM-INF" && tag != "#EXT-X-MEDIA" &&
        tag != "#EXT-X-I-FRAME-STREAM-INF") {
      continue;
    }
    playlist.multivariant = true;
    VariantPlaylist variant;
    const std::string attributes = tagValue(lines[i]);
    variant.bandwidth = attribute(attributes, "BANDWIDTH");
    if (tag == "#EXT-X-STREAM-INF") {
      variant.kind = "variant";
      size_t next = i + 1;
      while (next < lines.size() && (lines[next].empty() || lines[next][0] == '#')) ++next;
      if (next == lines.size()) {
        return lineText(path, static_cast<int>(i) + 1) + ": EXT-X-STREAM-INF with no URI after it";
      }
      variant.line = static_cast<int>(next) + 1;
      variant.uri = lines[next];
      i = next;
    } else {
      variant.kind = tag == "#EXT-X-MEDIA" ? "rendition" : "I-frame variant";
      variant.uri = attribute(attributes, "URI");
      variant.line = static_cast<int>(i) + 1;
      if (variant.uri.empty()) continue;  // a rendition in the variant's own segments
    }
    if (std::string refusal = resolveUri(path, variant.line, variant.uri, variant.path);
        !refusal.empty()) {
      return refusal;
    }
    playlist.variants.push_back(variant);
  }
  if (playlist.multivariant) return "";
  return readMediaPlaylist(path, lines, false, playlist.media);
}
