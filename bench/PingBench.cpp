// One reachability call over a rack of 1000 instruments: 500 answer, 250
// drop every request and 250 refuse it, over IPv4 and over IPv6; and one over
// 4000 hosts on-link that answer no ARP with the rack's 500 that answer. Each on a datagram socket
// and on a raw one (the benchmark sets the namespace's ping_group_range to
// choose). Run inside the client namespace of bench/rack-scene.sh, which
// makes those hosts. Through the public API only:
//
//   ping_bench [benchmark flags]
//
// Besides the wall time of the call it reports how many outcomes were wrong,
// the growth of the process's peak resident memory per host, and it runs the
// call with only four descriptors to spare: a call that needed more would
// get outcomes wrong. The service check connects to port 5025 of the same
// rack: the answering hosts listen (open), the dropping ones give no answer
// and the refusing ones reset.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <hwmath/IPUtilities.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::PingOutcome;

constexpr int kSpareDescriptors = 4;

struct Host {
    std::string address;
    Outcome expected;
};

// The rack-scene.sh addresses: 198.18.8.0 to 198.18.9.243 answer,
// 198.18.10.0/24 drops, 198.18.11.0/24 refuses; interleaved as a rack's
// list would be.
std::vector<Host> Rack() {
    std::vector<Host> rack;
    for (int i = 0; i < 500; ++i) {
        rack.push_back({"198.18." + std::to_string(8 + i / 256) + "." + std::to_string(i % 256),
                        Outcome::Reachable});
        if (i % 2 == 0) {
            rack.push_back({"198.18.10." + std::to_string(i / 2), Outcome::NoReply});
            rack.push_back({"198.18.11." + std::to_string(i / 2), Outcome::NoReply});
        }
    }
    return rack;
}

// The same rack over IPv6: 2001:2:8::1 to 2001:2:8::1f4 answer,
// 2001:2:8:a::/64 drops, 2001:2:8:b::/64 refuses.
std::vector<Host> Rack6() {
    std::vector<Host> rack;
    auto hex = [](int i) {
        std::array<char, 8> text{};
        std::snprintf(text.data(), text.size(), "%x", i);
        return std::string(text.data());
    };
    for (int i = 1; i <= 500; ++i) {
        rack.push_back({"2001:2:8::" + hex(i), Outcome::Reachable});
        if (i % 2 == 0) {
            rack.push_back({"2001:2:8:a::" + hex(i / 2), Outcome::NoReply});
            rack.push_back({"2001:2:8:b::" + hex(i / 2), Outcome::NoReply});
        }
    }
    return rack;
}

// 198.18.16.2 on: the ARP-dead link of rack-scene.sh.
std::vector<Host> ArpDeadRack() {
    std::vector<Host> rack;
    for (int i = 2; i < 4002; ++i) {
        rack.push_back({"198.18." + std::to_string(16 + i / 256) + "." + std::to_string(i % 256),
                        Outcome::NoReply});
    }
    for (const Host& host : Rack()) {
        if (host.expected == Outcome::Reachable) {
            rack.push_back(host);
        }
    }
    return rack;
}

// Which socket the check opens: a datagram one where the namespace's range
// admits this process's group, else a raw one.
bool AllowDatagramSockets(bool allow) {
    std::ofstream range("/proc/sys/net/ipv4/ping_group_range");
    range << (allow ? "0 2147483647" : "1 0") << '\n';
    return static_cast<bool>(range.flush());
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Lowers the descriptor limit so that only `spare` are left free, and gives
// the old limit back when it ends.
class SpareDescriptors {
public:
    explicit SpareDescriptors(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlim_t limit = 0;
        for (int free = 0; free < spare; ++limit) {
            if (fcntl(static_cast<int>(limit), F_GETFD) < 0) {
                ++free;
            }
        }
        const rlimit lowered{limit, saved_.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    SpareDescriptors(const SpareDescriptors&) = delete;
    SpareDescriptors& operator=(const SpareDescriptors&) = delete;
    ~SpareDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// state.range(0): 1 on a datagram socket, 0 on a raw one.
void CheckInOneCall(benchmark::State& state, const std::vector<Host>& rack) {
    if (!AllowDatagramSockets(state.range(0) == 1)) {
        state.SkipWithError("cannot set ping_group_range: run it in bench/rack-scene.sh as root");
        return;
    }
    std::vector<std::string_view> addresses;
    for (const Host& host : rack) {
        addresses.push_back(host.address);
    }
    long wrong = 0;
    long residentGrowth = 0;
    for (auto _ : state) {
        const long before = PeakResidentKiB();
        std::vector<IPUtilities::PingReport> reports;
        {
            const SpareDescriptors spare(kSpareDescriptors);
            reports = IPUtilities::CheckReachability(addresses);
        }
        residentGrowth = PeakResidentKiB() - before;
        wrong = 0;
        for (std::size_t i = 0; i < rack.size(); ++i) {
            wrong += reports[i].Outcome != rack[i].expected ? 1 : 0;
        }
        if (reports.front().Outcome == Outcome::CheckNotPossible) {
            state.SkipWithError("no ICMP echo allowed here: run it in bench/rack-scene.sh as root");
            return;
        }
    }
    const auto hosts = static_cast<double>(rack.size());
    state.counters["hosts"] = hosts;
    state.counters["wrong_outcomes"] = static_cast<double>(wrong);
    state.counters["spare_descriptors"] = kSpareDescriptors;
    state.counters["peak_memory_per_host_bytes"] =
        static_cast<double>(residentGrowth) * 1024 / hosts;
}

void BM_RackInOneCall(benchmark::State& state) { CheckInOneCall(state, Rack()); }
void BM_ArpDeadInOneCall(benchmark::State& state) { CheckInOneCall(state, ArpDeadRack()); }
void BM_Rack6InOneCall(benchmark::State& state) { CheckInOneCall(state, Rack6()); }

BENCHMARK(BM_RackInOneCall)
    ->ArgName("datagram")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rack6InOneCall)
    ->ArgName("datagram")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArpDeadInOneCall)
    ->ArgName("datagram")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What the service check gives for a host of the rack.
IPUtilities::ServiceOutcome ServiceOutcomeOf(const std::string& address) {
    if (address.starts_with("198.18.10.")) {
        return IPUtilities::ServiceOutcome::NoAnswer;
    }
    return address.starts_with("198.18.11.") ? IPUtilities::ServiceOutcome::Refused
                                             : IPUtilities::ServiceOutcome::Open;
}

void BM_RackServiceCheck(benchmark::State& state) {
    const std::vector<Host> rack = Rack();
    std::vector<std::string_view> addresses;
    for (const Host& host : rack) {
        addresses.push_back(host.address);
    }
    long wrong = 0;
    for (auto _ : state) {
        const std::vector<IPUtilities::ServiceReport> reports =
            IPUtilities::CheckService(addresses, 5025);
        wrong = 0;
        for (std::size_t i = 0; i < rack.size(); ++i) {
            wrong += reports[i].Outcome != ServiceOutcomeOf(rack[i].address) ? 1 : 0;
        }
    }
    state.counters["hosts"] = static_cast<double>(rack.size());
    state.counters["wrong_outcomes"] = static_cast<double>(wrong);
    state.counters["timeout_ms"] = 2500;
}

BENCHMARK(BM_RackServiceCheck)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
