// The check on real sockets. Each test builds its own scene of two network
// namespaces joined by a veth pair, a client and a server whose extra
// addresses answer, drop, reject, or answer only every third request, and
// removes it again whatever happens. Traffic stays inside the scene
// (198.18.0.0/15 and loopback); name look-ups read the scene's own hosts
// file and resolv.conf, whose name server is 127.0.0.1, where nothing
// listens. Root only: elsewhere the tests skip, saying why, unless
// VANTRA_REQUIRE_PRIVILEGED_TESTS=1 makes them fail instead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeOutput.h"

namespace {

const auto CaseName = [](const auto& info) { return std::string(info.param.name); };

using ProbeOutput::Line;
using ProbeOutput::Parse;
using ProbeOutput::Run;

constexpr const char* kProbe = PING_PROBE;
constexpr const char* kNameServer = STUB_NAME_SERVER;
constexpr const char* kLibrary = HWMATH_LIBRARY;
constexpr const char* kLibrarySoname = HWMATH_LIBRARY_SONAME;

// The server's addresses, by behaviour.
constexpr const char* kAnswers = "198.18.1.1";
constexpr const char* kDrops = "198.18.1.2";
constexpr const char* kRejects = "198.18.1.3";
constexpr const char* kAnswersTheThird = "198.18.1.4";
// Inside the range, but with no route in the client.
constexpr const char* kNoRoute = "198.19.0.1";
// On the client's link, and silent.
constexpr const char* kOnLinkDrops = "198.18.0.3";

// The rack: every address of 198.18.4.0/22 is the server's own (a local
// route), for one call over hundreds of hosts. 198.18.4.0/24 answers,
// 198.18.5.0/25 drops, 198.18.5.128/25 rejects, and each of 198.18.6.1 to
// 198.18.6.10 answers only every third request, on a counter of its own.
constexpr int kRackEveryThird = 10;

std::string RackAddress(int third, int fourth) {
    return "198.18." + std::to_string(third) + "." + std::to_string(fourth);
}

std::string Rules() {
    std::string rules = R"(table ip scene {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr { 198.18.1.2, 198.18.0.3 } drop
    ip daddr 198.18.1.3 icmp type echo-request reject with icmp type host-unreachable
    ip daddr 198.18.1.4 icmp type echo-request numgen inc mod 3 != 2 drop
    ip daddr 198.18.5.0/25 drop
    ip daddr 198.18.5.128/25 icmp type echo-request reject with icmp type host-unreachable
)";
    for (int i = 1; i <= kRackEveryThird; ++i) {
        rules += "    ip daddr " + RackAddress(6, i) +
                 " icmp type echo-request numgen inc mod 3 != 2 drop\n";
    }
    return rules + "  }\n}\n";
}

// Names with several addresses, in both orders: the first one is checked,
// although getaddrinfo would sort on-link addresses first and all-ones last.
constexpr const char* kHosts =
    "127.0.0.1 localhost\n"
    "198.18.1.1 answering.test\n"
    "255.255.255.255 allones.test\n"
    "255.255.255.255 allones-first.test\n"
    "198.18.1.1 allones-first.test\n"
    "198.18.1.1 allones-second.test\n"
    "255.255.255.255 allones-second.test\n"
    "198.18.1.1 routed-first.test\n"
    "198.18.0.3 routed-first.test\n"
    "198.18.1.3 rejecting-first.test\n"
    "198.18.1.1 rejecting-first.test\n";

// The same, from the scene's name server, for names the hosts file lacks.
constexpr const char* kNameServerRecords =
    "dns-answering.test=198.18.1.1 "
    "dns-allones-first.test=255.255.255.255,198.18.1.1 "
    "dns-allones-second.test=198.18.1.1,255.255.255.255 "
    "dns-routed-first.test=198.18.1.1,198.18.0.3 "
    "dns-rejecting-first.test=198.18.1.3,198.18.1.1";

bool Required() {
    const char* value = std::getenv("VANTRA_REQUIRE_PRIVILEGED_TESTS");
    return value != nullptr && std::string(value) == "1";
}

double Milliseconds(const Line& line) { return std::stod(line.at("ms")); }

