// What a received message means to an attempt: only its own answer or an
// error about its own request counts, and no length field leads a read
// outside the message.

#include <gtest/gtest.h>

#include "Packets.h"
#include "ping/Classify.h"
#include "ping/ErrorQueue.h"

namespace PingTest {
namespace {

const auto CaseName = [](const auto& info) { return std::string(info.param.name); };

namespace detail = Morvek::Vantra::Hardware::detail;
using detail::Expected;
using detail::SocketKind;
using detail::Verdict;

constexpr std::uint32_t kLocal = Address(198, 18, 0, 1);
constexpr std::uint32_t kHost = Address(198, 18, 1, 1);
constexpr std::uint32_t kRouter = Address(198, 18, 0, 254);
constexpr std::uint32_t kOther = Address(198, 18, 1, 2);
constexpr std::uint16_t kIdentifier = 0x1234;
constexpr std::uint16_t kSequence = 0xabcd;
constexpr std::uint64_t kNonce = 0x0123456789abcdef;
const Bytes kNonceBytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

constexpr Expected kRaw{SocketKind::Raw, kIdentifier, kSequence, kHost, kNonce};
constexpr Expected kDatagram{SocketKind::Datagram, kIdentifier, kSequence, kHost, kNonce};

// An echo message of the request's nonce, with `more` after it.
Bytes Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence,
           const Bytes& more = {}, std::uint8_t code = 0) {
    Bytes payload = kNonceBytes;
    payload.insert(payload.end(), more.begin(), more.end());
    return Icmp(type, code, identifier, sequence, payload);
}

// The request's header with another nonce: what a host that guessed the
// sequence number, or knows its own request's nonce, would forge.
Bytes OtherNonce(std::uint8_t type) {
    Bytes payload = kNonceBytes;
    payload.back() ^= 0x01;
    return Icmp(type, 0, kIdentifier, kSequence, payload);
}

const Bytes kRequest = Echo(8, kIdentifier, kSequence);

// What a message means to the attempt that `expected` describes.
Verdict ClassifyDatagram(const Bytes& datagram, const detail::Address& source,
                         const Expected& expected) {
    return detail::Judge(detail::ReadDatagram(datagram, source, expected.kind), expected);
}

Verdict ClassifyError(const Bytes& quoted, const detail::ErrorReport& report,
                      const Expected& expected) {
    return detail::Judge(detail::ReadError(quoted, report), expected);
}
const Bytes kReply = Echo(0, kIdentifier, kSequence);

Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

Bytes Prefix(const Bytes& bytes, std::size_t n) { return {bytes.data(), bytes.data() + n}; }

// The offending request as the error quotes it.
Bytes Sent(const Bytes& icmp = kRequest, std::uint32_t to = kHost) {
    return IPv4(kLocal, to, icmp);
}

struct DatagramCase {
    const char* name;
    Bytes datagram;
    std::uint32_t source;
    Expected expected;
    Verdict verdict;
};

void PrintTo(const DatagramCase& c, std::ostream* out) { *out << c.name; }

class Datagram : public testing::TestWithParam<DatagramCase> {};

TEST_P(Datagram, IsClassified) {
    const DatagramCase& c = GetParam();
    // An exact copy on the heap, so that a read past its end is caught.
    const Bytes copy = c.datagram;
    EXPECT_EQ(ClassifyDatagram(copy, c.source, c.expected), c.verdict);
}

DatagramCase Raw(const char* name, Bytes packet, Verdict verdict, std::uint32_t source = kHost) {
    return {name, std::move(packet), source, kRaw, verdict};
}

const DatagramCase kRawCases[] = {
    Raw("Reply", IPv4(kHost, kLocal, kReply), Verdict::OwnReply),
    Raw("ReplyWithData", IPv4(kHost, kLocal, Echo(0, kIdentifier, kSequence, Bytes(56, 7))),
        Verdict::OwnReply),
    Raw("ReplyBehindIPOptions", IPv4(kHost, kLocal, kReply, 1, 3), Verdict::OwnReply),
    Raw("ReplyWithPaddingAfterThePacket",
        [] {
            Bytes padded = IPv4(kHost, kLocal, kReply);
            padded.resize(padded.size() + 18, 0);
            return padded;
        }(),
        Verdict::OwnReply),
    Raw("ReplyOtherIdentifier", IPv4(kHost, kLocal, Echo(0, kIdentifier + 1, kSequence)),
        Verdict::NotOurs),
    Raw("ReplyOtherSequence", IPv4(kHost, kLocal, Echo(0, kIdentifier, kSequence - 1)),
        Verdict::NotOurs),
    Raw("ReplyFromOtherHost", IPv4(kOther, kLocal, kReply), Verdict::NotOurs, kOther),
    Raw("ReplyHeaderSourceDisagrees", IPv4(kOther, kLocal, kReply), Verdict::NotOurs),
    Raw("ReplyNonZeroCode", IPv4(kHost, kLocal, Echo(0, kIdentifier, kSequence, {}, 3)),
        Verdict::NotOurs),
    Raw("ReplyBadChecksum", IPv4(kHost, kLocal, Changed(kReply, 3, kReply[3] ^ 1)),
        Verdict::NotOurs),
    Raw("RequestLooped", IPv4(kHost, kHost, kRequest), Verdict::NotOurs),
    Raw("NotIcmp", IPv4(kHost, kLocal, kReply, 17), Verdict::NotOurs),
    Raw("NotIPv4", Changed(IPv4(kHost, kLocal, kReply), 0, 0x65), Verdict::NotOurs),
    Raw("HeaderShorterThanItsMinimum", Changed(IPv4(kHost, kLocal, kReply), 0, 0x44),
        Verdict::NotOurs),
    Raw("HeaderLongerThanThePacket", Changed(IPv4(kHost, kLocal, kReply), 0, 0x4f),
        Verdict::NotOurs),
    Raw("TotalLengthBeyondThePacket", Changed(IPv4(kHost, kLocal, kReply), 3, 29),
        Verdict::NotOurs),
    Raw("TotalLengthShorterThanTheHeader", Changed(IPv4(kHost, kLocal, kReply), 3, 19),
        Verdict::NotOurs),
    Raw("TotalLengthCutsTheIcmpHeader",
        [] {
            // A consistent short packet: 4 bytes of ICMP, checksum and all.
            Bytes packet = IPv4(kHost, kLocal, {0xff, 0xff, 0, 0});
            return packet;
        }(),
        Verdict::NotOurs),
    Raw("Unreachable", IPv4(kRouter, kLocal, IcmpError(3, 1, Sent())), Verdict::OwnError,
        kRouter),
    Raw("UnreachableFromTheHost", IPv4(kHost, kLocal, IcmpError(3, 3, Sent())),
        Verdict::OwnError),
    Raw("TimeExceeded", IPv4(kRouter, kLocal, IcmpError(11, 0, Sent())), Verdict::OwnError,
        kRouter),
    Raw("ParameterProblem", IPv4(kRouter, kLocal, IcmpError(12, 0, Sent())), Verdict::OwnError,
        kRouter),
    Raw("ErrorQuotingIPOptions",
        IPv4(kRouter, kLocal, IcmpError(3, 1, IPv4(kLocal, kHost, kRequest, 1, 2))),
        Verdict::OwnError, kRouter),
    Raw("Redirect", IPv4(kRouter, kLocal, IcmpError(5, 1, Sent())), Verdict::NotOurs, kRouter),
    Raw("SourceQuench", IPv4(kRouter, kLocal, IcmpError(4, 0, Sent())), Verdict::NotOurs,
        kRouter),
    Raw("ErrorAboutOtherIdentifier",
        IPv4(kRouter, kLocal, IcmpError(3, 1, Sent(Echo(8, kIdentifier ^ 1, kSequence)))),
        Verdict::NotOurs, kRouter),
    Raw("ErrorAboutOtherSequence",
        IPv4(kRouter, kLocal, IcmpError(3, 1, Sent(Echo(8, kIdentifier, kSequence ^ 1)))),
        Verdict::NotOurs, kRouter),
    Raw("ReplyOtherNonce", IPv4(kHost, kLocal, OtherNonce(0)), Verdict::NotOurs),
    Raw("ErrorAboutOtherNonce", IPv4(kRouter, kLocal, IcmpError(3, 1, Sent(OtherNonce(8)))),
        Verdict::NotOurs, kRouter),
    Raw("ErrorQuotingEightBytes",
        IPv4(kRouter, kLocal, Icmp(3, 1, 0, 0, Prefix(Sent(), 28))), Verdict::NotOurs, kRouter),
    Raw("ErrorAboutOtherDestination",
        IPv4(kRouter, kLocal, IcmpError(3, 1, Sent(kRequest, kOther))), Verdict::NotOurs,
        kRouter),
    Raw("ErrorAboutAReply", IPv4(kRouter, kLocal, IcmpError(3, 1, Sent(kReply))),
        Verdict::NotOurs, kRouter),
    Raw("ErrorAboutUdp",
        IPv4(kRouter, kLocal, IcmpError(3, 3, IPv4(kLocal, kHost, kRequest, 17))),
        Verdict::NotOurs, kRouter),
    Raw("ErrorQuotingTooLittle",
        [] {
            Bytes offending = Sent();
            offending.pop_back();
            return IPv4(kRouter, kLocal, Icmp(3, 1, 0, 0, offending));
        }(),
        Verdict::NotOurs, kRouter),
    Raw("ErrorQuotedHeaderLongerThanTheQuote",
        IPv4(kRouter, kLocal, Icmp(3, 1, 0, 0, Changed(Sent(), 0, 0x47))), Verdict::NotOurs,
        kRouter),
    Raw("ErrorBadChecksum",
        [] {
            Bytes error = IcmpError(3, 1, Sent());
            error[2] ^= 0x80;
            return IPv4(kRouter, kLocal, error);
        }(),
        Verdict::NotOurs, kRouter),
    Raw("Empty", {}, Verdict::NotOurs),
};
INSTANTIATE_TEST_SUITE_P(RawSocket, Datagram, testing::ValuesIn(kRawCases), CaseName);

DatagramCase OnDatagram(const char* name, Bytes icmp, Verdict verdict,
                        std::uint32_t source = kHost) {
    return {name, std::move(icmp), source, kDatagram, verdict};
}

const DatagramCase kDatagramCases[] = {
    OnDatagram("Reply", kReply, Verdict::OwnReply),
    // The kernel wrote its own identifier into the request and delivers only
    // replies carrying it.
    OnDatagram("ReplyWithTheKernelsIdentifier", Echo(0, 0x4b1d, kSequence), Verdict::OwnReply),
    OnDatagram("ReplyWithData", Echo(0, kIdentifier, kSequence, Bytes(10, 1)), Verdict::OwnReply),
    OnDatagram("ReplyOtherSequence", Echo(0, kIdentifier, kSequence + 1), Verdict::NotOurs),
    OnDatagram("ReplyFromOtherHost", kReply, Verdict::NotOurs, kOther),
    OnDatagram("ReplyNonZeroCode", Echo(0, kIdentifier, kSequence, {}, 1), Verdict::NotOurs),
    OnDatagram("ReplyShort", Prefix(kReply, 7), Verdict::NotOurs),
    // A host that guesses the sequence number cannot know the nonce.
    OnDatagram("ReplyOtherNonce", OtherNonce(0), Verdict::NotOurs),
    OnDatagram("ReplyWithoutNonce", Icmp(0, 0, kIdentifier, kSequence), Verdict::NotOurs),
    OnDatagram("ReplyPartOfTheNonce", Prefix(kReply, 15), Verdict::NotOurs),
    // Errors reach a datagram socket through its error queue only.
    OnDatagram("ErrorAsMessage", IcmpError(3, 1, Sent()), Verdict::NotOurs),
    OnDatagram("Request", kRequest, Verdict::NotOurs),
    OnDatagram("Empty", {}, Verdict::NotOurs),
};
INSTANTIATE_TEST_SUITE_P(DatagramSocket, Datagram, testing::ValuesIn(kDatagramCases), CaseName);

struct ErrorCase {
    const char* name;
    Bytes quoted;
    detail::ErrorReport report;
    Expected expected;
    Verdict verdict;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class QueuedError : public testing::TestWithParam<ErrorCase> {};

TEST_P(QueuedError, IsClassified) {
    const ErrorCase& c = GetParam();
    const Bytes copy = c.quoted;
    EXPECT_EQ(ClassifyError(copy, c.report, c.expected), c.verdict);
}

constexpr detail::ErrorReport kUnreachable{SO_EE_ORIGIN_ICMP, 3, 1, kHost, {}};

detail::ErrorReport Report(std::uint8_t origin, std::uint8_t type, std::uint32_t about = kHost) {
    return {origin, type, 0, about, {}};
}

const ErrorCase kErrorCases[] = {
    {"Unreachable", kRequest, kUnreachable, kRaw, Verdict::OwnError},
    {"UnreachableOnDatagram", kRequest, kUnreachable, kDatagram, Verdict::OwnError},
    {"TimeExceeded", kRequest, Report(SO_EE_ORIGIN_ICMP, 11), kRaw, Verdict::OwnError},
    {"ParameterProblem", kRequest, Report(SO_EE_ORIGIN_ICMP, 12), kRaw, Verdict::OwnError},
    {"QuoteLongerThanTheHeader",
     [] {
         Bytes quoted = kRequest;
         quoted.resize(40, 0);
         return quoted;
     }(),
     kUnreachable, kRaw, Verdict::OwnError},
    {"DatagramKernelsIdentifier", Echo(8, 0x4b1d, kSequence), kUnreachable, kDatagram,
     Verdict::OwnError},
    {"RawOtherIdentifier", Echo(8, 0x4b1d, kSequence), kUnreachable, kRaw, Verdict::NotOurs},
    {"OtherSequence", Echo(8, kIdentifier, kSequence + 1), kUnreachable, kRaw, Verdict::NotOurs},
    {"OtherDestination", kRequest, Report(SO_EE_ORIGIN_ICMP, 3, kOther), kRaw, Verdict::NotOurs},
    {"AboutAReply", kReply, kUnreachable, kRaw, Verdict::NotOurs},
    {"Redirect", kRequest, Report(SO_EE_ORIGIN_ICMP, 5), kRaw, Verdict::NotOurs},
    {"SourceQuench", kRequest, Report(SO_EE_ORIGIN_ICMP, 4), kDatagram, Verdict::NotOurs},
    {"LocalOrigin", kRequest, Report(SO_EE_ORIGIN_LOCAL, 3), kRaw, Verdict::NotOurs},
    {"NoOrigin", kRequest, Report(SO_EE_ORIGIN_NONE, 3), kRaw, Verdict::NotOurs},
    {"QuoteShort", Prefix(kRequest, 7), kUnreachable, kRaw, Verdict::NotOurs},
    // RFC 792 asks for no more than 8 bytes of the request: without its
    // nonce, an error could be anyone's forgery.
    {"QuoteHeaderOnly", Prefix(kRequest, 8), kUnreachable, kDatagram, Verdict::NotOurs},
    {"QuoteOtherNonce", OtherNonce(8), kUnreachable, kDatagram, Verdict::NotOurs},
    {"QuoteOtherNonceRaw", OtherNonce(8), kUnreachable, kRaw, Verdict::NotOurs},
    {"QuoteEmpty", {}, kUnreachable, kDatagram, Verdict::NotOurs},
};
INSTANTIATE_TEST_SUITE_P(ErrorQueue, QueuedError, testing::ValuesIn(kErrorCases), CaseName);

// An error tells which request it is about, what it said and who said it,
// whichever queue it came through.
TEST(ErrorAnswer, NamesTheRequestTheErrorAndItsSender) {
    const Bytes received = IPv4(kRouter, kLocal, IcmpError(3, 13, Sent()));
    const detail::ErrorReport queued{SO_EE_ORIGIN_ICMP, 3, 13, kHost, kRouter};
    for (const std::optional<detail::Answer>& answer :
         {detail::ReadDatagram(received, kRouter, SocketKind::Raw),
          detail::ReadError(kRequest, queued)}) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->kind, Verdict::OwnError);
        EXPECT_EQ(answer->identifier, kIdentifier);
        EXPECT_EQ(answer->sequence, kSequence);
        EXPECT_EQ(answer->destination, kHost);
        EXPECT_EQ(answer->type, 3);
        EXPECT_EQ(answer->code, 13);
        EXPECT_EQ(answer->sender, kRouter);
        EXPECT_EQ(answer->nonce, kNonce);
    }
}

