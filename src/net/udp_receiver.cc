#include "net/udp_receiver.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kControlBytes = CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(uint32_t)) +
                                 CMSG_SPACE(sizeof(in6_pktinfo));

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

socklen_t lengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// The interface of ?ifaddr= for IPv6: a name or an index; 0 for none.
unsigned interfaceIndex(const std::string& name) {
  if (name.empty()) return 0;
  if (name.find_first_not_of("0123456789") == std::string::npos) {
    // An index past any there can be is none.
    return name.size() <= 9 ? static_cast<unsigned>(std::strtoul(name.c_str(), nullptr, 10)) : 0;
  }
  return ::if_nametoindex(name.c_str());
}

// The index of the interface that has the IPv4 address; 0 if none has.
unsigned interfaceWithAddress(in_addr address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  unsigned index = 0;
  for (const ifaddrs* entry = list; entry != nullptr && index == 0; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr) {
      index = ::if_nametoindex(entry->ifa_name);
    }
  }
  ::freeifaddrs(list);
  return index;
}

// Takes only the groups this socket joins, and says by which interface
// each datagram came.
std::string keepToOwnGroups(int fd, const StreamUrl& url) {
  const int off = 0;
  const int on = 1;
  if (url.group.ss_family == AF_INET) {
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
      return failure("keep to the group joined");
    }
    return "";
  }
#ifdef IPV6_MULTICAST_ALL
  // Linux 4.20 and later; before, the interface check below still tells.
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof off);
#endif
  if (::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0) {
    return failure("keep to the group joined");
  }
  return "";
}

std::string joinGroup(int fd, const StreamUrl& url) {
  if (url.group.ss_family == AF_INET) {
    const in_addr group = reinterpret_cast<const sockaddr_in&>(url.group).sin_addr;
    in_addr interface{};
    interface.s_addr = htonl(INADDR_ANY);
    if (!url.interface.empty() && ::inet_pton(AF_INET, url.interface.c_str(), &interface) != 1) {
      return "use ?ifaddr='" + url.interface + "': an IPv4 group needs an IPv4 address";
    }
    if (url.hasSource) {
      ip_mreq_source request{};
      request.imr_multiaddr = group;
      request.imr_interface = interface;
      request.imr_sourceaddr = reinterpret_cast<const sockaddr_in&>(url.source).sin_addr;
      if (::setsockopt(fd, IPPROTO_IP, IP_ADD_SOURCE_MEMBERSHIP, &request, sizeof request) != 0) {
        return failure("join the group");
      }
    } else {
      ip_mreq request{};
      request.imr_multiaddr = group;
      request.imr_interface = interface;
      if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        return failure("join the group");
      }
    }
    return "";
  }
  const unsigned index = interfaceIndex(url.interface);
  if (!url.interface.empty() && index == 0) return "find interface '" + url.interface + "'";
  if (url.hasSource) {
    group_source_req request{};
    request.gsr_interface = index;
    std::memcpy(&request.gsr_group, &url.group, sizeof(sockaddr_in6));
    std::memcpy(&request.gsr_source, &url.source, sizeof(sockaddr_in6));
    if (::setsockopt(fd, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request) != 0) {
      return failure("join the group");
    }
  } else {
    group_req request{};
    request.gr_interface = index;
    std::memcpy(&request.gr_group, &url.group, sizeof(sockaddr_in6));
    if (::setsockopt(fd, IPPROTO_IPV6, MCAST_JOIN_GROUP, &request, sizeof request) != 0) {
      return failure("join the group");
    }
  }
  return "";
}

}  // namespace

