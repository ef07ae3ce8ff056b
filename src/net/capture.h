// Keeping the evidence of a live input: the last seconds of its packets in
// memory, and when a trigger fires (an indicator's occurrence, the input
// lost or back), those seconds and the ones after written to a folder as
// the transport stream received (NAME.ts) with what fired beside it
// (NAME.json). A trigger while a capture is open extends it. Each file is
// written under a temporary name and put in place when its after-window
// closes, or at the end of the run with what it has; one that cannot be
// written is abandoned with a line that says why, and counted, and the
// watch goes on.
//
// NAME is the input, the UTC time of the trigger and the trigger:
// "239.1.1.1_5000-20261218T031204.512Z-Continuity_count_error".
#ifndef VANTREL_NET_CAPTURE_H_
#define VANTREL_NET_CAPTURE_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include "inspect/indicators.h"
#include "io/output_file.h"

// A pcap writer (libpcap's, in the program that captures): opens a dump on
// a descriptor (which it takes), appends a UDP datagram as the IP packet
// that carried it, closes. open returns null on failure, with errno;
// close returns 0 or errno.
struct PcapWriting {
  void* (*open)(int fd);
  bool (*write)(void* dump, double arrival, const sockaddr_storage& from,
                const sockaddr_storage& to, const uint8_t* data, size_t length);
  int (*close)(void* dump);
};

struct CaptureSettings {
  std::string directory;  // empty: no capture
  double before = 5;      // seconds kept before a trigger
  double after = 5;       // seconds written after the last one
  uint32_t indicators = 0;  // bit per Indicator that triggers
  bool onInput = true;      // input lost and input back trigger
  int64_t memory = int64_t{256} << 20;  // bytes for the rings of all inputs
  int64_t disk = int64_t{1} << 30;  // bytes of this run's captures kept; the oldest go first
  int limit = 12;  // captures an input may start in an hour
  bool ts = true;     // NAME.ts
  bool pcap = false;  // NAME.pcap, by `pcapWriting`
  const PcapWriting* pcapWriting = nullptr;
};

// The triggers by default: every priority 1 indicator, input lost and back.
void setDefaultCaptureTriggers(CaptureSettings& settings);

// Reads a --capture-on list: indicator names or numbers ("1.3,2.2",
// "Continuity_count_error"), and "input". Returns an empty string, or
// what is wrong.
std::string readCaptureTriggers(const std::string& list, CaptureSettings& settings);

// A datagram as kept: when it came and from where, where its first packet
// lies in the input's stream, its place in the ring, and where its whole
// packets lie in it (after an RTP header).
// Small: a ring of a fast input holds tens of thousands.
struct CapturedDatagram {
  double arrival = 0;  // seconds of the real-time clock
  int64_t streamOffset = 0;
  size_t start = 0;
  uint32_t length = 0;
  uint32_t packetsLength = 0;
  uint16_t packetsStart = 0;
  uint16_t sender = 0;  // in InputCapture::senders
};

// The last seconds of an input's packets, in a ring sized by its rate (its
// pages are touched only as datagrams fill them).
struct CaptureRing {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  size_t next = 0;  // where the next datagram goes
  std::deque<CapturedDatagram> datagrams;  // oldest first
};

struct InputCapture {
  std::string label;   // "239.1.1.1_5000"
  std::string input;   // the URL, for messages
  CaptureRing ring;
  // The capture in hand.
  bool open = false;
  bool abandoned = false;  // it could not be written: triggers until closeAt are its own
  std::string name;
  OutputFile stream;
  OutputFile pcapFile;
  void* dump = nullptr;
  sockaddr_storage group{};  // the address datagrams came to
  // The addresses datagrams came from (one sender, most often; a few
  // dozen told apart).
  std::vector<sockaddr_storage> senders;
  double closeAt = 0;
  double startArrival = 0;
  int64_t startOffset = 0;
  int64_t writtenUpTo = 0;  // the stream offset written so far
  std::string trigger;
  int64_t triggerOffset = 0;
  double triggerArrival = 0;
  // The triggers that fired within it, its own first; the names of
  // those after the first, each once.
  int64_t triggers = 0;
  std::vector<std::string> laterTriggers;
  int64_t datagramsWritten = 0;
  // Of the run.
  int64_t captures = 0;
  int64_t failures = 0;
  std::vector<std::string> written;  // the NAME.ts of each capture put in place
  // Captures put in place by their trigger, in the order first met.
  std::vector<std::pair<std::string, int64_t>> byTrigger;
  std::deque<double> starts;  // of the captures in the last hour, for --capture-limit
  int64_t skipped = 0;        // triggers past --capture-limit
  bool toldOfLimit = false;
  bool toldOfRing = false;  // its ring's seconds were said
};

// The captures of a run, oldest first, for --capture-disk: their files and
// their bytes.
struct CaptureDisk {
  struct Kept {
    std::vector<std::string> paths;
    int64_t bytes;
  };
  std::deque<Kept> kept;
  int64_t bytes = 0;
  int64_t removed = 0;
};

// Sizes an input's ring for `bitsPerSecond` (0: not known yet) from its
// share of the budget (`share`, bytes): twice the before-window at that
// rate. Returns the seconds the ring now holds at that rate (0 when not
// known).
double sizeCaptureRing(InputCapture& capture, const CaptureSettings& settings,
                       double bitsPerSecond, int64_t share);

// Readies an input's ring: its share of the memory budget.
void initInputCapture(InputCapture& capture, const CaptureSettings& settings,
                      const std::string& url, const std::string& label,
                      const sockaddr_storage& group, size_t inputs);

// Keeps a datagram (`length` bytes, its whole packets `packetsLength` bytes
// from `packetsStart`, the first at `streamOffset`), and writes it when a
// capture is open. Call it before its packets are inspected, so that a
// trigger among them finds it kept.
void captureDatagram(InputCapture& capture, const CaptureSettings& settings, double arrival,
                     const sockaddr_storage& sender, const uint8_t* data, size_t length,
                     size_t packetsStart, size_t packetsLength, int64_t streamOffset);

// A trigger at the packet at `streamOffset` (or, for input lost, the end of
// the stream so far), at `arrival`: opens a capture with the seconds kept
// before it, or extends the one open.
void captureTrigger(InputCapture& capture, const CaptureSettings& settings, const char* trigger,
                    int64_t streamOffset, double arrival);

// Closes a capture whose after-window has passed at `wall` (seconds of the
// real-time clock), or, with `end`, whatever is open. Returns the NAME of
// the capture put in place, or an empty string.
std::string closeCapture(InputCapture& capture, const CaptureSettings& settings, double wall,
                         bool end, CaptureDisk& disk);

#endif  // VANTREL_NET_CAPTURE_H_
