#include "join/segment_facts.h"

#include <algorithm>

#include "tables/crc32.h"
#include "tables/splice_info.h"

namespace {

SegmentFactsCollector& collectorOf(void* context) {
  return *static_cast<SegmentFactsCollector*>(context);
}

void onFirstPacket(void* context, uint16_t pid, bool hasPayload, bool startsUnit) {
  readFirstPacket(collectorOf(context).ends, pid, hasPayload, startsUnit);
}

void onPesStart(void* context, uint16_t pid, uint8_t streamId, int bytesLeft) {
  readPesStart(collectorOf(context).ends, pid, streamId, bytesLeft);
}

void onPesTimestamps(void* context, uint16_t pid, const int64_t* pts, const int64_t* dts) {
  readPesTimestamps(collectorOf(context).ends, pid, pts, dts);
}

void onAudioFrames(void* context, uint16_t pid, int32_t frameCount, int32_t samplesPerFrame,
                   int32_t sampleRate) {
  readCountedFrames(collectorOf(context).ends, pid, frameCount, samplesPerFrame, sampleRate);
}

// The first picture of each video PID in the piece: where a player that
// starts with the piece can start decoding.
void readFirstPicture(SegmentFactsCollector& collector, uint16_t pid, const uint8_t* bytes,
                      int length, bool startsPes) {
  for (SegmentFactsCollector::FirstPicture& first : collector.firstPictures) {
    if (first.start.pid != pid) continue;
    if (first.done) return;
    if (startsPes) {
      first.done = true;  // the next PES packet: the first picture is past
      return;
    }
    feedPictureScan(first.scan, bytes, static_cast<size_t>(length));
    first.done = first.scan.done;
    return;
  }
  const ElementaryStream* stream = findElementaryStream(collector.state->tables, pid);
  if (stream == nullptr) return;
  const VideoSyntax syntax = videoSyntaxOf(codecOf(*stream));
  if (syntax == VideoSyntax::kAny) return;
  SegmentFactsCollector::FirstPicture& first = collector.firstPictures.emplace_back();
  first.start.pid = pid;
  first.start.insidePicture = !startsPes;
  first.done = !startsPes;
  if (!startsPes) return;
  startPictureScan(first.scan, syntax);
  feedPictureScan(first.scan, bytes, static_cast<size_t>(length));
  first.done = first.scan.done;
}

void onPesPayload(void* context, uint16_t pid, const uint8_t* bytes, int length,
                  bool startsPes) {
  SegmentFactsCollector& collector = collectorOf(context);
  readPesPayload(collector.ends, pid, bytes, length, startsPes);
  readFirstPicture(collector, pid, bytes, length, startsPes);
}

// The PID's next timestamps start a new part of its lines; on the PCR PID,
// the PCR's too.
void onDiscontinuity(void* context, uint16_t pid) {
  SegmentFactsCollector& collector = collectorOf(context);
  readDiscontinuity(collector.ends, pid);
  if (pidUse(collector.state->tables, pid).pcrPrograms > 0 && collector.facts.pcr.started) {
    collector.facts.pcr.breakPending = true;
  }
}

void onPcr(void* context, uint16_t pid, int64_t base) {
  SegmentFactsCollector& collector = collectorOf(context);
  bool first = false;
  SegmentFactsCollector::PcrSpan& onPid = collector.pcrPids.entry(pid, first);
  SegmentFacts& facts = collector.facts;
  // Each PCR against the last of its own PID: the programs of a multiplex
  // may run on clocks of their own. A step back or of a second or more is
  // a discontinuity, not the stream's spacing.
  constexpr int64_t kDiscontinuityStep = 90000;
  if (first) {
    onPid.first = base;
  } else {
    const int64_t step = nearestClockDifference(base - onPid.last);
    if (step >= 0 && step < kDiscontinuityStep) {
      facts.longestPcrStep = std::max(facts.longestPcrStep, step);
    }
  }
  onPid.last = base;
  followTimeline(facts.pcr, base);
}

}  // namespace

void initSegmentFactsCollector(SegmentFactsCollector& collector, const std::string& file,
                               const StreamState& state) {
  collector.facts = SegmentFacts{};
  collector.facts.file = file;
  collector.pcrPids.clear();
  collector.firstPictures.clear();
  collector.state = &state;
  startStreamEnds(collector.ends, state.tables, &state.ccFirst);
  collector.observer.context = &collector;
  collector.observer.firstPacket = onFirstPacket;
  collector.observer.pesTimestamps = onPesTimestamps;
  collector.observer.audioFrames = onAudioFrames;
  collector.observer.pcr = onPcr;
  collector.observer.pesPayload = onPesPayload;
  collector.observer.pesStart = onPesStart;
  collector.observer.discontinuity = onDiscontinuity;
}