std::string openUdpReceiver(const StreamUrl& url, int bufferBytes, UdpReceiver& receiver) {
  receiver = UdpReceiver{};
  const int fd = ::socket(url.group.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure("open a socket");
  receiver.fd = fd;
  const int on = 1;
  // Other probes (and other programs) may listen to the same group.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
    return failure("ask for arrival times");
  }
  if (::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0) {
    return failure("ask for the kernel's drops");
  }
  // A privileged probe may pass the system's limit; others get what it allows.
  receiver.requestedBuffer = bufferBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  }
  int granted = 0;
  socklen_t grantedLength = sizeof granted;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &grantedLength);
  receiver.grantedBuffer = granted / 2;  // the kernel doubles what it grants, for its overhead
  if (url.group.ss_family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  sockaddr_storage bound = url.group;
  if (url.linkLocal) {
    // A link-local address is bound on its interface: without the scope
    // the kernel cannot tell which link's ff02::1 is meant.
    const unsigned index = interfaceIndex(url.interface);
    if (index == 0) return "find interface '" + url.interface + "'";
    reinterpret_cast<sockaddr_in6&>(bound).sin6_scope_id = index;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), lengthOf(bound)) != 0) {
    return failure("bind the address");
  }
  if (url.multicast) {
    if (std::string error = keepToOwnGroups(fd, url); !error.empty()) return error;
    if (std::string error = joinGroup(fd, url); !error.empty()) return error;
    if (!url.interface.empty()) {
      in_addr address{};
      receiver.interface = url.group.ss_family == AF_INET &&
                                   ::inet_pton(AF_INET, url.interface.c_str(), &address) == 1
                               ? interfaceWithAddress(address)
                               : interfaceIndex(url.interface);
    }
  }
  return "";
}

void initReceiveArea(ReceiveArea& area) {
  area.buffers.reset(new uint8_t[kDatagramBatch * kDatagramBytes]);
  area.controls.assign(kDatagramBatch * kControlBytes, 0);
  area.senders.assign(kDatagramBatch, sockaddr_storage{});
}

int receiveDatagrams(UdpReceiver& receiver, ReceiveArea& area, Datagram* out) {
  mmsghdr messages[kDatagramBatch];
  iovec pieces[kDatagramBatch];
  std::memset(messages, 0, sizeof messages);
  for (int i = 0; i < kDatagramBatch; ++i) {
    pieces[i].iov_base = area.buffers.get() + i * kDatagramBytes;
    pieces[i].iov_len = kDatagramBytes;
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_control = area.controls.data() + i * kControlBytes;
    messages[i].msg_hdr.msg_controllen = kControlBytes;
    messages[i].msg_hdr.msg_name = &area.senders[i];
    messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
  }
  const int count = ::recvmmsg(receiver.fd, messages, kDatagramBatch, MSG_DONTWAIT, nullptr);
  if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -errno;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    msghdr& header = messages[i].msg_hdr;
    double arrival = -1;
    unsigned cameBy = 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part != nullptr;
         part = CMSG_NXTHDR(&header, part)) {
      if (part->cmsg_level == IPPROTO_IP && part->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(part), sizeof info);
        cameBy = static_cast<unsigned>(info.ipi_ifindex);
      } else if (part->cmsg_level == IPPROTO_IPV6 && part->cmsg_type == IPV6_PKTINFO) {
        in6_pktinfo info;
        std::memcpy(&info, CMSG_DATA(part), sizeof info);
        cameBy = info.ipi6_ifindex;
      }
      if (part->cmsg_level != SOL_SOCKET) continue;
      if (part->cmsg_type == SO_TIMESTAMPNS) {
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
        arrival = static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) * 1e-9;
      } else if (part->cmsg_type == SO_RXQ_OVFL) {
        std::memcpy(&receiver.kernelDrops, CMSG_DATA(part), sizeof receiver.kernelDrops);
      }
    }
    if (arrival < 0) {
      timespec now;
      ::clock_gettime(CLOCK_REALTIME, &now);
      arrival = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
    if (receiver.interface != 0 && cameBy != 0 && cameBy != receiver.interface) {
      ++receiver.otherInterface;
      continue;
    }
    if ((header.msg_flags & MSG_TRUNC) != 0) {
      ++receiver.truncated;
      continue;
    }
    out[kept++] = Datagram{static_cast<const uint8_t*>(pieces[i].iov_base),
                           std::min<size_t>(messages[i].msg_len, kDatagramBytes), arrival,
                           &area.senders[i]};
  }
  return kept;
}

void closeUdpReceiver(UdpReceiver& receiver) {
  if (receiver.fd >= 0) ::close(receiver.fd);
  receiver.fd = -1;
}
