// Runs reachability checks for the namespace tests and prints what each
// found, one line per check:
//   address=A outcome=O kind=datagram|raw|none sends=N ms=T
// or, with --public, through the library's two members (two checks):
//   address=A outcome=O ping=true|false ms=T
// Every argument ADDRESS[*COUNT] runs in a thread of its own, COUNT checks
// one after the other. With --at-once, every check is in one call instead:
//   address=A outcome=O destination=D requests=N rtt=MS senderror=E [error=T/C sender=S]
//   call ms=T kind=K sends=N sockets=N
// (kind, sends and sockets only without --public). --spare-descriptors=N first lowers the
// descriptor limit so that only N descriptors are left free. --stop-after=MS
// (with --at-once) requests a stop from another thread after MS ms, adds
// stopped=0|1 to each report's line and prints
//   stop late=MS
// the time from the request to the call's return.
#include <fcntl.h>
#include <hwmath/IPUtilities.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "ping/LinuxPlatform.h"
#include "ping/Ping.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Morvek::Vantra::Hardware::IPUtilities;

// The system itself, watched: which socket opened, how many requests went
// out and how many sockets were open at most.
class Observed final : public detail::Platform {
public:
    detail::Opened Open(detail::SocketKind kind, bool v6) override {
        const detail::Opened opened = system_.Open(kind, v6);
        if (opened.fd >= 0) {
            kind_ = kind == detail::SocketKind::Datagram ? "datagram" : "raw";
            mostOpen_ = std::max(mostOpen_, ++open_);
        }
        return opened;
    }
    int SetOption(int fd, int level, int name, int value) override {
        return system_.SetOption(fd, level, name, value);
    }
    int SetOptionBytes(int fd, int level, int name, std::span<const std::uint8_t> value) override {
        return system_.SetOptionBytes(fd, level, name, value);
    }
    int SendTo(int fd, std::span<const std::uint8_t> packet,
               const detail::Address& destination) override {
        const int error = system_.SendTo(fd, packet, destination);
        // One count a request: a send that met a full buffer is tried again
        // later, and one failed by the pending error of an ICMP error (forged
        // ones included) at once, both with the same packet.
        if (error != EAGAIN && error != ENOBUFS &&
            !std::equal(packet.begin(), packet.end(), counted_.begin(), counted_.end())) {
            counted_.assign(packet.begin(), packet.end());
            ++sends_;
        }
        return error;
    }
    detail::Polled Poll(int fd, int fd6, int wakeFd, int timeoutMs) override {
        return system_.Poll(fd, fd6, wakeFd, timeoutMs);
    }
    detail::Opened OpenWakeUp() override { return system_.OpenWakeUp(); }
    void WakeUp(int fd) override { system_.WakeUp(fd); }
    detail::Received Receive(int fd, std::span<std::uint8_t> buffer) override {
        return system_.Receive(fd, buffer);
    }
    detail::QueuedError ReceiveError(int fd, std::span<std::uint8_t> buffer) override {
        return system_.ReceiveError(fd, buffer);
    }
    int TakeSocketError(int fd) override { return system_.TakeSocketError(fd); }
    void Close(int fd) override {
        --open_;
        system_.Close(fd);
    }
    detail::Resolution Resolve(const std::string& name, bool v4Only) override {
        return system_.Resolve(name, v4Only);
    }
    std::chrono::nanoseconds Now() override { return system_.Now(); }
    void Random(std::span<std::uint8_t> bytes) override { system_.Random(bytes); }

    const char* Kind() const { return kind_; }
    int Sends() const { return sends_; }
    int MostOpen() const { return mostOpen_; }

private:
    detail::LinuxPlatform system_;
    const char* kind_ = "none";
    int sends_ = 0;
    std::vector<std::uint8_t> counted_;
    int open_ = 0;
    int mostOpen_ = 0;
};

const char* Name(IPUtilities::PingOutcome outcome) {
    switch (outcome) {
        case IPUtilities::PingOutcome::Reachable:
            return "Reachable";
        case IPUtilities::PingOutcome::NoReply:
            return "NoReply";
        case IPUtilities::PingOutcome::AddressNotFound:
            return "AddressNotFound";
        case IPUtilities::PingOutcome::CheckNotPossible:
            return "CheckNotPossible";
    }
    return "?";
}

