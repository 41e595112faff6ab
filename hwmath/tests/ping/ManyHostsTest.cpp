// Many hosts in one call against a scripted system: each host's check is
// the one it gets alone, whatever the others' traffic does, and the reports
// say why each ended as it did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <string>

#include "FakePlatform.h"
#include "ping/Ping.h"

namespace PingTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::PingOutcome;

constexpr std::uint32_t kA = Address(198, 18, 1, 1);
constexpr std::uint32_t kB = Address(198, 18, 1, 2);
constexpr std::uint32_t kC = Address(198, 18, 1, 3);
constexpr const char* kTextA = "198.18.1.1";
constexpr const char* kTextB = "198.18.1.2";
constexpr const char* kTextC = "198.18.1.3";
// kOther is a checked host too, where a row needs one.
constexpr const char* kTextOther = "198.18.1.99";

const auto CaseName = [](const auto& info) { return std::string(info.param.name); };

double Milliseconds(std::chrono::duration<double> duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

std::vector<Arrival> At(std::chrono::nanoseconds after, Packet packet = Packet::Reply) {
    return {{after, packet}};
}

struct Expect {
    Outcome outcome;
    int requests;
    double roundTripMs = std::nan("");  ///< NaN: no answer
    int errorType = -1;                 ///< of the error that ended the last attempt; -1 none
    int sendError = 0;
};

struct ManyRow {
    const char* name;
    Script script;
    std::vector<std::string_view> addresses;
    std::vector<Expect> expected;
    std::chrono::nanoseconds elapsed;
};

void PrintTo(const ManyRow& row, std::ostream* out) { *out << row.name; }

class ManyHosts : public testing::TestWithParam<ManyRow> {};

TEST_P(ManyHosts, EachHostGetsTheCheckItGetsAlone) {
    const ManyRow& row = GetParam();
    FakePlatform platform(row.script);
    const std::vector<detail::PingReport> reports = detail::Check(row.addresses, platform);
    ASSERT_EQ(reports.size(), row.expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const detail::PingReport& report = reports[i];
        const Expect& expect = row.expected[i];
        SCOPED_TRACE(testing::Message() << "host " << i << " " << row.addresses[i]);
        EXPECT_EQ(report.Outcome, expect.outcome);
        EXPECT_EQ(report.Requests, expect.requests);
        if (std::isnan(expect.roundTripMs)) {
            EXPECT_TRUE(std::isnan(report.RoundTrip.count())) << report.RoundTrip.count();
        } else {
            EXPECT_DOUBLE_EQ(Milliseconds(report.RoundTrip), expect.roundTripMs);
        }
        EXPECT_EQ(report.LastError ? report.LastError->Type : -1, expect.errorType);
        EXPECT_EQ(report.SendError, expect.sendError);
    }
    EXPECT_EQ(Milliseconds(platform.Elapsed()), Milliseconds(row.elapsed));
    // Every look-up comes before the first request; one socket, closed last.
    const auto firstSend = std::find(platform.calls.begin(), platform.calls.end(), "send");
    EXPECT_EQ(std::find_if(firstSend, platform.calls.end(),
                           [](const std::string& call) { return call.starts_with("resolve"); }),
              platform.calls.end());
    const auto closes =
        std::count_if(platform.calls.begin(), platform.calls.end(),
                      [](const std::string& call) { return call.starts_with("close"); });
    EXPECT_EQ(closes, platform.opened >= 0 ? 1 : 0);
    if (platform.opened >= 0) {
        EXPECT_EQ(platform.calls.back(), "close 3");
    }
}

std::vector<ManyRow> Rows() {
    const std::vector<Arrival> unreachable = At(1ms, Packet::UnreachableQueued);
    std::vector<int> alwaysFull(20000, EAGAIN);
    alwaysFull[0] = 0;
    return {
        {"RepliesInterleavedAndOutOfOrder",
         {.byDestination = {{kA, {At(30ms)}}, {kB, {At(10ms)}}, {kC, {At(20ms)}}}},
         {kTextA, kTextB, kTextC},
         {{Outcome::Reachable, 1, 30}, {Outcome::Reachable, 1, 10}, {Outcome::Reachable, 1, 20}},
         30ms},
        {"OneHostsErrorEndsOnlyItsOwnAttempt",
         {.byDestination = {{kA, {unreachable, unreachable, unreachable, unreachable}},
                            {kB, {At(5ms)}}}},
         {kTextA, kTextB},
         {{Outcome::NoReply, 4, std::nan(""), 3}, {Outcome::Reachable, 1, 5}},
         5ms},
        {"ErrorThenAnswer",
         {.byDestination = {{kA, {unreachable, At(2ms)}}, {kB, {At(5ms)}}}},
         {kTextA, kTextB},
         {{Outcome::Reachable, 2, 2}, {Outcome::Reachable, 1, 5}},
         5ms},
        {"DuplicatedReplies",
         {.byDestination = {{kA, {{{1ms, Packet::Reply}, {2ms, Packet::Reply}}}}, {kB, {At(3ms)}}}},
         {kTextA, kTextB},
         {{Outcome::Reachable, 1, 1}, {Outcome::Reachable, 1, 3}},
         3ms},
        // Each reply to A comes from kOther, which is checked too and
        // silent: it is neither A's answer nor kOther's.
        {"ReplyFromAnotherCheckedHost",
         {.byDestination = {{kA,
                             {At(1ms, Packet::ReplyOtherSource), At(1ms, Packet::ReplyOtherSource),
                              At(1ms, Packet::ReplyOtherSource),
                              At(1ms, Packet::ReplyOtherSource)}}}},
         {kTextA, kTextOther},
         {{Outcome::NoReply, 4}, {Outcome::NoReply, 4}},
         10s},
        // The first request's answer comes 500 ms into the second attempt.
        {"LateAnswerToAnEarlierAttempt",
         {.byDestination = {{kA, {At(3000ms), At(1000ms)}}, {kB, {At(4ms)}}}},
         {kTextA, kTextB},
         {{Outcome::Reachable, 2, 1000}, {Outcome::Reachable, 1, 4}},
         3500ms},
        {"SameAddressTwiceIsCheckedTwice",
         {.byDestination = {{kA, {At(1ms), At(2ms)}}}},
         {kTextA, kTextA},
         {{Outcome::Reachable, 1, 1}, {Outcome::Reachable, 1, 2}},
         2ms},
        // The second request meets a full buffer twice; its clock starts
        // when it leaves, 2 ms later.
        {"FullSendBufferDelaysTheRequest",
         {.byDestination = {{kA, {At(1ms)}}, {kB, {At(1ms)}}}, .sendErrors = {0, EAGAIN, ENOBUFS}},
         {kTextA, kTextB},
         {{Outcome::Reachable, 1, 1}, {Outcome::Reachable, 1, 1}},
         3ms},
        {"BufferFullForAWholeTimeoutRefusesTheAttempt",
         {.byDestination = {{kA, {At(1ms)}}}, .sendErrors = alwaysFull},
         {kTextA, kTextB},
         {{Outcome::Reachable, 1, 1}, {Outcome::NoReply, 0, std::nan(""), -1, EAGAIN}},
         10s},
        // Every send of the first host meets a forged error's pending error,
        // twenty times in a row: it is tried again, counted once, and ends
        // no attempt.
        {"SendsFailedByAFloodOfErrorsAreTriedAgain",
         {.byDestination = {{kA, {At(1ms)}}}, .floodedSends = 20},
         {kTextA, kTextB},
         {{Outcome::Reachable, 1, 1}, {Outcome::NoReply, 4}},
         10s},
        // More pending errors than the channel tries at once: the silent
        // host waits its turn as at a full buffer, 1 ms, and still gets all
        // four attempts; the other host's send takes the rest of the flood.
        {"SendsFailedByALongerFloodWaitTheirTurn",
         {.byDestination = {{kA, {At(1ms)}}}, .floodedSends = 300},
         {kTextB, kTextA},
         {{Outcome::NoReply, 4}, {Outcome::Reachable, 1, 1}},
         10001ms},
        // Every send of the silent host, and the first of the answering
        // one, meets a pending error whose queue entry an earlier read took:
        // each is tried again, and no attempt ends.
        {"SendsFailedByErrorsReadAlreadyAreTriedAgain",
         {.byDestination = {{kA, {At(1ms)}}}, .lateErrors = {0, 2, 4, 6, 8}},
         {kTextB, kTextA},
         {{Outcome::NoReply, 4}, {Outcome::Reachable, 1, 1}},
         10s},
        {"FailedSendsEndOnlyTheirOwnAttempts",
         {.byDestination = {{kB, {At(7ms)}}}, .sendErrors = std::vector<int>(8, ENETUNREACH)},
         {kTextA, kTextB},
         {{Outcome::NoReply, 0, std::nan(""), -1, ENETUNREACH}, {Outcome::Reachable, 1, 7}},
         7ms},
        {"LookUpsThatFailAmongNamesThatResolve",
         {.names = {{"a.test", kA}, {"b.test", kB}},
          .exhausted = {"b.test"},
          .byDestination = {{kA, {At(1ms)}}}},
         {"a.test", "b.test", "c.test", kTextC},
         {{Outcome::Reachable, 1, 1},
          {Outcome::NoReply, 0},
          {Outcome::AddressNotFound, 0},
          {Outcome::NoReply, 4}},
         10s},
        {"NotPossibleForAnyHost",
         {.datagramOpenError = EACCES, .rawOpenError = EPERM},
         {kTextA, "unknown.test"},
         {{Outcome::CheckNotPossible, 0}, {Outcome::CheckNotPossible, 0}},
         0ms},
        {"NoSocketForWantOfDescriptors",
         {.datagramOpenError = EMFILE, .rawOpenError = EMFILE},
         {kTextA, "unknown.test"},
         {{Outcome::NoReply, 0}, {Outcome::AddressNotFound, 0}},
         0ms},
    };
}
INSTANTIATE_TEST_SUITE_P(Table, ManyHosts, testing::ValuesIn(Rows()), CaseName);

TEST(ManyHostsCall, EmptyListTouchesNothing) {
    FakePlatform platform({});
    EXPECT_TRUE(detail::Check({}, platform).empty());
    EXPECT_TRUE(platform.calls.empty());
}

// Requests leave at most 16 a millisecond, so that a burst of replies fits
// the receive buffer; each attempt's clock starts when its own request left.
TEST(ManyHostsCall, RequestsArePacedAndEachClockStartsWhenItsRequestLeaves) {
    Script script;
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t address = Address(198, 18, 2, static_cast<std::uint8_t>(i));
        script.byDestination[address] = {At(1ms)};
        texts.push_back("198.18.2." + std::to_string(i));
    }
    const std::vector<std::string_view> addresses(texts.begin(), texts.end());
    FakePlatform platform(script);
    const std::vector<detail::PingReport> reports = detail::Check(addresses, platform);
    ASSERT_EQ(platform.sent.size(), 100U);
    for (std::size_t i = 0; i < platform.sent.size(); ++i) {
        const std::size_t interval = i / 16;
        EXPECT_EQ(Milliseconds(platform.sent[i].at - platform.sent[0].at),
                  static_cast<double>(interval))
            << i;
        EXPECT_EQ(reports[i].Outcome, Outcome::Reachable) << i;
        EXPECT_DOUBLE_EQ(Milliseconds(reports[i].RoundTrip), 1.0) << i;
    }
}

