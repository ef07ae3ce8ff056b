#include "timing/stream_ends.h"

#include <algorithm>

#include "frames/ac3_frame.h"
#include "frames/adts_frame.h"
#include "frames/dts_frame.h"
#include "frames/latm_frame.h"
#include "frames/mpeg_audio_frame.h"
#include "frames/opus_frame.h"

namespace {

constexpr int64_t kTicksPerSecond = 90000;

PesPidFacts& pesFacts(StreamEndsReader& reader, uint16_t pid) {
  uint32_t& index = reader.pesIndex.entry(pid);
  if (index == 0) {
    reader.pes.push_back(PesPidFacts{});
    reader.pes.back().pid = pid;
    reader.decodeSteps.push_back(StepCounts{});
    reader.decodeJumps.push_back(0);
    index = static_cast<uint32_t>(reader.pes.size());
  }
  return reader.pes[index - 1];
}

// Audio and video by the PMT's codec; without one, by the stream_id ranges
// of MPEG audio (0xC0 to 0xDF) and video (0xE0 to 0xEF).
StreamKind kindOf(Codec codec, uint8_t streamId) {
  if (isVideoCodec(codec)) return StreamKind::kVideo;
  if (isAudioCodec(codec)) return StreamKind::kAudio;
  if (codec != Codec::kUnknown) return StreamKind::kOther;
  if (streamId >= 0xE0 && streamId <= 0xEF) return StreamKind::kVideo;
  if (streamId >= 0xC0 && streamId <= 0xDF) return StreamKind::kAudio;
  return StreamKind::kOther;
}

int64_t ceilDivide(int64_t numerator, int64_t denominator) {
  return (numerator + denominator - 1) / denominator;
}

// A PES packet whose frames were counted: they run from `offset` samples
// after its timestamps (those of the last header that had any) for
// `samples` samples, the end rounded up to a whole tick; the last one
// starts lastFrameSamples before that end (rounded down).
void addCountedPes(PesPidFacts& facts, int64_t presentationStart, int64_t decodeStart,
                   int64_t offset, int64_t samples, int32_t lastFrameSamples,
                   int32_t sampleRate) {
  if (samples <= 0 || lastFrameSamples <= 0 || sampleRate <= 0) return;
  const int64_t duration = ceilDivide((offset + samples) * kTicksPerSecond, sampleRate);
  const int64_t presentationEnd = presentationStart + duration;
  const int64_t decodeEnd = decodeStart + duration;
  const int64_t lastFrame =
      presentationStart + (offset + samples - lastFrameSamples) * kTicksPerSecond / sampleRate;
  if (!facts.countedFrames || presentationEnd > facts.framesPresentationEnd) {
    facts.framesPresentationEnd = presentationEnd;
  }
  if (!facts.countedFrames || decodeEnd > facts.framesDecodeEnd) {
    facts.framesDecodeEnd = decodeEnd;
  }
  if (!facts.countedFrames || lastFrame > facts.framesLastPresentation) {
    facts.framesLastPresentation = lastFrame;
  }
  facts.countedFrames = true;
  facts.sampleRate = sampleRate;
  facts.samplesPerFrame = lastFrameSamples;
}

// The chained codec of an audio codec, if its frames are followed.
bool chainedCodecOf(Codec codec, ChainedCodec& chained) {
  switch (codec) {
    case Codec::kAacAdts: chained = ChainedCodec::kAdts; return true;
    case Codec::kAacLatm: chained = ChainedCodec::kLatm; return true;
    case Codec::kMpeg1Audio:
    case Codec::kMpeg2Audio: chained = ChainedCodec::kMpegAudio; return true;
    case Codec::kAc3:
    case Codec::kEnhancedAc3: chained = ChainedCodec::kAc3; return true;
    case Codec::kOpus: chained = ChainedCodec::kOpus; return true;
    case Codec::kDts: chained = ChainedCodec::kDts; return true;
    default: return false;
  }
}

// Without a PMT: the codec whose frame starts a PES packet's payload. On an
// MPEG audio stream_id that is MPEG audio or AAC in ADTS (an ADTS header is
// never an MPEG audio one: its layer bits are the reserved 00).
Codec detectCodec(uint8_t streamId, const uint8_t* bytes, int length) {
  const auto available = static_cast<size_t>(length);
  if (kindOf(Codec::kUnknown, streamId) == StreamKind::kAudio) {
    MpegAudioFrame frame;
    AdtsFrame adts;
    if (available < kAdtsHeaderSize) return Codec::kUnknown;
    const uint32_t header = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 |
                            uint32_t{bytes[2]} << 8 | bytes[3];
    if (readMpegAudioHeader(header, frame)) return Codec::kMpeg1Audio;
    return readAdtsHeader(bytes, adts) ? Codec::kAacAdts : Codec::kUnknown;
  }
  Ac3Frame ac3;
  if (available >= kAc3SyncInfoSize && readAc3SyncInfo(bytes, ac3)) {
    return ac3.enhanced ? Codec::kEnhancedAc3 : Codec::kAc3;
  }
  LatmConfig config;
  LatmFrame loas;
  if (readLoasFrame(bytes, available, config, loas)) return Codec::kAacLatm;
  OpusFrame opus;
  if (readOpusAccessUnit(bytes, available, opus)) return Codec::kOpus;
  DtsFrame dts;
  if (available >= kDtsHeaderSize && readDtsFrameHeader(bytes, dts)) return Codec::kDts;
  return Codec::kUnknown;
}

// The chain the previous piece left for pid, if this piece's first bytes
// of it go on from there: they start no PES packet (they can belong to
// nothing else), or their counter follows the last one there (a cut at a
// PES header, whose frame may have begun in the packet before).
const ChainedPid* carriedChainOf(const StreamEndsReader& reader, uint16_t pid,
                                 bool startsPes) {
  for (const ChainedPid& carried : reader.carried) {
    if (carried.pid != pid) continue;
    if (!startsPes) return &carried;
    const uint8_t* first =
        reader.firstCounters != nullptr ? reader.firstCounters->find(pid) : nullptr;
    const uint8_t* payload = reader.firstPayload.find(pid);
    const int step = payload != nullptr && *payload != 0 ? 1 : 0;
    const bool runsOn = first != nullptr && *first == ((carried.lastCounter + step) & 0x0F);
    return runsOn ? &carried : nullptr;
  }
  return nullptr;
}

// The chain of pid: one carried on from the previous piece, or, at its
// first PES header, a new one for the codec its PMT names (or its frames
// show, without a PMT).
ChainedPid* chainOf(StreamEndsReader& reader, uint16_t pid, bool startsPes,
                    const uint8_t* bytes, int length) {
  uint32_t& index = reader.chainIndex.entry(pid);
  if (index == 0) {
    if (const ChainedPid* carried = carriedChainOf(reader, pid, startsPes)) {
      reader.chains.push_back(*carried);
      index = static_cast<uint32_t>(reader.chains.size());
      // Known by its frames, if this piece has no PMT.
      pesFacts(reader, pid).detectedCodec = carried->codec;
    }
  }
  if (index == 0 && startsPes) {
    const ElementaryStream* stream = findElementaryStream(*reader.tables, pid);
    Codec detected = Codec::kUnknown;
    // A video stream_id carries no audio frames: bytes of a picture that
    // happen to look like a frame header must not make it an audio stream.
    const uint8_t streamId = pesFacts(reader, pid).streamId;
    const bool video = kindOf(Codec::kUnknown, streamId) == StreamKind::kVideo;
    if (stream == nullptr && !video) {
      detected = detectCodec(streamId, bytes, length);
      if (detected != Codec::kUnknown) pesFacts(reader, pid).detectedCodec = detected;
    }
    if (stream != nullptr || detected != Codec::kUnknown) {
      const Codec codec = stream != nullptr ? codecOf(*stream) : detected;
      ChainedCodec chained;
      if (chainedCodecOf(codec, chained)) {
        reader.chains.push_back(ChainedPid{});
        reader.chains.back().pid = pid;
        reader.chains.back().codec = codec;
        reader.chains.back().chain.codec = chained;
        index = static_cast<uint32_t>(reader.chains.size());
      } else {
        index = kNotChained;
      }
    }
  }
  return index == 0 || index == kNotChained ? nullptr : &reader.chains[index - 1];
}

// Puts the frames of the PES packet in hand into the facts. Those of one
// that began in an earlier piece say where that piece's frames end.
void finishChainedPes(StreamEndsReader& reader, ChainedPid& chained) {
  if (!chained.inPes) return;
  const FrameChain& chain = chained.chain;
  PesPidFacts& facts = pesFacts(reader, chained.pid);
  if (chained.pesBack == 0) {
    addCountedPes(facts, chained.pesPresentation, chained.pesDecode, chained.pesOffset,
                  chain.samples, chain.lastFrameSamples, chain.sampleRate);
    if (reader.pesFrames != nullptr && chain.samples > 0 && chain.sampleRate > 0) {
      reader.pesFrames(reader.pesFramesContext,
                       PesFrames{chained.pid, chained.pesPts, chained.pesDts,
                                 chained.pesOffset + chain.samples - chain.lastFrameSamples,
                                 chain.lastFrameSamples, chain.sampleRate});
    }
  } else if (chain.samples > 0 && chain.sampleRate > 0 && !facts.continues) {
    const int64_t duration =
        ceilDivide((chained.pesOffset + chain.samples) * kTicksPerSecond, chain.sampleRate);
    facts.continues = true;
    facts.continuedBack = chained.pesBack;
    facts.continuedPresentationEnd = chained.pesPresentation + duration;
    facts.continuedDecodeEnd = chained.pesDecode + duration;
  }
  chained.pesOffset += chain.samples;
  chained.chain.samples = 0;
  chained.inPes = false;
}

// Looks for the sequence header of a video PID, for its frame duration.
// Returns whether the PID's next payload is still to be looked at.
bool scanVideo(StreamEndsReader& reader, uint16_t pid, const uint8_t* bytes, int length,
               bool startsPes) {
  uint32_t& index = reader.videoScanIndex.entry(pid);
  if (index == kNotChained) return false;
  if (index == 0) {
    const ElementaryStream* stream = findElementaryStream(*reader.tables, pid);
    const Codec codec = stream != nullptr ? codecOf(*stream) : Codec::kUnknown;
    const uint32_t* facts = reader.pesIndex.find(pid);
    const uint8_t streamId = facts != nullptr ? reader.pes[*facts - 1].streamId : 0;
    // Known neither by a PMT nor by a PES header yet: wait.
    if (stream == nullptr && streamId == 0) return true;
    if (kindOf(codec, streamId) != StreamKind::kVideo) {
      index = kNotChained;
      return false;
    }
    VideoSyntax& syntax = reader.knownVideo.entry(pid).syntax;
    if (stream != nullptr) {
      syntax = videoSyntaxOf(codec);
    }
    reader.videoScans.push_back(VideoSequenceScan{});
    reader.videoScans.back().syntax = syntax;
    index = static_cast<uint32_t>(reader.videoScans.size());
  }
  VideoSequenceScan& scan = reader.videoScans[index - 1];
  if (scan.found) return false;
  if (startsPes) {
    scan.window = 0xFFFFFFFF;
    scan.bytesIntoPes = 0;
    if (++scan.pesPackets > kVideoScanPes) {
      index = kNotChained;
      return false;
    }
  }
  const int wanted =
      scan.gathering ? length : std::clamp(kVideoScanBytes - scan.bytesIntoPes, 0, length);
  scan.bytesIntoPes = std::min(scan.bytesIntoPes + length, kVideoScanBytes);
  if (wanted == 0) return scan.gathering;
  const VideoSequence before = scan.sequence;
  scanVideoSequence(scan, bytes, static_cast<size_t>(wanted));
  // A header without timing (many encoders leave it out) still says the
  // size, profile and interlacing; the frame rate then comes from the
  // decode steps.
  if (scan.found || scan.sequence.width != before.width || scan.sequence.profile != before.profile ||
      scan.sequence.interlaced != before.interlaced) {
    PesPidFacts& facts = pesFacts(reader, pid);
    facts.hasVideo = true;
    facts.video = scan.sequence;
  }
  if (scan.found) {
    PesPidFacts& facts = pesFacts(reader, pid);
    facts.codecFrameDuration = frameTicksOf(scan.sequence);
    reader.knownVideo.entry(pid).frameTicks = frameTicksOf(scan.sequence);
  }
  // Only the start of each PES packet is looked at, and a header begun there.
  return !scan.found && (scan.gathering || scan.bytesIntoPes < kVideoScanBytes);
}

}  // namespace