// The two namespaces and the files of the client's resolver. Removed in the
// destructor, also after a failed set-up: every name is recorded before the
// command that creates it.
class Scene {
public:
    explicit Scene(bool datagramAllowed) {
        static std::atomic<int> counter{0};
        const std::string stem =
            "ping" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        client_ = stem + "c";
        server_ = stem + "s";

        char directory[] = "/tmp/ping-scene-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            error_ = "cannot make a temporary directory";
            return;
        }
        files_ = directory;
        // Readable for the run without privileges, too.
        chmod(directory, 0755);
        Write("hosts", kHosts);
        Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        Write("nsswitch.conf", "hosts: files dns\n");
        Write("rules.nft", Rules());
        // The probe runs from a copy beside the files, with its library, so that
        // a user without privileges can run it wherever the build tree lies.
        std::error_code copyError;
        std::filesystem::copy_file(kProbe, files_ + "/ping_probe", copyError);
        if (!copyError) {
            std::filesystem::copy_file(kLibrary, files_ + "/" + kLibrarySoname, copyError);
        }
        if (copyError) {
            error_ = "cannot copy the probe: " + copyError.message();
            return;
        }

        const std::string c = "ip -n " + client_ + " ";
        const std::string s = "ip -n " + server_ + " ";
        // The pair of every scene: the client's v0 at 198.18.0.1/24, the
        // server's v1 at 198.18.0.2/24.
        std::vector<std::string> steps{"bash -c 'source " NAMESPACE_PAIR " && namespace_pair " +
                                       client_ + " " + server_ + "'"};
        for (const char* address : {kAnswers, kDrops, kRejects, kAnswersTheThird}) {
            steps.push_back(s + "addr add " + address + "/32 dev v1");
        }
        steps.push_back(s + "addr add " + kOnLinkDrops + "/24 dev v1");
        steps.push_back(c + "route add 198.18.1.0/24 via 198.18.0.2");
        steps.push_back(s + "route add local 198.18.4.0/22 dev lo");
        steps.push_back(c + "route add 198.18.4.0/22 via 198.18.0.2");
        // Hundreds of refusals at once: the namespace's limit on all the
        // ICMP errors it sends would silence most of them.
        steps.push_back(
            InServer("sh -c 'echo 1000000 > /proc/sys/net/ipv4/icmp_msgs_per_sec && "
                     "echo 100000 > /proc/sys/net/ipv4/icmp_msgs_burst'"));
        // Or the rejecting address stops answering after a few errors.
        steps.push_back(InServer("sh -c 'echo 0 > /proc/sys/net/ipv4/icmp_ratelimit'"));
        steps.push_back(InServer("nft -f " + files_ + "/rules.nft"));
        // A new namespace allows no group datagram sockets, root included.
        if (datagramAllowed) {
            steps.push_back("ip netns exec " + client_ +
                            " sh -c 'echo 0 2147483647 > /proc/sys/net/ipv4/ping_group_range'");
        }
        steps.push_back("ip netns exec " + client_ + " " + kNameServer + " " + files_ +
                        "/name-server.pid " + kNameServerRecords);
        for (const std::string& step : steps) {
            std::string output;
            if (Run(step, &output) != 0) {
                error_ = "set-up failed: " + step;
                error_ += ": " + output;
                return;
            }
        }
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    ~Scene() {
        if (!files_.empty()) {
            Run("kill $(cat " + files_ + "/name-server.pid)");
        }
        // Deleting a namespace takes its veth end and addresses with it.
        for (const std::string& name : {server_, client_}) {
            Run("ip netns delete " + name);
        }
        if (!files_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(files_, ignored);
        }
    }

    const std::string& Error() const { return error_; }

    // Runs the probe in the client namespace, behind `prefix` (e.g. a
    // command that drops privileges), with the scene's resolver files
    // mounted over the real ones in a mount namespace of its own.
    std::string Probe(const std::string& arguments, const std::string& prefix = "") const {
        const std::string mounts =
            "mount --bind " + files_ + "/hosts /etc/hosts && mount --bind " + files_ +
            "/resolv.conf /etc/resolv.conf && mount --bind " + files_ +
            "/nsswitch.conf /etc/nsswitch.conf && "
            // nscd would answer from outside the scene.
            "{ [ ! -d /run/nscd ] || mount -t tmpfs tmpfs /run/nscd; } && exec \"$@\"";
        std::string output;
        const int status = Run("timeout 60 ip netns exec " + client_ + " unshare --mount sh -c '" +
                                   mounts + "' sh " + prefix + " env LD_LIBRARY_PATH=" + files_ +
                                   " " + files_ + "/ping_probe " + arguments,
                               &output);
        return status == 0 ? output : "probe failed (" + std::to_string(status) + "): " + output;
    }

private:
    std::string InServer(const std::string& command) const {
        return "ip netns exec " + server_ + " " + command;
    }

