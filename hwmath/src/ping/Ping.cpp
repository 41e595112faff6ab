#include "ping/Ping.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <optional>
#include <string>

#include "net/Pace.h"
#include "ping/Destination.h"
#include "ping/EchoChannel.h"
#include "ping/LinuxPlatform.h"
#include "ping/StopSignal.h"

namespace Morvek::Vantra::Hardware::detail {

namespace {

using std::chrono::nanoseconds;

// Every request of a channel has a sequence number of its own.
std::size_t HostsPerChannel(const Schedule& schedule) {
    return EchoChannel::kMaxRequests / static_cast<std::size_t>(schedule.attempts);
}

// At most this many requests leave in one pace interval, so that the replies
// they bring cannot overflow the socket's receive buffer before they are
// read: a raw socket's buffer also holds every ICMP error of the host, twice
// with IP_RECVERR, and at 64 a millisecond a raw socket lost replies.
constexpr std::size_t kRequestsPerPace = 16;
constexpr nanoseconds kPace = std::chrono::milliseconds(1);

// A request that meets a full send buffer waits this long before it tries
// again; one that has waited a whole timeout counts as refused.
constexpr nanoseconds kBlockedPause = std::chrono::milliseconds(1);

constexpr nanoseconds kNever = nanoseconds::max();

// How often a call that can be stopped, but got no descriptor to wake it,
// looks whether it was.
constexpr nanoseconds kStopLook = std::chrono::milliseconds(10);

// The reports of a share of the call's hosts, from `first` on, each handed
// to the caller's callback once final.
struct FinalReports {
    std::span<PingReport> reports;
    const IPUtilities::PingReportCallback& onReport;
    std::size_t first = 0;

    void Final(std::size_t index) const {
        if (onReport) {
            onReport(first + index, reports[index]);
        }
    }
};

// Where one host's check stands.
struct Host {
    Address destination;
    int attempt = 0;
    bool started = false;
    bool decided = false;
    bool waiting = false;     ///< its current request has left
    std::size_t request = 0;  ///< the channel's number for the current request
    nanoseconds sentAt{0};
    nanoseconds blockedSince = kNever;
};

// The attempts of every host of one channel: each attempt's clock starts
// when its request leaves; the first answer ends the host's check; an ICMP
// error about its current request, or a refused send, ends the attempt and
// the next one follows at once.
class Attempts {
public:
    Attempts(EchoChannel& channel, Platform& platform, const StopSignal& stop,
             const Schedule& schedule, const FinalReports& reports)
        : channel_(channel),
          platform_(platform),
          stop_(stop),
          schedule_(schedule),
          final_(reports),
          reports_(reports.reports),
          hosts_(reports_.size()),
          pace_(kRequestsPerPace, kPace) {}

    void Start(std::size_t host, const Address& destination) {
        hosts_[host].destination = destination;
        hosts_[host].started = true;
        due_.push_back(host);
    }

    void Run() {
        while (!due_.empty() || !blocked_.empty() || waiting_ > 0) {
            if (stop_.Requested()) {
                EndStopped();
                return;
            }
            const nanoseconds now = platform_.Now();
            EndExpired(now);
            const nanoseconds nextSend = SendDue(now);
            Take(channel_.TakeArrivals());
            if (due_.empty() && blocked_.empty() && waiting_ == 0) {
                break;
            }
            nanoseconds wake =
                std::min(nextSend, timeouts_.empty() ? kNever : timeouts_.front().deadline);
            if (stop_.Possible() && stop_.Descriptor() < 0) {
                wake = std::min(wake, now + kStopLook);
            }
            const bool healthy = channel_.Wait(wake, stop_.Descriptor());
            Take(channel_.TakeArrivals());
            if (!healthy) {
                EndAllWaiting();
            }
        }
    }

private:
    struct Blocked {
        std::size_t host;
        nanoseconds retryAt;
    };

    struct Timeout {
        std::size_t host;
        std::size_t request;
        nanoseconds deadline;
    };

