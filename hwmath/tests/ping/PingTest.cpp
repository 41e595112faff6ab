// The reachability check against a scripted system: every way a check can
// end, what it sends, and that its socket is released last.
#include <gtest/gtest.h>
#include <hwmath/IPUtilities.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>

#include "FakePlatform.h"
#include "ping/Icmp.h"
#include "ping/Ping.h"

namespace PingTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::PingOutcome;

constexpr std::uint32_t kHost = Address(198, 18, 1, 1);
constexpr std::uint32_t kLoopback = Address(127, 0, 0, 1);
constexpr std::uint32_t kAllOnes = 0xffffffff;

struct Row {
    std::string name{};
    Script script{};
    std::string address = "198.18.1.1";
    Outcome outcome = Outcome::Reachable;
    std::size_t sends = 1;
    std::chrono::nanoseconds elapsed = 0ns;
    std::optional<SocketKind> kind = SocketKind::Datagram;  ///< of the socket used
    std::vector<std::string> resolved{};  ///< the names the resolver was asked, in order
    std::uint32_t destination = kHost;    ///< of every request
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const std::vector<Arrival> kReplyAfter1ms{{1ms, Packet::Reply}};

// The script with datagram sockets refused, so that the check uses a raw one.
Row OnRawSocket(Row row) {
    row.name += "OnRaw";
    row.script.datagramOpenError = EACCES;
    row.kind = SocketKind::Raw;
    return row;
}

std::vector<Row> OnBothKinds(std::vector<Row> rows) {
    const std::size_t n = rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back(OnRawSocket(rows[i]));
    }
    return rows;
}

double Milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

class Scripted : public testing::TestWithParam<Row> {};

TEST_P(Scripted, EndsAsExpectedAndReleasesTheSocketLast) {
    const Row& row = GetParam();
    FakePlatform platform(row.script);
    EXPECT_EQ(detail::Report(row.address, platform).Outcome, row.outcome);
    EXPECT_EQ(platform.sent.size(), row.sends);
    EXPECT_EQ(Milliseconds(platform.Elapsed()), Milliseconds(row.elapsed));
    EXPECT_EQ(platform.kind, row.kind);
    EXPECT_EQ(platform.resolved, row.resolved);
    for (const SentRequest& request : platform.sent) {
        EXPECT_EQ(request.destination, row.destination);
    }
    // The one socket that opened is closed once, after every other call.
    const auto closes =
        std::count_if(platform.calls.begin(), platform.calls.end(),
                      [](const std::string& call) { return call.starts_with("close"); });
    if (platform.opened >= 0) {
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(platform.calls.back(), "close " + std::to_string(platform.opened));
    } else {
        EXPECT_EQ(closes, 0);
    }
}

std::string RowName(const testing::TestParamInfo<Row>& info) { return info.param.name; }

