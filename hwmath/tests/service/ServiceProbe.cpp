// The service check for the namespace tests and the rack benchmark.
//   service_probe [--port=P] [--timeout-ms=T] [--stop-after-ms=S] ADDRESS...
// makes one call and prints a line per host, then the call's wall time:
//   address=A outcome=O destination=D error=E ms=T stopped=0|1
//   call ms=T
// (--stop-after-ms asks for a stop from another thread after S ms;
// --descriptor-limit=N lowers the process's limit to N descriptors first).
//   service_probe --listen P
// listens on port P of every address of the namespace, IPv4 and IPv6,
// accepting and closing each connection, in a child that ends after 120 s;
// it prints the child's process id once the socket listens.
#include <hwmath/IPUtilities.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::ServiceOutcome;

const char* Name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Open:
            return "Open";
        case Outcome::Refused:
            return "Refused";
        case Outcome::NoAnswer:
            return "NoAnswer";
        case Outcome::AddressNotFound:
            return "AddressNotFound";
        case Outcome::CheckNotPossible:
            return "CheckNotPossible";
    }
    return "?";
}

int Listen(int port) {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int no = 0, yes = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        listen(fd, 4096) != 0) {
        std::perror("service_probe --listen");
        return 1;
    }
    const pid_t child = fork();
    if (child != 0) {
        std::printf("%d\n", static_cast<int>(child));
        return child > 0 ? 0 : 1;
    }
    // The caller reads the process id up to the end of this output.
    close(STDOUT_FILENO);
    alarm(120);
    for (;;) {
        const int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0) {
            close(accepted);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int port = 5025, timeoutMs = 2500, stopAfterMs = -1;
    std::vector<std::string_view> addresses;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--listen" && i + 1 < argc) {
            return Listen(std::stoi(argv[i + 1]));
        } else if (argument.starts_with("--port=")) {
            port = std::stoi(std::string(argument.substr(7)));
        } else if (argument.starts_with("--timeout-ms=")) {
            timeoutMs = std::stoi(std::string(argument.substr(13)));
        } else if (argument.starts_with("--descriptor-limit=")) {
            const auto limit = static_cast<rlim_t>(std::stoi(std::string(argument.substr(19))));
            const rlimit lowered{limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
                std::perror("service_probe: setrlimit");
                return 1;
            }
        } else if (argument.starts_with("--stop-after-ms=")) {
            stopAfterMs = std::stoi(std::string(argument.substr(16)));
        } else {
            addresses.push_back(argument);
        }
    }
    std::stop_source stop;
    std::jthread stopper;
    if (stopAfterMs >= 0) {
        stopper = std::jthread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            stop.request_stop();
        });
    }
    const auto start = std::chrono::steady_clock::now();
    const std::vector<IPUtilities::ServiceReport> reports =
        IPUtilities::CheckService(addresses, static_cast<std::uint16_t>(port), stop.get_token(),
                                  std::chrono::milliseconds(timeoutMs));
    const std::chrono::duration<double, std::milli> call = std::chrono::steady_clock::now() - start;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        std::printf("address=%s outcome=%s destination=%s error=%s ms=%.3f stopped=%d\n",
                    std::string(addresses[i]).c_str(), Name(r.Outcome),
                    r.Destination.empty() ? "-" : r.Destination.c_str(),
                    r.LastError == 0 ? "0" : strerrorname_np(r.LastError),
                    std::isnan(r.ConnectTime.count()) ? -1.0 : r.ConnectTime.count() * 1e3,
                    r.Stopped ? 1 : 0);
    }
    std::printf("call ms=%.3f\n", call.count());
    return 0;
}
