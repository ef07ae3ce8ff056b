#include "net/stream_url.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

TEST(StreamUrlTest, AddressesSourcesAndInterfaces) {
  StreamUrl url;
  ASSERT_EQ(parseStreamUrl("udp://239.1.1.1:5000", url), "");
  EXPECT_FALSE(url.rtp);
  EXPECT_TRUE(url.multicast);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in&>(url.group).sin_port), 5000);

  ASSERT_EQ(parseStreamUrl("rtp://10.0.0.7@232.1.1.1:1234?ifaddr=192.168.1.2", url), "");
  EXPECT_TRUE(url.rtp);
  EXPECT_TRUE(url.hasSource);
  EXPECT_EQ(url.interface, "192.168.1.2");

  ASSERT_EQ(parseStreamUrl("udp://[2001:db8::1]@[ff3e::1234]:5000?ifaddr=eth0", url), "");
  EXPECT_EQ(url.group.ss_family, AF_INET6);
  EXPECT_TRUE(url.multicast);
  EXPECT_TRUE(url.hasSource);

  ASSERT_EQ(parseStreamUrl("udp://127.0.0.1:5000", url), "");
  EXPECT_FALSE(url.multicast);

  // Link-local IPv6 names its interface, by ?ifaddr= or by the address's zone.
  ASSERT_EQ(parseStreamUrl("udp://[ff02::1234]:5000?ifaddr=lo", url), "");
  EXPECT_TRUE(url.linkLocal);
  EXPECT_EQ(url.interface, "lo");
  ASSERT_EQ(parseStreamUrl("udp://[fe80::1]@[ff02::1%veth-a.10]:5000", url), "");
  EXPECT_TRUE(url.linkLocal);
  EXPECT_EQ(url.interface, "veth-a.10");
  ASSERT_EQ(parseStreamUrl("rtp://[ff12::1%3]:5000?ifaddr=3", url), "");
  EXPECT_EQ(url.interface, "3");
  ASSERT_EQ(parseStreamUrl("udp://[ff3e::1]:5000", url), "");
  EXPECT_FALSE(url.linkLocal);

  struct Bad {
    const char* text;
    const char* error;
  };
  for (const Bad& bad : {Bad{"udp://239.1.1.1", "no port given"},
                         Bad{"udp://239.1.1.1:0", "the port '0' is not 1 to 65535"},
                         Bad{"udp://host.example:5000", "the address 'host.example' is no IP address"},
                         Bad{"udp://ff3e::1:5000", "an IPv6 address goes in brackets: [ff3e::1]"},
                         Bad{"udp://[2001:db8::1]@239.1.1.1:5000",
                             "the source and the group are of different IP versions"},
                         Bad{"udp://239.1.1.1:5000?ttl=3", "the only option is ?ifaddr=ADDRESS"},
                         // Nothing but an address or an interface's name: a
                         // newline would forge a report line where it is shown.
                         Bad{"udp://127.0.0.1:5000?ifaddr=x\nFAKE 0.2 s",
                             "?ifaddr= takes an interface's address or name, not 'x\nFAKE 0.2 s'"},
                         Bad{"udp://127.0.0.1:5000?ifaddr=a-name-far-too-long",
                             "?ifaddr= takes an interface's address or name, not "
                             "'a-name-far-too-long'"},
                         Bad{"udp://[ff02::1]:5000",
                             "a link-local address needs its interface: [ff02::1%eth0] or "
                             "?ifaddr=eth0"},
                         Bad{"udp://[fe80::1]:5000", "a link-local address needs its interface: "
                                                     "[fe80::1%eth0] or ?ifaddr=eth0"},
                         Bad{"udp://[ff02::1%eth0]:5000?ifaddr=eth1",
                             "the zone 'eth0' and ?ifaddr='eth1' name two interfaces"},
                         Bad{"udp://[ff02::1%a/b]:5000",
                             "the zone 'a/b' is no IPv6 interface name or index"},
                         Bad{"udp://239.1.1.1%eth0:5000",
                             "the zone 'eth0' is no IPv6 interface name or index"}}) {
    EXPECT_EQ(parseStreamUrl(bad.text, url), bad.error) << bad.text;
  }
  EXPECT_TRUE(isStreamUrl("rtp://x"));
  EXPECT_FALSE(isStreamUrl("recording.ts"));
}

}  // namespace
