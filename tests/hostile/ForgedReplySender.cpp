// A hostile peer for the reachability check's tests. It watches an interface
// for the echo requests that `client` sends and answers each with a burst of
// forgeries, none of which is a reply the check may accept: right identifier
// and sequence number from the wrong source, the right source with the wrong
// identifier or sequence number, a wrong code or checksum, a short message,
// the request itself, and ICMP errors and advice that quote requests the
// check did not send, or lie about their quoted header. Between requests it
// sends replies with random fields. Bounded in time and in packets; it sends
// only to `client`, which must be an address of a test namespace.
//
//   forged_reply_sender INTERFACE CLIENT ROUTER SECONDS MAX_PACKETS
//
// On exit it prints "requests=N forged=N noise=N".
//
// With --listed it is instead a hostile host of the client's list, which sees
// only its own requests (those to ROUTER, its address) and knows the list:
// VICTIMS hosts from FIRST_VICTIM on, listed after it. For each request it
// forges every victim's answer as a check whose numbers follow from one
// another would expect it: its own identifier and payload (nonce), its own
// sequence number plus the victim's place in the list, for four rounds of
// requests, as replies from the victim and as host-unreachable errors from
// itself quoting such a request to the victim. The first two victims' replies
// it also forges for every sequence number, as a guesser would.
//
//   forged_reply_sender --listed INTERFACE CLIENT ROUTER SECONDS MAX_PACKETS
//                       FIRST_VICTIM VICTIMS
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Packets.h"

namespace {

using PingTest::Bytes;

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kUnreachable = 3;
constexpr std::uint8_t kSourceQuench = 4;
constexpr std::uint8_t kRedirect = 5;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
// Each forgery goes out this often, so that some beat the genuine reply.
constexpr int kRepeats = 4;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

Bytes Icmp(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
           const Bytes& data = {}) {
    return PingTest::Icmp(type, code, id, seq, data);
}

Bytes IPv4(std::uint32_t src, std::uint32_t dst, const Bytes& payload) {
    return PingTest::IPv4(src, dst, payload);
}

// The same, but its first byte claims a header of 15 words.
Bytes LyingIPv4(std::uint32_t src, std::uint32_t dst, const Bytes& payload) {
    Bytes packet = IPv4(src, dst, payload);
    packet[0] = 0x4f;
    return packet;
}

struct Request {
    std::uint32_t target;
    std::uint16_t id;
    std::uint16_t seq;
};

class Sender {
public:
    Sender(int fd, std::uint32_t client, std::uint32_t router, long budget)
        : fd_(fd), client_(client), router_(router), budget_(budget) {}