void finishSegmentFacts(SegmentFactsCollector& collector, const StreamState& state) {
  StreamEndsReader& ends = collector.ends;
  finishStreamEnds(ends, &state.ccLast);
  SegmentFacts& facts = collector.facts;
  facts.pes = ends.pes;
  // Named by stream_id where no PMT names the codec.
  for (PesPidFacts& pid : facts.pes) {
    if (pid.streamName[0] != '\0') continue;
    const char* const* name = state.streamNames.find(pid.pid);
    if (name != nullptr) pid.streamName = *name;
  }
  facts.pes.shrink_to_fit();
  state.ccFirst.forEach([&](uint16_t pid, uint8_t first) {
    const uint8_t* payload = ends.firstPayload.find(pid);
    const uint8_t kind = payload != nullptr ? *payload : 0;
    facts.counters.push_back(
        CounterFacts{pid, first, kind != 0, *state.ccLast.find(pid), kind == 2});
  });
  facts.counters.shrink_to_fit();
  collector.pcrPids.forEach([&](uint16_t pid, const SegmentFactsCollector::PcrSpan& pcr) {
    facts.pcrPids.push_back(PcrPidFacts{pid, pcr.first, pcr.last});
  });
  if (state.tables.hasPat) facts.namedPids.push_back(0);
  for (const Program& program : state.tables.programs) {
    facts.pmtPids.push_back(program.pmtPid);
    facts.namedPids.push_back(program.pmtPid);
    if (program.pcrPid != 0x1FFF) facts.namedPids.push_back(program.pcrPid);
    for (const ElementaryStream& stream : program.streams) facts.namedPids.push_back(stream.pid);
  }
  for (const SegmentFactsCollector::FirstPicture& first : collector.firstPictures) {
    VideoStart start = first.start;
    start.known = first.scan.kind != PictureKind::kUnknown;
    start.randomAccess = isRandomAccess(first.scan);
    facts.videoStarts.push_back(start);
  }
  if (state.tables.programs.size() >= 2) {
    for (const Program& program : state.tables.programs) {
      ProgramFacts named;
      named.number = program.number;
      named.pmtPid = program.pmtPid;
      named.pcrPid = program.pcrPid;
      named.pids.push_back(program.pmtPid);
      if (program.pcrPid != 0x1FFF) named.pids.push_back(program.pcrPid);
      for (const ElementaryStream& stream : program.streams) named.pids.push_back(stream.pid);
      std::sort(named.pids.begin(), named.pids.end());
      named.pids.erase(std::unique(named.pids.begin(), named.pids.end()), named.pids.end());
      facts.programs.push_back(std::move(named));
    }
  }
  std::sort(facts.namedPids.begin(), facts.namedPids.end());
  facts.namedPids.erase(std::unique(facts.namedPids.begin(), facts.namedPids.end()),
                        facts.namedPids.end());
  facts.namedPids.shrink_to_fit();
  std::sort(facts.pmtPids.begin(), facts.pmtPids.end());
  facts.pmtPids.erase(std::unique(facts.pmtPids.begin(), facts.pmtPids.end()),
                      facts.pmtPids.end());
}

bool namesPid(const SegmentFacts& facts, uint16_t pid) {
  return std::binary_search(facts.namedPids.begin(), facts.namedPids.end(), pid);
}

const PesPidFacts* findPesFacts(const SegmentFacts& facts, uint16_t pid) {
  return findPesFacts(facts.pes, pid);
}

const PcrPidFacts* findPcrFacts(const SegmentFacts& facts, uint16_t pid) {
  const auto found = std::lower_bound(
      facts.pcrPids.begin(), facts.pcrPids.end(), pid,
      [](const PcrPidFacts& entry, uint16_t key) { return entry.pid < key; });
  return found != facts.pcrPids.end() && found->pid == pid ? &*found : nullptr;
}

const CounterFacts* findCounterFacts(const SegmentFacts& facts, uint16_t pid) {
  const auto found = std::lower_bound(
      facts.counters.begin(), facts.counters.end(), pid,
      [](const CounterFacts& entry, uint16_t key) { return entry.pid < key; });
  return found != facts.counters.end() && found->pid == pid ? &*found : nullptr;
}

bool isCuePid(const ProgramTables& tables, uint16_t pid) {
  for (const Program& program : tables.programs) {
    for (const ElementaryStream& stream : program.streams) {
      if (stream.pid == pid && stream.streamType == kSpliceInfoStreamType) return true;
    }
  }
  return false;
}

void readSegmentCues(SegmentFacts& facts, const ProgramTables& tables, const uint8_t* packet) {
  constexpr size_t kMostSections = 16;
  SectionPlace places[kMostSections];
  bool cut = false;
  const size_t count = spliceSectionsIn(packet, places, kMostSections, cut);
  const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
  if (count == 0 || !isCuePid(tables, pid)) return;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* section = packet + places[i].offset;
    SpliceInfo info;
    if (sectionCrc32(section, places[i].length) != 0 ||
        !readSpliceInfo(section, places[i].length, info)) {
      continue;
    }
    SegmentCue cue;
    cue.pid = pid;
    cue.commandType = info.commandType;
    cue.encrypted = info.encrypted;
    cue.eventId = !info.segmentations.empty() ? info.segmentations.front().eventId : info.eventId;
    cue.hasSpliceTime = info.timeSpecified;
    if (info.timeSpecified) cue.spliceTime = spliceTimeOf(info);
    facts.cues.push_back(cue);
  }
}
