#include "net/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "io/failure.h"
#include "io/output_writer.h"
#include "report/escape.h"

namespace {

constexpr size_t kPacketBytes = 188;
// Senders told apart in a pcap capture: a feed has one, a failover a few;
// past this many the last stands for the rest.
constexpr size_t kSendersKept = 64;

// "20261218T031204.512Z"
std::string utcText(double seconds) {
  const time_t whole = static_cast<time_t>(std::floor(seconds));
  const int milliseconds = static_cast<int>((seconds - std::floor(seconds)) * 1000);
  tm utc{};
  gmtime_r(&whole, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                std::min(milliseconds, 999));
  return text;
}

// "2026-12-18T03:12:04.512Z", for the JSON.
std::string isoText(double seconds) {
  const std::string compact = utcText(seconds);
  return compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2) + "T" +
         compact.substr(9, 2) + ":" + compact.substr(11, 2) + ":" + compact.substr(13);
}

bool exists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// The oldest datagram gives way until `length` more bytes fit after the
// newest, the ring's end wrapping to its start.
void makeRoom(CaptureRing& ring, size_t length) {
  if (ring.next + length > ring.size) {
    // Past the end: the datagrams at the end go, and the next one starts
    // the ring again.
    while (!ring.datagrams.empty() && ring.datagrams.front().start >= ring.next) {
      ring.datagrams.pop_front();
    }
    ring.next = 0;
  }
  while (!ring.datagrams.empty()) {
    const CapturedDatagram& oldest = ring.datagrams.front();
    const bool overlaps = oldest.start < ring.next + length && oldest.start >= ring.next;
    if (!overlaps) break;
    ring.datagrams.pop_front();
  }
}

// Closes the pcap writer, which closes the file's descriptor. Returns 0 or
// errno.
int closeDump(InputCapture& capture, const CaptureSettings& settings) {
  if (capture.dump == nullptr) return 0;
  const int error = settings.pcapWriting->close(capture.dump);
  capture.dump = nullptr;
  capture.pcapFile.fd = -1;
  return error;
}

void abandon(InputCapture& capture, const CaptureSettings& settings, const std::string& why) {
  closeDump(capture, settings);
  discardOutputFile(capture.stream);
  discardOutputFile(capture.pcapFile);
  capture.open = false;
  capture.abandoned = true;
  ++capture.failures;
  reportWarning("input '" + capture.input + "': capture '" + capture.name +
                "' abandoned: " + why + "; the watch goes on");
}

void writeDatagram(InputCapture& capture, const CaptureSettings& settings,
                   const CapturedDatagram& datagram, const uint8_t* data) {
  if (!capture.open || datagram.streamOffset < capture.writtenUpTo) return;
  if (settings.ts) {
    const int error =
        writeAllBytes(capture.stream.fd, data + datagram.packetsStart, datagram.packetsLength);
    if (error != 0) {
      abandon(capture, settings,
              "cannot write '" + capture.stream.path + "': " + std::strerror(error));
      return;
    }
  }
  if (capture.dump != nullptr &&
      !settings.pcapWriting->write(capture.dump, datagram.arrival,
                                   capture.senders[datagram.sender], capture.group, data,
                                   datagram.length)) {
    abandon(capture, settings, "cannot write '" + capture.pcapFile.path + "'");
    return;
  }
  capture.writtenUpTo = datagram.streamOffset + static_cast<int64_t>(datagram.packetsLength);
  ++capture.datagramsWritten;
}

// The run's captures on disk stay within --capture-disk: the oldest go
// first (the newest is kept, whatever its size), each removal said.
void keepOnDisk(CaptureDisk& disk, const CaptureSettings& settings, const std::string& name) {
  CaptureDisk::Kept kept;
  kept.bytes = 0;
  for (const char* suffix : {".ts", ".pcap", ".json"}) {
    const std::string path = settings.directory + "/" + name + suffix;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) continue;
    kept.paths.push_back(path);
    kept.bytes += status.st_size;
  }
  disk.bytes += kept.bytes;
  disk.kept.push_back(std::move(kept));
  while (disk.bytes > settings.disk && disk.kept.size() > 1) {
    const CaptureDisk::Kept& oldest = disk.kept.front();
    for (const std::string& path : oldest.paths) ::unlink(path.c_str());
    disk.bytes -= oldest.bytes;
    ++disk.removed;
    reportWarning("capture '" + fileNameOf(oldest.paths.front()) +
                  "' removed: this run's captures passed --capture-disk " +
                  std::to_string(settings.disk) + " bytes");
    disk.kept.pop_front();
  }
}

}  // namespace