    void Write(const char* name, const std::string& text) {
        const std::string path = files_ + "/" + name;
        std::ofstream(path) << text;
        chmod(path.c_str(), 0644);
    }

    std::string client_, server_, files_, error_;
};

// What the machine must offer; empty when it does.
std::string MissingPrivileges() {
    if (geteuid() != 0) {
        return "network namespaces need root";
    }
    for (const char* tool : {"ip -V", "nft -v", "setpriv --version", "unshare --version"}) {
        if (Run(tool) != 0) {
            return std::string("missing tool: ") + tool;
        }
    }
    return "";
}

class Namespaces : public testing::Test {
protected:
    // Makes the scene; skips or fails when it cannot be made.
    void MakeScene(bool datagramAllowed) {
        std::string missing = MissingPrivileges();
        if (missing.empty()) {
            scene_ = std::make_unique<Scene>(datagramAllowed);
            missing = scene_->Error();
        }
        if (missing.empty()) {
            return;
        }
        if (Required()) {
            FAIL() << missing << " (VANTRA_REQUIRE_PRIVILEGED_TESTS=1: these tests must run)";
        }
        GTEST_SKIP() << "skipped, " << missing;
    }

    std::unique_ptr<Scene> scene_;
};

struct Case {
    const char* name;
    bool datagramAllowed;  // else the check falls back to a raw socket
    std::string address;
    const char* outcome;
    int sends;
    double minMs, maxMs;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RealSockets : public Namespaces, public testing::WithParamInterface<Case> {};

TEST_P(RealSockets, GiveTheOutcomeInTime) {
    const Case& c = GetParam();
    MakeScene(c.datagramAllowed);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output = scene_->Probe(c.address);
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 1U) << output;
    const Line& line = lines[0];
    EXPECT_EQ(line.at("outcome"), c.outcome) << output;
    EXPECT_EQ(line.at("kind"), c.datagramAllowed ? "datagram" : "raw") << output;
    EXPECT_EQ(line.at("sends"), std::to_string(c.sends)) << output;
    EXPECT_GE(Milliseconds(line), c.minMs) << output;
    EXPECT_LT(Milliseconds(line), c.maxMs) << output;
    std::printf("%s: %s", c.name, output.c_str());
}

// An attempt lasts 2500 ms; four of them 10 s. Bounds above leave room for
// a loaded machine and sanitizers.
INSTANTIATE_TEST_SUITE_P(
    Scene, RealSockets,
    testing::Values(
        Case{"LoopbackOnDatagram", true, "127.0.0.1", "Reachable", 1, 0, 1000},
        Case{"LoopbackOnRaw", false, "127.0.0.1", "Reachable", 1, 0, 1000},
        Case{"ZeroIsThisHost", false, "0.0.0.0", "Reachable", 1, 0, 1000},
        Case{"AnswersOnDatagram", true, kAnswers, "Reachable", 1, 0, 1000},
        Case{"AnswersOnRaw", false, kAnswers, "Reachable", 1, 0, 1000},
        Case{"RejectsOnDatagram", true, kRejects, "NoReply", 4, 0, 1000},
        Case{"RejectsOnRaw", false, kRejects, "NoReply", 4, 0, 1000},
        Case{"NoRoute", true, kNoRoute, "NoReply", 4, 0, 1000},
        Case{"Drops", true, kDrops, "NoReply", 4, 10000, 11000},
        Case{"AnswersTheThird", false, kAnswersTheThird, "Reachable", 3, 5000, 6000},
        Case{"NameFromHostsFile", false, "answering.test", "Reachable", 1, 0, 1000},
        Case{"NameOfAllOnes", false, "allones.test", "AddressNotFound", 0, 0, 1000},
        Case{"UnknownName", true, "unknown.test", "AddressNotFound", 0, 0, 1000},
        Case{"HostsAllOnesFirst", true, "allones-first.test", "AddressNotFound", 0, 0, 1000},
        Case{"HostsAllOnesSecond", true, "allones-second.test", "Reachable", 1, 0, 1000},
        Case{"HostsRoutedFirst", true, "routed-first.test", "Reachable", 1, 0, 1000},
        Case{"HostsRejectingFirst", true, "rejecting-first.test", "NoReply", 4, 0, 1000},
        Case{"DnsName", true, "dns-answering.test", "Reachable", 1, 0, 1000},
        Case{"DnsAllOnesFirst", true, "dns-allones-first.test", "AddressNotFound", 0, 0, 1000},
        Case{"DnsAllOnesSecond", true, "dns-allones-second.test", "Reachable", 1, 0, 1000},
        Case{"DnsRoutedFirst", true, "dns-routed-first.test", "Reachable", 1, 0, 1000},
        Case{"DnsRejectingFirst", true, "dns-rejecting-first.test", "NoReply", 4, 0, 1000},
        Case{"DnsUnknownName", true, "dns-unknown.test", "AddressNotFound", 0, 0, 1000}),
    CaseName);

