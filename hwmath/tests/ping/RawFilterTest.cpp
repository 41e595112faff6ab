// The raw socket's filter, run on packets as the kernel would run it: it
// keeps exactly the replies and errors that carry the channel's identifier.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Packets.h"
#include "ping/RawFilter.h"

namespace PingTest {
namespace {

namespace detail = Morvek::Vantra::Hardware::detail;

constexpr std::uint16_t kOurs = 0x1234;
constexpr std::uint32_t kClient = Address(198, 18, 0, 1);
constexpr std::uint32_t kHost = Address(198, 18, 1, 1);
constexpr std::uint32_t kRouter = Address(198, 18, 0, 2);

// The instructions the filter uses, as the kernel's interpreter reads them;
// none when the program reads outside the packet, which drops it.
std::optional<std::uint32_t> Interpret(const detail::RawFilter& program, const Bytes& packet) {
    std::uint32_t a = 0;
    std::uint32_t x = 0;
    auto load = [&](std::uint32_t offset, std::uint32_t size) -> std::optional<std::uint32_t> {
        if (offset + size > packet.size()) {
            return std::nullopt;
        }
        return size == 1 ? packet[offset] : Word(packet, offset);
    };
    for (std::size_t pc = 0; pc < program.size(); ++pc) {
        const sock_filter& i = program[pc];
        std::optional<std::uint32_t> loaded;
        switch (i.code) {
            case BPF_LDX | BPF_B | BPF_MSH:
                loaded = load(i.k, 1);
                if (!loaded) {
                    return std::nullopt;
                }
                x = (*loaded & 0x0f) * 4;
                break;
            case BPF_LD | BPF_B | BPF_IND:
            case BPF_LD | BPF_H | BPF_IND:
                loaded = load(x + i.k, BPF_SIZE(i.code) == BPF_B ? 1 : 2);
                if (!loaded) {
                    return std::nullopt;
                }
                a = *loaded;
                break;
            case BPF_ALU | BPF_AND | BPF_K:
                a &= i.k;
                break;
            case BPF_ALU | BPF_LSH | BPF_K:
                a <<= i.k;
                break;
            case BPF_ALU | BPF_ADD | BPF_X:
                a += x;
                break;
            case BPF_MISC | BPF_TAX:
                x = a;
                break;
            case BPF_JMP | BPF_JEQ | BPF_K:
                pc += a == i.k ? i.jt : i.jf;
                break;
            case BPF_RET | BPF_K:
                return i.k;
            default:
                ADD_FAILURE() << "instruction " << pc << " not modelled: " << i.code;
                return std::nullopt;
        }
    }
    ADD_FAILURE() << "the program runs off its end";
    return std::nullopt;
}

Bytes Request(std::uint16_t identifier, int optionWords = 0, std::uint8_t type = 8) {
    return IPv4(kClient, kHost, Icmp(type, 0, identifier, 77, Bytes(8, 0xa5)), 1, optionWords);
}

Bytes ErrorAbout(std::uint8_t type, const Bytes& request) {
    return IPv4(kRouter, kClient, IcmpError(type, 1, request));
}

struct FilterRow {
    std::string name;
    Bytes packet;
    bool kept;
};

class RawEchoFilter : public testing::TestWithParam<FilterRow> {};

TEST_P(RawEchoFilter, KeepsOnlyWhatCarriesTheIdentifier) {
    const std::optional<std::uint32_t> verdict =
        Interpret(detail::RawEchoFilter(kOurs), GetParam().packet);
    EXPECT_EQ(verdict.value_or(0) != 0, GetParam().kept);
}

std::vector<FilterRow> FilterRows() {
    const Bytes reply = IPv4(kHost, kClient, Icmp(0, 0, kOurs, 77, Bytes(8, 0xa5)));
    Bytes shortError = ErrorAbout(3, Request(kOurs));
    shortError.resize(20 + 8 + 20 + 4);  // the quote ends before the identifier
    return {
        {"Reply", reply, true},
        {"ReplyBehindIPOptions", IPv4(kHost, kClient, Icmp(0, 0, kOurs, 1), 1, 3), true},
        {"ReplyOfAnotherIdentifier", IPv4(kHost, kClient, Icmp(0, 0, kOurs + 1, 77)), false},
        {"Unreachable", ErrorAbout(3, Request(kOurs)), true},
        {"TimeExceeded", ErrorAbout(11, Request(kOurs)), true},
        {"ParameterProblem", ErrorAbout(12, Request(kOurs)), true},
        {"QuoteBehindIPOptions", ErrorAbout(3, Request(kOurs, 5)), true},
        {"UnreachableAboutAnotherIdentifier", ErrorAbout(3, Request(0x4321)), false},
        {"UnreachableQuotingAReply", ErrorAbout(3, Request(kOurs, 0, 0)), false},
        {"QuoteCutShort", shortError, false},
        {"Redirect", ErrorAbout(5, Request(kOurs)), false},
        {"SourceQuench", ErrorAbout(4, Request(kOurs)), false},
        {"EchoRequest", Request(kOurs), false},
        {"HeaderOnly", Bytes(reply.begin(), reply.begin() + 20), false},
    };
}
INSTANTIATE_TEST_SUITE_P(Packets, RawEchoFilter, testing::ValuesIn(FilterRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace PingTest
