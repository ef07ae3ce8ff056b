// How long an item (a table, a PID, a PCR, a PTS) goes without occurring,
// in file time. An interval longer than the item's limit counts once, at
// the occurrence that ends it.
#ifndef VANTREL_INSPECT_INTERVAL_WATCH_H_
#define VANTREL_INSPECT_INTERVAL_WATCH_H_

// Plain, so that records held in a PID map may hold one: zero when
// value-initialised.
struct IntervalWatch {
  bool armed;    // the item is expected
  bool started;  // ... and a time to measure from is known
  double last;   // file time of the last occurrence, or of the start
};

// Starts measuring at `time` (an item expected from the first timed packet,
// or from the packet that named it).
inline void startWatch(IntervalWatch& watch, double time) {
  watch.started = true;
  watch.last = time;
}

// An occurrence at `time`: returns the interval since the last one, or 0
// when the watch had not started.
inline double occurAt(IntervalWatch& watch, double time) {
  const double interval = watch.started ? time - watch.last : 0;
  startWatch(watch, time);
  return interval;
}

#endif  // VANTREL_INSPECT_INTERVAL_WATCH_H_