// Every way the check can end before or after it sends.
std::vector<Row> FailureTable() {
    const std::string nulInDotted("198.18.1.1\0junk", 15);
    return {
        {.name = "NeitherKindPermitted",
         .script = {.datagramOpenError = EACCES, .rawOpenError = EPERM},
         .address = "unknown.test",
         .outcome = Outcome::CheckNotPossible,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "NeitherKindSupported",
         .script = {.datagramOpenError = EAFNOSUPPORT, .rawOpenError = EPROTONOSUPPORT},
         .outcome = Outcome::CheckNotPossible,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "NotPermittedWhateverTheText",
         .script = {.datagramOpenError = EPERM, .rawOpenError = EACCES},
         .address = nulInDotted,
         .outcome = Outcome::CheckNotPossible,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "OutOfDescriptors",
         .script = {.datagramOpenError = EMFILE, .rawOpenError = EMFILE},
         .outcome = Outcome::NoReply,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "NotPermittedThenOutOfMemory",
         .script = {.datagramOpenError = EACCES, .rawOpenError = ENOMEM},
         .outcome = Outcome::NoReply,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "OutOfBuffersThenNotPermitted",
         .script = {.datagramOpenError = ENOBUFS, .rawOpenError = EPERM},
         .outcome = Outcome::NoReply,
         .sends = 0,
         .kind = std::nullopt},
        {.name = "OutOfDescriptorsButTheNameIsUnknown",
         .script = {.datagramOpenError = ENFILE, .rawOpenError = ENFILE},
         .address = "unknown.test",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .kind = std::nullopt,
         .resolved = {"unknown.test"}},
        // The socket took the last descriptor, and the resolver found none
        // for the hosts file: the name may well exist.
        {.name = "LookUpOutOfResources",
         .script = {.names = {{"answering.test", kHost}},
                    .exhausted = {"answering.test"},
                    .arrivals = {kReplyAfter1ms}},
         .address = "answering.test",
         .outcome = Outcome::NoReply,
         .sends = 0,
         .resolved = {"answering.test"}},
        {.name = "LookUpOutOfResourcesAndNoSocket",
         .script = {.datagramOpenError = EMFILE,
                    .rawOpenError = EMFILE,
                    .exhausted = {"answering.test"}},
         .address = "answering.test",
         .outcome = Outcome::NoReply,
         .sends = 0,
         .kind = std::nullopt,
         .resolved = {"answering.test"}},
        {.name = "OptionRefused",
         .script = {.failingOption = std::pair(IPPROTO_IP, IP_TTL)},
         .outcome = Outcome::NoReply,
         .sends = 0},
        // A larger receive queue is asked for, not needed.
        {.name = "ReceiveQueueSizeRefused",
         .script = {.failingOption = std::pair(SOL_SOCKET, SO_RCVBUF),
                    .arrivals = {kReplyAfter1ms}},
         .elapsed = 1ms},
        {.name = "RawFilterRefused",
         .script = {.datagramOpenError = EACCES, .failingOption = std::pair(SOL_RAW, ICMP_FILTER)},
         .outcome = Outcome::NoReply,
         .sends = 0,
         .kind = SocketKind::Raw},
        {.name = "UnknownName",
         .address = "unknown.test",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .resolved = {"unknown.test"}},
        {.name = "FirstAddressAllOnes",
         .script = {.names = {{"allones.test", kAllOnes}}},
         .address = "allones.test",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .resolved = {"allones.test"}},
        {.name = "NulInDottedText",
         .script = {.arrivals = {kReplyAfter1ms}},
         .address = nulInDotted,
         .outcome = Outcome::AddressNotFound,
         .sends = 0},
        {.name = "NulInKnownName",
         .script = {.names = {{"answering.test", kHost}}, .arrivals = {kReplyAfter1ms}},
         .address = std::string("answering.test\0", 15),
         .outcome = Outcome::AddressNotFound,
         .sends = 0},
        {.name = "Answers", .script = {.arrivals = {kReplyAfter1ms}}, .elapsed = 1ms},
        {.name = "NeverAnswers", .outcome = Outcome::NoReply, .sends = 4, .elapsed = 10s},
        {.name = "DatagramNotPermittedRawAnswers",
         .script = {.datagramOpenError = EACCES, .arrivals = {kReplyAfter1ms}},
         .elapsed = 1ms,
         .kind = SocketKind::Raw},
        {.name = "DatagramOutOfBuffersRawAnswers",
         .script = {.datagramOpenError = ENOBUFS, .arrivals = {kReplyAfter1ms}},
         .elapsed = 1ms,
         .kind = SocketKind::Raw},
    };
}
INSTANTIATE_TEST_SUITE_P(FailureTable, Scripted, testing::ValuesIn(FailureTable()), RowName);

// Which text reaches the resolver, and where the request goes.
std::vector<Row> AddressText() {
    auto dotted = [](std::string name, std::string text, std::uint32_t destination) {
        return Row{.name = std::move(name),
                   .script = {.arrivals = {kReplyAfter1ms}},
                   .address = std::move(text),
                   .elapsed = 1ms,
                   .destination = destination};
    };
    return {
        dotted("FourParts", "198.18.0.7", Address(198, 18, 0, 7)),
        dotted("TwoParts", "127.1", kLoopback),
        dotted("Hexadecimal", "0x7f.0.0.1", kLoopback),
        dotted("Octal", "0177.0.0.1", kLoopback),
        dotted("OneNumber", "3323068417", Address(198, 18, 0, 1)),
        dotted("AnythingAfterWhiteSpace", "198.18.0.7\tand more", Address(198, 18, 0, 7)),
        dotted("ZeroIsThisHost", "0.0.0.0", kLoopback),
        {.name = "AllOnesGoesToTheResolver",
         .script = {.names = {{"255.255.255.255", kAllOnes}}},
         .address = "255.255.255.255",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .resolved = {"255.255.255.255"}},
        {.name = "AllOnesOtherwiseWrittenGoesToTheResolver",
         .script = {.names = {{"0xffffffff", kHost}}, .arrivals = {kReplyAfter1ms}},
         .address = "0xffffffff",
         .elapsed = 1ms,
         .resolved = {"0xffffffff"}},
        {.name = "Name",
         .script = {.names = {{"answering.test", kHost}}, .arrivals = {kReplyAfter1ms}},
         .address = "answering.test",
         .elapsed = 1ms,
         .resolved = {"answering.test"}},
        {.name = "NameOfZeroIsThisHost",
         .script = {.names = {{"zero.test", 0}}, .arrivals = {kReplyAfter1ms}},
         .address = "zero.test",
         .elapsed = 1ms,
         .resolved = {"zero.test"},
         .destination = kLoopback},
        {.name = "Empty",
         .address = "",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .resolved = {""}},
        {.name = "LeadingSpace",
         .address = " 198.18.1.1",
         .outcome = Outcome::AddressNotFound,
         .sends = 0,
         .resolved = {" 198.18.1.1"}},
    };
}
INSTANTIATE_TEST_SUITE_P(AddressText, Scripted, testing::ValuesIn(AddressText()), RowName);

