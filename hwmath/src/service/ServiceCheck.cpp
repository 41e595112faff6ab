#include "service/ServiceCheck.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>

#include "net/AddressText.h"
#include "net/Pace.h"
#include "net/Shortage.h"
#include "service/LinuxServicePlatform.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kPace = std::chrono::milliseconds(1);
// A connect that found no descriptor or local port tries again after this.
constexpr nanoseconds kBlockedPause = std::chrono::milliseconds(1);
// While a stop may come, no wait is longer than this.
constexpr nanoseconds kStopSlice = std::chrono::milliseconds(10);
constexpr nanoseconds kNever = nanoseconds::max();
constexpr std::chrono::milliseconds kLongestTimeout = std::chrono::hours(1);

// The error of a connection that was made and then ended by the peer (a
// reset after the accept, or its close): a reset before the handshake is
// ECONNREFUSED.
bool WasMade(int error) { return error == ECONNRESET || error == EPIPE; }

// The errors that an ICMP message about the SYN gives a connect.
bool IsIcmpAnswer(int error) {
    return error == EHOSTUNREACH || error == ENETUNREACH || error == EACCES || error == EHOSTDOWN ||
           error == ENONET || error == EPROTO || error == ENOPROTOOPT;
}

// The system has no TCP for this family, or forbids the process to use it.
bool IsRefusedFacility(int error) {
    return error == EACCES || error == EPERM || error == EAFNOSUPPORT || error == EPROTONOSUPPORT;
}

struct Host {
    Address address;
    int fd = -1;
    nanoseconds startedAt{0};
};

// The connects of one call: each host's clock starts when its connect does;
// the first answer decides it.
class Connects {
public:
    Connects(ServicePlatform& platform, std::span<ServiceReport> reports, std::uint16_t port,
             nanoseconds timeout, const IPUtilities::ServiceReportCallback& onReport)
        : platform_(platform),
          onReport_(onReport),
          reports_(reports),
          hosts_(reports.size()),
          port_(port),
          timeout_(timeout),
          pace_(kConnectsPerPace, kPace) {}

    Connects(const Connects&) = delete;
    Connects& operator=(const Connects&) = delete;
    ~Connects() {
        for (Host& host : hosts_) {
            if (host.fd >= 0) {
                platform_.Close(host.fd, false);
            }
        }
    }

    void Start(std::size_t index, const Address& address) {
        hosts_[index].address = address;
        due_.push_back(index);
    }

    void Run(const std::stop_token& stop) {
        while (!due_.empty() || !waiting_.empty()) {
            if (stop.stop_requested()) {
                StopAll();
                return;
            }
            const nanoseconds now = platform_.Now();
            EndExpired(now);
            const nanoseconds nextStart = StartDue(now);
            if (due_.empty() && waiting_.empty()) {
                return;
            }
            nanoseconds wake =
                std::min(nextStart, timeouts_.empty() ? kNever : timeouts_.front().deadline);
            if (stop.stop_possible()) {
                wake = std::min(wake, now + kStopSlice);
            }
            Wait(wake - now);
        }
    }

    // Hands a host's report on, now that it is final.
    void Final(std::size_t index) const {
        if (onReport_) {
            onReport_(index, reports_[index]);
        }
    }

private:
    struct Timeout {
        std::size_t host;
        nanoseconds deadline;
    };

    // Starts what is due, as the pace and the descriptors allow; returns
    // when the next connect may start.
    nanoseconds StartDue(nanoseconds now) {
        if (now < blockedUntil_) {
            return blockedUntil_;
        }
        while (!due_.empty()) {
            if (waiting_.size() == kMaxConnectsInFlight) {
                return kNever;  // a slot opens when one ends
            }
            if (const nanoseconds next = pace_.NextStart(now); next > now) {
                return next;
            }
            const std::size_t index = due_.front();
            const int error = Begin(index, now);
            if (IsResourceShortage(error)) {
                // Out of descriptors or local ports: wait for one of ours to
                // end. With none in flight the shortage is someone else's,
                // and the call waits it out for one timeout in all: once
                // that is spent, each host that meets it ends at once.
                starvedSince_ = waiting_.empty() ? std::min(starvedSince_, now) : kNever;
                if (!waiting_.empty() || now - starvedSince_ < timeout_) {
                    blockedUntil_ = now + kBlockedPause;
                    return blockedUntil_;
                }
                Decide(index, ServiceOutcome::NoAnswer, error, now, false);
            } else {
                starvedSince_ = kNever;
            }
            due_.pop_front();
            pace_.Started();
        }
        return kNever;
    }

