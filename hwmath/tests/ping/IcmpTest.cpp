#include <gtest/gtest.h>

#include <vector>

#include "ping/Icmp.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Bytes = std::vector<std::uint8_t>;

struct ChecksumCase {
    const char* name;
    Bytes bytes;
    std::uint16_t expected;
};

class Checksum : public testing::TestWithParam<ChecksumCase> {};

TEST_P(Checksum, IsTheComplementOfTheOnesComplementSum) {
    EXPECT_EQ(detail::InternetChecksum(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Worked, Checksum,
    testing::Values(
        // RFC 1071's example: the sum is 0xddf2.
        ChecksumCase{"Rfc1071Example", {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}, 0x220d},
        ChecksumCase{"Empty", {}, 0xffff},
        // An odd last byte counts as the high byte of a word.
        ChecksumCase{"OddLength", {0x12, 0x34, 0x56}, static_cast<std::uint16_t>(~0x6834)},
        // 0xffff + 0xffff + 0x0001 = 0x1ffff folds to 0x10000, then to 0x0001.
        ChecksumCase{"CarriesFoldTwice", {0xff, 0xff, 0xff, 0xff, 0x00, 0x01}, 0xfffe},
        ChecksumCase{"AllOnesSumsToNegativeZero", {0xff, 0xff}, 0x0000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Checksum, OfALongMessageStillFolds) {
    const Bytes bytes(70000, 0xff);  // more carries than 16 bits hold
    EXPECT_EQ(detail::InternetChecksum(bytes), 0x0000);
}

TEST(EchoRequest, CarriesItsNonceAndChecksItself) {
    const detail::EchoRequest request = detail::MakeEchoRequest(0xa1b2, 0xc3d4, 0x0102030405060708);
    const Bytes expected{8, 0, 0, 0, 0xa1, 0xb2, 0xc3, 0xd4, 1, 2, 3, 4, 5, 6, 7, 8};
    Bytes got(request.begin(), request.end());
    got[2] = got[3] = 0;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(detail::InternetChecksum(request), 0);
    // 0x0800 + 0xa1b2 + 0xc3d4 + 0x0102 + 0x0304 + 0x0506 + 0x0708 = 0x17d9a,
    // folded 0x7d9b.
    EXPECT_EQ(request[2] << 8 | request[3], static_cast<std::uint16_t>(~0x7d9b));
    EXPECT_EQ(detail::ReadNonce(std::span(request).subspan(8)), 0x0102030405060708U);
}

}  // namespace