// How attempts follow one another: answers, errors, failed sends, waits.
std::vector<Row> Attempts() {
    std::vector<Row> rows = OnBothKinds({
        {.name = "AnswerToTheFirst",
         .script = {.arrivals = {{{3ms, Packet::Reply}}}},
         .elapsed = 3ms},
        {.name = "AnswerToTheThird",
         .script = {.arrivals = {{}, {}, {{3ms, Packet::Reply}}}},
         .sends = 3,
         .elapsed = 5003ms},
        {.name = "AnswerWithData",
         .script = {.arrivals = {{{3ms, Packet::ReplyWithPayload}}}},
         .elapsed = 3ms},
        {.name = "NoAnswer", .outcome = Outcome::NoReply, .sends = 4, .elapsed = 10s},
        {.name = "UnreachableEndsTheAttempt",
         .script = {.arrivals = {{{2ms, Packet::UnreachableQueued}}, kReplyAfter1ms}},
         .sends = 2,
         .elapsed = 3ms},
        {.name = "TimeExceededEndsTheAttempt",
         .script = {.arrivals = {{{2ms, Packet::TimeExceededQueued}}, kReplyAfter1ms}},
         .sends = 2,
         .elapsed = 3ms},
        {.name = "ParameterProblemEndsTheAttempt",
         .script = {.arrivals = {{{2ms, Packet::ParameterProblemQueued}}, kReplyAfter1ms}},
         .sends = 2,
         .elapsed = 3ms},
        {.name = "ErrorsToEveryRequest",
         .script = {.arrivals = {{{2ms, Packet::UnreachableQueued}},
                                 {{2ms, Packet::UnreachableQueued}},
                                 {{2ms, Packet::UnreachableQueued}},
                                 {{2ms, Packet::UnreachableQueued}}}},
         .outcome = Outcome::NoReply,
         .sends = 4,
         .elapsed = 8ms},
        // A refusal of the system's own fails the send's second try as well.
        {.name = "FailedSendEndsTheAttempt",
         .script = {.arrivals = {{}, {}, kReplyAfter1ms}, .sendErrors = {ENETUNREACH, ENETUNREACH}},
         .sends = 3,
         .elapsed = 1ms},
        {.name = "EverySendFails",
         .script = {.sendErrors = {EHOSTUNREACH, EHOSTUNREACH, EACCES, EACCES, ENETUNREACH,
                                   ENETUNREACH, EHOSTUNREACH, EHOSTUNREACH}},
         .outcome = Outcome::NoReply,
         .sends = 8},
        // Each attempt's send meets a pending error whose queue entry the
        // read before it took: its second try leaves, so the fourth
        // attempt is still there to be answered.
        {.name = "SendsFailedByErrorsReadAlreadyAreTriedAgain",
         .script = {.arrivals = {{}, {}, {}, {}, {}, {}, {}, kReplyAfter1ms},
                    .lateErrors = {0, 2, 4, 6}},
         .sends = 8,
         .elapsed = 7501ms},
        {.name = "RedirectIsNoFailure",
         .script = {.arrivals = {{{1ms, Packet::RedirectQueued}, {100ms, Packet::Reply}}}},
         .elapsed = 100ms},
        {.name = "SourceQuenchIsNoFailure",
         .script = {.arrivals = {{{1ms, Packet::SourceQuenchQueued}, {100ms, Packet::Reply}}}},
         .elapsed = 100ms},
        {.name = "LateAnswerToAnEarlierRequestIsNotCounted",
         .script = {.arrivals = {{{3000ms, Packet::Reply}},
                                 {{3000ms, Packet::Reply}},
                                 {{3000ms, Packet::Reply}}}},
         .outcome = Outcome::NoReply,
         .sends = 4,
         .elapsed = 10s},
        {.name = "InterruptedWaitKeepsItsDeadline",
         .script = {.arrivals = {{}, kReplyAfter1ms}, .interruptions = {1000ms, 1000ms}},
         .sends = 2,
         .elapsed = 2501ms},
        // Without emptying the error queue and the pending error before the
        // next send, the pending error would fail it.
        {.name = "ErrorsLeftOverAreClearedBeforeTheNextSend",
         .script = {.arrivals = {{{1ms, Packet::UnreachableQueued}, {1ms, Packet::RedirectQueued}},
                                 kReplyAfter1ms}},
         .sends = 2,
         .elapsed = 2ms},
        {.name = "ErrorPendingBeforeTheFirstSendIsCleared",
         .script = {.arrivals = {kReplyAfter1ms}, .pendingAtOpen = ECONNREFUSED},
         .elapsed = 1ms},
        // POLLERR with an empty error queue until the error is read.
        {.name = "PendingErrorAloneIsClearedAndIgnored",
         .script = {.arrivals = {{{1ms, Packet::SocketError}, {5ms, Packet::Reply}}}},
         .elapsed = 5ms},
        {.name = "ErrorAndAnswerAtOnce",
         .script = {.arrivals = {{{1ms, Packet::RedirectQueued}, {1ms, Packet::Reply}}}},
         .elapsed = 1ms},
    });
    // A raw socket also receives the error itself, as a message.
    rows.push_back(
        OnRawSocket({.name = "UnreachableReceivedEndsTheAttempt",
                     .script = {.arrivals = {{{2ms, Packet::Unreachable}}, kReplyAfter1ms}},
                     .sends = 2,
                     .elapsed = 3ms}));
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Attempts, Scripted, testing::ValuesIn(Attempts()), RowName);

