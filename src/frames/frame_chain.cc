#include "frames/frame_chain.h"

#include <algorithm>
#include <cstring>

#include "frames/ac3_frame.h"
#include "frames/adts_frame.h"
#include "frames/dts_frame.h"
#include "frames/mpeg_audio_frame.h"
#include "frames/opus_frame.h"

namespace {

// Bytes of a frame's start read at once: the most its header can take.
int headBytes(ChainedCodec codec) {
  switch (codec) {
    case ChainedCodec::kAc3: return kAc3ParametersSize;
    case ChainedCodec::kLatm: return kLoasConfigBytes;
    case ChainedCodec::kOpus: return kOpusHeadBytes;
    case ChainedCodec::kMpegAudio: return kMpegAudioHeaderSize;
    case ChainedCodec::kDts: return kDtsParametersSize;
    case ChainedCodec::kAdts: return kAdtsHeaderSize;
  }
  return kAc3SyncInfoSize;
}

struct Found {
  int32_t length;
  int32_t samples;
  int32_t sampleRate;
  int32_t channels;
  int32_t bitRate;
  // Of the codec's own packet, what a bit rate counts: the length but an
  // access unit's control header (Opus) that only carries it through TS.
  int32_t mediaBytes = -1;  // -1: the length
  int32_t unitSamples = -1;  // of its last access unit; -1: all its samples
  uint32_t locations = 0;    // E-AC-3
  bool dependent = false;    // an E-AC-3 dependent substream
};

// Reads the frame at the head of the chain, with the bytes gathered so far.
bool readHead(FrameChain& chain, Found& found) {
  const auto available = static_cast<size_t>(chain.headLength);
  switch (chain.codec) {
    case ChainedCodec::kAc3: {
      Ac3Frame frame;
      if (available < kAc3SyncInfoSize || !readAc3SyncInfo(chain.head, frame)) return false;
      if (available >= kAc3ParametersSize) readAc3Parameters(chain.head, frame);
      found = {frame.length, frame.addsTime ? frame.samples : 0, frame.sampleRate,
               frame.channels, frame.bitRate};
      found.locations = frame.locations;
      found.dependent = frame.dependent;
      return true;
    }
    case ChainedCodec::kLatm: {
      LatmFrame frame;
      if (!readLoasFrame(chain.head, available, chain.latm, frame)) return false;
      found = {frame.length, frame.samples, frame.sampleRate, chain.latm.channels, 0};
      return true;
    }
    case ChainedCodec::kOpus: {
      OpusFrame frame;
      if (!readOpusAccessUnit(chain.head, available, frame)) return false;
      found = {frame.length, frame.samples, frame.sampleRate, frame.channels, 0,
               frame.packetBytes};
      return true;
    }
    case ChainedCodec::kMpegAudio: {
      MpegAudioFrame frame;
      if (available < kMpegAudioHeaderSize) return false;
      const uint32_t header = uint32_t{chain.head[0]} << 24 | uint32_t{chain.head[1]} << 16 |
                              uint32_t{chain.head[2]} << 8 | chain.head[3];
      if (!readMpegAudioHeader(header, frame)) return false;
      found = {frame.length, frame.samples, frame.sampleRate, frame.channels, frame.bitRate};
      return true;
    }
    case ChainedCodec::kDts: {
      DtsFrame frame;
      if (available < kDtsHeaderSize || !readDtsFrameHeader(chain.head, frame)) return false;
      if (available >= kDtsParametersSize) readDtsParameters(chain.head, frame);
      found = {frame.length, frame.samples, frame.sampleRate, frame.channels, frame.bitRate};
      return true;
    }
    case ChainedCodec::kAdts: {
      AdtsFrame frame;
      if (available < kAdtsHeaderSize || !readAdtsHeader(chain.head, frame)) return false;
      found = {frame.length, frame.samples, frame.sampleRate, frame.channels, 0};
      found.unitSamples = kAdtsBlockSamples;
      return true;
    }
  }
  return false;
}

void dropHead(FrameChain& chain, int count) {
  std::memmove(chain.head, chain.head + count, static_cast<size_t>(chain.headLength - count));
  chain.headLength -= count;
}

// Counts the frame read at the head; the bytes of the head past it are the
// next frame's first ones.
void readPce(FrameChain& chain) {
  const int32_t channels = adtsPceChannels(chain.pce, static_cast<size_t>(chain.pceLength));
  if (channels > 0 && chain.channels == 0) chain.channels = channels;
  chain.pceWanted = 0;
}

// The bytes of a frame's start as they pass, while its PCE is wanted.
void gatherPce(FrameChain& chain, const uint8_t* bytes, size_t length) {
  const size_t taken = std::min(static_cast<size_t>(chain.pceWanted - chain.pceLength), length);
  std::memcpy(chain.pce + chain.pceLength, bytes, taken);
  chain.pceLength += static_cast<int>(taken);
  if (chain.pceLength >= chain.pceWanted) readPce(chain);
}

// The channels of a first frame that does not give them all: the dependent
// substreams of E-AC-3 add their locations; an AAC frame of channel
// configuration 0 may say them in a program config element.
void addChannels(FrameChain& chain, const Found& found, int inHead) {
  if (chain.codec == ChainedCodec::kAc3 && chain.inFirstFrame && found.dependent) {
    chain.locations |= found.locations;
    chain.channels = channelsAt(chain.locations);
  }
  if (chain.codec == ChainedCodec::kAdts && found.channels == 0 && chain.channels == 0) {
    chain.pceWanted = std::min(found.length, kAdtsPceBytes);
    chain.pceLength = 0;
    gatherPce(chain, chain.head, static_cast<size_t>(inHead));
  }
}

void countHead(FrameChain& chain, const Found& found) {
  chain.pceWanted = 0;  // a frame passed over before its PCE was in
  chain.samples += found.samples;
  chain.totalBytes += found.mediaBytes >= 0 ? found.mediaBytes : found.length;
  if (found.samples > 0) {
    chain.totalSamples += found.samples;
    chain.lastFrameSamples = found.unitSamples >= 0 ? found.unitSamples : found.samples;
    chain.sampleRate = found.sampleRate;
    chain.inFirstFrame = chain.firstSampleRate == 0;
    if (chain.firstSampleRate == 0) {
      chain.firstSampleRate = found.sampleRate;
      chain.channels = found.channels;
      chain.bitRate = found.bitRate;
      chain.locations = found.locations;
    }
  }
  const int inHead = std::min(found.length, chain.headLength);
  addChannels(chain, found, inHead);
  chain.skipBytes = found.length - inHead;
  dropHead(chain, inHead);
}

// Counts the frame at the head, or passes over one byte.
void takeHead(FrameChain& chain) {
  Found found{};
  if (!readHead(chain, found)) {
    dropHead(chain, 1);
    return;
  }
  countHead(chain, found);
}

}  // namespace

