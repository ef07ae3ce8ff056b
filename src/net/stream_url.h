// The address of a network input: udp://[SOURCE@]GROUP:PORT or
// rtp://[SOURCE@]GROUP:PORT, IPv4 or IPv6 (in brackets: udp://[ff3e::1]:5000),
// optionally ?ifaddr=ADDRESS choosing the interface a multicast group is
// joined on (IPv4: the interface's address; IPv6: its name or index). An
// IPv6 address may carry its zone, the interface it is scoped to:
// [ff02::1%eth0]; a link-local one (ff02::/16, fe80::/10) needs a zone or
// ?ifaddr=. A multicast group is joined, source-specifically when SOURCE is
// given; a unicast address is bound.
#ifndef VANTREL_NET_STREAM_URL_H_
#define VANTREL_NET_STREAM_URL_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

struct StreamUrl {
  std::string text;  // as given, for reports
  bool rtp = false;
  sockaddr_storage group{};   // the address and port to receive on
  bool hasSource = false;
  sockaddr_storage source{};  // the only sender, for a source-specific join
  std::string interface;      // ?ifaddr= or the zone, empty: the kernel's choice
  bool multicast = false;
  bool linkLocal = false;  // IPv6 scoped to one link (or one interface)
};

// True for a word that names a network input rather than a file.
bool isStreamUrl(const std::string& text);

// Whether two URLs name one address to receive on: the same group (or
// unicast address) and port, source and interface, however written.
bool sameStreamAddress(const StreamUrl& a, const StreamUrl& b);

// Parses a URL. Returns an empty string, or what is wrong with it.
std::string parseStreamUrl(const std::string& text, StreamUrl& url);

#endif  // VANTREL_NET_STREAM_URL_H_
