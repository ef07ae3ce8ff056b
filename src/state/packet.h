// The transport-stream packet as every step sees it: 188 bytes, byte 0 the
// sync byte 0x47.
#ifndef VANTREL_STATE_PACKET_H_
#define VANTREL_STATE_PACKET_H_

#include <cstddef>
#include <cstdint>

constexpr size_t kPacketSize = 188;
// The same bound for the steps, which count offsets in the packet as int.
constexpr int kPacketEnd = static_cast<int>(kPacketSize);
constexpr uint8_t kSyncByte = 0x47;
// The highest PID a packet header can carry (13 bits).
constexpr uint16_t kMaxPacketPid = 8191;

#endif  // VANTREL_STATE_PACKET_H_