void startStreamEnds(StreamEndsReader& reader, const ProgramTables& tables,
                     const PidMap<uint8_t>* firstCounters) {
  reader.tables = &tables;
  reader.firstCounters = firstCounters;
  reader.chainIndex.clear();
  reader.chains.clear();
  reader.pes.clear();
  reader.pesIndex.clear();
  reader.videoScanIndex.clear();
  reader.videoScans.clear();
  reader.firstPayload.clear();
  reader.decodeSteps.clear();
  reader.decodeJumps.clear();
}

void readFirstPacket(StreamEndsReader& reader, uint16_t pid, bool hasPayload, bool startsUnit) {
  reader.firstPayload.entry(pid) = !hasPayload ? 0 : startsUnit ? 1 : 2;
}

void readPesStart(StreamEndsReader& reader, uint16_t pid, uint8_t streamId, int bytesLeft) {
  PesPidFacts& facts = pesFacts(reader, pid);
  if (facts.streamId == 0) facts.streamId = streamId;
  facts.pesBytesLeft = bytesLeft;
}

void readPesTimestamps(StreamEndsReader& reader, uint16_t pid, const int64_t* pts,
                       const int64_t* dts) {
  PesPidFacts& facts = pesFacts(reader, pid);
  if (pts != nullptr) {
    facts.latestPts = *pts;
    ++facts.ptsCount;
  }
  if (dts != nullptr) facts.latestDts = *dts;
  if (dts != nullptr) facts.reordered = true;
  if (pts != nullptr) {
    const int partsBefore = facts.presentation.parts;
    const int64_t presented = followTimeline(facts.presentation, *pts);
    // After a discontinuity only the last part's frames make the end.
    if (facts.presentation.parts != partsBefore) facts.countedFrames = false;
    if (facts.firstPresentationCount < kEdgeFrames) {
      facts.firstPresentations[facts.firstPresentationCount++] = presented;
    }
    facts.lastPresentations[facts.lastPresentationsAt] = presented;
    facts.lastPresentationsAt = (facts.lastPresentationsAt + 1) % kEdgeFrames;
    if (facts.lastPresentationCount < kEdgeFrames) ++facts.lastPresentationCount;
  }
  const int64_t* decodeTime = dts != nullptr ? dts : pts;
  if (decodeTime == nullptr) return;
  const bool hadDecodeTime = facts.decode.started;
  const int64_t previous = facts.decode.latest;
  const int partsBefore = facts.decode.parts;
  const int64_t current = followTimeline(facts.decode, *decodeTime);
  if (!hadDecodeTime) return;
  const uint32_t index = *reader.pesIndex.find(pid) - 1;
  if (facts.decode.parts == partsBefore) {
    countStep(reader.decodeSteps[index], current - previous);
    return;
  }
  // A discontinuity is no frame step, unless the stream keeps it.
  const int64_t jump = nearestClockDifference(*decodeTime - previous);
  int64_t& lastJump = reader.decodeJumps[index];
  if (jump > 0 && lastJump > 0 && jump >= lastJump - kRoundingTicks &&
      jump <= lastJump + kRoundingTicks) {
    countStep(reader.decodeSteps[index], jump);
  }
  lastJump = jump;
}

