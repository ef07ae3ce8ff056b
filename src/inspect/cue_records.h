// The SCTE-35 cues of a file, as read, and what was checked of each: the
// picture presented at its splice time, how long before that time it came,
// and whether its outs and ins (and its segmentation starts and ends) pair.
#ifndef VANTREL_INSPECT_CUE_RECORDS_H_
#define VANTREL_INSPECT_CUE_RECORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frames/picture_kind.h"
#include "inspect/indicators.h"
#include "tables/splice_info.h"

struct Cue {
  uint16_t pid = 0;
  uint16_t program = 0;  // the program whose PMT names its PID; 0: none
  PacketPlace place;     // its first arrival
  int64_t repeats = 0;   // times it came again unchanged
  SpliceInfo info;
  std::vector<uint8_t> bytes;  // the section, to know it when it comes again
  bool hasSpliceTime = false;
  int64_t spliceTime = 0;  // on the PTS line (33 bits), pts_adjustment applied
  // Seconds from its arrival to its splice time on the program's clock
  // (its PCR), when both are known.
  bool hasPreroll = false;
  double preroll = 0;
  // The picture of the program's video presented nearest the splice time.
  bool pictureFound = false;
  int64_t picturePts = 0;
  int64_t pictureOffset = 0;  // its PTS less the splice time, in ticks
  PictureKind pictureKind = PictureKind::kUnknown;
  bool pictureAfterHeader = false;
  bool pictureRandomAccess = false;
  std::vector<std::string> findings;
};

// A picture of a watched video PID, once its kind is known.
struct SeenPicture {
  int64_t pts = 0;
  int64_t decode = 0;
  PictureKind kind = PictureKind::kUnknown;
  bool afterHeader = false;
  bool randomAccess = false;
};

// The video PID of a program with cues: the kind of each picture, the
// last ones kept for cues that come late.
struct PictureWatch {
  uint16_t pid = 0;
  VideoSyntax syntax = VideoSyntax::kAny;
  PictureScan scan;
  bool scanning = false;  // a PES packet with a PTS is being looked at
  int64_t pts = 0;
  int64_t decode = 0;
  static constexpr int kRecent = 128;
  std::array<SeenPicture, kRecent> recent{};
  int recentCount = 0;
  int recentAt = 0;  // where the next one goes
  std::vector<size_t> pending;  // cues whose nearest picture may still come
  bool hasLast = false;
  int64_t lastPts = 0;  // of the last picture, for splice times past it
};

// Cues waiting for their picture, per video PID, at most.
constexpr size_t kMaxPendingCues = 256;

// Cues a sender repeats come back among others (heartbeats, other cues): a
// section is a repeat of any of the PID's last few.
constexpr int kRepeatedCueReach = 8;

struct CuePid {
  uint16_t pid = 0;
  uint16_t program = 0;
  int pictures = -1;       // index into CueChecks::pictures; -1: no video
  int64_t heartbeats = 0;  // splice_null and bandwidth_reservation
};

struct CueChecks {
  // The cues listed, in order of arrival, at most kMaxCues; the rest only
  // counted.
  static constexpr size_t kMaxCues = 10000;
  std::vector<Cue> cues;
  int64_t unlisted = 0;
  int64_t badCrc = 0;
  std::vector<CuePid> pids;
  std::vector<PictureWatch> pictures;
  // Sections read, by splice_command_type, heartbeats and repeats included
  // (for a live counter).
  std::array<int64_t, 256> commands{};
};

#endif  // VANTREL_INSPECT_CUE_RECORDS_H_