// Every message cut short, from an exact-size copy: nothing is read beyond
// it, and only a whole message can count. A datagram socket's message needs
// just its 8-byte header and the nonce.
TEST(Truncation, NoPrefixOfAMessageIsReadBeyondOrCountedUnlessWhole) {
    struct Whole {
        const char* name;
        Bytes bytes;
        std::uint32_t source;
        Expected expected;
        std::size_t needed;  // the shortest prefix that still counts
    };
    const Whole wholes[] = {
        {"RawReply", IPv4(kHost, kLocal, kReply), kHost, kRaw, 36},
        {"RawReplyWithOptions", IPv4(kHost, kLocal, kReply, 1, 10), kHost, kRaw, 76},
        {"RawError", IPv4(kRouter, kLocal, IcmpError(3, 1, Sent())), kRouter, kRaw, 64},
        {"DatagramReply", kReply, kHost, kDatagram, 16},
    };
    for (const Whole& whole : wholes) {
        for (std::size_t n = 0; n <= whole.bytes.size(); ++n) {
            const Bytes prefix = Prefix(whole.bytes, n);
            const Verdict verdict = ClassifyDatagram(prefix, whole.source, whole.expected);
            EXPECT_EQ(verdict == Verdict::NotOurs, n < whole.needed) << whole.name << " " << n;
        }
    }
    for (std::size_t n = 0; n <= kRequest.size(); ++n) {
        const Bytes prefix = Prefix(kRequest, n);
        EXPECT_EQ(ClassifyError(prefix, kUnreachable, kRaw) == Verdict::NotOurs, n < 16) << n;
    }
}