    // Opens and connects the host's socket; returns the error of a shortage
    // that leaves it due, else 0 (started or decided).
    int Begin(std::size_t index, nanoseconds now) {
        Host& host = hosts_[index];
        const StreamOpened opened = platform_.Open(host.address.v6 ? AF_INET6 : AF_INET);
        if (opened.fd < 0) {
            if (IsResourceShortage(opened.error)) {
                return opened.error;
            }
            Decide(index,
                   IsRefusedFacility(opened.error) ? ServiceOutcome::CheckNotPossible
                                                   : ServiceOutcome::NoAnswer,
                   opened.error, now, false);
            return 0;
        }
        host.fd = opened.fd;
        host.startedAt = platform_.Now();
        const int error = platform_.Connect(host.fd, host.address, port_);
        if (error == EINPROGRESS) {
            waiting_.push_back(index);
            timeouts_.push_back({index, host.startedAt + timeout_});
            return 0;
        }
        if (IsResourceShortage(error)) {
            platform_.Close(host.fd, false);
            host.fd = -1;
            return error;
        }
        // Decided at once: made (loopback may), refused, or not sent.
        if (error == 0) {
            Made(index, platform_.Now());
        } else if (error == ECONNREFUSED) {
            Decide(index, ServiceOutcome::Refused, error, platform_.Now(), true);
        } else {
            Decide(index, ServiceOutcome::NoAnswer, error, now, false);
        }
        return 0;
    }

    void Wait(nanoseconds left) {
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(left, nanoseconds(0)));
        const int timeoutMs = static_cast<int>(std::min<std::int64_t>(ms.count(), INT_MAX));
        watched_.clear();
        for (const std::size_t index : waiting_) {
            watched_.push_back({hosts_[index].fd, POLLOUT, 0});
        }
        const int ready = platform_.Poll(watched_, timeoutMs);
        if (ready == -EINTR || ready == 0) {
            return;
        }
        const nanoseconds now = platform_.Now();
        if (ready < 0) {
            // The wait itself failed: nothing more can be learnt.
            for (const std::size_t index : waiting_) {
                Decide(index, ServiceOutcome::NoAnswer, -ready, now, false);
            }
            waiting_.clear();
            return;
        }
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            const short events = watched_[i].revents;
            if (events == 0) {
                continue;
            }
            const std::size_t index = waiting_[i];
            const int error = platform_.TakeSocketError(hosts_[index].fd);
            if ((error == 0 && (events & POLLOUT) != 0) || WasMade(error)) {
                Made(index, now);
            } else if (error == ECONNREFUSED) {
                Decide(index, ServiceOutcome::Refused, error, now, true);
            } else if (error != 0) {
                // An ICMP error from the host or a router answered; the
                // kernel's own give-up (ETIMEDOUT) is no answer.
                Decide(index, ServiceOutcome::NoAnswer, error, now, IsIcmpAnswer(error));
            }
        }
        Forget();
    }

    // Deadlines come in the order the connects started, which one timeout
    // for all keeps sorted.
    void EndExpired(nanoseconds now) {
        bool ended = false;
        while (!timeouts_.empty() && timeouts_.front().deadline <= now) {
            const std::size_t index = timeouts_.front().host;
            timeouts_.pop_front();
            if (hosts_[index].fd >= 0) {
                Decide(index, ServiceOutcome::NoAnswer, ETIMEDOUT, now, false);
                ended = true;
            }
        }
        if (ended) {
            Forget();
        }
    }

    void StopAll() {
        for (const std::size_t index : waiting_) {
            platform_.Close(hosts_[index].fd, false);
            hosts_[index].fd = -1;
        }
        std::vector<std::size_t> stopped(waiting_.begin(), waiting_.end());
        stopped.insert(stopped.end(), due_.begin(), due_.end());
        waiting_.clear();
        due_.clear();
        for (const std::size_t index : stopped) {
            reports_[index].Stopped = true;
            Final(index);
        }
    }

    // Ends the host's check; `answered` when something came back in time.
    void Decide(std::size_t index, ServiceOutcome outcome, int error, nanoseconds at,
                bool answered) {
        Host& host = hosts_[index];
        ServiceReport& report = reports_[index];
        report.Outcome = outcome;
        report.LastError = error;
        if (answered) {
            report.ConnectTime = at - host.startedAt;
        }
        if (host.fd >= 0) {
            // A made connection ends with a reset: nothing of it stays
            // behind in either kernel, and no data was sent.
            platform_.Close(host.fd, outcome == ServiceOutcome::Open);
            host.fd = -1;
        }
        Final(index);
    }

    // A connection was made. A connect to a local port whose source port the
    // kernel picked equal to it meets its own socket (a TCP self-connect):
    // nothing listens there, as a plain connect would have been told.
    void Made(std::size_t index, nanoseconds at) {
        Host& host = hosts_[index];
        if (platform_.ConnectedToItself(host.fd)) {
            platform_.Close(host.fd, true);
            host.fd = -1;
            Decide(index, ServiceOutcome::Refused, ECONNREFUSED, at, true);
            return;
        }
        Decide(index, ServiceOutcome::Open, 0, at, true);
    }

    // Drops decided hosts from the list of those in flight.
    void Forget() {
        std::erase_if(waiting_, [&](std::size_t index) { return hosts_[index].fd < 0; });
    }

    ServicePlatform& platform_;
    const IPUtilities::ServiceReportCallback& onReport_;
    std::span<ServiceReport> reports_;
    std::vector<Host> hosts_;
    std::uint16_t port_;
    nanoseconds timeout_;
    std::deque<std::size_t> due_;
    std::vector<std::size_t> waiting_;  ///< connects in flight, in start order
    std::vector<pollfd> watched_;
    std::deque<Timeout> timeouts_;
    Pace pace_;
    nanoseconds blockedUntil_{0};
    /// Since when the call has met a shortage with none of its connects in
    /// flight.
    nanoseconds starvedSince_ = kNever;
};

}  // namespace