    // Sends `icmp` to the client as if from `src`.
    bool Send(std::uint32_t src, const Bytes& icmp) {
        if (sent_ >= budget_) {
            return false;
        }
        const Bytes packet = IPv4(src, client_, icmp);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = client_;
        if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) < 0) {
            std::perror("sendto");
        }
        ++sent_;
        return true;
    }

    // An ICMP error or advice from the router about `quoted`, a request the
    // client may or may not have sent. A redirect names the router itself as
    // the better gateway, so that no route changes.
    Bytes About(std::uint8_t type, std::uint8_t code, const Bytes& quoted) const {
        std::array<std::uint8_t, 4> gateway{};
        if (type == kRedirect) {
            std::memcpy(gateway.data(), &router_, 4);
        }
        return Icmp(type, code, Get16(gateway.data()), Get16(gateway.data() + 2), quoted);
    }

    // Everything a hostile peer can say about this request, short of the
    // genuine reply from its target or a genuine error about it. Other
    // sequence numbers are those of an earlier attempt, or of none: the next
    // attempt's (seq + 1) would be the genuine answer to the next request.
    long Forge(const Request& r) {
        const std::uint32_t other = r.target ^ htonl(0x62);  // a neighbour of the target
        const auto unsent = static_cast<std::uint16_t>(r.seq + 7);
        const Bytes sent = IPv4(client_, r.target, Icmp(kEchoRequest, 0, r.id, r.seq));
        std::vector<std::pair<std::uint32_t, Bytes>> f;
        for (const std::uint32_t wrong : {router_, other, client_}) {
            f.emplace_back(wrong, Icmp(kEchoReply, 0, r.id, r.seq));
        }
        for (const std::uint16_t seq :
             {unsent, std::uint16_t(r.seq - 1), std::uint16_t(r.seq ^ 0x8000)}) {
            f.emplace_back(r.target, Icmp(kEchoReply, 0, r.id, seq));
        }
        for (const std::uint16_t id : {std::uint16_t(r.id + 1), std::uint16_t(~r.id)}) {
            f.emplace_back(r.target, Icmp(kEchoReply, 0, id, r.seq));
        }
        f.emplace_back(r.target, Icmp(kEchoReply, 1, r.id, r.seq));
        Bytes badSum = Icmp(kEchoReply, 0, r.id, r.seq, Bytes(16, 0x5a));
        badSum[2] ^= 0x01;
        f.emplace_back(r.target, badSum);
        f.emplace_back(r.target, Bytes{kEchoReply, 0, 0xff, 0xff});  // shorter than a header
        f.emplace_back(r.target, Icmp(kEchoRequest, 0, r.id, r.seq));
        // Errors about requests that were not this one.
        f.emplace_back(
            router_,
            About(kUnreachable, 1, IPv4(client_, r.target, Icmp(kEchoRequest, 0, r.id, unsent))));
        f.emplace_back(router_, About(kUnreachable, 1,
                                      IPv4(client_, other, Icmp(kEchoRequest, 0, r.id, r.seq))));
        f.emplace_back(router_, About(kTimeExceeded, 0,
                                      IPv4(client_, r.target,
                                           Icmp(kEchoRequest, 0, std::uint16_t(r.id + 1), r.seq))));
        f.emplace_back(router_, About(kUnreachable, 1,
                                      IPv4(client_, r.target, Icmp(kEchoReply, 0, r.id, r.seq))));
        // A quoted header that claims 60 bytes where 20 are quoted.
        f.emplace_back(router_,
                       About(kUnreachable, 1,
                             LyingIPv4(client_, r.target, Icmp(kEchoRequest, 0, r.id, r.seq))));
        // Advice about the very request: not a failure.
        f.emplace_back(router_, About(kRedirect, 1, sent));
        f.emplace_back(router_, About(kSourceQuench, 0, sent));

        long count = 0;
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            for (const auto& [src, icmp] : f) {
                count += Send(src, icmp) ? 1 : 0;
            }
        }
        return count;
    }

    // What a listed host forges for the victims from its own request `own`,
    // whose payload is `payload`.
    long ForgeForOthers(const Request& own, const Bytes& payload, std::uint32_t firstVictim,
                        int victims) {
        long count = 0;
        for (int i = 0; i < victims; ++i) {
            const std::uint32_t victim = htonl(ntohl(firstVictim) + static_cast<std::uint32_t>(i));
            for (int round = 0; round < 4; ++round) {
                const auto seq =
                    static_cast<std::uint16_t>(own.seq + i + 1 + round * (victims + 1));
                count += Send(victim, Icmp(kEchoReply, 0, own.id, seq, payload)) ? 1 : 0;
                const Bytes predicted =
                    IPv4(client_, victim, Icmp(kEchoRequest, 0, own.id, seq, payload));
                count += Send(own.target, About(kUnreachable, 1, predicted)) ? 1 : 0;
            }
        }
        for (int i = 0; i < std::min(victims, 2); ++i) {
            const std::uint32_t victim = htonl(ntohl(firstVictim) + static_cast<std::uint32_t>(i));
            for (std::uint32_t seq = 0; seq < 65536; ++seq) {
                count += Send(victim,
                              Icmp(kEchoReply, 0, own.id, static_cast<std::uint16_t>(seq), payload))
                             ? 1
                             : 0;
            }
        }
        return count;
    }

    long Noise(std::mt19937& random, std::uint32_t target) {
        const std::uint32_t src = random() % 2 == 0 ? target : router_;
        return Send(src, Icmp(kEchoReply, 0, static_cast<std::uint16_t>(random()),
                              static_cast<std::uint16_t>(random())))
                   ? 1
                   : 0;
    }

