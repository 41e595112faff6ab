// The numeric parser reads what glibc's inet_addr reads: checked against
// worked values and, over many generated texts, against inet_aton itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Packets.h"
#include "net/NumericAddress.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using PingTest::Address;

struct Case {
    const char* name;
    std::string text;
    std::uint32_t expected;
};

class NumericAddress : public testing::TestWithParam<Case> {};

TEST_P(NumericAddress, ReadsWhatInetAddrReads) {
    EXPECT_EQ(detail::ParseNumericAddress(GetParam().text), GetParam().expected);
}

constexpr std::uint32_t kNone = detail::kNoAddress;

INSTANTIATE_TEST_SUITE_P(
    Worked, NumericAddress,
    testing::Values(
        Case{"FourParts", "198.18.0.7", Address(198, 18, 0, 7)},
        Case{"ThreeParts", "10.1.515", Address(10, 1, 2, 3)},
        Case{"TwoParts", "127.1", Address(127, 0, 0, 1)},
        Case{"OnePart", "3323068417", Address(198, 18, 0, 1)},
        Case{"Hexadecimal", "0x7f.0.0.1", Address(127, 0, 0, 1)},
        Case{"HexadecimalUpperCase", "0X7F.0XaB.0.1", Address(127, 171, 0, 1)},
        Case{"Octal", "0177.0.0.01", Address(127, 0, 0, 1)}, Case{"Zero", "0", Address(0, 0, 0, 0)},
        Case{"LargestLastParts", "1.16777215", Address(1, 255, 255, 255)},
        Case{"ThreeByteTooLarge", "1.16777216", kNone}, Case{"TwoByteTooLarge", "1.2.65536", kNone},
        Case{"ByteTooLarge", "256.1.1.1", kNone}, Case{"LastByteTooLarge", "1.1.1.256", kNone},
        Case{"TooManyParts", "1.2.3.4.5", kNone}, Case{"TrailingDot", "1.2.3.", kNone},
        Case{"EmptyPart", "1..3.4", kNone}, Case{"Empty", "", kNone},
        Case{"LeadingSpace", " 1.2.3.4", kNone}, Case{"Sign", "+1.2.3.4", kNone},
        Case{"BadOctalDigit", "08.0.0.1", kNone}, Case{"HexPrefixWithoutDigits", "0x.1", kNone},
        Case{"TrailingWhiteSpace", "1.2.3.4 ", Address(1, 2, 3, 4)},
        Case{"AnythingAfterWhiteSpace", "1.2.3.4 junk", Address(1, 2, 3, 4)},
        Case{"TabThenAnything", "1.2.3.4\t5.6.7.8", Address(1, 2, 3, 4)},
        Case{"TrailingLetter", "1.2.3.4x", kNone}, Case{"AllOnesDotted", "255.255.255.255", kNone},
        Case{"AllOnesHexadecimal", "0xffffffff", kNone},
        Case{"AllOnesDecimal", "4294967295", kNone},
        Case{"BeyondThirtyTwoBits", "4294967296", kNone},
        Case{"FarBeyondSixtyFourBits", "99999999999999999999999999", kNone},
        // The C function would stop at the NUL and read 1.2.3.4.
        Case{"Nul", std::string("1.2.3.4\0junk", 12), kNone},
        Case{"NulAfterWhiteSpace", std::string("1.2.3.4 \0", 9), Address(1, 2, 3, 4)}),
    [](const auto& info) { return std::string(info.param.name); });

// inet_aton returns the address for any text inet_addr accepts; inet_addr
// gives all ones for the rest and for the all-ones address itself.
std::uint32_t InetAddr(const std::string& text) {
    in_addr address{};
    if (inet_aton(text.c_str(), &address) == 0) {
        return kNone;
    }
    return address.s_addr;
}

TEST(NumericAddress, AgreesWithInetAddrOnGeneratedText) {
    // Characters that the grammar gives meaning to, and a few it does not.
    const std::string alphabet = "0123456789.......xXaAfFgG  \t\n+-";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::size_t> length(0, 16);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::size_t accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string text(length(generator), ' ');
        for (char& c : text) {
            c = alphabet[pick(generator)];
        }
        const std::uint32_t expected = InetAddr(text);
        ASSERT_EQ(detail::ParseNumericAddress(text), expected) << '"' << text << '"';
        accepted += expected != kNone ? 1 : 0;
    }
    // The generated texts reach the accepting paths, not just the refusals.
    EXPECT_GT(accepted, 1000U);
}

TEST(NumericAddress, AgreesWithInetAddrAtEachPartsLimits) {
    const char* prefixes[] = {"", "1.", "1.2.", "1.2.3."};
    const char* values[] = {"255",
                            "256",
                            "65535",
                            "65536",
                            "16777215",
                            "16777216",
                            "4294967295",
                            "4294967296",
                            "0xff",
                            "0x100",
                            "0377",
                            "0400",
                            "0xffffffff",
                            "037777777777",
                            "0x1ffffffff",
                            "00000000000000000000000001",
                            "0x0000000000000000000000ff"};
    for (const char* prefix : prefixes) {
        for (const char* value : values) {
            const std::string text = std::string(prefix) + value;
            EXPECT_EQ(detail::ParseNumericAddress(text), InetAddr(text)) << text;
        }
    }
}

}  // namespace