std::string Check(const std::string& address, bool throughMembers) {
    const auto start = std::chrono::steady_clock::now();
    std::string line = "address=" + address + " outcome=";
    if (throughMembers) {
        const IPUtilities::PingOutcome outcome = IPUtilities::CheckReachability(address);
        const bool flag = IPUtilities::Ping(address);
        line += std::string(Name(outcome)) + " ping=" + (flag ? "true" : "false");
    } else {
        Observed platform;
        const IPUtilities::PingOutcome outcome = detail::Report(address, platform).Outcome;
        line += std::string(Name(outcome)) + " kind=" + platform.Kind() +
                " sends=" + std::to_string(platform.Sends());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return line +
           " ms=" + std::to_string(std::chrono::duration<double, std::milli>(elapsed).count()) +
           "\n";
}

double Milliseconds(std::chrono::duration<double> duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Every address in one call, a line per report, then one for the call.
void CheckAtOnce(const std::vector<std::string>& addresses, bool throughMembers, int stopAfterMs) {
    const std::vector<std::string_view> views(addresses.begin(), addresses.end());
    Observed platform;
    std::stop_source stop;
    std::chrono::steady_clock::time_point requested{};
    std::jthread stopper;
    if (stopAfterMs >= 0) {
        stopper = std::jthread([&stop, &requested, stopAfterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            requested = std::chrono::steady_clock::now();
            stop.request_stop();
        });
    }
    const std::stop_token token = stopAfterMs >= 0 ? stop.get_token() : std::stop_token();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<IPUtilities::PingReport> reports =
        throughMembers ? IPUtilities::CheckReachability(views, token)
                       : detail::Check(views, platform, token);
    const auto end = std::chrono::steady_clock::now();
    const auto elapsed = end - start;
    if (stopper.joinable()) {
        stopper.join();
        std::printf("stop late=%f\n", Milliseconds(end - requested));
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const IPUtilities::PingReport& report = reports[i];
        std::string line = "address=" + addresses[i] + " outcome=" + Name(report.Outcome) +
                           " destination=" + report.Destination +
                           " requests=" + std::to_string(report.Requests) +
                           " rtt=" + std::to_string(Milliseconds(report.RoundTrip)) +
                           " senderror=" + std::to_string(report.SendError);
        if (stopAfterMs >= 0) {
            line += std::string(" stopped=") + (report.Stopped ? "1" : "0");
        }
        if (report.LastError) {
            line += " error=" + std::to_string(report.LastError->Type) + "/" +
                    std::to_string(report.LastError->Code) + " sender=" + report.LastError->Sender;
        }
        std::puts(line.c_str());
    }
    std::printf("call ms=%f kind=%s sends=%d sockets=%d\n", Milliseconds(elapsed), platform.Kind(),
                platform.Sends(), platform.MostOpen());
}

// Lowers the descriptor limit to leave exactly `spare` descriptors free:
// the kernel hands out the lowest free number below the limit.
bool LeaveSpareDescriptors(int spare) {
    int limit = 0;
    for (int free = 0; free < spare; ++limit) {
        if (fcntl(limit, F_GETFD) < 0) {
            ++free;
        }
    }
    const rlimit limits{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    return setrlimit(RLIMIT_NOFILE, &limits) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool throughMembers = false;
    bool atOnce = false;
    int stopAfterMs = -1;
    std::vector<std::string> addresses;
    for (const std::string& argument : std::vector<std::string>(argv + 1, argv + argc)) {
        if (argument == "--public") {
            throughMembers = true;
        } else if (argument == "--at-once") {
            atOnce = true;
        } else if (argument.starts_with("--stop-after=")) {
            stopAfterMs = std::stoi(argument.substr(13));
        } else if (argument.starts_with("--spare-descriptors=")) {
            if (!LeaveSpareDescriptors(std::stoi(argument.substr(20)))) {
                std::perror("ping_probe: setrlimit");
                return 1;
            }
        } else {
            addresses.push_back(argument);
        }
    }
    if (addresses.empty()) {
        std::fputs(
            "usage: ping_probe [--public] [--at-once] [--spare-descriptors=N] [--stop-after=MS] "
            "ADDRESS[*COUNT]...\n",
            stderr);
        return 2;
    }
    if (atOnce) {
        std::vector<std::string> all;
        for (const std::string& argument : addresses) {
            const std::size_t star = argument.find('*');
            const int count = star == std::string::npos ? 1 : std::stoi(argument.substr(star + 1));
            all.insert(all.end(), static_cast<std::size_t>(count), argument.substr(0, star));
        }
        CheckAtOnce(all, throughMembers, stopAfterMs);
        return 0;
    }
    std::vector<std::vector<std::string>> lines(addresses.size());
    std::vector<std::thread> threads;
    for (std::size_t next = 0; next < addresses.size(); ++next) {
        const std::string& argument = addresses[next];
        const std::size_t star = argument.find('*');
        const std::string address = argument.substr(0, star);
        const int count = star == std::string::npos ? 1 : std::stoi(argument.substr(star + 1));
        std::vector<std::string>& out = lines[next];
        threads.emplace_back([address, count, throughMembers, &out] {
            for (int i = 0; i < count; ++i) {
                out.push_back(Check(address, throughMembers));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<std::string>& checks : lines) {
        for (const std::string& line : checks) {
            std::fputs(line.c_str(), stdout);
        }
    }
    return 0;
}
