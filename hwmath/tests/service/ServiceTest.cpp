// The service check against a scripted system: every way a host's connect
// can end, the pace, the descriptor bound, a stop, and that every socket is
// closed, a made connection with a reset.
#include <gtest/gtest.h>
#include <hwmath/IPUtilities.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "NoDescriptorsLeft.h"
#include "net/Address.h"
#include "net/SocketAddress.h"
#include "service/LinuxServicePlatform.h"
#include "service/ServiceCheck.h"

namespace ServiceTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using namespace std::chrono_literals;
using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::ServiceOutcome;
using std::chrono::nanoseconds;

// What a host does with a connect.
struct Behaviour {
    enum Kind { Accepts, AcceptsThenResets, Resets, IcmpError, Silent, ConnectFails, OpenFails };
    Kind kind = Silent;
    nanoseconds after = 0ns;  ///< from the connect to the answer
    int error = 0;            ///< of an ICMP error, a refused connect or open
};

// A system whose hosts behave as scripted, by the text of their address, on
// a clock of its own that jumps to the next answer or the end of a wait.
class FakeServicePlatform final : public detail::ServicePlatform {
public:
    std::map<std::string, Behaviour> hosts;
    std::map<std::string, detail::Address> names;  ///< what the resolver knows
    /// Names whose look-up fails for want of descriptors.
    std::vector<std::string> exhausted;
    int maxOpen = 1 << 20;  ///< descriptors the process may hold
    /// A shortage that Open (`openShortage`) or Connect (`connectShortage`)
    /// meets until `shortageEnds` from the start.
    int openShortage = 0;
    int connectShortage = 0;
    nanoseconds shortageEnds = nanoseconds::max();
    /// The source port every socket is bound to on loopback; 0 for one the
    /// kernel picks, which is never the destination's.
    std::uint16_t boundPort = 0;
    nanoseconds stopAt = nanoseconds::max();  ///< when `stopper` asks for a stop
    std::stop_source* stopper = nullptr;
    int pollError = 0;

    std::vector<std::string> resolved;
    std::vector<nanoseconds> connectsAt;
    int mostOpen = 0;
    int resets = 0;

    detail::StreamOpened Open(int family) override {
        if (const auto found = openErrors_.find(family); found != openErrors_.end()) {
            return {-1, found->second};
        }
        if (static_cast<int>(open_.size()) >= maxOpen) {
            return {-1, EMFILE};
        }
        if (openShortage != 0 && Elapsed() < shortageEnds) {
            return {-1, openShortage};
        }
        const int fd = next_++;
        open_[fd] = {};
        mostOpen = std::max(mostOpen, static_cast<int>(open_.size()));
        return {fd, 0};
    }
    int Connect(int fd, const detail::Address& address, std::uint16_t port) override {
        EXPECT_EQ(port, 5025);
        if (connectShortage != 0 && Elapsed() < shortageEnds) {
            return connectShortage;
        }
        connectsAt.push_back(now_);
        // A host is known by its text with the zone's number.
        const auto found = hosts.find(
            detail::ToText(address, address.scope != 0 ? std::to_string(address.scope) : ""));
        const Behaviour behaviour = found == hosts.end() ? Behaviour{} : found->second;
        if (behaviour.kind == Behaviour::ConnectFails) {
            return behaviour.error;
        }
        open_[fd] = behaviour;
        open_[fd].after += now_;  // when it answers
        // A loopback connect from the port it goes to meets its own socket.
        const std::string text = detail::ToText(address);
        selfConnects_[fd] = boundPort == port && (text == "127.0.0.1" || text == "::1");
        return EINPROGRESS;
    }
    bool ConnectedToItself(int fd) override { return selfConnects_.at(fd); }
    int Poll(std::span<pollfd> watched, int timeoutMs) override {
        if (pollError != 0) {
            return -pollError;
        }
        nanoseconds wake = now_ + std::chrono::milliseconds(timeoutMs);
        for (const pollfd& p : watched) {
            const Behaviour& b = open_.at(p.fd);
            if (b.kind != Behaviour::Silent) {
                wake = std::min(wake, b.after);
            }
        }
        Advance(wake);
        int ready = 0;
        for (pollfd& p : watched) {
            const Behaviour& b = open_.at(p.fd);
            p.revents =
                b.kind != Behaviour::Silent && b.after <= now_
                    ? static_cast<short>(POLLOUT | (b.kind == Behaviour::Accepts ? 0 : POLLERR))
                    : short{0};
            ready += p.revents != 0 ? 1 : 0;
        }
        return ready;
    }
    int TakeSocketError(int fd) override {
        const Behaviour& b = open_.at(fd);
        return b.kind == Behaviour::Resets              ? ECONNREFUSED
               : b.kind == Behaviour::AcceptsThenResets ? ECONNRESET
               : b.kind == Behaviour::IcmpError         ? b.error
                                                        : 0;
    }
    void Close(int fd, bool reset) override {
        ASSERT_EQ(open_.erase(fd), 1U) << "closed twice or never opened: " << fd;
        resets += reset ? 1 : 0;
    }
    detail::Resolution Resolve(const std::string& name, bool v4Only) override {
        EXPECT_FALSE(v4Only);
        resolved.push_back(name);
        if (std::find(exhausted.begin(), exhausted.end(), name) != exhausted.end()) {
            return {detail::Resolution::Status::OutOfResources, {}, {}, EMFILE};
        }
        const auto found = names.find(name);
        if (found == names.end()) {
            return {};
        }
        return {detail::Resolution::Status::Found, found->second, {}, 0};
    }
    nanoseconds Now() override { return now_; }

