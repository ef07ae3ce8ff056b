// Plays transport stream files to UDP or RTP as their PCRs time them, for tests
// and benchmarks of the live probe (not installed), with faults put in at
// known places.
//
// usage: vantrel_send_stream [--rtp] [--streams N] [--loop N] [--rate BITS] [--packets N]
//          [--drop I,...] [--duplicate I,...] [--swap I,...]
//          [--pause-at S --pause-for S] [--no-pat-at S --no-pat-for S] [--interface NAME]
//          [--ssrc N] [--sequence N]
//          FILE HOST PORT
// Datagrams carry 7 packets (--packets: 1 to 348, the most a UDP datagram
// holds; the last may carry fewer) and are numbered
// from 0 in the order the file gives them: --drop leaves datagram I out,
// --duplicate sends it twice, --swap sends I+1 before I. --pause-at stops
// sending for --pause-for seconds; --no-pat-at puts null packets where the
// PAT is for --no-pat-for seconds (of the stream's time). N streams (up
// to 1024) go to PORT, PORT+1, ... at once, from one thread; datagrams due
// together go out in one sendmmsg. --rate plays at that constant rate
// instead. RTP datagrams carry SSRC --ssrc (default 0x5654524C) and
// sequence numbers from --sequence (default 0): a second run with others
// is a sender that started again.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kPacket = 188;

std::set<long> numbers(const char* text) {
  std::set<long> values;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    values.insert(std::strtol(at, &end, 10));
    at = *end == ',' ? end + 1 : end;
    if (end == at && *at != '\0') break;
  }
  return values;
}