TEST_F(Namespaces, MembersAnswerForLoopback) {
    MakeScene(false);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output = scene_->Probe("--public 127.0.0.1");
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 1U) << output;
    EXPECT_EQ(lines[0].at("outcome"), "Reachable") << output;
    EXPECT_EQ(lines[0].at("ping"), "true") << output;
}

struct Rack {
    std::vector<std::string> addresses;
    std::vector<std::string> outcomes;
    std::vector<int> requests;
};

// 256 answering hosts, 128 silent ones, 128 that refuse and 10 that answer
// every third request, interleaved as a rack's list would be.
Rack MakeRack() {
    Rack rack;
    auto add = [&](const std::string& address, const char* outcome, int requests) {
        rack.addresses.push_back(address);
        rack.outcomes.push_back(outcome);
        rack.requests.push_back(requests);
    };
    for (int i = 0; i < 256; ++i) {
        add(RackAddress(4, i), "Reachable", 1);
        if (i % 2 == 0) {
            add(RackAddress(5, i / 2), "NoReply", 4);
            add(RackAddress(5, 128 + i / 2), "NoReply", 4);
        }
        if (i % 25 == 0 && i / 25 < kRackEveryThird) {
            add(RackAddress(6, 1 + i / 25), "Reachable", 3);
        }
    }
    return rack;
}

class AtOnce : public Namespaces, public testing::WithParamInterface<bool> {};

// One call over the rack: every report is what the host gives alone, and
// the call takes as long as its slowest host.
TEST_P(AtOnce, EveryHostOfARackInOneCall) {
    const bool datagram = GetParam();
    MakeScene(datagram);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const Rack rack = MakeRack();
    std::string arguments = "--at-once";
    for (const std::string& address : rack.addresses) {
        arguments += " " + address;
    }
    const std::string output = scene_->Probe(arguments);
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), rack.addresses.size()) << output.substr(0, 2000);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        SCOPED_TRACE(rack.addresses[i]);
        EXPECT_EQ(line.at("address"), rack.addresses[i]);
        EXPECT_EQ(line.at("outcome"), rack.outcomes[i]);
        EXPECT_EQ(line.at("requests"), std::to_string(rack.requests[i]));
        EXPECT_EQ(line.at("destination"), rack.addresses[i]);
        const bool refuses = rack.addresses[i].starts_with("198.18.5.") &&
                             std::stoi(rack.addresses[i].substr(9)) >= 128;
        EXPECT_EQ(line.count("error") ? line.at("error") : "none", refuses ? "3/1" : "none");
    }
    const std::size_t call = output.find("call ms=");
    ASSERT_NE(call, std::string::npos) << output.substr(0, 2000);
    const double ms = std::stod(output.substr(call + 8));
    EXPECT_GE(ms, 10000);
    EXPECT_LT(ms, 11500);
    EXPECT_NE(output.find(datagram ? "kind=datagram" : "kind=raw", call), std::string::npos);
    EXPECT_NE(output.find("sockets=1", call), std::string::npos);
    std::printf("%s", output.substr(call).c_str());
}

INSTANTIATE_TEST_SUITE_P(Scene, AtOnce, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Datagram" : "Raw"; });

// Names and numbers in one call, with room for the socket but not for the
// resolver: the names are no reply, the numbers are checked.
TEST_F(Namespaces, AtOnceWithOneSpareDescriptor) {
    MakeScene(true);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output = scene_->Probe(std::string("--at-once --spare-descriptors=1 ") +
                                             "answering.test " + kAnswers + " dns-answering.test");
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 3U) << output;
    EXPECT_EQ(lines[0].at("outcome"), "NoReply") << output;
    EXPECT_EQ(lines[0].at("requests"), "0") << output;
    EXPECT_EQ(lines[1].at("outcome"), "Reachable") << output;
    EXPECT_EQ(lines[2].at("outcome"), "NoReply") << output;
    EXPECT_EQ(lines[2].at("requests"), "0") << output;
}

