#include "net/pcap_file.h"

#include <netinet/in.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Dump {
  pcap_t* dead = nullptr;
  pcap_dumper_t* dumper = nullptr;
  std::vector<uint8_t> packet;  // the IP packet being written
};

// The Internet checksum of an IPv4 header: the ones' complement of the
// ones' complement sum of its 16-bit words.
uint16_t ipv4Checksum(const uint8_t* header, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += uint32_t{header[i]} << 8 | header[i + 1];
  while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void* openDump(int fd) {
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) return nullptr;
  auto dump = new Dump;
  // Link type RAW: the records start with the IP header.
  dump->dead = pcap_open_dead(DLT_RAW, 65535);
  dump->dumper = dump->dead != nullptr ? pcap_dump_fopen(dump->dead, file) : nullptr;
  if (dump->dumper == nullptr) {
    if (dump->dead != nullptr) pcap_close(dump->dead);
    std::fclose(file);
    delete dump;
    errno = EIO;
    return nullptr;
  }
  return dump;
}

// The datagram as the IP packet that carried it: its addresses and ports
// as received; UDP checksum 0 (none, as IPv4 allows; for IPv6 tools flag
// it, the bytes are what came).
bool writeDatagram(void* handle, double arrival, const sockaddr_storage& from,
                   const sockaddr_storage& to, const uint8_t* data, size_t length) {
  Dump& dump = *static_cast<Dump*>(handle);
  const bool v6 = to.ss_family == AF_INET6;
  const size_t ipHeader = v6 ? 40 : 20;
  const size_t total = ipHeader + 8 + length;
  if (total > 65535 + (v6 ? 40 : 0)) return false;
  dump.packet.assign(total, 0);
  uint8_t* ip = dump.packet.data();
  uint8_t* udp = ip + ipHeader;
  uint16_t fromPort = 0;
  uint16_t toPort = 0;
  if (v6) {
    const auto& source = reinterpret_cast<const sockaddr_in6&>(from);
    const auto& destination = reinterpret_cast<const sockaddr_in6&>(to);
    ip[0] = 0x60;
    put16(ip + 4, static_cast<uint16_t>(8 + length));
    ip[6] = IPPROTO_UDP;
    ip[7] = 64;
    if (from.ss_family == AF_INET6) std::memcpy(ip + 8, &source.sin6_addr, 16);
    std::memcpy(ip + 24, &destination.sin6_addr, 16);
    fromPort = from.ss_family == AF_INET6 ? ntohs(source.sin6_port) : 0;
    toPort = ntohs(destination.sin6_port);
  } else {
    const auto& source = reinterpret_cast<const sockaddr_in&>(from);
    const auto& destination = reinterpret_cast<const sockaddr_in&>(to);
    ip[0] = 0x45;
    put16(ip + 2, static_cast<uint16_t>(total));
    ip[6] = 0x40;  // don't fragment
    ip[8] = 64;
    ip[9] = IPPROTO_UDP;
    if (from.ss_family == AF_INET) std::memcpy(ip + 12, &source.sin_addr, 4);
    std::memcpy(ip + 16, &destination.sin_addr, 4);
    put16(ip + 10, ipv4Checksum(ip, 20));
    fromPort = from.ss_family == AF_INET ? ntohs(source.sin_port) : 0;
    toPort = ntohs(destination.sin_port);
  }
  put16(udp, fromPort);
  put16(udp + 2, toPort);
  put16(udp + 4, static_cast<uint16_t>(8 + length));
  std::memcpy(udp + 8, data, length);
  pcap_pkthdr header{};
  const double whole = std::floor(arrival);
  header.ts.tv_sec = static_cast<time_t>(whole);
  header.ts.tv_usec = static_cast<suseconds_t>((arrival - whole) * 1e6);
  header.caplen = static_cast<bpf_u_int32>(total);
  header.len = static_cast<bpf_u_int32>(total);
  pcap_dump(reinterpret_cast<u_char*>(dump.dumper), &header, dump.packet.data());
  return std::ferror(pcap_dump_file(dump.dumper)) == 0;
}

int closeDump(void* handle) {
  Dump* dump = static_cast<Dump*>(handle);
  int error = 0;
  if (pcap_dump_flush(dump->dumper) != 0) error = errno != 0 ? errno : EIO;
  FILE* file = pcap_dump_file(dump->dumper);
  if (error == 0 && ::fsync(::fileno(file)) != 0 && errno != EINVAL) error = errno;
  pcap_dump_close(dump->dumper);  // closes the file, and its descriptor
  pcap_close(dump->dead);
  delete dump;
  return error;
}

const PcapWriting kLibpcap{openDump, writeDatagram, closeDump};

}  // namespace

const PcapWriting* libpcapWriting() { return &kLibpcap; }
