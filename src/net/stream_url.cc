#include "net/stream_url.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

namespace {

// A numeric address into storage; port 0.
bool readAddress(const std::string& text, sockaddr_storage& address) {
  std::memset(&address, 0, sizeof address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return true;
  }
  return false;
}

// "[ff3e::1]" or "239.1.1.1": the address, its brackets taken off.
std::string unbracketed(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// An interface by name (Linux takes up to 15 bytes; these are the bytes
// names are made of) or by index.
bool isInterfaceName(const std::string& text) {
  return !text.empty() && text.size() <= 15 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
             std::string::npos;
}

// An IPv6 address scoped to one link or one interface: fe80::/10, and
// multicast of scope 1 or 2 (ff01::, ff02::).
bool isLinkLocal(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET6) return false;
  const uint8_t* bytes = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr;
  if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return true;
  return bytes[0] == 0xFF && ((bytes[1] & 0x0F) == 1 || (bytes[1] & 0x0F) == 2);
}

// "ff02::1%eth0": the address, its zone taken off into `zone`.
std::string withoutZone(const std::string& text, std::string& zone) {
  const size_t percent = text.find('%');
  if (percent == std::string::npos) return text;
  zone = text.substr(percent + 1);
  return text.substr(0, percent);
}

bool isMulticast(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const uint32_t host = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    return (host >> 28) == 0xE;
  }
  return reinterpret_cast<const sockaddr_in6&>(address).sin6_addr.s6_addr[0] == 0xFF;
}

}  // namespace

namespace {

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_addr.s_addr == y.sin_addr.s_addr && x.sin_port == y.sin_port;
  }
  const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
  return std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0 &&
         x.sin6_port == y.sin6_port;
}

}  // namespace

bool sameStreamAddress(const StreamUrl& a, const StreamUrl& b) {
  return sameAddress(a.group, b.group) && a.hasSource == b.hasSource &&
         (!a.hasSource || sameAddress(a.source, b.source)) && a.interface == b.interface;
}

bool isStreamUrl(const std::string& text) {
  return text.rfind("udp://", 0) == 0 || text.rfind("rtp://", 0) == 0;
}

std::string parseStreamUrl(const std::string& text, StreamUrl& url) {
  url = StreamUrl{};
  url.text = text;
  if (!isStreamUrl(text)) return "not udp:// or rtp://";
  url.rtp = text[0] == 'r';
  std::string rest = text.substr(6);
  if (const size_t query = rest.find('?'); query != std::string::npos) {
    const std::string options = rest.substr(query + 1);
    rest.resize(query);
    if (options.rfind("ifaddr=", 0) != 0 || options.size() == 7 ||
        options.find('&') != std::string::npos) {
      return "the only option is ?ifaddr=ADDRESS";
    }
    url.interface = options.substr(7);
    sockaddr_storage address;
    if (!isInterfaceName(url.interface) && !readAddress(url.interface, address)) {
      return "?ifaddr= takes an interface's address or name, not '" + url.interface + "'";
    }
  }
  std::string zone;
  if (const size_t at = rest.find('@'); at != std::string::npos) {
    if (!readAddress(withoutZone(unbracketed(rest.substr(0, at)), zone), url.source)) {
      return "the source '" + rest.substr(0, at) + "' is no IP address";
    }
    url.hasSource = true;
    rest = rest.substr(at + 1);
  }
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return "no port given";
  const std::string portText = rest.substr(colon + 1);
  if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
      std::stoul(portText) == 0 || std::stoul(portText) > 65535) {
    return "the port '" + portText + "' is not 1 to 65535";
  }
  const std::string host = rest.substr(0, colon);
  // An IPv6 address goes in brackets, so that its colons are not the port's.
  if (host.find(':') != std::string::npos && host.front() != '[') {
    return "an IPv6 address goes in brackets: [" + host + "]";
  }
  if (!readAddress(withoutZone(unbracketed(host), zone), url.group)) {
    return "the address '" + host + "' is no IP address";
  }
  if (!zone.empty()) {
    if (url.group.ss_family != AF_INET6 || !isInterfaceName(zone)) {
      return "the zone '" + zone + "' is no IPv6 interface name or index";
    }
    if (!url.interface.empty() && url.interface != zone) {
      return "the zone '" + zone + "' and ?ifaddr='" + url.interface +
             "' name two interfaces";
    }
    url.interface = zone;
  }
  url.linkLocal = isLinkLocal(url.group);
  if (url.linkLocal && url.interface.empty()) {
    return "a link-local address needs its interface: [" + unbracketed(host) +
           "%eth0] or ?ifaddr=eth0";
  }
  if (url.hasSource && url.source.ss_family != url.group.ss_family) {
    return "the source and the group are of different IP versions";
  }
  const auto port = htons(static_cast<uint16_t>(std::stoul(portText)));
  if (url.group.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in&>(url.group).sin_port = port;
  } else {
    reinterpret_cast<sockaddr_in6&>(url.group).sin6_port = port;
  }
  url.multicast = isMulticast(url.group);
  if (url.hasSource && !url.multicast) return "a source is given only with a multicast group";
  return "";
}