// Every request of a call has a sequence number of its own, so that no
// answer can be taken for another host's or another attempt's; and none
// follows from another: a full channel's numbers are a shuffle of them all.
TEST(ManyHostsCall, NoTwoRequestsShareASequenceNumber) {
    FakePlatform platform(Script{});
    const std::vector<std::string> texts(16384, kTextA);
    const std::vector<std::string_view> addresses(texts.begin(), texts.end());
    detail::Check(addresses, platform);
    ASSERT_EQ(platform.sent.size(), 65536U);
    std::vector<std::uint16_t> sequences;
    std::size_t steps = 0;  // of one from the request before
    for (const SentRequest& request : platform.sent) {
        EXPECT_EQ(Word(request.packet, 4), Word(platform.sent[0].packet, 4));
        steps += !sequences.empty() &&
                 Word(request.packet, 6) == static_cast<std::uint16_t>(sequences.back() + 1);
        sequences.push_back(Word(request.packet, 6));
    }
    std::sort(sequences.begin(), sequences.end());
    EXPECT_EQ(std::adjacent_find(sequences.begin(), sequences.end()), sequences.end());
    EXPECT_LT(steps, 10U);
}

// A send that meets a full buffer delays only its own host: the next host's
// request leaves at once. Only when that one is blocked too (the socket
// itself is full) does every host wait.
TEST(ManyHostsCall, ABlockedSendHoldsUpOnlyItsOwnHost) {
    FakePlatform platform({.byDestination = {{kA, {At(1ms)}}, {kB, {At(1ms)}}, {kC, {At(1ms)}}},
                           .sendErrors = {EAGAIN, 0, EAGAIN, EAGAIN, 0, 0}});
    const std::vector<std::string_view> addresses{kTextA, kTextB, kTextC};
    const std::vector<detail::PingReport> reports = detail::Check(addresses, platform);
    std::vector<std::pair<std::uint32_t, double>> sends;
    for (const SentRequest& request : platform.sent) {
        sends.emplace_back(request.destination, Milliseconds(request.at - platform.sent[0].at));
    }
    const std::vector<std::pair<std::uint32_t, double>> expected{{kA, 0}, {kB, 0}, {kC, 0},
                                                                 {kA, 1}, {kC, 1}, {kA, 2}};
    EXPECT_EQ(sends, expected);
    for (const detail::PingReport& report : reports) {
        EXPECT_EQ(report.Outcome, Outcome::Reachable);
        EXPECT_EQ(report.Requests, 1);
    }
}

