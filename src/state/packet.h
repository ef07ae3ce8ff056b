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

#endif  // VANTREL_STATE_PACKET_H_