void feedFrameChain(FrameChain& chain, const uint8_t* bytes, size_t length) {
  const int wanted = headBytes(chain.codec);
  for (;;) {
    if (chain.skipBytes > 0 && length > 0) {
      const size_t passed = static_cast<size_t>(std::min<int64_t>(chain.skipBytes, length));
      if (chain.pceWanted > 0) gatherPce(chain, bytes, passed);
      chain.skipBytes -= static_cast<int64_t>(passed);
      bytes += passed;
      length -= passed;
      continue;
    }
    if (chain.skipBytes > 0) return;
    const size_t taken = std::min(static_cast<size_t>(wanted - chain.headLength), length);
    std::memcpy(chain.head + chain.headLength, bytes, taken);
    chain.headLength += static_cast<int>(taken);
    bytes += taken;
    length -= taken;
    if (chain.headLength < wanted) {
      // An Opus access unit may be shorter than the head (21 bytes of a
      // 2.5 ms frame): it is counted as soon as its header and TOC are in,
      // not with the next PES packet's bytes.
      Found found{};
      if (chain.codec == ChainedCodec::kOpus && chain.headLength > 0 && readHead(chain, found)) {
        countHead(chain, found);
        continue;
      }
      return;
    }
    takeHead(chain);
  }
}

void flushFrameChain(FrameChain& chain) {
  while (chain.headLength > 0 && chain.skipBytes == 0) takeHead(chain);
}