// Messages that are not this attempt's answer neither end the wait nor
// stretch it: with one every 100 ms, four attempts still take 10 s; one that
// is followed by the answer is just passed over.
std::vector<Row> Strays() {
    struct Stray {
        const char* name;
        Packet packet;
        bool rawOnly;  // the kernel keeps it from a datagram socket
    };
    const Stray strays[] = {
        {"ReplyOtherSequence", Packet::ReplyOtherSequence, false},
        {"ReplyOtherIdentifier", Packet::ReplyOtherIdentifier, true},
        {"ReplyOtherSource", Packet::ReplyOtherSource, false},
        {"ReplyOtherNonce", Packet::ReplyOtherNonce, false},
        {"ReplyWithoutNonce", Packet::ReplyWithoutNonce, false},
        {"ReplyBadChecksum", Packet::ReplyBadChecksum, true},
        {"ReplyNonZeroCode", Packet::ReplyNonZeroCode, false},
        {"RequestLooped", Packet::RequestLooped, true},
        {"Garbage", Packet::Garbage, false},
        {"Truncated", Packet::Truncated, false},
        {"UnreachableReceived", Packet::Unreachable, false},
        {"QueuedOtherSequence", Packet::QueuedOtherSequence, false},
        {"QueuedOtherDestination", Packet::QueuedOtherDestination, false},
        {"QueuedOtherNonce", Packet::QueuedOtherNonce, false},
        {"QueuedShortQuote", Packet::QueuedShortQuote, false},
        {"QueuedLocalOrigin", Packet::QueuedLocalOrigin, false},
        {"Redirect", Packet::RedirectQueued, false},
        {"SocketError", Packet::SocketError, false},
    };
    std::vector<Row> rows;
    for (const Stray& stray : strays) {
        std::vector<Arrival> flood;
        for (auto at = 0ms; at < 2500ms; at += 100ms) {
            flood.push_back({at, stray.packet});
        }
        std::vector<Arrival> thenReply(flood.begin(), flood.end() - 1);
        thenReply.push_back({2450ms, Packet::Reply});
        std::vector<Row> both = OnBothKinds({
            {.name = std::string(stray.name) + "Ignored",
             .script = {.arrivals = {flood, flood, flood, flood}},
             .outcome = Outcome::NoReply,
             .sends = 4,
             .elapsed = 10s},
            {.name = std::string(stray.name) + "ThenAnswer",
             .script = {.arrivals = {thenReply}},
             .elapsed = 2450ms},
        });
        // A raw socket takes that error as one about its request.
        if (stray.packet == Packet::Unreachable) {
            both.resize(2);
        }
        if (stray.rawOnly) {
            both.erase(both.begin(), both.begin() + 2);
        }
        rows.insert(rows.end(), both.begin(), both.end());
    }
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Strays, Scripted, testing::ValuesIn(Strays()), RowName);