void readCountedFrames(StreamEndsReader& reader, uint16_t pid, int32_t frameCount,
                       int32_t samplesPerFrame, int32_t sampleRate) {
  // A PID whose frames the reader follows itself.
  const uint32_t* chain = reader.chainIndex.find(pid);
  if (chain != nullptr && *chain != 0 && *chain != kNotChained) return;
  PesPidFacts& facts = pesFacts(reader, pid);
  if (!facts.presentation.started || frameCount <= 0) return;
  addCountedPes(facts, facts.presentation.latest, facts.decode.latest, 0,
                int64_t{frameCount} * samplesPerFrame, samplesPerFrame, sampleRate);
}

bool readPesPayload(StreamEndsReader& reader, uint16_t pid, const uint8_t* bytes, int length,
                    bool startsPes) {
  if (!startsPes) {
    if (const uint32_t* index = reader.pesIndex.find(pid)) {
      int64_t& left = reader.pes[*index - 1].pesBytesLeft;
      if (left > 0) left = std::max<int64_t>(left - length, 0);
    }
    // Most packets of audio go on with a chain in hand.
    const uint32_t* index = reader.chainIndex.find(pid);
    if (index != nullptr && *index != 0 && *index != kNotChained) {
      feedFrameChain(reader.chains[*index - 1].chain, bytes, static_cast<size_t>(length));
      return true;
    }
  }
  ChainedPid* chained = chainOf(reader, pid, startsPes, bytes, length);
  if (chained == nullptr) return scanVideo(reader, pid, bytes, length, startsPes);
  if (startsPes) {
    finishChainedPes(reader, *chained);
    const PesPidFacts& facts = pesFacts(reader, pid);
    // Frames before any header with timestamps belong to no known time;
    // those of a PES packet without them go on from the frames before.
    chained->inPes = facts.presentation.started;
    if (facts.ptsCount != chained->ptsCountSeen || chained->pesBack != 0) {
      chained->ptsCountSeen = facts.ptsCount;
      chained->pesPresentation = facts.presentation.latest;
      chained->pesDecode = facts.decode.latest;
      chained->pesPts = facts.latestPts;
      chained->pesDts = facts.latestDts;
      chained->pesOffset = 0;
    }
    chained->pesBack = 0;
  }
  feedFrameChain(chained->chain, bytes, static_cast<size_t>(length));
  return true;
}

