// The public overload set of the reachability check: which call each form of
// argument reaches, at compile time, and that the list forms check every host
// (on loopback only).
#include <gtest/gtest.h>
#include <hwmath/IPUtilities.h>

#include <array>
#include <list>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPUtilities;
using Outcome = IPUtilities::PingOutcome;
using Reports = std::vector<IPUtilities::PingReport>;

template <typename Argument>
using Checked = decltype(IPUtilities::CheckReachability(std::declval<const Argument&>()));

// One text, in any of its forms, is one check.
static_assert(std::is_same_v<Checked<std::string_view>, Outcome>);
static_assert(std::is_same_v<Checked<std::string>, Outcome>);
static_assert(std::is_same_v<Checked<const char*>, Outcome>);
static_assert(std::is_same_v<Checked<char[10]>, Outcome>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckReachability({"127.0.0.1", 9})), Outcome>,
              "a pointer and a length are one text");

// Braces around texts are a list, even one text or none.
static_assert(std::is_same_v<decltype(IPUtilities::CheckReachability({"a", "b"})), Reports>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckReachability({"a"})), Reports>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckReachability({})), Reports>);

// Ranges of texts are lists.
static_assert(std::is_same_v<Checked<std::span<const std::string_view>>, Reports>);
static_assert(std::is_same_v<Checked<std::vector<std::string_view>>, Reports>);
static_assert(std::is_same_v<Checked<std::vector<std::string>>, Reports>);
static_assert(std::is_same_v<Checked<std::list<std::string>>, Reports>);
static_assert(std::is_same_v<Checked<std::array<const char*, 2>>, Reports>);

// Neither a range of characters nor one of numbers is a list of texts.
template <typename Argument>
concept CheckableList = requires(const Argument& argument) {
    { IPUtilities::CheckReachability(argument) } -> std::same_as<Reports>;
};
static_assert(!CheckableList<std::vector<char>>);
static_assert(!CheckableList<std::vector<int>>);
static_assert(!CheckableList<std::string>);

// Ping and Report check one host: braces around two texts do not compile,
// a pointer and a length still do.
template <typename... Parts>
concept PingTakesBraced = requires(Parts... parts) {
    IPUtilities::Ping({parts...});
};
template <typename... Parts>
concept ReportTakesBraced = requires(Parts... parts) {
    IPUtilities::Report({parts...});
};
static_assert(!PingTakesBraced<const char*, const char*>);
static_assert(!ReportTakesBraced<const char*, const char*>);
static_assert(PingTakesBraced<const char*, std::size_t>);
static_assert(ReportTakesBraced<const char*, std::size_t>);

const std::array<std::string_view, 2> kLoopback{"127.0.0.1", "127.0.0.2"};

// Both hosts were checked, each as itself.
void ExpectBothLoopbackHosts(const Reports& reports) {
    ASSERT_EQ(reports.size(), kLoopback.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(kLoopback[i]);
        if (reports[i].Outcome == Outcome::CheckNotPossible) {
            continue;  // no echo sockets for this user: nothing to compare
        }
        EXPECT_EQ(reports[i].Outcome, Outcome::Reachable);
        EXPECT_EQ(reports[i].Destination, kLoopback[i]);
    }
}

TEST(CheckReachabilityOverloads, BracedTextsCheckEveryHost) {
    ExpectBothLoopbackHosts(IPUtilities::CheckReachability({"127.0.0.1", "127.0.0.2"}));
}

TEST(CheckReachabilityOverloads, RangesOfTextsCheckEveryHost) {
    const std::vector<std::string> strings(kLoopback.begin(), kLoopback.end());
    ExpectBothLoopbackHosts(IPUtilities::CheckReachability(strings));
    const std::array<const char*, 2> pointers{"127.0.0.1", "127.0.0.2"};
    ExpectBothLoopbackHosts(IPUtilities::CheckReachability(pointers));
    ExpectBothLoopbackHosts(
        IPUtilities::CheckReachability(std::span<const std::string_view>(kLoopback)));
}

TEST(CheckReachabilityOverloads, AnEmptyListIsNoCheck) {
    EXPECT_TRUE(IPUtilities::CheckReachability({}).empty());
    EXPECT_TRUE(IPUtilities::CheckReachability(std::vector<std::string>()).empty());
}

// The service check takes the same forms of its addresses.
using ServiceReports = std::vector<IPUtilities::ServiceReport>;
template <typename Argument>
using Served = decltype(IPUtilities::CheckService(std::declval<const Argument&>(), 1));
static_assert(std::is_same_v<Served<std::string_view>, IPUtilities::ServiceReport>);
static_assert(std::is_same_v<Served<const char*>, IPUtilities::ServiceReport>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckService({"a", "b"}, 1)), ServiceReports>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckService({"a"}, 1)), ServiceReports>);
static_assert(std::is_same_v<Served<std::span<const std::string_view>>, ServiceReports>);
static_assert(std::is_same_v<Served<std::vector<std::string>>, ServiceReports>);
static_assert(std::is_same_v<decltype(IPUtilities::CheckService(std::vector<std::string>(), 1,
                                                                std::stop_token())),
                             ServiceReports>);

// Port 1 on loopback: nothing listens there, so each host refuses at once.
TEST(CheckServiceOverloads, BracedTextsAndRangesCheckEveryHost) {
    const std::vector<std::string> strings(kLoopback.begin(), kLoopback.end());
    for (const ServiceReports& reports :
         {IPUtilities::CheckService({"127.0.0.1", "127.0.0.2"}, 1),
          IPUtilities::CheckService(strings, 1),
          IPUtilities::CheckService(strings, 1, std::stop_token())}) {
        ASSERT_EQ(reports.size(), kLoopback.size());
        for (std::size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].Outcome, IPUtilities::ServiceOutcome::Refused);
            EXPECT_EQ(reports[i].Destination, kLoopback[i]);
        }
    }
    EXPECT_EQ(IPUtilities::CheckService("127.0.0.1", 1).Outcome,
              IPUtilities::ServiceOutcome::Refused);
}

}  // namespace