// A hostile host of the list sees its own request and forges the others'
// answers from it: replies from each of them and errors quoting requests to
// them, with its own identifier and nonce and the sequence numbers that
// follow or precede its own. No other host's outcome changes.
class HostileHost : public testing::TestWithParam<SocketKind> {};

TEST_P(HostileHost, SpeaksForNoOther) {
    const std::uint32_t victims[] = {kB, kC, kOther};
    std::vector<Arrival> forged{{1ms, Packet::Reply}};
    for (const std::uint32_t victim : victims) {
        for (int offset = -12; offset <= 12; ++offset) {
            if (offset != 0) {
                forged.push_back({0ms, Packet::SpoofedReply, victim, offset});
                forged.push_back({0ms, Packet::SpoofedErrorQueued, victim, offset});
            }
        }
    }
    Script script{.datagramOpenError = GetParam() == SocketKind::Raw ? EACCES : 0,
                  .byDestination = {{kA, {forged}}}};
    FakePlatform platform(script);
    const std::vector<std::string_view> addresses{kTextA, kTextB, kTextC, kTextOther};
    const std::vector<detail::PingReport> reports = detail::Check(addresses, platform);
    EXPECT_EQ(reports[0].Outcome, Outcome::Reachable);
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].Outcome, Outcome::NoReply) << i;
        EXPECT_EQ(reports[i].Requests, 4) << i;
        EXPECT_FALSE(reports[i].LastError.has_value()) << i;
    }
    EXPECT_EQ(Milliseconds(platform.Elapsed()), 10000.0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HostileHost,
                         testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         [](const auto& info) {
                             return info.param == SocketKind::Raw ? "Raw" : "Datagram";
                         });