private:
    int fd_;
    std::uint32_t client_;
    std::uint32_t router_;
    long budget_;
    long sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const bool listed = argc > 1 && std::string(argv[1]) == "--listed";
    if (listed) {
        ++argv;
        --argc;
    }
    if (argc != (listed ? 8 : 6)) {
        std::fputs(
            "usage: forged_reply_sender INTERFACE CLIENT ROUTER SECONDS MAX_PACKETS\n"
            "       forged_reply_sender --listed INTERFACE CLIENT ROUTER SECONDS MAX_PACKETS "
            "FIRST_VICTIM VICTIMS\n",
            stderr);
        return 2;
    }
    in_addr firstVictim{};
    if (listed && inet_aton(argv[6], &firstVictim) == 0) {
        std::fputs("forged_reply_sender: bad victim address\n", stderr);
        return 2;
    }
    const int victims = listed ? std::atoi(argv[7]) : 0;
    const unsigned index = if_nametoindex(argv[1]);
    in_addr client{}, router{};
    if (index == 0 || inet_aton(argv[2], &client) == 0 || inet_aton(argv[3], &router) == 0) {
        std::fputs("forged_reply_sender: bad interface or address\n", stderr);
        return 2;
    }
    const auto seconds = std::chrono::seconds(std::atol(argv[4]));
    const long budget = std::atol(argv[5]);

    // Incoming IP packets of the interface, seen before any filter drops them.
    const int watch = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(index);
    // Whole IP headers, any source: IPPROTO_RAW implies IP_HDRINCL.
    const int out = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (watch < 0 || out < 0 ||
        bind(watch, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        std::perror("forged_reply_sender: socket");
        return 1;
    }

    Sender sender(out, client.s_addr, router.s_addr, budget);
    std::mt19937 random(12345);
    long requests = 0, forged = 0, noise = 0;
    std::uint32_t lastTarget = router.s_addr;
    auto now = std::chrono::steady_clock::now();
    const auto end = now + seconds;
    // At most one noise packet a millisecond: the watch also wakes for the
    // sender's own packets.
    auto nextNoise = now;
    std::array<std::uint8_t, 2048> buffer{};
    for (; now < end; now = std::chrono::steady_clock::now()) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 1) > 0) {
            sockaddr_ll from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(watch, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            const std::uint8_t* p = buffer.data();
            if (n >= 28 && from.sll_pkttype == PACKET_HOST && p[0] >> 4 == 4 && p[9] == 1) {
                const std::size_t header = static_cast<std::size_t>(p[0] & 0x0f) * 4;
                std::uint32_t src = 0, dst = 0;
                std::memcpy(&src, p + 12, 4);
                std::memcpy(&dst, p + 16, 4);
                if (listed && src == client.s_addr && dst == router.s_addr &&
                    header + 8 <= static_cast<std::size_t>(n) && p[header] == kEchoRequest) {
                    ++requests;
                    const std::size_t total =
                        std::min<std::size_t>(static_cast<std::size_t>(n), Get16(p + 2));
                    const Bytes payload(p + std::min(total, header + 8), p + total);
                    forged +=
                        sender.ForgeForOthers({dst, Get16(p + header + 4), Get16(p + header + 6)},
                                              payload, firstVictim.s_addr, victims);
                } else if (!listed && src == client.s_addr &&
                           header + 8 <= static_cast<std::size_t>(n) && p[header] == kEchoRequest) {
                    ++requests;
                    lastTarget = dst;
                    forged += sender.Forge({dst, Get16(p + header + 4), Get16(p + header + 6)});
                }
            }
        }
        if (!listed && now >= nextNoise) {
            noise += sender.Noise(random, lastTarget);
            nextNoise = now + std::chrono::milliseconds(1);
        }
    }
    std::printf("requests=%ld forged=%ld noise=%ld\n", requests, forged, noise);
    return 0;
}