void readDiscontinuity(StreamEndsReader& reader, uint16_t pid) {
  if (const uint32_t* index = reader.pesIndex.find(pid)) {
    PesPidFacts& facts = reader.pes[*index - 1];
    if (facts.presentation.started) facts.presentation.breakPending = true;
    if (facts.decode.started) facts.decode.breakPending = true;
  }
}

void finishStreamEnds(StreamEndsReader& reader, const PidMap<uint8_t>* lastCounters) {
  // The chains as they stand go on into the next piece; a PES packet begun
  // in an earlier one and still in hand goes on further, past pieces that
  // carry none of the PID.
  size_t kept = 0;
  for (const ChainedPid& carried : reader.carried) {
    const uint32_t* index = reader.chainIndex.find(carried.pid);
    if (index != nullptr && *index != 0) continue;
    reader.carried[kept] = carried;
    ++reader.carried[kept++].pesBack;
  }
  reader.carried.resize(kept);
  for (ChainedPid& chained : reader.chains) {
    reader.carried.push_back(chained);
    ++reader.carried.back().pesBack;
    const uint8_t* last = lastCounters != nullptr ? lastCounters->find(chained.pid) : nullptr;
    reader.carried.back().lastCounter = last != nullptr ? *last : 0;
    if (chained.pesBack > 0) continue;
    flushFrameChain(chained.chain);
    finishChainedPes(reader, chained);
    PesPidFacts& facts = pesFacts(reader, chained.pid);
    const FrameChain& chain = chained.chain;
    facts.audio = AudioParameters{chain.firstSampleRate, chain.channels, chain.bitRate};
    // Opus packets say only mono or stereo: more channels are in the PMT.
    const ElementaryStream* stream = findElementaryStream(*reader.tables, chained.pid);
    if (chained.codec == Codec::kOpus && stream != nullptr &&
        stream->descriptors.opusChannels > 0) {
      facts.audio.channels = stream->descriptors.opusChannels;
    }
    // Without a rate in the header (AAC, Opus): the average of the frames.
    if (chain.bitRate == 0 && chain.totalSamples > 0) {
      facts.audio.bitRate = static_cast<int32_t>(chain.totalBytes * 8 * chain.firstSampleRate /
                                                 chain.totalSamples);
    }
  }
  for (size_t i = 0; i < reader.pes.size(); ++i) {
    PesPidFacts& pid = reader.pes[i];
    const ElementaryStream* stream = findElementaryStream(*reader.tables, pid.pid);
    pid.codec = stream != nullptr ? codecOf(*stream) : pid.detectedCodec;
    // Named as its PMT names it; by its stream_id only without one.
    if (stream != nullptr && pid.codec != Codec::kUnknown) pid.streamName = codecName(pid.codec);
    pid.kind = kindOf(pid.codec, pid.streamId);
    pid.lastFramePresentation = pid.presentation.highest;
    if (pid.kind == StreamKind::kOther) {
      // Sparse streams add no duration: their next time need only come later.
      pid.frameDuration = 1;
      pid.presentationEnd = pid.presentation.highest + 1;
      pid.decodeEnd = pid.decode.highest + 1;
    } else if (pid.countedFrames) {
      pid.frameDuration =
          (pid.samplesPerFrame * kTicksPerSecond + pid.sampleRate / 2) / pid.sampleRate;
      // A PES packet whose frames were not counted still lasts a frame.
      pid.presentationEnd = std::max(pid.framesPresentationEnd,
                                     pid.presentation.highest + pid.frameDuration);
      pid.decodeEnd = std::max(pid.framesDecodeEnd, pid.decode.highest + pid.frameDuration);
      pid.lastFramePresentation = std::max(pid.framesLastPresentation, pid.presentation.highest);
    } else {
      // Steps rounded to whole ticks scatter around a frame that is none
      // (3002 to 3004 for 3003.0 from a muxer that rounds nanoseconds): the
      // sequence header's frame is the one they mean. Without a step, it is
      // the only measure.
      const int64_t step = mostFrequentStep(reader.decodeSteps[i]);
      const StreamEndsReader::KnownVideo* known = reader.knownVideo.find(pid.pid);
      if (pid.codecFrameDuration == 0 && known != nullptr) {
        pid.codecFrameDuration = known->frameTicks;
      }
      const int64_t codecFrame = pid.codecFrameDuration;
      const bool stepIsCodecFrame = codecFrame > 0 && step >= codecFrame - 2 * kRoundingTicks &&
                                    step <= codecFrame + 2 * kRoundingTicks;
      pid.frameDuration = step == 0 || stepIsCodecFrame ? codecFrame : step;
      pid.presentationEnd = pid.presentation.highest + pid.frameDuration;
      pid.decodeEnd = pid.decode.highest + pid.frameDuration;
    }
  }
  std::sort(reader.pes.begin(), reader.pes.end(),
            [](const PesPidFacts& a, const PesPidFacts& b) { return a.pid < b.pid; });
  reader.pesIndex.clear();
  for (size_t i = 0; i < reader.pes.size(); ++i) {
    reader.pesIndex.entry(reader.pes[i].pid) = static_cast<uint32_t>(i + 1);
  }
}

VideoSyntax videoSyntaxOf(Codec codec) {
  switch (codec) {
    case Codec::kH264: return VideoSyntax::kH264;
    case Codec::kHevc: return VideoSyntax::kHevc;
    case Codec::kMpeg1Video:
    case Codec::kMpeg2Video: return VideoSyntax::kMpeg2;
    default: return VideoSyntax::kAny;
  }
}

const char* streamKindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::kVideo: return "video";
    case StreamKind::kAudio: return "audio";
    case StreamKind::kOther: break;
  }
  return "other";
}

const PesPidFacts* findPesFacts(const std::vector<PesPidFacts>& pes, uint16_t pid) {
  const auto found = std::lower_bound(
      pes.begin(), pes.end(), pid,
      [](const PesPidFacts& entry, uint16_t key) { return entry.pid < key; });
  return found != pes.end() && found->pid == pid ? &*found : nullptr;
}
