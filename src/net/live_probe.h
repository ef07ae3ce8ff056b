// Watching network inputs live: each input's datagrams go through the one
// inspection, timed by their arrival, with a report per input every period
// and the whole report at the end.
//
// Threads and timing:
// - One thread does everything: it waits in epoll for datagrams on every
//   socket, for a tick of 100 ms (a timerfd) and for the stopping signals
//   (a signalfd: SIGINT, SIGTERM and SIGHUP are blocked in the thread and
//   read there, so a signal ends the run with its report instead of
//   killing it; one ignored by whoever started us stays ignored). Other
//   threads (a metrics server's) are started with them blocked too.
// - A datagram's time is the kernel's arrival stamp (SO_TIMESTAMPNS), in
//   seconds since the input's first datagram; the packets of one datagram
//   share it. Every interval indicator runs on that time.
// - At each tick every input is checked for silence (--loss-after) and for
//   the end of its period (--every); the run ends at --duration or at a
//   stopping signal, and each input's whole report follows.
// - A picture, when asked for, is drawn on the same thread at a period's
//   end and put in place by a rename: complete or absent.
#ifndef VANTREL_NET_LIVE_PROBE_H_
#define VANTREL_NET_LIVE_PROBE_H_

#include <string>
#include <vector>

#include "inspect/inspection.h"
#include "net/capture.h"

// What each period ends with, and each loss and return of an input, for a
// metrics server: the running totals and the period's gauges of one input.
struct LiveSample {
  const char* input;
  int64_t totals[kIndicatorCount];
  double bitrate;       // bits per second, this period
  double delayFactorMs;  // MDI, the period's worst
  double lossRate;       // packets per second, the period's worst
  double pcrJitterMs;    // PCR_OJ of the first PCR PID measured; -1: none
  bool pcrOffsetMeasured;
  double pcrOffsetPpm;   // PCR_FO of that PID over the window
  bool lost;             // no datagram for --loss-after
  int64_t losses;        // times the input was lost
  double lostSeconds;    // in all, a loss in hand included
  uint32_t kernelDrops;  // since the start
  int64_t datagrams;
  bool rtp;
  int64_t rtpLost;
  int64_t rtpDuplicated;
  int64_t rtpReordered;
  double rtpJitterMs;
  // SCTE-35 sections read so far, by splice_command_type (256 counts).
  const int64_t* cueCommands;
  // Captures written so far, by trigger, and those abandoned; null without
  // --capture.
  const std::vector<std::pair<std::string, int64_t>>* captures;
  int64_t captureFailures;
};

// A listener to every period's samples, called on the probe's thread.
struct LiveMetricsSink {
  void* context = nullptr;
  void (*update)(void* context, const LiveSample& sample) = nullptr;
};

struct LiveSettings {
  InspectSettings inspect;
  bool json = false;
  double every = 10;      // seconds between reports
  double duration = 0;    // seconds; 0: until a stopping signal
  double lossAfter = 1;   // seconds of silence that are "input lost"
  // Seconds of periods PCR_FO is fitted over (whole periods, at least one).
  double offsetWindow = 60;
  int receiveBuffer = 16 << 20;  // bytes asked for each socket
  const LiveMetricsSink* metrics = nullptr;  // may be null
  // A picture of the one input, rewritten at each period's end: of that
  // period, or with a duration of the whole run so far. Empty: none.
  std::string picturePath;
  bool sameScale = false;
  // --capture: the seconds around each trigger kept as files; none when
  // its directory is empty.
  CaptureSettings capture;
};

// Blocks the stopping signals that are not ignored in the calling thread,
// for the probe to read them; call it before any other thread starts, so
// that every thread keeps them blocked and none is killed by one.
void blockLiveStopSignals();

// Watches the inputs (udp:// and rtp:// URLs). Returns the exit status: 0
// when every indicator of every input stayed 0 and none was lost at the
// end, 2 when one did not or was, 1 when an input could not be opened or
// brought no datagram at all (reported).
int runLiveProbe(const std::vector<std::string>& urls, const LiveSettings& settings);

#endif  // VANTREL_NET_LIVE_PROBE_H_