// Each packet's time in one play of the file, in seconds from the first
// packet, and the play's length. At a constant `rate` (bits per second)
// when one is given; else as the PCRs of the first PCR PID say, each packet
// placed between the two PCRs around it (a file muxed at a varying rate
// is played as a multiplexer sent it), at the rate of the first pair
// before them and of the last pair after them. PCRs that do not rise are
// passed over. Empty when there are no two PCRs to go by.
std::vector<double> packetTimes(const std::vector<uint8_t>& file, double rate, double& length) {
  const size_t packets = file.size() / kPacket;
  std::vector<double> times;
  if (rate > 0) {
    for (size_t i = 0; i < packets; ++i) times.push_back(static_cast<double>(i * kPacket * 8) / rate);
    length = static_cast<double>(packets * kPacket * 8) / rate;
    return times;
  }
  std::vector<size_t> at;       // packet numbers of the PCRs
  std::vector<double> seconds;  // and their values
  int pcrPid = -1;
  for (size_t i = 0; i < packets; ++i) {
    const uint8_t* p = file.data() + i * kPacket;
    if (p[0] != 0x47 || (p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) continue;
    const int pid = (p[1] & 0x1F) << 8 | p[2];
    if (pcrPid < 0) pcrPid = pid;
    if (pid != pcrPid) continue;
    const int64_t base = int64_t{p[6]} << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7;
    const double value = static_cast<double>(base * 300 + ((p[10] & 1) << 8 | p[11])) / 27e6;
    if (!seconds.empty() && (value <= seconds.back() || i == at.back())) continue;
    at.push_back(i);
    seconds.push_back(value);
  }
  if (at.size() < 2) return times;
  size_t pair = 0;  // the PCRs at[pair] and at[pair + 1] place the packet
  for (size_t i = 0; i < packets; ++i) {
    while (pair + 2 < at.size() && i > at[pair + 1]) ++pair;
    const double perPacket = (seconds[pair + 1] - seconds[pair]) /
                             static_cast<double>(at[pair + 1] - at[pair]);
    times.push_back(seconds[pair] + (static_cast<double>(i) - static_cast<double>(at[pair])) * perPacket);
  }
  const double first = times.front();
  for (double& time : times) time -= first;
  const double lastPerPacket = (seconds[at.size() - 1] - seconds[at.size() - 2]) /
                               static_cast<double>(at[at.size() - 1] - at[at.size() - 2]);
  length = times.back() + lastPerPacket;
  return times;
}

double now() {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

void sleepUntil(double when) {
  const double wait = when - now();
  if (wait <= 0) return;
  timespec time;
  time.tv_sec = static_cast<time_t>(wait);
  time.tv_nsec = static_cast<long>((wait - static_cast<double>(time.tv_sec)) * 1e9);
  nanosleep(&time, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool rtp = false;
  int streams = 1, loops = 1;
  size_t perDatagram = 7;
  std::string interface;
  uint32_t ssrc = 0x5654524C;
  uint16_t firstSequence = 0;
  double rate = 0, pauseAt = -1, pauseFor = 0, noPatAt = -1, noPatFor = 0;
  std::set<long> drop, duplicate, swap;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--rtp") rtp = true;
    else if (word == "--streams" && hasValue) streams = std::atoi(argv[++i]);
    else if (word == "--loop" && hasValue) loops = std::atoi(argv[++i]);
    else if (word == "--packets" && hasValue) perDatagram = std::strtoul(argv[++i], nullptr, 10);
    else if (word == "--rate" && hasValue) rate = std::atof(argv[++i]);
    else if (word == "--interface" && hasValue) interface = argv[++i];
    else if (word == "--ssrc" && hasValue) ssrc = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    else if (word == "--sequence" && hasValue) firstSequence = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (word == "--drop" && hasValue) drop = numbers(argv[++i]);
    else if (word == "--duplicate" && hasValue) duplicate = numbers(argv[++i]);
    else if (word == "--swap" && hasValue) swap = numbers(argv[++i]);
    else if (word == "--pause-at" && hasValue) pauseAt = std::atof(argv[++i]);
    else if (word == "--pause-for" && hasValue) pauseFor = std::atof(argv[++i]);
    else if (word == "--no-pat-at" && hasValue) noPatAt = std::atof(argv[++i]);
    else if (word == "--no-pat-for" && hasValue) noPatFor = std::atof(argv[++i]);
    else words.push_back(word);
  }
  if (words.size() != 3 || streams < 1 || streams > 1024 || loops < 1 || perDatagram < 1 ||
      perDatagram > 348) {
    std::fprintf(stderr, "usage: %s [options] FILE HOST PORT (see the source)\n", argv[0]);
    return 1;
  }
  std::ifstream in(words[0], std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  file.resize(file.size() - file.size() % kPacket);
  double playSeconds = 0;
  const std::vector<double> times = packetTimes(file, rate, playSeconds);
  if (times.empty()) {
    std::fprintf(stderr, "%s: no packets, or no two PCRs to take the time from\n",
                 words[0].c_str());
    return 1;
  }
  // HOST is an IPv4 or an IPv6 address (no brackets).
  const bool v6 = words[1].find(':') != std::string::npos;
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
  std::vector<sockaddr_storage> targets(static_cast<size_t>(streams));
  for (int s = 0; s < streams; ++s) {
    std::memset(&targets[s], 0, sizeof targets[s]);
    const auto port = htons(static_cast<uint16_t>(std::atoi(words[2].c_str()) + s));
    if (v6) {
      auto& target = reinterpret_cast<sockaddr_in6&>(targets[s]);
      target.sin6_family = AF_INET6;
      target.sin6_port = port;
      inet_pton(AF_INET6, words[1].c_str(), &target.sin6_addr);
    } else {
      auto& target = reinterpret_cast<sockaddr_in&>(targets[s]);
      target.sin_family = AF_INET;
      target.sin_port = port;
      inet_pton(AF_INET, words[1].c_str(), &target.sin_addr);
    }
  }
  const socklen_t targetLength = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // --interface NAME: the interface multicast leaves by (IPv6 needs one).
  if (!interface.empty()) {
    const unsigned index = if_nametoindex(interface.c_str());
    if (v6) {
      setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
    } else {
      ip_mreqn request{};
      request.imr_ifindex = static_cast<int>(index);
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request);
    }
  }
  // One play of the file is held; each loop sends it again, its datagrams
  // numbered on from the last loop's.
  const size_t perPlay = (file.size() / kPacket + perDatagram - 1) / perDatagram;
  const long total = static_cast<long>(perPlay) * loops;
  // A datagram leaves at its first packet's time.
  auto timeOf = [&](long index) {
    const size_t packet = static_cast<size_t>(index) % perPlay * perDatagram;
    return static_cast<double>(index / static_cast<long>(perPlay)) * playSeconds + times[packet];
  };
  // Datagrams due together go out in one sendmmsg: one message per stream
  // for each, each message the RTP header (if any) and the packets.
  constexpr size_t kBatch = 1024;
  struct Slot {
    uint8_t header[12];
    std::vector<uint8_t> patched;  // the packets with the PAT taken out
  };
  std::vector<Slot> slots(kBatch);
  std::vector<mmsghdr> messages(kBatch);
  std::vector<iovec> pieces(2 * kBatch);
  size_t usedSlots = 0, usedMessages = 0;
  auto flush = [&] {
    for (size_t sent = 0; sent < usedMessages;) {
      const int count = sendmmsg(fd, messages.data() + sent,
                                 static_cast<unsigned>(usedMessages - sent), 0);
      if (count <= 0) break;  // loopback drops nothing it is given; a test sees a loss
      sent += static_cast<size_t>(count);
    }
    usedSlots = 0;
    usedMessages = 0;
  };
  auto queue = [&](long index, uint16_t number) {
    if (usedSlots == kBatch || usedMessages + targets.size() > kBatch) flush();
    Slot& slot = slots[usedSlots++];
    const double time = timeOf(index);
    const size_t at = static_cast<size_t>(index) % perPlay * kPacket * perDatagram;
    const size_t length = std::min(file.size() - at, kPacket * perDatagram);
    const uint8_t* bytes = file.data() + at;
    if (noPatAt >= 0 && time >= noPatAt && time < noPatAt + noPatFor) {
      slot.patched.assign(bytes, bytes + length);
      for (size_t p = 0; p < length; p += kPacket) {
        if (((slot.patched[p + 1] & 0x1F) << 8 | slot.patched[p + 2]) == 0) {
          slot.patched[p + 1] = 0x1F;
          slot.patched[p + 2] = 0xFF;
        }
      }
      bytes = slot.patched.data();
    }
    const auto stamp = static_cast<uint32_t>(time * 90000.0);
    const uint8_t header[12] = {0x80, 33, static_cast<uint8_t>(number >> 8),
                                static_cast<uint8_t>(number), static_cast<uint8_t>(stamp >> 24),
                                static_cast<uint8_t>(stamp >> 16), static_cast<uint8_t>(stamp >> 8),
                                static_cast<uint8_t>(stamp), static_cast<uint8_t>(ssrc >> 24),
                                static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                                static_cast<uint8_t>(ssrc)};
    std::memcpy(slot.header, header, sizeof header);
    for (sockaddr_storage& target : targets) {
      iovec* piece = &pieces[2 * usedMessages];
      piece[0] = iovec{slot.header, sizeof slot.header};
      piece[1] = iovec{const_cast<uint8_t*>(bytes), length};
      mmsghdr& message = messages[usedMessages++];
      message = mmsghdr{};
      message.msg_hdr.msg_name = &target;
      message.msg_hdr.msg_namelen = targetLength;
      message.msg_hdr.msg_iov = rtp ? piece : piece + 1;
      message.msg_hdr.msg_iovlen = rtp ? 2 : 1;
    }
  };
  const double start = now();
  double paused = 0;
  auto send = [&](long index) {
    const double time = timeOf(index);
    if (pauseAt >= 0 && paused == 0 && time >= pauseAt) paused = pauseFor;
    // Sleeping only when more than a millisecond ahead: the datagrams of
    // that millisecond go out together.
    if (start + time + paused - now() > 0.001) {
      flush();
      sleepUntil(start + time + paused);
    }
    const int copies = drop.count(index) != 0 ? 0 : duplicate.count(index) != 0 ? 2 : 1;
    // The sequence number belongs to the datagram: a dropped one leaves a gap.
    for (int copy = 0; copy < copies; ++copy) {
      queue(index, static_cast<uint16_t>(firstSequence + index));
    }
  };
  // --swap I sends I+1 before I.
  for (long i = 0; i < total; ++i) {
    if (swap.count(i - 1) != 0) {
      send(i);
      send(i - 1);
    } else if (swap.count(i) == 0) {
      send(i);
    }
  }
  flush();
  close(fd);
  return 0;
}