// The checksum catches any one flipped bit of a raw socket's ICMP message,
// so no damaged answer or error counts.
TEST(Damage, AnyFlippedBitOfARawSocketsIcmpMessageIsNotOurs) {
    const Bytes packets[] = {IPv4(kHost, kLocal, kReply),
                             IPv4(kRouter, kLocal, IcmpError(3, 1, Sent()))};
    for (const Bytes& packet : packets) {
        const std::uint32_t source = packet == packets[0] ? kHost : kRouter;
        ASSERT_NE(ClassifyDatagram(packet, source, kRaw), Verdict::NotOurs);
        for (std::size_t bit = std::size_t{20} * 8; bit < packet.size() * 8; ++bit) {
            Bytes damaged = packet;
            damaged[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
            EXPECT_EQ(ClassifyDatagram(damaged, source, kRaw), Verdict::NotOurs) << bit;
        }
    }
}

// ICMPv6: every socket gets the message without its IP header, the kernel
// having checked the sum; replies are type 129, errors quote the IPv6 header
// and the request (type 128), nonce included.
const detail::Address kHost6 = detail::IPv6({0x20, 0x01, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
const detail::Address kRouter6 =
    detail::IPv6({0x20, 0x01, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
const detail::Address kOther6 =
    detail::IPv6({0x20, 0x01, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});

// The request's IPv6 header (no extension headers) and the request, as an
// error quotes them.
Bytes Sent6(const Bytes& icmp, const detail::Address& to = kHost6) {
    // Sized once: g++ 12 at -O3 sees a false overflow in a growing insert.
    Bytes packet(40 + icmp.size(), 0);
    packet[0] = 0x60;
    packet[4] = 0;
    packet[5] = static_cast<std::uint8_t>(icmp.size());
    packet[6] = 58;
    packet[7] = 64;
    std::copy(to.bytes.begin(), to.bytes.end(), packet.begin() + 24);
    std::copy(icmp.begin(), icmp.end(), packet.begin() + 40);
    return packet;
}

TEST(Icmp6, RepliesAndErrorsCountOnlyWithTheRequestsNonce) {
    const Expected raw{SocketKind::Raw, kIdentifier, kSequence, kHost6, kNonce};
    const Expected datagram{SocketKind::Datagram, kIdentifier, kSequence, kHost6, kNonce};
    const Bytes request = Echo(128, kIdentifier, kSequence);
    struct Case {
        const char* name;
        Bytes message;
        detail::Address source;
        Verdict onRaw;
        Verdict onDatagram;
    };
    const Case cases[] = {
        {"Reply", Echo(129, kIdentifier, kSequence), kHost6, Verdict::OwnReply, Verdict::OwnReply},
        {"ReplyOtherNonce", OtherNonce(129), kHost6, Verdict::NotOurs, Verdict::NotOurs},
        {"ReplyFromOtherHost", Echo(129, kIdentifier, kSequence), kOther6, Verdict::NotOurs,
         Verdict::NotOurs},
        {"IPv4TypeOfReply", Echo(0, kIdentifier, kSequence), kHost6, Verdict::NotOurs,
         Verdict::NotOurs},
        {"RequestItself", request, kHost6, Verdict::NotOurs, Verdict::NotOurs},
        {"Unreachable", Icmp(1, 0, 0, 0, Sent6(request)), kRouter6, Verdict::OwnError,
         Verdict::NotOurs},
        {"TimeExceeded", Icmp(3, 0, 0, 0, Sent6(request)), kRouter6, Verdict::OwnError,
         Verdict::NotOurs},
        {"PacketTooBigIsAdvice", Icmp(2, 0, 0, 0, Sent6(request)), kRouter6, Verdict::NotOurs,
         Verdict::NotOurs},
        {"UnreachableOtherNonce", Icmp(1, 0, 0, 0, Sent6(OtherNonce(128))), kRouter6,
         Verdict::NotOurs, Verdict::NotOurs},
        {"UnreachableOtherDestination", Icmp(1, 0, 0, 0, Sent6(request, kOther6)), kRouter6,
         Verdict::NotOurs, Verdict::NotOurs},
        {"UnreachableQuotingEightBytes", Icmp(1, 0, 0, 0, Prefix(Sent6(request), 48)), kRouter6,
         Verdict::NotOurs, Verdict::NotOurs},
    };
    for (const Case& c : cases) {
        const Bytes copy = c.message;
        EXPECT_EQ(ClassifyDatagram(copy, c.source, raw), c.onRaw) << c.name;
        EXPECT_EQ(ClassifyDatagram(copy, c.source, datagram), c.onDatagram) << c.name;
    }
    // Through a datagram socket's error queue: ICMPv6 origin only.
    const detail::ErrorReport unreachable{SO_EE_ORIGIN_ICMP6, 1, 1, kHost6, kRouter6};
    EXPECT_EQ(ClassifyError(request, unreachable, datagram), Verdict::OwnError);
    EXPECT_EQ(ClassifyError(OtherNonce(128), unreachable, datagram), Verdict::NotOurs);
    EXPECT_EQ(ClassifyError(Prefix(request, 8), unreachable, datagram), Verdict::NotOurs);
    const detail::ErrorReport asIPv4{SO_EE_ORIGIN_ICMP, 1, 1, kHost6, kRouter6};
    EXPECT_EQ(ClassifyError(request, asIPv4, datagram), Verdict::NotOurs);
    const detail::ErrorReport tooBig{SO_EE_ORIGIN_ICMP6, 2, 0, kHost6, kRouter6};
    EXPECT_EQ(ClassifyError(request, tooBig, datagram), Verdict::NotOurs);
}

}  // namespace
}  // namespace PingTest