    void RefuseFamily(int family, int error) { openErrors_[family] = error; }
    nanoseconds Elapsed() const { return now_ - kStart; }
    std::size_t StillOpen() const { return open_.size(); }

private:
    static constexpr nanoseconds kStart = 1000s;

    void Advance(nanoseconds to) {
        if (stopper != nullptr && to >= kStart + stopAt && now_ < kStart + stopAt) {
            stopper->request_stop();
        }
        now_ = std::max(now_, to);
    }

    nanoseconds now_ = kStart;
    int next_ = 3;
    std::map<int, Behaviour> open_;
    std::map<int, int> openErrors_;
    std::map<int, bool> selfConnects_;
};

detail::Address V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{a, b, c, d});
}

std::vector<IPUtilities::ServiceReport> Check(FakeServicePlatform& platform,
                                              const std::vector<std::string>& texts,
                                              std::chrono::milliseconds timeout = 2500ms,
                                              const std::stop_token& stop = {}) {
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return detail::CheckService(views, 5025, timeout, stop, platform);
}

struct Row {
    const char* name;
    std::string address;
    Behaviour behaviour;
    Outcome outcome;
    int lastError;
    double connectMs;  ///< NaN when nothing answered
    std::string destination;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class OneHost : public testing::TestWithParam<Row> {};

TEST_P(OneHost, EndsAsItsAnswerSays) {
    const Row& row = GetParam();
    FakeServicePlatform platform;
    platform.names["open.test"] = V4(198, 18, 1, 1);
    platform.names["open6.test"] =
        detail::IPv6({0x20, 0x01, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const std::string destination = row.destination == "-"    ? ""
                                    : row.destination.empty() ? row.address
                                                              : row.destination;
    platform.hosts[destination] = row.behaviour;
    const auto reports = Check(platform, {row.address});
    ASSERT_EQ(reports.size(), 1U);
    const auto& report = reports[0];
    EXPECT_EQ(report.Outcome, row.outcome);
    EXPECT_EQ(report.LastError, row.lastError);
    EXPECT_EQ(report.Destination, destination);
    EXPECT_FALSE(report.Stopped);
    if (std::isnan(row.connectMs)) {
        EXPECT_TRUE(std::isnan(report.ConnectTime.count())) << report.ConnectTime.count();
    } else {
        EXPECT_DOUBLE_EQ(report.ConnectTime.count() * 1e3, row.connectMs);
    }
    EXPECT_EQ(platform.StillOpen(), 0U);
    EXPECT_EQ(platform.resets, row.outcome == Outcome::Open ? 1 : 0);
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Fake, OneHost,
    testing::Values(
        Row{"Accepts", "198.18.1.1", {Behaviour::Accepts, 3ms}, Outcome::Open, 0, 3, ""},
        Row{"Resets",
            "198.18.1.1",
            {Behaviour::Resets, 1ms},
            Outcome::Refused,
            ECONNREFUSED,
            1,
            ""},
        Row{"HostUnreachable",
            "198.18.1.1",
            {Behaviour::IcmpError, 2ms, EHOSTUNREACH},
            Outcome::NoAnswer,
            EHOSTUNREACH,
            2,
            ""},
        Row{"AcceptsThenResets",
            "198.18.1.1",
            {Behaviour::AcceptsThenResets, 2ms},
            Outcome::Open,
            0,
            2,
            ""},
        Row{"KernelGivesUp",
            "198.18.1.1",
            {Behaviour::IcmpError, 2ms, ETIMEDOUT},
            Outcome::NoAnswer,
            ETIMEDOUT,
            kNone,
            ""},
        Row{"Silent", "198.18.1.1", {}, Outcome::NoAnswer, ETIMEDOUT, kNone, ""},
        Row{"AnswersTooLate",
            "198.18.1.1",
            {Behaviour::Accepts, 2501ms},
            Outcome::NoAnswer,
            ETIMEDOUT,
            kNone,
            ""},
        Row{"AnswersAtTheLastMoment",
            "198.18.1.1",
            {Behaviour::Accepts, 2499ms},
            Outcome::Open,
            0,
            2499,
            ""},
        Row{"NoRoute",
            "198.18.1.1",
            {Behaviour::ConnectFails, 0ns, ENETUNREACH},
            Outcome::NoAnswer,
            ENETUNREACH,
            kNone,
            ""},
        Row{"RefusedAtOnce",
            "198.18.1.1",
            {Behaviour::ConnectFails, 0ns, ECONNREFUSED},
            Outcome::Refused,
            ECONNREFUSED,
            0,
            ""},
        Row{"InetAddrForms", "0x7f.1", {Behaviour::Accepts, 1ms}, Outcome::Open, 0, 1, "127.0.0.1"},
        Row{"IPv6", "2001:2::1", {Behaviour::Accepts, 1ms}, Outcome::Open, 0, 1, ""},
        Row{"IPv6Loopback", "::1", {Behaviour::Resets, 1ms}, Outcome::Refused, ECONNREFUSED, 1, ""},
        Row{"IPv6NumericZone", "fe80::1%7", {Behaviour::Accepts, 1ms}, Outcome::Open, 0, 1, ""},
        Row{"IPv4Name", "open.test", {Behaviour::Accepts, 1ms}, Outcome::Open, 0, 1, "198.18.1.1"},
        Row{"IPv6Name", "open6.test", {Behaviour::Accepts, 1ms}, Outcome::Open, 0, 1, "2001:2::1"},
        Row{"UnknownName", "unknown.test", {}, Outcome::AddressNotFound, 0, kNone, "-"},
        Row{"BadIPv6", "2001::2::1", {}, Outcome::AddressNotFound, 0, kNone, "-"},
        Row{"UnknownZone",
            "fe80::1%no-such-interface",
            {},
            Outcome::AddressNotFound,
            0,
            kNone,
            "-"},
        Row{"Empty", "", {}, Outcome::AddressNotFound, 0, kNone, "-"},
        Row{"Nul", std::string("198.18.1.1\0x", 12), {}, Outcome::AddressNotFound, 0, kNone, "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceCheck, AddressNotFoundHasNoDestinationAndNumbersNeverReachTheResolver) {
    FakeServicePlatform platform;
    const auto reports = Check(platform, {"unknown.test", "198.18.1.1", "::1", "fe80::1%1"});
    EXPECT_EQ(reports[0].Outcome, Outcome::AddressNotFound);
    EXPECT_EQ(reports[0].Destination, "");
    EXPECT_EQ(platform.resolved, std::vector<std::string>{"unknown.test"});
}

TEST(ServiceCheck, FamilyWithoutTcpIsCheckNotPossibleForItsHostsOnly) {
    FakeServicePlatform platform;
    platform.RefuseFamily(AF_INET6, EAFNOSUPPORT);
    platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 1ms};
    const auto reports = Check(platform, {"2001:2::1", "198.18.1.1"});
    EXPECT_EQ(reports[0].Outcome, Outcome::CheckNotPossible);
    EXPECT_EQ(reports[0].LastError, EAFNOSUPPORT);
    EXPECT_EQ(reports[1].Outcome, Outcome::Open);
}

// Hosts of every kind at once: the call takes the timeout and the pace, and
// no more than 16 connects start in any millisecond.
TEST(ServiceCheck, ManyHostsAtOnceArePacedAndTakeOneTimeout) {
    FakeServicePlatform platform;
    std::vector<std::string> texts;
    std::vector<Outcome> expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string text =
            "198.18." + std::to_string(8 + i / 256) + "." + std::to_string(i % 256);
        texts.push_back(text);
        const int kind = i % 3;
        platform.hosts[text] = kind == 0   ? Behaviour{Behaviour::Accepts, 1ms}
                               : kind == 1 ? Behaviour{Behaviour::Resets, 1ms}
                                           : Behaviour{};
        expected.push_back(kind == 0   ? Outcome::Open
                           : kind == 1 ? Outcome::Refused
                                       : Outcome::NoAnswer);
    }
    const auto reports = Check(platform, texts);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(reports[i].Outcome, expected[i]) << texts[i];
    }
    ASSERT_EQ(platform.connectsAt.size(), texts.size());
    for (std::size_t i = 16; i < platform.connectsAt.size(); ++i) {
        EXPECT_GE(platform.connectsAt[i] - platform.connectsAt[i - 16], 1ms) << i;
    }
    EXPECT_LT(platform.Elapsed(), 2500ms + 70ms);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

// Fewer descriptors than hosts: each waits for a slot, and none is failed
// for want of one, whatever the others do.
TEST(ServiceCheck, HostsWaitForADescriptorInsteadOfFailing) {
    FakeServicePlatform platform;
    platform.maxOpen = 5;
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        texts.push_back("198.18.1." + std::to_string(i));
        platform.hosts[texts.back()] =
            i % 4 == 0 ? Behaviour{} : Behaviour{Behaviour::Accepts, std::chrono::milliseconds(i)};
    }
    const auto reports = Check(platform, texts, 100ms);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(reports[i].Outcome, i % 4 == 0 ? Outcome::NoAnswer : Outcome::Open) << texts[i];
        EXPECT_EQ(reports[i].LastError, i % 4 == 0 ? ETIMEDOUT : 0) << texts[i];
    }
    EXPECT_EQ(platform.mostOpen, 5);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

// Every shortage, where the system reports it.
struct ShortageRow {
    const char* name;
    bool atConnect;  ///< else at the socket's opening
    int error;
};

void PrintTo(const ShortageRow& row, std::ostream* out) { *out << row.name; }

class Shortage : public testing::TestWithParam<ShortageRow> {
protected:
    void SetUp() override {
        (GetParam().atConnect ? platform.connectShortage : platform.openShortage) =
            GetParam().error;
        platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 1ms};
    }
    FakeServicePlatform platform;
};

// With no connect of the call in flight, a shortage is someone else's: the
// host tries again until its timeout is spent.
TEST_P(Shortage, WithNothingInFlightEndsAfterAWholeTimeout) {
    const auto reports = Check(platform, {"198.18.1.1"}, 200ms);
    EXPECT_EQ(reports[0].Outcome, Outcome::NoAnswer);
    EXPECT_EQ(reports[0].LastError, GetParam().error);
    EXPECT_TRUE(std::isnan(reports[0].ConnectTime.count()));
    EXPECT_GE(platform.Elapsed(), 200ms);
    EXPECT_LT(platform.Elapsed(), 210ms);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

// A shortage that passes within the timeout costs the host nothing: its
// clock starts with its own connect.
TEST_P(Shortage, ThatPassesIsWaitedOut) {
    platform.shortageEnds = 150ms;
    const auto reports = Check(platform, {"198.18.1.1"}, 200ms);
    EXPECT_EQ(reports[0].Outcome, Outcome::Open);
    EXPECT_EQ(reports[0].LastError, 0);
    EXPECT_DOUBLE_EQ(reports[0].ConnectTime.count(), 1e-3);
    EXPECT_GE(platform.Elapsed(), 151ms);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Fake, Shortage,
                         testing::Values(ShortageRow{"NoDescriptor", false, EMFILE},
                                         ShortageRow{"NoDescriptorInTheSystem", false, ENFILE},
                                         ShortageRow{"NoMemory", false, ENOMEM},
                                         ShortageRow{"NoBuffers", false, ENOBUFS},
                                         ShortageRow{"NoLocalPortForAWholeTimeout", true,
                                                     EADDRNOTAVAIL},
                                         ShortageRow{"NoPortToBind", true, EAGAIN},
                                         ShortageRow{"NoBuffersToConnect", true, ENOBUFS}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hosts that wait out someone else's shortage share the call's timeout: the
// call takes one timeout, not one a host.
TEST(ServiceCheck, ShortageWithNothingInFlightTakesOneTimeoutForAllHosts) {
    FakeServicePlatform platform;
    platform.openShortage = EMFILE;
    std::vector<std::string> texts;
    texts.reserve(20);
    for (int i = 0; i < 20; ++i) {
        texts.push_back("198.18.1." + std::to_string(i));
    }
    const auto reports = Check(platform, texts, 500ms);
    for (const auto& report : reports) {
        EXPECT_EQ(report.Outcome, Outcome::NoAnswer);
        EXPECT_EQ(report.LastError, EMFILE);
    }
    EXPECT_GE(platform.Elapsed(), 500ms);
    EXPECT_LT(platform.Elapsed(), 520ms);
}

// A look-up that fails for want of descriptors says so: a name's, and an
// interface's, without which no connect can be made.
TEST(ServiceCheck, LookUpWithoutDescriptorsCarriesItsError) {
    FakeServicePlatform platform;
    platform.exhausted = {"exhausted.test"};
    std::vector<IPUtilities::ServiceReport> reports;
    {
        const NoDescriptorsLeft none;
        ASSERT_TRUE(none.Holds());
        reports = Check(platform, {"exhausted.test", "fe80::1%lo"});
    }
    EXPECT_EQ(reports[0].Outcome, Outcome::NoAnswer);
    EXPECT_EQ(reports[1].Outcome, Outcome::CheckNotPossible);
    for (const auto& report : reports) {
        EXPECT_EQ(report.LastError, EMFILE);
        EXPECT_EQ(report.Destination, "");
    }
    EXPECT_TRUE(platform.connectsAt.empty());
}

// Each host's report goes to the callback once, when it is final, and is
// the report the call returns.
TEST(ServiceCheck, CallbackHearsOfEachHostWhenItIsDecided) {
    FakeServicePlatform platform;
    platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 3ms};
    platform.hosts["198.18.1.3"] = {Behaviour::Resets, 40ms};
    const std::vector<std::string> texts{"unknown.test", "198.18.1.1", "198.18.1.2", "198.18.1.3"};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<std::pair<std::size_t, nanoseconds>> told;
    std::vector<IPUtilities::ServiceReport> seen(texts.size());
    const auto reports =
        detail::CheckService(views, 5025, 100ms, {}, platform,
                             [&](std::size_t index, const IPUtilities::ServiceReport& report) {
                                 told.emplace_back(index, platform.Elapsed());
                                 seen.at(index) = report;
                             });
    const std::vector<std::pair<std::size_t, nanoseconds>> expected{
        {0, 0ns}, {1, 3ms}, {3, 40ms}, {2, 100ms}};
    EXPECT_EQ(told, expected);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(seen[i].Outcome, reports[i].Outcome) << i;
        EXPECT_EQ(seen[i].LastError, reports[i].LastError) << i;
        EXPECT_EQ(seen[i].Destination, reports[i].Destination) << i;
    }
}

TEST(ServiceCheck, CallbackThatThrowsEndsTheCallWithEverySocketClosed) {
    FakeServicePlatform platform;
    platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 3ms};
    const std::vector<std::string_view> views{"198.18.1.1", "198.18.1.2", "198.18.1.3"};
    EXPECT_THROW(detail::CheckService(
                     views, 5025, 100ms, {}, platform,
                     [](std::size_t /*index*/, const IPUtilities::ServiceReport& /*report*/) {
                         throw std::runtime_error("enough");
                     }),
                 std::runtime_error);
    EXPECT_EQ(platform.Elapsed(), 3ms);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

TEST(ServiceCheck, StopEndsTheCallWithinItsSliceAndKeepsWhatWasDecided) {
    FakeServicePlatform platform;
    std::stop_source stop;
    platform.stopper = &stop;
    platform.stopAt = 300ms;
    platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 1ms};
    platform.hosts["198.18.1.3"] = {Behaviour::Accepts, 400ms};
    const auto reports =
        Check(platform, {"198.18.1.1", "198.18.1.2", "198.18.1.3"}, 2500ms, stop.get_token());
    EXPECT_EQ(reports[0].Outcome, Outcome::Open);
    EXPECT_FALSE(reports[0].Stopped);
    for (const std::size_t i : {1, 2}) {
        EXPECT_EQ(reports[i].Outcome, Outcome::NoAnswer);
        EXPECT_TRUE(reports[i].Stopped);
        EXPECT_EQ(reports[i].LastError, 0);
    }
    EXPECT_GE(platform.Elapsed(), 300ms);
    EXPECT_LE(platform.Elapsed(), 310ms);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

TEST(ServiceCheck, StoppedBeforeTheCallLooksNothingUp) {
    FakeServicePlatform platform;
    std::stop_source stop;
    stop.request_stop();
    const auto reports = Check(platform, {"open.test", "198.18.1.1"}, 2500ms, stop.get_token());
    EXPECT_TRUE(platform.resolved.empty());
    EXPECT_TRUE(platform.connectsAt.empty());
    for (const auto& report : reports) {
        EXPECT_EQ(report.Outcome, Outcome::NoAnswer);
        EXPECT_TRUE(report.Stopped);
    }
}

TEST(ServiceCheck, FailedWaitEndsEveryConnectInFlight) {
    FakeServicePlatform platform;
    platform.pollError = ENOMEM;
    const auto reports = Check(platform, {"198.18.1.1", "198.18.1.2"});
    for (const auto& report : reports) {
        EXPECT_EQ(report.Outcome, Outcome::NoAnswer);
        EXPECT_EQ(report.LastError, ENOMEM);
    }
    EXPECT_EQ(platform.StillOpen(), 0U);
}

TEST(ServiceCheck, TimeoutOutsideItsRangeIsRefused) {
    FakeServicePlatform platform;
    EXPECT_THROW(Check(platform, {"198.18.1.1"}, -1ms), std::invalid_argument);
    EXPECT_THROW(Check(platform, {"198.18.1.1"}, 3600001ms), std::invalid_argument);
    EXPECT_EQ(Check(platform, {"198.18.1.1"}, 0ms)[0].LastError, ETIMEDOUT);
}

// A connection to its own socket is no server: it is refused, and reset so
// that nothing of it stays behind.
TEST(ServiceCheck, SelfConnectIsRefused) {
    FakeServicePlatform platform;
    platform.boundPort = 5025;
    platform.hosts["127.0.0.1"] = {Behaviour::Accepts, 1ms};
    platform.hosts["::1"] = {Behaviour::Accepts, 1ms};
    platform.hosts["198.18.1.1"] = {Behaviour::Accepts, 1ms};
    const auto reports = Check(platform, {"127.0.0.1", "::1", "198.18.1.1"});
    for (const std::size_t i : {0, 1}) {
        EXPECT_EQ(reports[i].Outcome, Outcome::Refused) << i;
        EXPECT_EQ(reports[i].LastError, ECONNREFUSED) << i;
        EXPECT_DOUBLE_EQ(reports[i].ConnectTime.count(), 1e-3) << i;
    }
    EXPECT_EQ(reports[2].Outcome, Outcome::Open);
    EXPECT_EQ(platform.resets, 3);
    EXPECT_EQ(platform.StillOpen(), 0U);
}

// The system's own services, with every socket bound to one source port
// before its connect, as the kernel may pick it for a local destination.
class BoundSourcePort final : public detail::ServicePlatform {
public:
    explicit BoundSourcePort(std::uint16_t port) : port_(port) {}

    detail::StreamOpened Open(int family) override {
        const detail::StreamOpened opened = system_.Open(family);
        const int on = 1;
        setsockopt(opened.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const detail::SocketAddress local = detail::ToSocketAddress(
            family == AF_INET ? detail::Address(htonl(INADDR_LOOPBACK))
                              : detail::IPv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
            port_);
        EXPECT_EQ(bind(opened.fd, local.Get(), local.length), 0) << std::strerror(errno);
        return opened;
    }
    int Connect(int fd, const detail::Address& address, std::uint16_t port) override {
        return system_.Connect(fd, address, port);
    }
    bool ConnectedToItself(int fd) override { return system_.ConnectedToItself(fd); }
    int Poll(std::span<pollfd> watched, int timeoutMs) override {
        return system_.Poll(watched, timeoutMs);
    }
    void Close(int fd, bool reset) override { system_.Close(fd, reset); }
    detail::Resolution Resolve(const std::string& name, bool v4Only) override {
        return system_.Resolve(name, v4Only);
    }
    nanoseconds Now() override { return system_.Now(); }
    int TakeSocketError(int fd) override { return system_.TakeSocketError(fd); }

private:
    detail::LinuxServicePlatform system_;
    std::uint16_t port_;
};

// A port of loopback where nothing listens, free for a moment.
std::uint16_t UnusedPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// The kernel makes the connection (a simultaneous open with itself); the
// check must still say that nothing listens.
TEST(ServiceCheck, SelfConnectOnLoopbackIsRefused) {
    const std::uint16_t port = UnusedPort();
    BoundSourcePort platform(port);
    const std::vector<std::string_view> hosts{"127.0.0.1"};
    const auto reports = detail::CheckService(hosts, port, 2500ms, {}, platform);
    EXPECT_EQ(reports[0].Outcome, Outcome::Refused);
    EXPECT_EQ(reports[0].LastError, ECONNREFUSED);
    EXPECT_EQ(IPUtilities::CheckService("127.0.0.1", port).Outcome, Outcome::Refused);
}

// A server on every loopback address that accepts each connection and
// resets it at once, on a thread of its own.
class AcceptThenReset {
public:
    AcceptThenReset() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 1024), 0);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        server_ = std::jthread([this](const std::stop_token& stop) { Serve(stop); });
    }
    AcceptThenReset(const AcceptThenReset&) = delete;
    AcceptThenReset& operator=(const AcceptThenReset&) = delete;
    ~AcceptThenReset() {
        server_.request_stop();
        server_.join();
        close(listener_);
    }

