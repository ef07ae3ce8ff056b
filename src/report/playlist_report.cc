#include "report/playlist_report.h"

#include <cstdio>

#include "report/escape.h"

namespace {

const char* severityName(bool mustFix) { return mustFix ? "must fix" : "should fix"; }

// "line 9 'hls_1.ts': " or "line 3: "
std::string placeOf(const PlaylistFinding& finding) {
  std::string place = finding.line > 0 ? "line " + std::to_string(finding.line) : "playlist";
  if (!finding.uri.empty()) place += " '" + textName(finding.uri) + "'";
  return place;
}

}  // namespace

namespace {

std::string findingJson(const PlaylistFinding& finding) {
  return std::string("{\"severity\":\"") + severityName(finding.mustFix) + "\",\"line\":" +
         std::to_string(finding.line) + ",\"uri\":" +
         (finding.uri.empty() ? std::string("null") : jsonString(finding.uri)) +
         ",\"text\":" + jsonString(finding.text) + "}";
}

void printFinding(const PlaylistFinding& finding) {
  std::printf("  %s: %s: %s\n", severityName(finding.mustFix), placeOf(finding).c_str(),
              textName(finding.text).c_str());
}

}  // namespace

std::string findingsCount(int mustFix, int shouldFix) {
  if (mustFix == 0 && shouldFix == 0) return "no finding";
  return std::to_string(mustFix) + " must fix, " + std::to_string(shouldFix) + " should fix";
}

void printPlaylistTextReport(const MediaPlaylist& media, const PlaylistCheck& check) {
  std::printf("playlist '%s': %zu segments", textName(media.path).c_str(), media.segments.size());
  if (media.hasTargetDuration) {
    std::printf(", EXT-X-TARGETDURATION %lld", static_cast<long long>(media.targetDuration));
  }
  if (!media.playlistType.empty()) std::printf(", %s", textName(media.playlistType).c_str());
  std::printf("%s%s%s\n", media.endList ? ", EXT-X-ENDLIST" : ", no EXT-X-ENDLIST",
              media.independentSegments ? ", EXT-X-INDEPENDENT-SEGMENTS" : "",
              media.iFramesOnly ? ", EXT-X-I-FRAMES-ONLY" : "");
  for (size_t i = 0; i < media.segments.size() && i < check.durations.size(); ++i) {
    const PlaylistSegment& segment = media.segments[i];
    const SegmentDuration& duration = check.durations[i];
    std::printf("  line %d '%s': ", segment.line, textName(segment.uri).c_str());
    if (segment.hasDuration) {
      std::printf("EXTINF %.3f s", segment.duration);
    } else {
      std::printf("no EXTINF");
    }
    if (segment.hasRange) {
      std::printf(" (bytes %lld@%lld)", static_cast<long long>(segment.rangeLength),
                  static_cast<long long>(segment.rangeOffset));
    }
    if (duration.measured) {
      std::printf(", lasts %.3f s (PID %d, %s)", duration.lasts, duration.pid,
                  duration.video ? "video" : "audio");
    } else {
      std::printf(", no audio or video to time");
    }
    std::printf("\n");
  }
  for (const PlaylistFinding& finding : check.findings) printFinding(finding);
  std::printf("playlist: %s\n", findingsCount(check.mustFix, check.shouldFix).c_str());
}