void setDefaultCaptureTriggers(CaptureSettings& settings) {
  settings.indicators = 0;
  for (int i = 0; i < kIndicatorCount; ++i) {
    if (indicatorPriority(static_cast<Indicator>(i)) == 1) settings.indicators |= 1u << i;
  }
  settings.onInput = true;
}

std::string readCaptureTriggers(const std::string& list, CaptureSettings& settings) {
  settings.indicators = 0;
  settings.onInput = false;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t comma = list.find(',', at);
    const std::string word = list.substr(at, comma == std::string::npos ? std::string::npos
                                                                      : comma - at);
    at = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (word == "input") {
      settings.onInput = true;
      continue;
    }
    bool known = false;
    for (int i = 0; i < kIndicatorCount && !known; ++i) {
      const auto indicator = static_cast<Indicator>(i);
      if (word == indicatorName(indicator) || word == indicatorNumber(indicator)) {
        settings.indicators |= 1u << i;
        known = true;
      }
    }
    if (!known) {
      return "--capture-on: '" + word +
             "' is no indicator (a name such as Continuity_count_error, or a number such as "
             "1.4) nor 'input'";
    }
  }
  return "";
}

void initInputCapture(InputCapture& capture, const CaptureSettings& settings,
                      const std::string& url, const std::string& label,
                      const sockaddr_storage& group, size_t inputs) {
  capture = InputCapture{};
  capture.input = url;
  capture.label = label;
  capture.group = group;
  const int64_t share = settings.memory / static_cast<int64_t>(std::max<size_t>(inputs, 1));
  sizeCaptureRing(capture, settings, 0, share);
}

double sizeCaptureRing(InputCapture& capture, const CaptureSettings& settings,
                       double bitsPerSecond, int64_t share) {
  // Room for one whole datagram at least; before the rate is known, 4 MiB.
  constexpr int64_t kLeast = 65536;
  constexpr int64_t kUntilMeasured = 4 << 20;
  const int64_t wanted =
      bitsPerSecond > 0
          ? static_cast<int64_t>(2 * settings.before * bitsPerSecond / 8) + kLeast
          : kUntilMeasured;
  const size_t size = static_cast<size_t>(std::clamp<int64_t>(wanted, kLeast, std::max(share, kLeast)));
  CaptureRing& ring = capture.ring;
  // A ring within a quarter of the size wanted stays as it is.
  if (ring.size == 0 || size * 4 < ring.size * 3 || size * 3 > ring.size * 4) {
    CaptureRing resized;
    resized.bytes.reset(new uint8_t[size]);
    resized.size = size;
    // The newest datagrams that fit, in their order.
    size_t taken = 0;
    size_t bytes = 0;
    for (auto it = ring.datagrams.rbegin(); it != ring.datagrams.rend(); ++it) {
      if (bytes + it->length > size) break;
      bytes += it->length;
      ++taken;
    }
    for (size_t i = ring.datagrams.size() - taken; i < ring.datagrams.size(); ++i) {
      CapturedDatagram datagram = ring.datagrams[i];
      std::memcpy(resized.bytes.get() + resized.next, ring.bytes.get() + datagram.start,
                  datagram.length);
      datagram.start = resized.next;
      resized.next += datagram.length;
      resized.datagrams.push_back(datagram);
    }
    ring = std::move(resized);
  }
  return bitsPerSecond > 0 ? static_cast<double>(ring.size) / (bitsPerSecond / 8) : 0;
}

