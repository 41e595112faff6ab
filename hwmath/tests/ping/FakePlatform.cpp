#include "FakePlatform.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ping/ErrorQueue.h"
#include "ping/Icmp.h"

namespace PingTest {

namespace detail = Morvek::Vantra::Hardware::detail;

namespace {

Bytes WithWord(Bytes bytes, std::size_t offset, std::uint16_t word) {
    bytes.at(offset) = static_cast<std::uint8_t>(word >> 8);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(word & 0xff);
    return bytes;
}

}  // namespace

FakePlatform::FakePlatform(Script script)
    : script_(std::move(script)), randomState_(script_.random) {}

detail::Opened FakePlatform::Open(SocketKind kind, bool v6) {
    // The scripted system has IPv4 only.
    if (v6) {
        calls.emplace_back("open v6");
        return {-1, EAFNOSUPPORT};
    }
    calls.emplace_back(kind == SocketKind::Datagram ? "open datagram" : "open raw");
    const int error =
        kind == SocketKind::Datagram ? script_.datagramOpenError : script_.rawOpenError;
    if (error != 0) {
        return {-1, error};
    }
    opened = 3;
    this->kind = kind;
    if (script_.pendingAtOpen != 0) {
        Event redirect{Channel::ErrorQueue,
                       Icmp(detail::kEchoRequest, 0, 1, 1),
                       0,
                       {SO_EE_ORIGIN_ICMP, detail::kRedirect, 1, kOther, {}},
                       EREMOTEIO};
        errors_.push_back(redirect);
        socketError_ = script_.pendingAtOpen;
    }
    return {opened, 0};
}

int FakePlatform::SetOption(int /*fd*/, int level, int name, int value) {
    calls.push_back("option " + std::to_string(level) + "/" + std::to_string(name));
    options.push_back({level, name, value});
    return script_.failingOption == std::pair(level, name) ? EINVAL : 0;
}

int FakePlatform::SetOptionBytes(int fd, int level, int name,
                                 std::span<const std::uint8_t> /*value*/) {
    return SetOption(fd, level, name, 0);
}

int FakePlatform::SendTo(int /*fd*/, std::span<const std::uint8_t> packet,
                         const detail::Address& to) {
    const std::uint32_t destination = to.V4();
    calls.emplace_back("send");
    const Bytes request(packet.begin(), packet.end());
    sent.push_back({now_, request, destination});
    const std::size_t index = sent.size() - 1;
    if (floodedSends_ < script_.floodedSends) {
        ++floodedSends_;
        Arrival forged{0ns, Packet::QueuedOtherSequence};
        errors_.push_back(Make(forged, request, destination));
        return EHOSTUNREACH;
    }
    if (std::find(script_.lateErrors.begin(), script_.lateErrors.end(), index) !=
        script_.lateErrors.end()) {
        return EHOSTUNREACH;
    }
    // As the kernel does, a pending error fails the send and is cleared.
    if (socketError_ != 0) {
        return std::exchange(socketError_, 0);
    }
    if (index < script_.sendErrors.size() && script_.sendErrors[index] != 0) {
        return script_.sendErrors[index];
    }
    auto schedule = [&](const std::vector<std::vector<Arrival>>& script, std::size_t nth) {
        if (nth < script.size()) {
            for (const Arrival& arrival : script[nth]) {
                scheduled_.emplace(now_ + arrival.after, Make(arrival, request, destination));
            }
        }
    };
    schedule(script_.arrivals, index);
    if (const auto found = script_.byDestination.find(destination);
        found != script_.byDestination.end()) {
        schedule(found->second, sentTo_[destination]++);
    }
    return 0;
}

FakePlatform::Event FakePlatform::Make(const Arrival& arrival, const Bytes& request,
                                       std::uint32_t destination) const {
    const bool raw = kind == SocketKind::Raw;
    // The request as it left: a datagram socket's kernel puts in its own
    // identifier (and checksum).
    Bytes out = request;
    if (!raw) {
        out = WithWord(WithWord(request, 4, kKernelIdentifier), 2, 0);
        out = WithWord(out, 2, detail::InternetChecksum(out));
    }
    const std::uint16_t identifier = Word(out, 4);
    const std::uint16_t sequence = Word(out, 6);

    auto fromHost = [&](std::uint32_t source, const Bytes& icmp) {
        return Event{Channel::ReceiveQueue, raw ? IPv4(source, kLocal, icmp) : icmp, source, {}, 0};
    };
    auto queued = [](std::uint8_t origin, std::uint8_t type, std::uint8_t code, const Bytes& quoted,
                     std::uint32_t about, int error) {
        return Event{Channel::ErrorQueue, quoted, 0, {origin, type, code, about, {}}, error};
    };
    // A reply echoes the request's payload, its nonce.
    const Bytes payload(out.begin() + detail::kIcmpHeaderSize, out.end());
    const Bytes reply = Icmp(detail::kEchoReply, 0, identifier, sequence, payload);
    Bytes otherNonce = WithWord(out, 2, 0);
    otherNonce.back() ^= 0x01;
    otherNonce = WithWord(otherNonce, 2, detail::InternetChecksum(otherNonce));
    // The request a host that saw this one would predict for the victim.
    Bytes predicted =
        WithWord(WithWord(out, 6, static_cast<std::uint16_t>(sequence + arrival.offset)), 2, 0);
    predicted = WithWord(predicted, 2, detail::InternetChecksum(predicted));
    switch (arrival.packet) {
        case Packet::SpoofedReply:
            return fromHost(arrival.victim,
                            Icmp(detail::kEchoReply, 0, identifier, Word(predicted, 6), payload));
        case Packet::SpoofedErrorQueued:
            return Event{Channel::ErrorQueue,
                         predicted,
                         0,
                         {SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1, arrival.victim,
                          destination},
                         EHOSTUNREACH};
        case Packet::Reply:
            return fromHost(destination, reply);
        case Packet::ReplyWithPayload: {
            Bytes more = payload;
            more.insert(more.end(), 20, 0xab);
            return fromHost(destination, Icmp(detail::kEchoReply, 0, identifier, sequence, more));
        }
        case Packet::ReplyOtherNonce:
            return fromHost(destination, Icmp(detail::kEchoReply, 0, identifier, sequence,
                                              Bytes(otherNonce.begin() + detail::kIcmpHeaderSize,
                                                    otherNonce.end())));
        case Packet::ReplyWithoutNonce:
            return fromHost(destination, Icmp(detail::kEchoReply, 0, identifier, sequence));
        case Packet::ReplyOtherSequence:
            return fromHost(destination,
                            Icmp(detail::kEchoReply, 0, identifier, sequence ^ 0x8000, payload));
        case Packet::ReplyOtherIdentifier:
            return fromHost(destination,
                            Icmp(detail::kEchoReply, 0, identifier ^ 0x0101, sequence, payload));
        case Packet::ReplyOtherSource:
            return fromHost(kOther, reply);
        case Packet::ReplyBadChecksum: {
            Event event = fromHost(destination, reply);
            event.bytes.back() ^= 0x40;
            return event;
        }
        case Packet::ReplyNonZeroCode:
            return fromHost(destination,
                            Icmp(detail::kEchoReply, 1, identifier, sequence, payload));
        case Packet::RequestLooped:
            return Event{Channel::ReceiveQueue,
                         raw ? IPv4(destination, destination, out) : out,
                         destination,
                         {},
                         0};
        case Packet::Garbage:
            return Event{Channel::ReceiveQueue, {1, 2, 3}, destination, {}, 0};
        case Packet::Truncated:
            return fromHost(destination,
                            Icmp(detail::kEchoReply, 0, identifier, sequence, Bytes(3000, 0)));
        case Packet::Unreachable:
            return fromHost(kRouter, IcmpError(detail::kDestinationUnreachable, 1,
                                               IPv4(kLocal, destination, out)));
        case Packet::UnreachableQueued:
            return queued(SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1, out, destination,
                          EHOSTUNREACH);
        case Packet::TimeExceededQueued:
            return queued(SO_EE_ORIGIN_ICMP, detail::kTimeExceeded, 0, out, destination,
                          EHOSTUNREACH);
        case Packet::ParameterProblemQueued:
            return queued(SO_EE_ORIGIN_ICMP, detail::kParameterProblem, 0, out, destination,
                          EPROTO);
        case Packet::RedirectQueued:
            return queued(SO_EE_ORIGIN_ICMP, detail::kRedirect, 1, out, destination, EREMOTEIO);
        case Packet::SourceQuenchQueued:
            return queued(SO_EE_ORIGIN_ICMP, detail::kSourceQuench, 0, out, destination, EREMOTEIO);
        case Packet::QueuedOtherSequence:
            return queued(SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1,
                          WithWord(out, 6, sequence ^ 0x8000), destination, EHOSTUNREACH);
        case Packet::QueuedOtherDestination:
            return queued(SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1, out, kOther,
                          EHOSTUNREACH);
        case Packet::QueuedOtherNonce:
            return queued(SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1, otherNonce,
                          destination, EHOSTUNREACH);
        case Packet::QueuedShortQuote:
            return queued(SO_EE_ORIGIN_ICMP, detail::kDestinationUnreachable, 1,
                          Bytes(out.begin(), out.begin() + detail::kIcmpHeaderSize), destination,
                          EHOSTUNREACH);
        case Packet::QueuedLocalOrigin:
            return queued(SO_EE_ORIGIN_LOCAL, detail::kDestinationUnreachable, 1, out, destination,
                          EMSGSIZE);
        case Packet::SocketError:
            return Event{Channel::SocketErrorOnly, {}, 0, {}, ECONNREFUSED};
    }
    return {};
}

void FakePlatform::Deliver() {
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
        Event event = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        switch (event.channel) {
            case Channel::ReceiveQueue:
                received_.push_back(std::move(event));
                break;
            case Channel::ErrorQueue:
                socketError_ = event.error;
                errors_.push_back(std::move(event));
                break;
            case Channel::SocketErrorOnly:
                socketError_ = event.error;
                break;
        }
    }
}