std::string playlistJson(const MediaPlaylist& media, const PlaylistCheck& check) {
  std::string out = "{\"file\":" + jsonString(media.path);
  out += ",\"target_duration\":" +
         (media.hasTargetDuration ? std::to_string(media.targetDuration) : std::string("null"));
  out += ",\"playlist_type\":" +
         (media.playlistType.empty() ? std::string("null") : jsonString(media.playlistType));
  out += std::string(",\"endlist\":") + (media.endList ? "true" : "false");
  out += std::string(",\"independent_segments\":") +
         (media.independentSegments ? "true" : "false");
  out += ",\"media_sequence\":" + std::to_string(media.mediaSequence);
  out += ",\"discontinuity_sequence\":" + std::to_string(media.discontinuitySequence);
  out += ",\"segments\":[";
  char number[64];
  for (size_t i = 0; i < media.segments.size() && i < check.durations.size(); ++i) {
    const PlaylistSegment& segment = media.segments[i];
    const SegmentDuration& duration = check.durations[i];
    if (i > 0) out += ",";
    out += "{\"line\":" + std::to_string(segment.line) + ",\"uri\":" + jsonString(segment.uri);
    std::snprintf(number, sizeof number, "%.6f", segment.duration);
    out += ",\"extinf\":" + (segment.hasDuration ? std::string(number) : std::string("null"));
    std::snprintf(number, sizeof number, "%.6f", duration.lasts);
    out += ",\"measured\":" + (duration.measured ? std::string(number) : std::string("null"));
    out += std::string(",\"discontinuity\":") + (segment.discontinuity ? "true" : "false");
    if (segment.hasRange) {
      out += ",\"byterange\":{\"length\":" + std::to_string(segment.rangeLength) +
             ",\"offset\":" + std::to_string(segment.rangeOffset) + "}";
    }
    out += "}";
  }
  out += "],\"findings\":[";
  for (size_t i = 0; i < check.findings.size(); ++i) {
    if (i > 0) out += ",";
    out += findingJson(check.findings[i]);
  }
  out += "],\"must_fix\":" + std::to_string(check.mustFix) +
         ",\"should_fix\":" + std::to_string(check.shouldFix) + "}";
  return out;
}

void printMultivariantText(const std::string& path, const std::vector<MultivariantPart>& parts,
                           const std::vector<PlaylistFinding>& shared, int mustFix,
                           int shouldFix) {
  std::printf("multivariant playlist '%s': %zu media playlists\n", textName(path).c_str(),
              parts.size());
  for (const MultivariantPart& part : parts) {
    std::printf("%s line %d '%s'%s%s:\n", part.variant->kind.c_str(), part.variant->line,
                textName(part.variant->uri).c_str(),
                part.variant->bandwidth.empty() ? "" : ", BANDWIDTH ",
                textName(part.variant->bandwidth).c_str());
    printPlaylistTextReport(*part.media, *part.check);
  }
  std::printf("across the media playlists:\n");
  for (const PlaylistFinding& finding : shared) printFinding(finding);
  if (shared.empty()) std::printf("  segments, discontinuities and durations agree\n");
  std::printf("multivariant playlist: %s\n", findingsCount(mustFix, shouldFix).c_str());
}

void printMultivariantJson(const std::string& path, const std::vector<MultivariantPart>& parts,
                           const std::vector<PlaylistFinding>& shared, int mustFix,
                           int shouldFix) {
  std::string out = "{\"multivariant\":" + jsonString(path) + ",\"media_playlists\":[";
  for (size_t i = 0; i < parts.size(); ++i) {
    const MultivariantPart& part = parts[i];
    if (i > 0) out += ",";
    out += "{\"line\":" + std::to_string(part.variant->line) +
           ",\"uri\":" + jsonString(part.variant->uri) +
           ",\"kind\":" + jsonString(part.variant->kind) + ",\"bandwidth\":" +
           (part.variant->bandwidth.empty() ? std::string("null")
                                            : jsonString(part.variant->bandwidth)) +
           ",\"playlist\":" + playlistJson(*part.media, *part.check) + "}";
  }
  out += "],\"shared_findings\":[";
  for (size_t i = 0; i < shared.size(); ++i) {
    if (i > 0) out += ",";
    out += findingJson(shared[i]);
  }
  out += "],\"must_fix\":" + std::to_string(mustFix) + ",\"should_fix\":" +
         std::to_string(shouldFix) + "}";
  std::printf("%s\n", out.c_str());
}