std::vector<ServiceReport> CheckService(std::span<const std::string_view> addresses,
                                        std::uint16_t port, std::chrono::milliseconds timeout,
                                        const std::stop_token& stop, ServicePlatform& platform,
                                        const IPUtilities::ServiceReportCallback& onReport) {
    if (timeout < std::chrono::milliseconds(0) || timeout > kLongestTimeout) {
        throw std::invalid_argument("IPUtilities::CheckService: timeout must be 0 ms to 1 h");
    }
    std::vector<ServiceReport> reports(addresses.size());
    Connects connects(platform, reports, port, timeout, onReport);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // A look-up cannot be cut short, but the next one need not start.
        if (stop.stop_requested()) {
            reports[i].Stopped = true;
            connects.Final(i);
            continue;
        }
        const Resolution located = Locate(addresses[i], platform, false);
        if (located.status == Resolution::Status::Found) {
            reports[i].Destination = ToText(located.address, located.zone);
            connects.Start(i, located.address);
        } else if (located.status == Resolution::Status::NotFound) {
            reports[i].Outcome = ServiceOutcome::AddressNotFound;
        } else {
            // A look-up without the descriptors or memory it needs. Text
            // with a colon asked only for its zone's interface: without it
            // no connect can be made, so the check is not possible.
            reports[i].LastError = located.error;
            if (addresses[i].find(':') != std::string_view::npos) {
                reports[i].Outcome = ServiceOutcome::CheckNotPossible;
            }
        }
        if (located.status != Resolution::Status::Found) {
            connects.Final(i);
        }
    }
    connects.Run(stop);
    return reports;
}

std::vector<ServiceReport> CheckService(std::span<const std::string_view> addresses,
                                        std::uint16_t port, std::chrono::milliseconds timeout,
                                        const std::stop_token& stop,
                                        const IPUtilities::ServiceReportCallback& onReport) {
    LinuxServicePlatform platform;
    return CheckService(addresses, port, timeout, stop, platform, onReport);
}

}  // namespace Morvek::Vantra::Hardware::detail