struct Starved {
    const char* name;
    const char* address;
    const char* outcome;
    int sends;
};

void PrintTo(const Starved& s, std::ostream* out) { *out << s.name; }

class OneSpareDescriptor : public Namespaces, public testing::WithParamInterface<Starved> {};

// Room for the socket but none for the resolver's hosts file or its socket:
// a name that exists is not "not found".
TEST_P(OneSpareDescriptor, LookUpThatCannotBeMadeIsNoReply) {
    const Starved& c = GetParam();
    MakeScene(true);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output = scene_->Probe(std::string("--spare-descriptors=1 ") + c.address);
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 1U) << output;
    EXPECT_EQ(lines[0].at("outcome"), c.outcome) << output;
    EXPECT_EQ(lines[0].at("kind"), "datagram") << output;
    EXPECT_EQ(lines[0].at("sends"), std::to_string(c.sends)) << output;
}

INSTANTIATE_TEST_SUITE_P(Scene, OneSpareDescriptor,
                         testing::Values(Starved{"HostsName", "answering.test", "NoReply", 0},
                                         Starved{"DnsName", "dns-answering.test", "NoReply", 0},
                                         Starved{"UnknownName", "unknown.test", "NoReply", 0},
                                         Starved{"NumericNeedsNoLookUp", kAnswers, "Reachable", 1}),
                         CaseName);

struct Unprivileged {
    const char* name;
    const char* prefix;
};

void PrintTo(const Unprivileged& u, std::ostream* out) { *out << u.name; }

class WithoutPrivileges : public Namespaces, public testing::WithParamInterface<Unprivileged> {};

// Neither socket kind opens (the namespace allows no group datagram sockets,
// and the process lacks CAP_NET_RAW): true at once, before the name, which
// does not exist, is looked up.
TEST_P(WithoutPrivileges, CheckIsNotPossibleAndPingAnswersTrue) {
    MakeScene(false);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output = scene_->Probe("--public unknown.test", GetParam().prefix);
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 1U) << output;
    EXPECT_EQ(lines[0].at("outcome"), "CheckNotPossible") << output;
    EXPECT_EQ(lines[0].at("ping"), "true") << output;
    EXPECT_LT(Milliseconds(lines[0]), 1000) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Scene, WithoutPrivileges,
    testing::Values(Unprivileged{"Nobody", "setpriv --reuid=nobody --regid=nogroup --clear-groups"},
                    Unprivileged{
                        "RootWithoutCapabilities",
                        "setpriv --inh-caps=-all --ambient-caps=-all --bounding-set=-all"}),
    CaseName);

class Concurrent : public Namespaces, public testing::WithParamInterface<bool> {};

// A silent host checked while other threads check answering ones, over and
// over: a raw socket sees all their replies, and none may count for another
// check.
TEST_P(Concurrent, ChecksGetTheirOwnAnswers) {
    const bool datagram = GetParam();
    MakeScene(datagram);
    if (IsSkipped() || HasFailure()) {
        return;
    }
    const std::string output =
        scene_->Probe(std::string(kDrops) + " " + kAnswers + "*200 127.0.0.1*200");
    const std::vector<Line> lines = Parse(output);
    ASSERT_EQ(lines.size(), 401U) << output.substr(0, 2000);
    EXPECT_EQ(lines[0].at("address"), kDrops);
    EXPECT_EQ(lines[0].at("outcome"), "NoReply");
    EXPECT_EQ(lines[0].at("sends"), "4");
    EXPECT_GE(Milliseconds(lines[0]), 10000);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].at("outcome"), "Reachable") << lines[i].at("address") << " " << i;
        EXPECT_EQ(lines[i].at("sends"), "1") << lines[i].at("address") << " " << i;
    }
    std::printf("silent host: %s ms\n", lines[0].at("ms").c_str());
}

INSTANTIATE_TEST_SUITE_P(Scene, Concurrent, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Datagram" : "Raw"; });

}  // namespace
