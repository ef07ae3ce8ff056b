// Captures as pcap files, with libpcap's dump writer: each datagram as the
// IP packet that carried it (link type RAW: an IPv4 or IPv6 header, a UDP
// header, the datagram), stamped with its kernel arrival time, so that
// tcpdump and Wireshark read it. Linked only into the program that
// captures.
#ifndef VANTREL_NET_PCAP_FILE_H_
#define VANTREL_NET_PCAP_FILE_H_

#include "net/capture.h"

// libpcap's writer, for CaptureSettings::pcap.
const PcapWriting* libpcapWriting();

#endif  // VANTREL_NET_PCAP_FILE_H_