struct ReportRow {
    const char* name;
    Script script;
    std::string address;
    std::string destination;
    std::optional<IPUtilities::IcmpError> lastError;
};

void PrintTo(const ReportRow& row, std::ostream* out) { *out << row.name; }

class ReportFields : public testing::TestWithParam<ReportRow> {};

// What a report names besides its outcome: the address checked and the
// error that ended the last attempt, with its sender.
TEST_P(ReportFields, NameTheDestinationAndTheLastError) {
    const ReportRow& row = GetParam();
    FakePlatform platform(row.script);
    const detail::PingReport report = detail::Report(row.address, platform);
    EXPECT_EQ(report.Destination, row.destination);
    ASSERT_EQ(report.LastError.has_value(), row.lastError.has_value());
    if (row.lastError) {
        EXPECT_EQ(report.LastError->Type, row.lastError->Type);
        EXPECT_EQ(report.LastError->Code, row.lastError->Code);
        EXPECT_EQ(report.LastError->Sender, row.lastError->Sender);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportFields,
    testing::Values(ReportRow{"Answered", {.arrivals = {At(1ms)}}, kTextA, kTextA, std::nullopt},
                    ReportRow{"NamedHost",
                              {.names = {{"a.test", kA}}, .arrivals = {At(1ms)}},
                              "a.test",
                              kTextA,
                              std::nullopt},
                    ReportRow{"ZeroIsThisHost", {}, "0.0.0.0", "127.0.0.1", std::nullopt},
                    ReportRow{"NotFound", {}, "unknown.test", "", std::nullopt},
                    ReportRow{"NotPossible",
                              {.datagramOpenError = EACCES, .rawOpenError = EACCES},
                              kTextA,
                              "",
                              std::nullopt},
                    // The router's error through a raw socket's receive queue; the
                    // queued ones carry the router too (see the real-socket tests).
                    ReportRow{
                        "RefusedByARouter",
                        {.datagramOpenError = EACCES,
                         .arrivals = {At(1ms, Packet::Unreachable), At(1ms, Packet::Unreachable),
                                      At(1ms, Packet::Unreachable), At(1ms, Packet::Unreachable)}},
                        kTextA,
                        kTextA,
                        IPUtilities::IcmpError{3, 1, "198.18.0.254"}},
                    ReportRow{"AnsweredAfterAnError",
                              {.arrivals = {At(1ms, Packet::UnreachableQueued), At(1ms)}},
                              kTextA,
                              kTextA,
                              std::nullopt}),
    CaseName);

// Other attempts and timeouts than four of 2.5 s: a silent host costs
// attempts × timeout, and an answer to a later attempt ends its check.
struct ScheduleRow {
    const char* name;
    detail::Schedule schedule;
    Script script;
    std::vector<Expect> expected;
    std::chrono::nanoseconds elapsed;
};

void PrintTo(const ScheduleRow& row, std::ostream* out) { *out << row.name; }

class Schedules : public testing::TestWithParam<ScheduleRow> {};

TEST_P(Schedules, SetTheAttemptsAndTheirWait) {
    const ScheduleRow& row = GetParam();
    FakePlatform platform(row.script);
    const std::vector<std::string_view> addresses{kTextA, kTextB};
    const std::vector<detail::PingReport> reports =
        detail::Check(addresses, platform, {}, detail::Families::Both, row.schedule);
    ASSERT_EQ(reports.size(), row.expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "host " << addresses[i]);
        EXPECT_EQ(reports[i].Outcome, row.expected[i].outcome);
        EXPECT_EQ(reports[i].Requests, row.expected[i].requests);
    }
    EXPECT_EQ(Milliseconds(platform.Elapsed()), Milliseconds(row.elapsed));
}