void captureDatagram(InputCapture& capture, const CaptureSettings& settings, double arrival,
                     const sockaddr_storage& sender, const uint8_t* data, size_t length,
                     size_t packetsStart, size_t packetsLength, int64_t streamOffset) {
  CaptureRing& ring = capture.ring;
  if (length == 0 || length > ring.size) return;
  // What is older than the before-window is of no further use.
  while (!ring.datagrams.empty() && ring.datagrams.front().arrival < arrival - settings.before) {
    ring.datagrams.pop_front();
  }
  makeRoom(ring, length);
  std::memcpy(ring.bytes.get() + ring.next, data, length);
  // The sender, by its place among those met (the last one first).
  std::vector<sockaddr_storage>& senders = capture.senders;
  size_t from = senders.size();
  if (!senders.empty() && std::memcmp(&senders.back(), &sender, sizeof sender) == 0) {
    from = senders.size() - 1;
  } else {
    for (size_t i = 0; i < senders.size(); ++i) {
      if (std::memcmp(&senders[i], &sender, sizeof sender) == 0) from = i;
    }
    if (from == senders.size() && senders.size() < kSendersKept) senders.push_back(sender);
    from = std::min(from, senders.size() - 1);
  }
  ring.datagrams.push_back(CapturedDatagram{arrival, streamOffset, ring.next,
                                            static_cast<uint32_t>(length),
                                            static_cast<uint32_t>(packetsLength),
                                            static_cast<uint16_t>(packetsStart),
                                            static_cast<uint16_t>(from)});
  ring.next += length;
  // A capture open writes it: one that a trigger opens among these
  // packets writes them from the ring.
  writeDatagram(capture, settings, ring.datagrams.back(), data);
}

void captureTrigger(InputCapture& capture, const CaptureSettings& settings, const char* trigger,
                    int64_t streamOffset, double arrival) {
  if (capture.open || capture.abandoned) {
    if (arrival <= capture.closeAt) {
      capture.closeAt = std::max(capture.closeAt, arrival + settings.after);
      ++capture.triggers;
      const bool told = std::find(capture.laterTriggers.begin(), capture.laterTriggers.end(),
                                  trigger) != capture.laterTriggers.end();
      if (capture.open && !told) capture.laterTriggers.push_back(trigger);
      return;
    }
  }
  // At most --capture-limit captures an hour: a trigger past it is counted,
  // and said once until the hour frees one.
  while (!capture.starts.empty() && capture.starts.front() < arrival - 3600) {
    capture.starts.pop_front();
  }
  if (static_cast<int>(capture.starts.size()) >= settings.limit) {
    ++capture.skipped;
    if (!capture.toldOfLimit) {
      reportWarning("input '" + capture.input + "': " + std::to_string(settings.limit) +
                    " captures in the last hour (--capture-limit): triggers are counted, not "
                    "captured, until the hour frees one");
      capture.toldOfLimit = true;
    }
    return;
  }
  capture.toldOfLimit = false;
  capture.starts.push_back(arrival);
  capture.abandoned = false;
  capture.trigger = trigger;
  capture.triggerOffset = streamOffset;
  capture.triggerArrival = arrival;
  capture.laterTriggers.clear();
  capture.triggers = 1;
  capture.closeAt = arrival + settings.after;
  capture.datagramsWritten = 0;
  std::string name = capture.label + "-" + utcText(arrival) + "-" + trigger;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  // Two triggers in one millisecond after a capture closed: the second
  // gets a number.
  for (int number = 2; exists(settings.directory + "/" + name + ".ts"); ++number) {
    name = capture.label + "-" + utcText(arrival) + "-" + trigger + "-" + std::to_string(number);
  }
  capture.name = name;
  auto refuse = [&](const std::string& path, int error) {
    abandon(capture, settings, "cannot create '" + path + "': " + std::strerror(error));
  };
  const std::string base = settings.directory + "/" + name;
  if (settings.ts) {
    if (const int error = openOutputFile(base + ".ts", capture.stream); error != 0) {
      refuse(base + ".ts", error);
      return;
    }
  }
  if (settings.pcap && settings.pcapWriting != nullptr) {
    if (const int error = openOutputFile(base + ".pcap", capture.pcapFile); error != 0) {
      refuse(base + ".pcap", error);
      return;
    }
    capture.dump = settings.pcapWriting->open(capture.pcapFile.fd);
    if (capture.dump == nullptr) {
      refuse(base + ".pcap", errno != 0 ? errno : EIO);
      return;
    }
  }
  capture.open = true;
  // The seconds kept before it, from the first whole datagram in them.
  capture.writtenUpTo = INT64_MIN;
  bool first = true;
  for (const CapturedDatagram& datagram : capture.ring.datagrams) {
    if (datagram.arrival < arrival - settings.before) continue;
    if (first) {
      capture.startArrival = datagram.arrival;
      capture.startOffset = datagram.streamOffset;
      first = false;
    }
    writeDatagram(capture, settings, datagram, capture.ring.bytes.get() + datagram.start);
    if (!capture.open) return;
  }
  if (first) {
    // Nothing kept: the capture starts with what comes.
    capture.startArrival = arrival;
    capture.startOffset = streamOffset;
    capture.writtenUpTo = streamOffset;
  }
}

