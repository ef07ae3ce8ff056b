// What joining needs to know of one segment: per PES PID where its
// presentation and decode times start and end on an unwrapped line (the
// stream ends every program reads), per PID its first and last continuity
// counter, and the span of its PCR.
#ifndef VANTREL_JOIN_SEGMENT_FACTS_H_
#define VANTREL_JOIN_SEGMENT_FACTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "frames/picture_kind.h"
#include "state/pid_map.h"
#include "state/stream_observer.h"
#include "state/stream_state.h"
#include "timing/stream_ends.h"
#include "timing/timeline.h"

struct CounterFacts {
  uint16_t pid = 0;
  uint8_t first = 0;
  bool firstHasPayload = false;
  uint8_t last = 0;
  bool firstInsideUnit = false;  // its payload goes on from an earlier packet
};

// An SCTE-35 cue of a segment, as sent.
struct SegmentCue {
  uint16_t pid = 0;
  uint8_t commandType = 0;
  uint32_t eventId = 0;  // of a splice_insert, or of its first segmentation descriptor
  bool encrypted = false;
  bool hasSpliceTime = false;
  int64_t spliceTime = 0;  // pts_time plus pts_adjustment, on the segment's PTS line
};

// The PCRs of one PID in a segment, as read (33-bit bases).
struct PcrPidFacts {
  uint16_t pid = 0;
  int64_t first = 0;
  int64_t last = 0;
};

// A program as the tables name it at the end of a segment: its PMT PID, its
// PCR PID (0x1FFF: none) and every PID it names (those too), ascending.
struct ProgramFacts {
  uint16_t number = 0;
  uint16_t pmtPid = 0;
  uint16_t pcrPid = 0x1FFF;
  std::vector<uint16_t> pids;
};

// How a video PID's first picture in a segment starts.
struct VideoStart {
  uint16_t pid = 0;
  bool insidePicture = false;  // its first packet goes on from a PES packet before
  bool known = false;          // the first picture's kind was read
  bool randomAccess = false;   // an IDR, or an intra picture after a sequence header
};

struct SegmentFacts {
  std::string file;
  std::vector<PesPidFacts> pes;           // ascending PID; named PIDs only
  std::vector<CounterFacts> counters;     // ascending PID; every PID
  Timeline pcr;
  std::vector<PcrPidFacts> pcrPids;  // ascending PID
  // The PIDs the program tables name at its end (PAT, PMTs, PCR PIDs,
  // elementary streams), ascending: the tables read in earlier segments
  // hold until one of its own replaces them.
  std::vector<uint16_t> namedPids;
  std::vector<uint16_t> pmtPids;  // of those, the PMT PIDs, ascending
  // Only for a multiplex of two programs or more, in the order of the PAT.
  std::vector<ProgramFacts> programs;
  std::vector<VideoStart> videoStarts;  // each video PID a PMT names, as first seen
  std::vector<SegmentCue> cues;  // in the order sent; sections whose CRC holds
  // The longest step between two PCRs in a row here (a discontinuity
  // aside): a join that steps no more keeps the stream's own spacing.
  int64_t longestPcrStep = 0;
};

// Gathers the facts while a StreamState is filled: point the state's
// observer at `observer`, run the packets, then call finishSegmentFacts.
struct SegmentFactsCollector {
  const StreamState* state = nullptr;  // for the codecs its PMT names
  // Kept from segment to segment: audio frames run on across a cut.
  StreamEndsReader ends;
  SegmentFacts facts;
  struct PcrSpan {
    int64_t first;
    int64_t last;
  };
  PidMap<PcrSpan> pcrPids;
  // The first PES packet of each video PID, read for its picture.
  struct FirstPicture {
    VideoStart start;
    PictureScan scan;
    bool done = false;
  };
  std::vector<FirstPicture> firstPictures;
  StreamObserver observer;
};

// Starts (or starts again, keeping its memory) a collector for the file that
// `state` is filled from.
void initSegmentFactsCollector(SegmentFactsCollector& collector, const std::string& file,
                               const StreamState& state);

// After the last packet and finishAllAudioCounters: takes the names and
// counters from the state and works out each PID's frame duration and ends.
void finishSegmentFacts(SegmentFactsCollector& collector, const StreamState& state);

// Reads the SCTE-35 cues wholly inside a packet of a PID that `tables`
// name with stream_type 0x86 into facts.cues.
void readSegmentCues(SegmentFacts& facts, const ProgramTables& tables, const uint8_t* packet);

// Whether the tables name pid an SCTE-35 cue PID (stream_type 0x86).
bool isCuePid(const ProgramTables& tables, uint16_t pid);

// The PES facts of pid, or null.
const PesPidFacts* findPesFacts(const SegmentFacts& facts, uint16_t pid);
const CounterFacts* findCounterFacts(const SegmentFacts& facts, uint16_t pid);
const PcrPidFacts* findPcrFacts(const SegmentFacts& facts, uint16_t pid);
bool namesPid(const SegmentFacts& facts, uint16_t pid);

#endif  // VANTREL_JOIN_SEGMENT_FACTS_H_
