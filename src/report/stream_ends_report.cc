#include "report/stream_ends_report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "report/escape.h"
#include "state/formatted.h"
#include "timing/timeline.h"

namespace {

constexpr double kTicksPerSecond = 90000.0;

std::string codecText(const PesPidFacts& facts) {
  if (facts.codec != Codec::kUnknown) return codecName(facts.codec);
  return formatted("stream_id 0x%02X", facts.streamId);
}

double framesPerSecond(const VideoSequence& video) {
  return static_cast<double>(video.frameDenominator) / static_cast<double>(video.frameNumerator);
}

bool timed(const VideoSequence& video) { return video.frameNumerator != 0; }

// A video stream whose headers give no frame rate: the rate its decode
// steps give (frames of whole ticks: 3003 or 3004 for 29.97), as the
// usual rate it is within a tick of.
double stepFramesPerSecond(const PesPidFacts& facts) {
  if (facts.kind != StreamKind::kVideo || (facts.hasVideo && timed(facts.video)) ||
      facts.frameDuration <= 0) {
    return 0;
  }
  const double ticks = static_cast<double>(facts.frameDuration);
  for (const double rate : {24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 48.0, 50.0,
                            60000.0 / 1001, 60.0, 100.0, 120000.0 / 1001, 120.0}) {
    if (std::fabs(ticks - kTicksPerSecond / rate) <= 1) return rate;
  }
  return kTicksPerSecond / ticks;
}

}  // namespace

std::string streamDescription(const PesPidFacts& facts) {
  std::string text = codecText(facts);
  if (facts.hasVideo) {
    const VideoSequence& video = facts.video;
    const char* profile = videoProfileName(video);
    if (profile[0] != '\0') text += std::string(" ") + profile;
    if (video.width > 0) text += formatted(", %dx%d", video.width, video.height);
    if (timed(video)) text += ", " + trimmedDecimal(framesPerSecond(video), 3) + " fps";
  }
  if (const double rate = stepFramesPerSecond(facts); rate > 0) {
    text += ", " + trimmedDecimal(rate, 3) + " fps (from timestamps)";
  }
  if (facts.hasVideo && facts.video.interlaced >= 0) {
    text += facts.video.interlaced != 0 ? ", interlaced" : ", progressive";
  }
  const AudioParameters& audio = facts.audio;
  if (audio.sampleRate > 0) text += formatted(", %d Hz", audio.sampleRate);
  if (audio.channels > 0) text += formatted(", %d channel%s", audio.channels, audio.channels == 1 ? "" : "s");
  if (audio.bitRate > 0) text += ", " + trimmedDecimal(audio.bitRate / 1000.0, 1) + " kbit/s";
  return text;
}

std::string streamEndsText(int64_t start, int64_t highest, int64_t end) {
  return formatted("start %" PRId64 ", highest PTS %" PRId64 ", end %" PRId64 " (%.3f s)", start,
                highest, end, static_cast<double>(end - start) / kTicksPerSecond);
}

std::string streamEndsText(const PesPidFacts& facts) {
  if (!facts.presentation.started) return "";
  return streamEndsText(facts.presentation.lowest, facts.lastFramePresentation,
                        facts.presentationEnd);
}

std::string streamEndsJson(int64_t start, int64_t highest, int64_t end) {
  return formatted("\"start\":%" PRId64 ",\"pts_highest\":%" PRId64 ",\"end\":%" PRId64, start,
                highest, end) +
         ",\"duration\":" + trimmedDecimal(static_cast<double>(end - start) / kTicksPerSecond, 6);
}

std::string streamEndsJson(const PesPidFacts& facts) {
  std::string json = "\"codec\":" + jsonString(codecText(facts)) +
                     ",\"kind\":\"" + streamKindName(facts.kind) + "\"";
  if (facts.presentation.started) {
    json += "," + streamEndsJson(facts.presentation.lowest, facts.lastFramePresentation,
                                 facts.presentationEnd);
  } else {
    json += ",\"start\":null,\"pts_highest\":null,\"end\":null,\"duration\":null";
  }
  if (facts.hasVideo) {
    const VideoSequence& video = facts.video;
    if (video.width > 0) json += formatted(",\"width\":%d,\"height\":%d", video.width, video.height);
    if (timed(video)) json += ",\"frame_rate\":" + trimmedDecimal(framesPerSecond(video), 6);
    if (video.interlaced >= 0) {
      json += video.interlaced != 0 ? ",\"interlaced\":true" : ",\"interlaced\":false";
    }
    const char* profile = videoProfileName(video);
    if (profile[0] != '\0') json += ",\"profile\":" + jsonString(profile);
  }
  if (const double rate = stepFramesPerSecond(facts); rate > 0) {
    json += ",\"frame_rate\":" + trimmedDecimal(rate, 6) + ",\"frame_rate_from\":\"timestamps\"";
  }
  const AudioParameters& audio = facts.audio;
  if (audio.sampleRate > 0) json += formatted(",\"sample_rate\":%d", audio.sampleRate);
  if (audio.channels > 0) json += formatted(",\"channels\":%d", audio.channels);
  if (audio.bitRate > 0) json += formatted(",\"bitrate\":%d", audio.bitRate);
  return json;
}

double endAfter(const PesPidFacts& audio, const PesPidFacts& video) {
  // Each stream's line starts at its own first PTS: one that starts before
  // the 33-bit wrap and one after it are 2^33 apart. Two streams of one
  // program end within hours of each other, never half the clock's range.
  return static_cast<double>(
             nearestClockDifference(audio.presentationEnd - video.presentationEnd)) /
         kTicksPerSecond;
}

std::string endAfterText(double seconds) {
  const double size = std::fabs(seconds);
  if (size < 0.0005) return "ends with video";
  const std::string amount = size < 1 ? formatted("%.0f ms", size * 1000) : formatted("%.3f s", size);
  return "ends " + amount + (seconds > 0 ? " after video" : " before video");
}
