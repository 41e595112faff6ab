// Address text as both checks read and show it: IPv6 text with and without
// a zone, every way a zone can be wrong, a shortage while the interface is
// looked up, and which text reaches the resolver.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "NoDescriptorsLeft.h"
#include "Packets.h"
#include "net/AddressText.h"

namespace {

namespace detail = Morvek::Vantra::Hardware::detail;
using Status = detail::Resolution::Status;

// Interface 1 is the loopback interface, "lo", in every namespace.
constexpr std::uint32_t kLoopbackInterface = 1;

struct Case {
    const char* name;
    std::string text;
    Status status;
    std::array<std::uint8_t, 16> bytes;
    std::uint32_t scope;
    std::string shown;  ///< the report's text of the address
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr std::array<std::uint8_t, 16> kLinkLocal{0xfe, 0x80, 0, 0, 0, 0, 0, 0,
                                                  0,    0,    0, 0, 0, 0, 0, 1};
constexpr std::array<std::uint8_t, 16> kOne{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

class IPv6Text : public testing::TestWithParam<Case> {};

TEST_P(IPv6Text, ReadsAddressAndZoneAndShowsTheZoneAsGiven) {
    const Case& c = GetParam();
    const detail::Resolution parsed = detail::ParseIPv6(c.text);
    ASSERT_EQ(parsed.status, c.status);
    if (c.status != Status::Found) {
        EXPECT_EQ(parsed.error, 0);
        return;
    }
    EXPECT_TRUE(parsed.address.v6);
    EXPECT_EQ(parsed.address.bytes, c.bytes);
    EXPECT_EQ(parsed.address.scope, c.scope);
    EXPECT_EQ(detail::ToText(parsed.address, parsed.zone), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IPv6Text,
    testing::Values(
        Case{"Loopback", "::1", Status::Found, kOne, 0, "::1"},
        Case{"Shortened", "fe80:0:0::1", Status::Found, kLinkLocal, 0, "fe80::1"},
        Case{"ZoneByName", "fe80::1%lo", Status::Found, kLinkLocal, kLoopbackInterface,
             "fe80::1%lo"},
        Case{"ZoneByNumber", "fe80::1%1", Status::Found, kLinkLocal, kLoopbackInterface,
             "fe80::1%1"},
        Case{"LargestZoneNumber", "fe80::1%4294967295", Status::Found, kLinkLocal, 4294967295U,
             "fe80::1%4294967295"},
        Case{"MappedIPv4", "::ffff:1.2.3.4", Status::Found,
             std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}, 0,
             "::ffff:1.2.3.4"},
        Case{"EmptyZone", "fe80::1%", Status::NotFound, {}, 0, ""},
        Case{"ZeroZone", "fe80::1%0", Status::NotFound, {}, 0, ""},
        Case{"ZoneBeyond32Bits", "fe80::1%4294967296", Status::NotFound, {}, 0, ""},
        Case{"ZoneNumberWithMore", "fe80::1%1x", Status::NotFound, {}, 0, ""},
        Case{"SignedZone", "fe80::1%+1", Status::NotFound, {}, 0, ""},
        Case{"NoSuchInterface", "fe80::1%no-such-interface", Status::NotFound, {}, 0, ""},
        Case{"TwoPercents", "fe80::1%%1", Status::NotFound, {}, 0, ""},
        Case{"TwoGaps", "2001::2::1", Status::NotFound, {}, 0, ""},
        Case{"Bracketed", "[::1]", Status::NotFound, {}, 0, ""},
        Case{"BracketedWithPort", "[::1]:8765", Status::NotFound, {}, 0, ""},
        Case{"DottedIPv4", "1.2.3.4", Status::NotFound, {}, 0, ""},
        Case{"Empty", "", Status::NotFound, {}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AddressText, ShowsAScopeWithoutAGivenZoneByTheInterfacesName) {
    EXPECT_EQ(detail::ToText(detail::IPv6(kLinkLocal, kLoopbackInterface)), "fe80::1%lo");
    EXPECT_EQ(detail::ToText(detail::IPv6(kLinkLocal, 4294967295U)), "fe80::1%4294967295");
    EXPECT_EQ(detail::ToText(PingTest::Address(192, 0, 2, 7)), "192.0.2.7");
}

// The interface's name is looked up over a socket: without a descriptor to
// spare the zone is not found for want of resources, not for want of an
// interface. A number needs no look-up.
TEST(AddressText, ZoneLookUpWithoutDescriptorsIsAShortage) {
    detail::Resolution byName;
    detail::Resolution byNumber;
    {
        const NoDescriptorsLeft none;
        ASSERT_TRUE(none.Holds());
        byName = detail::ParseIPv6("fe80::1%lo");
        byNumber = detail::ParseIPv6("fe80::1%1");
    }
    EXPECT_EQ(byName.status, Status::OutOfResources);
    EXPECT_EQ(byName.error, EMFILE);
    EXPECT_EQ(byNumber.status, Status::Found);
    EXPECT_EQ(byNumber.address.scope, kLoopbackInterface);
}

// A resolver that answers one name and records what it was asked.
class FakeNames final : public detail::NetPlatform {
public:
    std::vector<std::string> asked;
    detail::Resolution answer{Status::Found, PingTest::Address(192, 0, 2, 9), {}, 0};

    detail::Resolution Resolve(const std::string& name, bool /*v4Only*/) override {
        asked.push_back(name);
        return answer;
    }
    std::chrono::nanoseconds Now() override { return {}; }
    int TakeSocketError(int /*fd*/) override { return 0; }
};

TEST(AddressText, OnlyNamesReachTheResolver) {
    FakeNames names;
    for (const char* text : {"::1", "fe80::1%lo", "2001::2::1", "fe80::1%", "1.2.3.4", "0x7f.1"}) {
        detail::Locate(text, names, false);
    }
    detail::Locate(std::string("host\0x", 6), names, false);
    EXPECT_TRUE(names.asked.empty());
    // To the IPv4-only check, IPv6 text is a name.
    detail::Locate("::1", names, true);
    detail::Locate("host.test", names, false);
    EXPECT_EQ(names.asked, (std::vector<std::string>{"::1", "host.test"}));
}

TEST(AddressText, ANameResolvedToAllOnesHasNoAddress) {
    FakeNames names;
    EXPECT_EQ(detail::Locate("host.test", names, false).status, Status::Found);
    names.answer.address = PingTest::Address(255, 255, 255, 255);
    EXPECT_EQ(detail::Locate("host.test", names, false).status, Status::NotFound);
    names.answer = {Status::OutOfResources, {}, {}, EMFILE};
    EXPECT_EQ(detail::Locate("host.test", names, false).error, EMFILE);
}

}  // namespace