    // Sends what is due, as the pace and the socket allow; returns when the
    // next request may go. A request that meets a full buffer steps aside for
    // a pause while the next host's goes; when that one is blocked too, the
    // socket itself is full and every host waits the pause.
    nanoseconds SendDue(nanoseconds now) {
        // Ahead of the others, in the order they were set aside.
        std::ptrdiff_t moved = 0;
        while (!blocked_.empty() && blocked_.front().retryAt <= now) {
            due_.insert(due_.begin() + moved++, blocked_.front().host);
            blocked_.pop_front();
        }
        if (now < socketFullUntil_) {
            return socketFullUntil_;
        }
        bool lastBlocked = false;
        while (!due_.empty()) {
            if (const nanoseconds next = pace_.NextStart(now); next > now) {
                return std::min(next, NextRetry());
            }
            const std::size_t index = due_.front();
            Host& host = hosts_[index];
            const EchoChannel::SendResult sent = channel_.Send(host.destination);
            if (sent.status == EchoChannel::Sent::Blocked) {
                host.blockedSince = std::min(host.blockedSince, sent.at);
                if (sent.at - host.blockedSince < schedule_.timeout) {
                    due_.pop_front();
                    blocked_.push_back({index, sent.at + kBlockedPause});
                    if (lastBlocked) {
                        socketFullUntil_ = sent.at + kBlockedPause;
                        return socketFullUntil_;
                    }
                    lastBlocked = true;
                    continue;
                }
            }
            lastBlocked = false;
            due_.pop_front();
            host.blockedSince = kNever;
            // The report tells why the last attempt ended, not an earlier one.
            PingReport& report = reports_[index];
            report.LastError.reset();
            report.SendError = 0;
            if (sent.status == EchoChannel::Sent::Left) {
                pace_.Started();
                ++report.Requests;
                requestHost_.resize(std::max(requestHost_.size(), sent.request + 1));
                requestHost_[sent.request] = index;
                host.request = sent.request;
                host.sentAt = sent.at;
                host.waiting = true;
                ++waiting_;
                timeouts_.push_back({index, sent.request, sent.at + schedule_.timeout});
            } else {
                report.SendError = sent.error;
                Fail(index);
            }
        }
        return NextRetry();
    }

    nanoseconds NextRetry() const { return blocked_.empty() ? kNever : blocked_.front().retryAt; }

    // Deadlines come in the order the requests left, which one timeout for
    // all keeps sorted.
    void EndExpired(nanoseconds now) {
        while (!timeouts_.empty() && timeouts_.front().deadline <= now) {
            const Timeout timeout = timeouts_.front();
            timeouts_.pop_front();
            if (IsCurrent(timeout.host, timeout.request)) {
                Fail(timeout.host);
            }
        }
    }

    void Take(const std::vector<Arrival>& arrivals) {
        for (const Arrival& arrival : arrivals) {
            if (arrival.request >= requestHost_.size()) {
                continue;
            }
            const std::size_t index = requestHost_[arrival.request];
            // An answer to an earlier attempt comes too late to count.
            if (!IsCurrent(index, arrival.request)) {
                continue;
            }
            PingReport& report = reports_[index];
            if (arrival.answer.kind == Verdict::OwnReply) {
                report.Outcome = PingOutcome::Reachable;
                report.RoundTrip = arrival.at - hosts_[index].sentAt;
                hosts_[index].decided = true;
                StopWaiting(index);
                final_.Final(index);
            } else {
                report.LastError = IPUtilities::IcmpError{arrival.answer.type, arrival.answer.code,
                                                          arrival.answer.sender == Address()
                                                              ? std::string()
                                                              : ToText(arrival.answer.sender)};
                Fail(index);
            }
        }
    }

    // What is not decided yet stays so, and says why.
    void EndStopped() {
        for (std::size_t index = 0; index < hosts_.size(); ++index) {
            if (hosts_[index].started && !hosts_[index].decided) {
                reports_[index].Outcome = PingOutcome::NoReply;
                reports_[index].Stopped = true;
                hosts_[index].decided = true;
            }
        }
        due_.clear();
        blocked_.clear();
        waiting_ = 0;
        for (std::size_t index = 0; index < hosts_.size(); ++index) {
            if (hosts_[index].started && reports_[index].Stopped) {
                final_.Final(index);
            }
        }
    }

    void EndAllWaiting() {
        for (std::size_t index = 0; index < hosts_.size(); ++index) {
            if (hosts_[index].waiting) {
                Fail(index);
            }
        }
    }

    bool IsCurrent(std::size_t index, std::size_t request) const {
        return hosts_[index].waiting && hosts_[index].request == request;
    }

    void StopWaiting(std::size_t index) {
        Host& host = hosts_[index];
        if (host.waiting) {
            host.waiting = false;
            --waiting_;
        }
    }

    // The current attempt failed: the next one is due at once, ahead of the
    // first attempts still waiting for the pace.
    void Fail(std::size_t index) {
        StopWaiting(index);
        Host& host = hosts_[index];
        if (host.attempt + 1 == schedule_.attempts) {
            reports_[index].Outcome = PingOutcome::NoReply;
            host.decided = true;
            final_.Final(index);
            return;
        }
        ++host.attempt;
        due_.push_front(index);
    }