short FakePlatform::Ready() const {
    short events = 0;
    if (!received_.empty()) {
        events |= POLLIN;
    }
    if (!errors_.empty() || socketError_ != 0) {
        events |= POLLERR;
    }
    return events;
}

detail::Opened FakePlatform::OpenWakeUp() {
    calls.emplace_back("open wake-up");
    return script_.wakeUpOpenError != 0 ? detail::Opened{-1, script_.wakeUpOpenError}
                                        : detail::Opened{7, 0};
}

void FakePlatform::WakeUp(int fd) {
    calls.push_back("wake up " + std::to_string(fd));
    woken_ = true;
}

detail::Polled FakePlatform::Poll(int fd, int /*fd6*/, int wakeFd, int timeoutMs) {
    // The stop comes when the clock reaches its time, within the wait.
    if (script_.stopper != nullptr && !script_.stopper->stop_requested()) {
        const std::chrono::nanoseconds stopAt = kStart + script_.stopAt;
        if (now_ + std::chrono::milliseconds(timeoutMs) >= stopAt &&
            (scheduled_.empty() || scheduled_.begin()->first > stopAt)) {
            now_ = std::max(now_, stopAt);
            script_.stopper->request_stop();
        }
    }
    if (wakeFd >= 0 && woken_) {
        calls.emplace_back("poll");
        return {1, Ready(), 0, true};
    }
    return PollSocket(fd, timeoutMs);
}

