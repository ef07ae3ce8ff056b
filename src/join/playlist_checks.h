// What a media playlist claims of its segments, checked against what they
// hold: EXTINF against each segment's measured duration, the target
// duration, EXT-X-DISCONTINUITY where the join finds the timeline or the
// tracks broken (and only there), and random access at every segment's
// start where EXT-X-INDEPENDENT-SEGMENTS or EXT-X-I-FRAMES-ONLY says so.
// And the playlist to write beside segments rewritten to run on.
#ifndef VANTREL_JOIN_PLAYLIST_CHECKS_H_
#define VANTREL_JOIN_PLAYLIST_CHECKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "join/join_plan.h"
#include "join/playlist.h"
#include "join/segment_facts.h"

// A segment's duration as a player meets it: its video's (else its
// audio's) first presentation to the end of its last frame.
struct SegmentMeasure {
  bool timed = false;
  uint16_t pid = 0;
  bool video = false;
  int64_t start = 0;  // lowest PTS, on the segment's own line
  int64_t end = 0;
  int64_t frame = 0;  // one frame of that PID, in ticks
  std::vector<VideoStart> videoStarts;
  // The tracks its tables name: elementary and PCR PIDs, ascending.
  std::vector<uint16_t> tracks;
};

SegmentMeasure measureSegment(const SegmentFacts& facts);

// One segment's EXTINF against its measured duration.
struct SegmentDuration {
  bool measured = false;
  double claimed = 0;   // seconds, EXTINF
  double lasts = 0;     // seconds, measured
  uint16_t pid = 0;
  bool video = false;
};

struct PlaylistCheck {
  std::vector<SegmentDuration> durations;  // one per segment
  std::vector<PlaylistFinding> findings;   // in line order
  int mustFix = 0;
  int shouldFix = 0;
  // Per join (between segments i and i+1): whether the join, as given,
  // breaks the timeline or the tracks (a discontinuity belongs there).
  std::vector<bool> discontinuous;
  std::vector<bool> tracksChange;  // of those, the joins whose tracks change
};

// Checks `media` against the measures of its segments and the plan of their
// join. `extinfTolerance` in seconds; below 0, a frame of the PID measured.
void checkPlaylist(const MediaPlaylist& media, const std::vector<SegmentMeasure>& measures,
                   const JoinPlan& plan, double extinfTolerance, PlaylistCheck& check);

// One media playlist of a multivariant one, as checked.
struct CheckedVariant {
  const VariantPlaylist* variant = nullptr;
  const MediaPlaylist* media = nullptr;
  const std::vector<SegmentMeasure>* measures = nullptr;
};

// What the variants of a multivariant playlist must share, each against the
// first of its kind: as many segments, each starting at the same
// presentation time within a frame, the same discontinuities and
// discontinuity sequence, the same duration within a frame.
void checkVariants(const std::vector<CheckedVariant>& variants,
                   std::vector<PlaylistFinding>& findings);

// The playlist of segments rewritten by the plan into one folder, each by
// its file name (`names`): the same tags, EXTINF from the measured
// durations, EXT-X-DISCONTINUITY only before a segment that still does not
// run on, a target duration that holds, no byte ranges.
std::string rewrittenPlaylist(const MediaPlaylist& media, const JoinPlan& plan,
                              const PlaylistCheck& check, const std::vector<std::string>& names);

#endif  // VANTREL_JOIN_PLAYLIST_CHECKS_H_