    EchoChannel& channel_;
    Platform& platform_;
    const StopSignal& stop_;
    const Schedule schedule_;
    const FinalReports& final_;
    std::span<PingReport> reports_;
    std::vector<Host> hosts_;
    std::vector<std::size_t> requestHost_;  ///< the host of each request, by number
    std::deque<std::size_t> due_;           ///< hosts whose next request is due
    std::deque<Blocked> blocked_;           ///< hosts whose send met a full buffer
    std::deque<Timeout> timeouts_;
    std::size_t waiting_ = 0;
    Pace pace_;
    nanoseconds socketFullUntil_{0};
};

// One channel's share of the hosts, whose destinations have been found.
void CheckOnChannel(EchoChannel& channel, Platform& platform, const StopSignal& stop,
                    const Schedule& schedule, std::span<const Resolution> destinations,
                    const FinalReports& final) {
    const std::span<PingReport> reports = final.reports;
    Attempts attempts(channel, platform, stop, schedule, final);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (destinations[i].status != Resolution::Status::Found) {
            continue;
        }
        const EchoChannel::State state =
            destinations[i].address.v6 ? channel.OpenV6() : channel.Status();
        if (state != EchoChannel::State::Open) {
            // A system without ICMPv6 echo, where IPv4 has it.
            reports[i].Outcome = state == EchoChannel::State::Unavailable
                                     ? PingOutcome::CheckNotPossible
                                     : PingOutcome::NoReply;
            final.Final(i);
            continue;
        }
        attempts.Start(i, destinations[i].address);
    }
    attempts.Run();
}

}  // namespace

std::vector<PingReport> Check(std::span<const std::string_view> addresses, Platform& platform,
                              std::stop_token stop, Families families, Schedule schedule,
                              const IPUtilities::PingReportCallback& onReport) {
    std::vector<PingReport> reports(addresses.size());
    const FinalReports all{reports, onReport};
    if (addresses.empty()) {
        return reports;
    }
    // The facility is tried first: where the system has none, the answer
    // does not depend on the addresses.
    std::optional<EchoChannel> channel(std::in_place, platform);
    if (channel->Status() == EchoChannel::State::Unavailable) {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            reports[i].Outcome = PingOutcome::CheckNotPossible;
            all.Final(i);
        }
        return reports;
    }
    // A name that does not exist is reported as such even when the socket
    // failed to open for want of resources; a look-up that failed for want
    // of them says nothing about the name.
    const StopSignal signal(platform, std::move(stop));
    std::vector<Resolution> destinations(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // A stop between look-ups leaves the rest unchecked.
        if (signal.Requested()) {
            reports[i].Outcome = PingOutcome::NoReply;
            reports[i].Stopped = true;
            all.Final(i);
            continue;
        }
        destinations[i] = FindDestination(addresses[i], platform, families == Families::IPv4Only);
        if (destinations[i].status == Resolution::Status::Found) {
            reports[i].Destination = ToText(destinations[i].address, destinations[i].zone);
        } else {
            reports[i].Outcome = destinations[i].status == Resolution::Status::NotFound
                                     ? PingOutcome::AddressNotFound
                                     : PingOutcome::NoReply;
            all.Final(i);
        }
    }
    const std::size_t hostsPerChannel = HostsPerChannel(schedule);
    for (std::size_t first = 0; first < addresses.size(); first += hostsPerChannel) {
        const std::size_t count = std::min(hostsPerChannel, addresses.size() - first);
        if (first > 0) {
            channel.emplace(platform);
        }
        CheckOnChannel(*channel, platform, signal, schedule,
                       std::span(destinations).subspan(first, count),
                       {std::span(reports).subspan(first, count), onReport, first});
    }
    return reports;
}

std::vector<PingReport> Check(std::span<const std::string_view> addresses, std::stop_token stop,
                              Families families, Schedule schedule,
                              const IPUtilities::PingReportCallback& onReport) {
    LinuxPlatform platform;
    return Check(addresses, platform, std::move(stop), families, schedule, onReport);
}

PingReport Report(std::string_view address, Platform& platform, std::stop_token stop) {
    return Check(std::span(&address, 1), platform, std::move(stop)).front();
}

bool IsReachableAnswer(PingOutcome outcome) {
    return outcome == PingOutcome::Reachable || outcome == PingOutcome::CheckNotPossible;
}

}  // namespace Morvek::Vantra::Hardware::detail