std::string closeCapture(InputCapture& capture, const CaptureSettings& settings, double wall,
                         bool end, CaptureDisk& disk) {
  if (capture.abandoned && (end || wall > capture.closeAt)) capture.abandoned = false;
  if (!capture.open || (!end && wall <= capture.closeAt)) return "";
  capture.open = false;
  // Where the trigger lies in the file: the packets before it there.
  const int64_t byte = std::max<int64_t>(capture.triggerOffset - capture.startOffset, 0);
  std::string json = "{\"input\":" + jsonString(capture.input) +
                     ",\"trigger\":" + jsonString(capture.trigger) +
                     ",\"time\":\"" + isoText(capture.triggerArrival) + "\"" +
                     ",\"packet\":" + std::to_string(byte / static_cast<int64_t>(kPacketBytes)) +
                     ",\"byte\":" + std::to_string(byte);
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f", capture.triggerArrival - capture.startArrival);
  json += std::string(",\"seconds\":") + seconds;
  json += ",\"starts\":\"" + isoText(capture.startArrival) + "\"";
  json += ",\"datagrams\":" + std::to_string(capture.datagramsWritten);
  json += ",\"bytes\":" +
          std::to_string(capture.writtenUpTo == INT64_MIN ? 0
                                                          : capture.writtenUpTo - capture.startOffset);
  json += ",\"triggers\":" + std::to_string(capture.triggers);
  json += ",\"later_triggers\":[";
  for (size_t i = 0; i < capture.laterTriggers.size(); ++i) {
    json += (i == 0 ? "" : ",") + jsonString(capture.laterTriggers[i]);
  }
  json += "],\"files\":[";
  const bool pcap = capture.dump != nullptr;
  // The pcap writer closes its file's descriptor; the file stays pending.
  int error = closeDump(capture, settings);
  std::vector<OutputFile> files;
  if (settings.ts) {
    json += jsonString(capture.name + ".ts");
    files.push_back(capture.stream);
  }
  if (pcap) {
    json += std::string(settings.ts ? "," : "") + jsonString(capture.name + ".pcap");
    files.push_back(capture.pcapFile);
  }
  json += "]}\n";
  capture.stream = OutputFile{};
  capture.pcapFile = OutputFile{};
  // NAME.json beside the others.
  files.emplace_back();
  const std::string jsonPath = settings.directory + "/" + capture.name + ".json";
  if (error == 0) error = openOutputFile(jsonPath, files.back());
  if (error == 0) {
    error = writeAllBytes(files.back().fd, reinterpret_cast<const uint8_t*>(json.data()),
                          json.size());
  }
  size_t failedIndex = 0;
  if (error == 0) error = commitOutputFiles(files.data(), files.size(), failedIndex);
  if (error != 0) {
    for (OutputFile& file : files) discardOutputFile(file);
    ++capture.failures;
    reportWarning("input '" + capture.input + "': capture '" + capture.name +
                  "' abandoned: cannot put it in place: " + std::strerror(error) +
                  "; the watch goes on");
    return "";
  }
  ++capture.captures;
  capture.written.push_back(capture.name + (settings.ts ? ".ts" : ".pcap"));
  keepOnDisk(disk, settings, capture.name);
  auto counted = std::find_if(capture.byTrigger.begin(), capture.byTrigger.end(),
                              [&](const auto& entry) { return entry.first == capture.trigger; });
  if (counted == capture.byTrigger.end()) {
    capture.byTrigger.emplace_back(capture.trigger, 1);
  } else {
    ++counted->second;
  }
  return capture.name;
}