detail::Polled FakePlatform::PollSocket(int /*fd*/, int timeoutMs) {
    calls.emplace_back("poll");
    if (++polls_ > kMaxPolls) {
        return {-1, 0, EBADF};
    }
    if (!script_.interruptions.empty()) {
        now_ += script_.interruptions.front();
        script_.interruptions.erase(script_.interruptions.begin());
        Deliver();
        return {-1, 0, EINTR};
    }
    Deliver();
    if (Ready() == 0) {
        const std::chrono::nanoseconds limit = now_ + std::chrono::milliseconds(timeoutMs);
        if (scheduled_.empty() || scheduled_.begin()->first > limit) {
            now_ = limit;
            return {0, 0, 0};
        }
        now_ = std::max(now_, scheduled_.begin()->first);
        Deliver();
    }
    return {1, Ready(), 0};
}

detail::Received FakePlatform::Receive(int /*fd*/, std::span<std::uint8_t> buffer) {
    calls.emplace_back("receive");
    // As the kernel does: a pending error is returned first, and cleared.
    if (socketError_ != 0) {
        return {0, false, 0, std::exchange(socketError_, 0)};
    }
    if (received_.empty()) {
        return {0, false, 0, EAGAIN};
    }
    const Event event = std::move(received_.front());
    received_.pop_front();
    const std::size_t length = std::min(event.bytes.size(), buffer.size());
    std::copy_n(event.bytes.begin(), length, buffer.begin());
    return {length, event.bytes.size() > buffer.size(), event.source, 0};
}

detail::QueuedError FakePlatform::ReceiveError(int /*fd*/, std::span<std::uint8_t> buffer) {
    calls.emplace_back("receive error");
    if (errors_.empty()) {
        return {0, {}, EAGAIN};
    }
    const Event event = std::move(errors_.front());
    errors_.pop_front();
    // The kernel's pending error becomes that of the next entry.
    socketError_ = errors_.empty() ? 0 : errors_.front().error;
    const std::size_t length = std::min(event.bytes.size(), buffer.size());
    std::copy_n(event.bytes.begin(), length, buffer.begin());
    return {length, event.report, 0};
}

int FakePlatform::TakeSocketError(int /*fd*/) {
    calls.emplace_back("take error");
    return std::exchange(socketError_, 0);
}

void FakePlatform::Close(int fd) { calls.push_back("close " + std::to_string(fd)); }

detail::Resolution FakePlatform::Resolve(const std::string& name, bool /*v4Only*/) {
    using Status = detail::Resolution::Status;
    calls.push_back("resolve " + name);
    resolved.push_back(name);
    if (std::find(script_.exhausted.begin(), script_.exhausted.end(), name) !=
        script_.exhausted.end()) {
        return {Status::OutOfResources, {}, {}, EMFILE};
    }
    const auto found = script_.names.find(name);
    return found == script_.names.end() ? detail::Resolution{}
                                        : detail::Resolution{Status::Found, found->second, {}, 0};
}

std::chrono::nanoseconds FakePlatform::Now() { return now_; }

void FakePlatform::Random(std::span<std::uint8_t> bytes) {
    for (std::uint8_t& byte : bytes) {
        randomState_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = randomState_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        byte = static_cast<std::uint8_t>(z ^ (z >> 31));
    }
}

}  // namespace PingTest
