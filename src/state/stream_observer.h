// An optional listener to the values the steps read, in stream order. The
// report needs only ranges; a caller that needs the order of the values (to
// follow a clock across its wrap, or to measure the steps between frames)
// sets one on the StreamState. Any hook may be null.
#ifndef VANTREL_STATE_STREAM_OBSERVER_H_
#define VANTREL_STATE_STREAM_OBSERVER_H_

#include <cstdint>

#include "state/pid_map.h"

struct StreamObserver {
  void* context = nullptr;
  // When set, payload is passed only for these PIDs, and the packets of
  // others stay on the quick path of an analysis.
  const PidMap<uint8_t>* payloadPids = nullptr;
  // The first packet of a PID, whether it carries payload and whether that
  // starts a unit (payload_unit_start_indicator).
  void (*firstPacket)(void* context, uint16_t pid, bool hasPayload, bool startsUnit) = nullptr;
  // A PES packet starts, with this stream_id; bytesLeft of it, by its
  // PES_packet_length, lie after this packet (-1: its length is not given).
  void (*pesStart)(void* context, uint16_t pid, uint8_t streamId, int bytesLeft) = nullptr;
  // A PES header's timestamps as read (33-bit); null when absent.
  void (*pesTimestamps)(void* context, uint16_t pid, const int64_t* pts,
                        const int64_t* dts) = nullptr;
  // An audio PES packet is finished: frameCount frames of samplesPerFrame
  // samples at sampleRate Hz follow the timestamps of its header.
  void (*audioFrames)(void* context, uint16_t pid, int32_t frameCount, int32_t samplesPerFrame,
                      int32_t sampleRate) = nullptr;
  // The payload bytes of a PES packet as they pass: in the packet that
  // starts it (startsPes), those after its header. A listener that sets this
  // sees every packet with payload of a PID that has had a PES header, and
  // those that start no unit of any PID (they may go on from a PES packet
  // begun before the file).
  void (*pesPayload)(void* context, uint16_t pid, const uint8_t* bytes, int length,
                     bool startsPes) = nullptr;
  // A packet's adaptation field sets discontinuity_indicator.
  void (*discontinuity)(void* context, uint16_t pid) = nullptr;
  // A PCR base as read (33-bit), and the PID that carries it.
  void (*pcr)(void* context, uint16_t pid, int64_t base) = nullptr;
};

#endif  // VANTREL_STATE_STREAM_OBSERVER_H_
