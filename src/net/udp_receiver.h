// Receiving datagrams of one network input: a UDP socket bound to the
// address (a multicast group joined on it), a large receive buffer, the
// kernel's arrival time of every datagram (SO_TIMESTAMPNS) and its count of
// datagrams dropped for a full buffer (SO_RXQ_OVFL), read in batches
// (recvmmsg) without blocking.
//
// A multicast input takes only what it names: the datagrams of the groups
// it joined itself (IP_MULTICAST_ALL and IPV6_MULTICAST_ALL off: Linux
// otherwise hands a socket every group any socket joined on its port), and
// with an interface named, only those that came in by it (each datagram's
// IP_PKTINFO or IPV6_PKTINFO), so that a main and a backup feed of one
// group on two interfaces stay apart. Datagrams are read whole, up to the
// 65,535 bytes UDP can carry; one the kernel cut short all the same is
// counted, never read as if whole.
#ifndef VANTREL_NET_UDP_RECEIVER_H_
#define VANTREL_NET_UDP_RECEIVER_H_

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/stream_url.h"

// The most datagrams one call takes, and the room each has: the largest a
// UDP datagram can be.
constexpr int kDatagramBatch = 64;
constexpr size_t kDatagramBytes = 65536;

struct Datagram {
  const uint8_t* data;
  size_t length;
  double arrival;  // seconds of the system's real-time clock
  const sockaddr_storage* sender;  // its source address and port
};

struct UdpReceiver {
  int fd = -1;
  int requestedBuffer = 0;  // bytes
  int grantedBuffer = 0;    // bytes, as the kernel says
  uint32_t kernelDrops = 0;  // dropped for a full buffer, since the socket opened
  unsigned interface = 0;    // the interface datagrams must come in by; 0: any
  int64_t truncated = 0;     // datagrams the kernel cut short
  int64_t otherInterface = 0;  // of the group, come in by another interface: not ours
};

// Where a batch of datagrams is received: one for every input of a probe
// (they are read one at a time), its pages touched only as datagrams fill
// them.
struct ReceiveArea {
  std::unique_ptr<uint8_t[]> buffers;  // kDatagramBatch of kDatagramBytes
  std::vector<uint8_t> controls;
  std::vector<sockaddr_storage> senders;  // kDatagramBatch
};
void initReceiveArea(ReceiveArea& area);

// Opens the socket, joins the group, asks for `bufferBytes` of receive
// buffer. Returns an empty string, or what failed (with the system's word).
std::string openUdpReceiver(const StreamUrl& url, int bufferBytes, UdpReceiver& receiver);

// Takes the datagrams waiting, at most kDatagramBatch, into `out`; they stay
// valid until the next call on the area. Returns how many, or -errno; 0
// may leave more waiting (a batch of datagrams that were not ours).
int receiveDatagrams(UdpReceiver& receiver, ReceiveArea& area, Datagram* out);

void closeUdpReceiver(UdpReceiver& receiver);

#endif  // VANTREL_NET_UDP_RECEIVER_H_
