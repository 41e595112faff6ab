// Runs reachability checks for the namespace tests and prints what each
// found, one line per check:
//   address=A outcome=O kind=datagram|raw|none sends=N ms=T
// or, with --public, through the library's two members (two checks):
//   address=A outcome=O ping=true|false ms=T
// Every argument ADDRESS[*COUNT] runs in a thread of its own, COUNT checks
// one after the other. --spare-descriptors=N first lowers the descriptor
// limit so that only N descriptors are left free.
#include <fcntl.h>
#include <hwmath/IPUtilities.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ping/LinuxPlatform.h"
#include "ping/Ping.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Morvek::Vantra::Hardware::IPUtilities;

// The system itself, watched: which socket opened and how many requests
// went out.
class Observed final : public detail::Platform {
public:
    detail::Opened Open(detail::SocketKind kind) override {
        const detail::Opened opened = system_.Open(kind);
        if (opened.fd >= 0) {
            kind_ = kind == detail::SocketKind::Datagram ? "datagram" : "raw";
        }
        return opened;
    }
    int SetOption(int fd, int level, int name, int value) override {
        return system_.SetOption(fd, level, name, value);
    }
    int SendTo(int fd, std::span<const std::uint8_t> packet, std::uint32_t destination) override {
        ++sends_;
        return system_.SendTo(fd, packet, destination);
    }
    detail::Polled Poll(int fd, int timeoutMs) override { return system_.Poll(fd, timeoutMs); }
    detail::Received Receive(int fd, std::span<std::uint8_t> buffer) override {
        return system_.Receive(fd, buffer);
    }
    detail::QueuedError ReceiveError(int fd, std::span<std::uint8_t> buffer) override {
        return system_.ReceiveError(fd, buffer);
    }
    int TakeSocketError(int fd) override { return system_.TakeSocketError(fd); }
    void Close(int fd) override { system_.Close(fd); }
    detail::Resolution Resolve(const std::string& name) override { return system_.Resolve(name); }
    std::chrono::nanoseconds Now() override { return system_.Now(); }
    std::uint32_t Random() override { return system_.Random(); }

    const char* Kind() const { return kind_; }
    int Sends() const { return sends_; }

private:
    detail::LinuxPlatform system_;
    const char* kind_ = "none";
    int sends_ = 0;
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
    std::vector<std::string> addresses;
    for (const std::string& argument : std::vector<std::string>(argv + 1, argv + argc)) {
        if (argument == "--public") {
            throughMembers = true;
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
        std::fputs("usage: ping_probe [--public] [--spare-descriptors=N] ADDRESS[*COUNT]...\n",
                   stderr);
        return 2;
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