class Request : public testing::TestWithParam<SocketKind> {};

// What goes out: the data model's options, and an echo request whose
// identifier stays for the call while each attempt has a sequence number and
// a nonce of its own, drawn afresh from the system.
TEST_P(Request, FollowsTheDataModel) {
    const bool raw = GetParam() == SocketKind::Raw;
    FakePlatform platform({.datagramOpenError = raw ? EACCES : 0, .random = 0xbeef0102});
    EXPECT_EQ(detail::Report("198.18.1.1", platform).Outcome, Outcome::NoReply);

    std::vector<std::tuple<int, int, int>> options;
    for (const OptionSet& set : platform.options) {
        options.emplace_back(set.level, set.name, set.value);
    }
    std::vector<std::tuple<int, int, int>> expected{
        {IPPROTO_IP, IP_TTL, 255},
        {IPPROTO_IP, IP_TOS, 0},
        {IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_DONT}};
    if (raw) {
        // No queued errors, which would make every error of the host a
        // pending one. The filter's bits name the types to drop: all but
        // replies and errors; the socket filter keeps only our identifier's.
        const std::uint32_t kept = 1U << 0 | 1U << 3 | 1U << 4 | 1U << 5 | 1U << 11 | 1U << 12;
        expected.emplace_back(SOL_RAW, ICMP_FILTER, static_cast<int>(~kept));
        expected.emplace_back(SOL_SOCKET, SO_ATTACH_FILTER, 0);
    } else {
        expected.emplace_back(IPPROTO_IP, IP_RECVERR, 1);
    }
    expected.emplace_back(SOL_SOCKET, SO_RCVBUF, 1 << 20);
    expected.emplace_back(SOL_SOCKET, SO_SNDBUF, 4 << 20);
    EXPECT_EQ(options, expected);

    ASSERT_EQ(platform.sent.size(), 4U);
    std::set<std::uint16_t> sequences;
    std::set<std::uint64_t> nonces;
    for (std::size_t i = 0; i < platform.sent.size(); ++i) {
        const Bytes& packet = platform.sent[i].packet;
        ASSERT_EQ(packet.size(), 16U);
        EXPECT_EQ(packet[0], 8);
        EXPECT_EQ(packet[1], 0);
        EXPECT_EQ(detail::InternetChecksum(packet), 0);
        EXPECT_EQ(Word(packet, 4), Word(platform.sent[0].packet, 4));
        sequences.insert(Word(packet, 6));
        std::uint64_t nonce = 0;
        std::memcpy(&nonce, packet.data() + 8, sizeof nonce);
        nonces.insert(nonce);
        // Each attempt has its own deadline, with no pause in between.
        EXPECT_EQ(Milliseconds(platform.sent[i].at - platform.sent[0].at), 2500.0 * i);
    }
    EXPECT_EQ(sequences.size(), 4U);
    EXPECT_EQ(nonces.size(), 4U);
    // Another seed, another call: other numbers.
    FakePlatform other({.datagramOpenError = raw ? EACCES : 0, .random = 0xbeef0103});
    detail::Report("198.18.1.1", other);
    ASSERT_EQ(other.sent.size(), 4U);
    EXPECT_NE(other.sent[0].packet, platform.sent[0].packet);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Request, testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         [](const auto& info) {
                             return info.param == SocketKind::Raw ? "Raw" : "Datagram";
                         });

TEST(Flag, IsTrueForReachableAndForACheckThatCannotBeMade) {
    EXPECT_TRUE(detail::IsReachableAnswer(Outcome::Reachable));
    EXPECT_TRUE(detail::IsReachableAnswer(Outcome::CheckNotPossible));
    EXPECT_FALSE(detail::IsReachableAnswer(Outcome::NoReply));
    EXPECT_FALSE(detail::IsReachableAnswer(Outcome::AddressNotFound));
}

// Through the library itself; text with a NUL sends nothing and looks
// nothing up, so this is safe on any machine. Which answer depends on whether
// this process may open an ICMP socket at all.
TEST(PublicMembers, AgreeOnTextWithANul) {
    const std::string_view text("127.0.0.1\0junk", 14);
    const Outcome outcome = IPUtilities::CheckReachability(text);
    EXPECT_TRUE(outcome == Outcome::AddressNotFound || outcome == Outcome::CheckNotPossible)
        << static_cast<int>(outcome);
    EXPECT_EQ(IPUtilities::Ping(text), outcome == Outcome::CheckNotPossible);
}

}  // namespace
}  // namespace PingTest