    std::uint16_t Port() const { return port_; }

private:
    void Serve(const std::stop_token& stop) const {
        while (!stop.stop_requested()) {
            pollfd watched{listener_, POLLIN, 0};
            poll(&watched, 1, 10);
            for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                const linger abort{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                close(fd);
            }
        }
    }

    int listener_;
    std::uint16_t port_ = 0;
    std::jthread server_;
};

// The handshake completed, so each host is Open, though its reset comes
// before the check looks.
TEST(ServiceCheck, AcceptedThenResetIsOpenOnLoopback) {
    const AcceptThenReset server;
    std::vector<std::string> texts;
    texts.reserve(500);
    for (int i = 0; i < 500; ++i) {
        texts.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    }
    const std::vector<std::string_view> hosts(texts.begin(), texts.end());
    const auto reports = IPUtilities::CheckService(hosts, server.Port());
    int open = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        open += reports[i].Outcome == Outcome::Open ? 1 : 0;
        EXPECT_EQ(reports[i].Outcome, Outcome::Open) << texts[i] << " " << reports[i].LastError;
        EXPECT_FALSE(std::isnan(reports[i].ConnectTime.count())) << texts[i];
    }
    EXPECT_EQ(open, 500);
}

// The public entry on loopback: a listening socket of the test's own is
// open, a port just closed is refused.
TEST(ServiceCheck, PublicEntryOnLoopback) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::uint16_t port = ntohs(address.sin_port);
    const std::string_view host = "127.0.0.1";
    const auto open = IPUtilities::CheckService(std::span(&host, 1), port);
    close(listener);
    const auto refused = IPUtilities::CheckService(std::span(&host, 1), port);
    EXPECT_EQ(open[0].Outcome, Outcome::Open);
    EXPECT_EQ(refused[0].Outcome, Outcome::Refused);
    EXPECT_EQ(refused[0].LastError, ECONNREFUSED);
}

}  // namespace
}  // namespace ServiceTest
