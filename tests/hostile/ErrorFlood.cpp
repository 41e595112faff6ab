// A flood of forged ICMP errors for the reachability check's tests: host
// unreachable (3/1) errors sent to `client`, each quoting an echo request
// that the client never sent, with a random sequence number and nonce, at
// RATE packets a second from THREADS threads for SECONDS.
//
//   forged_error_flood off-path CLIENT SOURCE SECONDS RATE THREADS
//     a host that knows only the client's address: the quoted requests have
//     random identifiers and go to random addresses of 198.18.0.0/15.
//   forged_error_flood listed INTERFACE CLIENT SOURCE SECONDS RATE THREADS FIRST COUNT
//     a host of the client's list, SOURCE, that waits on INTERFACE for its
//     own request and then quotes that request's identifier, in requests to
//     the COUNT hosts of the list from FIRST on.
//
// It sends only to `client`, which must be an address of a test namespace,
// and on exit prints "errors=N seconds=S rate=R": the packets sent, the
// flood's duration and their rate.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Packets.h"

namespace {

using Clock = std::chrono::steady_clock;
using PingTest::Bytes;

constexpr std::uint8_t kUnreachable = 3;
constexpr std::uint8_t kHostUnreachable = 1;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::size_t kPoolSize = 4096;
constexpr std::size_t kBatch = 64;

// What the flood's quoted requests hold.
struct Quote {
    std::optional<std::uint16_t> identifier;  ///< random for each packet when none
    std::uint32_t first = 0;                  ///< destinations, network byte order
    std::uint32_t count = 0;
};

// Distinct forgeries, cycled: every packet quotes a request of its own.
std::vector<Bytes> MakePool(std::uint32_t client, std::uint32_t source, const Quote& quote,
                            unsigned seed) {
    std::mt19937_64 random(seed);
    std::vector<Bytes> pool;
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        const std::uint64_t bits = random();
        const auto identifier = quote.identifier.value_or(static_cast<std::uint16_t>(bits));
        const auto sequence = static_cast<std::uint16_t>(bits >> 16);
        const std::uint32_t to =
            htonl(ntohl(quote.first) + static_cast<std::uint32_t>((bits >> 32) % quote.count));
        Bytes nonce(8);
        const std::uint64_t value = random();
        std::memcpy(nonce.data(), &value, nonce.size());
        const Bytes request = PingTest::IPv4(
            client, to, PingTest::Icmp(kEchoRequest, 0, identifier, sequence, nonce));
        pool.push_back(PingTest::IPv4(
            source, client, PingTest::IcmpError(kUnreachable, kHostUnreachable, request)));
    }
    return pool;
}

// Sends the pool round and round in batches, paced to `rate` a second.
long Flood(std::uint32_t client, const std::vector<Bytes>& pool, double rate,
           Clock::time_point end) {
    // Whole IP headers, any source: IPPROTO_RAW implies IP_HDRINCL.
    const int out = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (out < 0) {
        std::perror("forged_error_flood: socket");
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = client;
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> messages{};
    long sent = 0;
    std::size_t next = 0;
    const Clock::time_point start = Clock::now();
    for (Clock::time_point now = start; now < end; now = Clock::now()) {
        const auto due =
            static_cast<long>(std::chrono::duration<double>(now - start).count() * rate);
        if (sent >= due) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        for (std::size_t i = 0; i < kBatch; ++i, next = (next + 1) % pool.size()) {
            parts[i] = {const_cast<std::uint8_t*>(pool[next].data()), pool[next].size()};
            messages[i].msg_hdr = {};
            messages[i].msg_hdr.msg_name = &to;
            messages[i].msg_hdr.msg_namelen = sizeof to;
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = sendmmsg(out, messages.data(), kBatch, 0);
        sent += n > 0 ? n : 0;
    }
    close(out);
    return sent;
}

// The identifier of the first echo request from `client` to `own` that
// `interface` brings, or none within `end`.
std::optional<std::uint16_t> OwnIdentifier(unsigned interface, std::uint32_t client,
                                           std::uint32_t own, Clock::time_point end) {
    const int watch = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(interface);
    if (watch < 0 || bind(watch, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
        std::perror("forged_error_flood: watch");
        return std::nullopt;
    }
    std::optional<std::uint16_t> identifier;
    std::array<std::uint8_t, 2048> buffer{};
    while (!identifier && Clock::now() < end) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) {
            continue;
        }
        const ssize_t n = recv(watch, buffer.data(), buffer.size(), 0);
        const std::uint8_t* p = buffer.data();
        if (n < 28 || p[0] >> 4 != 4 || p[9] != IPPROTO_ICMP) {
            continue;
        }
        const std::size_t header = static_cast<std::size_t>(p[0] & 0x0f) * 4;
        std::uint32_t src = 0, dst = 0;
        std::memcpy(&src, p + 12, 4);
        std::memcpy(&dst, p + 16, 4);
        if (src == client && dst == own && header + 8 <= static_cast<std::size_t>(n) &&
            p[header] == kEchoRequest) {
            identifier = static_cast<std::uint16_t>(p[header + 4] << 8 | p[header + 5]);
        }
    }
    close(watch);
    return identifier;
}

int Usage() {
    std::fputs(
        "usage: forged_error_flood off-path CLIENT SOURCE SECONDS RATE THREADS\n"
        "       forged_error_flood listed INTERFACE CLIENT SOURCE SECONDS RATE THREADS FIRST "
        "COUNT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool listed = mode == "listed";
    if ((mode != "off-path" && !listed) || argc != (listed ? 10 : 7)) {
        return Usage();
    }
    char** arguments = argv + (listed ? 3 : 2);
    in_addr client{}, source{}, first{};
    if (inet_aton(arguments[0], &client) == 0 || inet_aton(arguments[1], &source) == 0 ||
        (listed && inet_aton(arguments[5], &first) == 0)) {
        return Usage();
    }
    const auto seconds = std::chrono::duration<double>(std::atof(arguments[2]));
    const double rate = std::atof(arguments[3]);
    const int threads = std::max(1, std::atoi(arguments[4]));
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);

    Quote quote{std::nullopt, htonl(0xc6120000), 1U << 17};  // 198.18.0.0/15
    if (listed) {
        const unsigned interface = if_nametoindex(argv[2]);
        quote = {OwnIdentifier(interface, client.s_addr, source.s_addr, end), first.s_addr,
                 static_cast<std::uint32_t>(std::max(1, std::atoi(arguments[6])))};
        if (!quote.identifier) {
            std::fputs("forged_error_flood: no request of the list's host seen\n", stderr);
            return 1;
        }
    }
    const Clock::time_point start = Clock::now();
    std::atomic<long> errors{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::vector<Bytes> pool =
                MakePool(client.s_addr, source.s_addr, quote, 12345U + static_cast<unsigned>(t));
            errors += Flood(client.s_addr, pool, rate / threads, end);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double lasted = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("errors=%ld seconds=%.2f rate=%.0f\n", errors.load(), lasted,
                static_cast<double>(errors.load()) / lasted);
    return 0;
}