INSTANTIATE_TEST_SUITE_P(
    ManyHosts, Schedules,
    testing::Values(ScheduleRow{"TwoShortAttempts",
                                {2, 300ms},
                                {.byDestination = {{kB, {{}, At(3ms)}}}},
                                {{Outcome::NoReply, 2}, {Outcome::Reachable, 2}},
                                600ms},
                    ScheduleRow{"OneAttempt",
                                {1, 50ms},
                                {.byDestination = {{kB, {At(3ms)}}}},
                                {{Outcome::NoReply, 1}, {Outcome::Reachable, 1}},
                                50ms},
                    ScheduleRow{"TenLongAttempts",
                                {10, 4s},
                                {.byDestination = {{kB, {At(3ms)}}}},
                                {{Outcome::NoReply, 10}, {Outcome::Reachable, 1}},
                                40s}),
    CaseName);

TEST(PublicOptions, OutOfRangeAreRefusedAndTheDefaultsAreTheChecksOwn) {
    const std::vector<std::string_view> none;
    for (const IPUtilities::PingOptions options :
         {IPUtilities::PingOptions{0, 2500ms}, IPUtilities::PingOptions{101, 2500ms},
          IPUtilities::PingOptions{4, 0ms}, IPUtilities::PingOptions{4, 3600001ms}}) {
        EXPECT_THROW(IPUtilities::CheckReachability(none, options), std::invalid_argument)
            << options.Attempts << " attempts of " << options.Timeout.count() << " ms";
    }
    const detail::Schedule schedule;
    const IPUtilities::PingOptions defaults;
    EXPECT_EQ(defaults.Attempts, schedule.attempts);
    EXPECT_EQ(std::chrono::nanoseconds(defaults.Timeout), schedule.timeout);
    EXPECT_TRUE(IPUtilities::CheckReachability(none, defaults).empty());
}

}  // namespace
}  // namespace PingTest
