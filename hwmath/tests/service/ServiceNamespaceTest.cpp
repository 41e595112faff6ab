// The service check on real sockets, in the scene of service-scene.sh: a
// server namespace whose addresses accept, drop, reset or reject with ICMP
// errors, and a client whose resolver knows only its own hosts file. Root
// only: elsewhere the tests skip, saying why, unless
// VANTRA_REQUIRE_PRIVILEGED_TESTS=1 makes them fail instead.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeOutput.h"

namespace {

using ProbeOutput::Line;

struct Output {
    std::vector<Line> hosts;
    double callMs = -1;
    std::string text;
};

// Runs the probe in a scene of its own with `arguments`.
Output InScene(const std::string& arguments) {
    Output output;
    ProbeOutput::Run("bash " SERVICE_SCENE " " SERVICE_PROBE " " + arguments, &output.text);
    output.hosts = ProbeOutput::Parse(output.text);
    const std::size_t call = output.text.find("call ms=");
    if (call != std::string::npos) {
        output.callMs = std::stod(output.text.substr(call + 8));
    }
    return output;
}

class ServiceScene : public testing::Test {
protected:
    void SetUp() override {
        std::string missing;
        if (geteuid() != 0) {
            missing = "network namespaces need root";
        }
        for (const char* tool : {"ip -V", "nft -v", "unshare --version"}) {
            if (missing.empty() &&
                std::system((std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
                missing = std::string("missing tool: ") + tool;
            }
        }
        if (missing.empty()) {
            return;
        }
        const char* required = std::getenv("VANTRA_REQUIRE_PRIVILEGED_TESTS");
        if (required != nullptr && std::string(required) == "1") {
            FAIL() << missing << " (VANTRA_REQUIRE_PRIVILEGED_TESTS=1: these tests must run)";
        }
        GTEST_SKIP() << "skipped, " << missing;
    }
};

struct Expected {
    std::string address;
    const char* outcome;
    const char* error;
    const char* destination;
    double maxMs;  ///< of the connect time; -1 when nothing answers
};

// The IPv6 reject answers the SYN that is sent again after 1 s: the first
// one's error does not come (seen on Linux 6.1 in these namespaces).
TEST_F(ServiceScene, EveryOutcomeInOneCall) {
    const std::vector<Expected> table{
        {"198.18.8.1", "Open", "0", "198.18.8.1", 500},
        {"198.18.10.1", "NoAnswer", "ETIMEDOUT", "198.18.10.1", -1},
        {"198.18.11.1", "Refused", "ECONNREFUSED", "198.18.11.1", 500},
        {"198.18.11.65", "NoAnswer", "EHOSTUNREACH", "198.18.11.65", 500},
        {"198.18.11.129", "NoAnswer", "EHOSTUNREACH", "198.18.11.129", 500},
        {"198.18.11.193", "Refused", "ECONNREFUSED", "198.18.11.193", 500},
        {"2001:2:0:8::1", "Open", "0", "2001:2:0:8::1", 500},
        {"2001:2:0:8::2", "NoAnswer", "ETIMEDOUT", "2001:2:0:8::2", -1},
        {"2001:2:0:8::3", "Refused", "ECONNREFUSED", "2001:2:0:8::3", 500},
        {"2001:2:0:8::4", "NoAnswer", "EACCES", "2001:2:0:8::4", 2000},
        {"fe80::2%v0", "Open", "0", "fe80::2%v0", 500},
        {"open.test", "Open", "0", "198.18.8.1", 500},
        {"open6.test", "Open", "0", "2001:2:0:8::1", 500},
        {"unknown.test", "AddressNotFound", "0", "-", -1},
        {"::1", "Refused", "ECONNREFUSED", "::1", 500},
        {"127.0.0.1", "Refused", "ECONNREFUSED", "127.0.0.1", 500},
    };
    std::string arguments = "--timeout-ms=2500";
    for (const Expected& row : table) {
        arguments += " " + row.address;
    }
    const Output output = InScene(arguments);
    ASSERT_EQ(output.hosts.size(), table.size()) << output.text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Line& line = output.hosts[i];
        SCOPED_TRACE(table[i].address);
        EXPECT_EQ(line.at("outcome"), table[i].outcome);
        EXPECT_EQ(line.at("error"), table[i].error);
        EXPECT_EQ(line.at("destination"), table[i].destination);
        EXPECT_EQ(line.at("stopped"), "0");
        const double ms = std::stod(line.at("ms"));
        if (table[i].maxMs < 0) {
            EXPECT_EQ(ms, -1);
        } else {
            EXPECT_GE(ms, 0);
            EXPECT_LT(ms, table[i].maxMs);
        }
    }
    EXPECT_GE(output.callMs, 2500) << output.text;
    EXPECT_LT(output.callMs, 3000) << output.text;
}

// What a host of the rack gives: the scene's rules by address.
const char* RackOutcome(int third, int fourth) {
    if (third < 10) {
        return "Open";
    }
    if (third == 10) {
        return "NoAnswer";
    }
    return fourth < 64 || fourth >= 192 ? "Refused" : "NoAnswer";
}

// 1000 hosts in one call, every one right, within the timeout plus 0.5 s.
TEST_F(ServiceScene, ThousandHostsWithinTheTimeout) {
    std::vector<std::pair<std::string, const char*>> rack;
    for (int i = 0; i < 500; ++i) {
        rack.push_back(
            {"198.18." + std::to_string(8 + i / 256) + "." + std::to_string(i % 256), "Open"});
        if (i % 2 == 0) {
            rack.push_back({"198.18.10." + std::to_string(i / 2), "NoAnswer"});
            rack.push_back({"198.18.11." + std::to_string(i / 2), RackOutcome(11, i / 2)});
        }
    }
    std::string arguments = "--timeout-ms=2500";
    for (const auto& host : rack) {
        arguments += " " + host.first;
    }
    const Output output = InScene(arguments);
    ASSERT_EQ(output.hosts.size(), rack.size()) << output.text.substr(0, 2000);
    int wrong = 0;
    for (std::size_t i = 0; i < rack.size(); ++i) {
        if (output.hosts[i].at("outcome") != rack[i].second) {
            ADD_FAILURE() << rack[i].first << ": " << output.hosts[i].at("outcome") << " "
                          << output.hosts[i].at("error");
            if (++wrong == 10) {
                break;
            }
        }
    }
    EXPECT_LT(output.callMs, 3000);
    std::printf("1000 hosts: call %.1f ms\n", output.callMs);
}

// Eight descriptors for 410 hosts: each waits for one of the call's own
// connects to end, and none fails for want of one; the dropped hosts hold
// their descriptors for a whole timeout.
TEST_F(ServiceScene, FewDescriptorsDelayHostsButFailNone) {
    std::vector<std::pair<std::string, const char*>> hosts;
    for (int i = 0; i < 200; ++i) {
        hosts.push_back({"198.18.8." + std::to_string(i), "Open"});
        hosts.push_back({"198.18.11." + std::to_string(i % 64), "Refused"});
        if (i % 20 == 0) {
            hosts.push_back({"198.18.10." + std::to_string(i / 20), "NoAnswer"});
        }
    }
    // Standard input, output and error, and eight more.
    std::string arguments = "--timeout-ms=1000 --descriptor-limit=11";
    for (const auto& host : hosts) {
        arguments += " " + host.first;
    }
    const Output output = InScene(arguments);
    ASSERT_EQ(output.hosts.size(), hosts.size()) << output.text.substr(0, 2000);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        ASSERT_EQ(output.hosts[i].at("outcome"), hosts[i].second)
            << hosts[i].first << " " << output.hosts[i].at("error");
    }
    EXPECT_GE(output.callMs, 1000);
    EXPECT_LT(output.callMs, 4000);
    std::printf("410 hosts on 8 descriptors: call %.1f ms\n", output.callMs);
}

// A stop from another thread ends the call within 50 ms; what was decided
// stays so.
TEST_F(ServiceScene, StopEndsTheCallWithin50Milliseconds) {
    const Output output =
        InScene("--timeout-ms=2500 --stop-after-ms=300 198.18.10.1 198.18.8.1 2001:2:0:8::2");
    ASSERT_EQ(output.hosts.size(), 3U) << output.text;
    EXPECT_EQ(output.hosts[0].at("outcome"), "NoAnswer");
    EXPECT_EQ(output.hosts[0].at("stopped"), "1");
    EXPECT_EQ(output.hosts[1].at("outcome"), "Open");
    EXPECT_EQ(output.hosts[1].at("stopped"), "0");
    EXPECT_EQ(output.hosts[2].at("stopped"), "1");
    EXPECT_GE(output.callMs, 300);
    EXPECT_LT(output.callMs, 350) << output.text;
}

}  // namespace
