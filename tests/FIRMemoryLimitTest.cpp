// A design whose working set cannot fit in the memory that the process may
// still have fails with std::bad_alloc before it allocates, instead of being
// granted the memory by overcommit and killed as it writes it: beyond the
// cgroup's limit, and beyond what is left of it when the process already holds
// most of it. Each case runs in a child process placed in a memory cgroup that
// the test makes, with a small limit, and removes. Root only: elsewhere the tests skip, saying why,
// unless VANTRA_REQUIRE_PRIVILEGED_TESTS=1 makes them fail instead.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>
#include <linalg/Complex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "fir/FIRDesign.h"

namespace {

using Morvek::Vantra::Hardware::IPMath;

constexpr std::uint64_t kLimit = std::uint64_t{256} << 20;

bool Required() {
    const char* value = std::getenv("VANTRA_REQUIRE_PRIVILEGED_TESTS");
    return value != nullptr && std::string(value) == "1";
}

std::string Read(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Write(const std::string& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

// A memory cgroup of the test's own with a limit of kLimit: on cgroup v1 in
// the memory hierarchy, on v2 where the root hands the memory controller to
// its children. Empty path() when neither is there, with the reason.
class MemoryCgroup {
public:
    MemoryCgroup() {
        if (geteuid() != 0) {
            reason = "not root, so no cgroup can be made";
            return;
        }
        const std::string name = "/vantra-fir-memory-test-" + std::to_string(getpid());
        std::string limitFile;
        if (Read("/proc/self/cgroup").find(":memory:") != std::string::npos) {
            dir = "/sys/fs/cgroup/memory" + name;
            limitFile = "memory.limit_in_bytes";
        } else if (Read("/sys/fs/cgroup/cgroup.subtree_control").find("memory") !=
                   std::string::npos) {
            dir = "/sys/fs/cgroup" + name;
            limitFile = "memory.max";
        } else {
            reason = "no memory cgroup controller, v1 or v2, that a child cgroup can use";
            return;
        }
        if (mkdir(dir.c_str(), 0755) != 0) {
            reason = "cannot make " + dir;
            dir.clear();
            return;
        }
        if (!Write(dir + "/" + limitFile, std::to_string(kLimit))) {
            reason = "cannot set the limit in " + dir;
        }
    }
    ~MemoryCgroup() {
        if (!dir.empty()) {
            rmdir(dir.c_str());
        }
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    bool Usable() const { return reason.empty(); }
    const std::string& Reason() const { return reason; }
    // Moves the calling process into the cgroup.
    bool Join() const { return Write(dir + "/cgroup.procs", std::to_string(getpid())); }

private:
    std::string dir;
    std::string reason;
};

struct Design {
    std::vector<Tolvane::Complex> H;
    std::vector<double> F;
};

// Points spread over ±20 kHz of 48 kHz, or within 0 to 1 kHz when narrow,
// where the fit's normal equations are too ill-conditioned and QR takes over.
Design Regular(std::size_t points, bool narrow = false) {
    Design d;
    for (std::size_t p = 0; p < points; ++p) {
        const double at = static_cast<double>(p) / static_cast<double>(points);
        const double f = narrow ? 1000 * at : -20000 + 40000 * at;
        d.F.push_back(f);
        d.H.push_back({std::cos(f * 1e-3), -std::sin(f * 1e-3)});
    }
    return d;
}

// Exit codes of the child: what the design did.
constexpr int kBadAlloc = 3;
constexpr int kTaps = 4;
constexpr int kNoCgroup = 5;

int DesignIn(const MemoryCgroup& cgroup, std::int16_t nTaps, const Design& d) {
    if (!cgroup.Join()) {
        return kNoCgroup;
    }
    try {
        (void)IPMath::CreateFIRFilter(48000, nTaps, d.H, d.F);
        return kTaps;
    } catch (const std::bad_alloc&) {
        return kBadAlloc;
    }
}

// The same for the least-squares fit, whose under-determined and
// ill-conditioned designs store a matrix of points × taps.
int FitIn(const MemoryCgroup& cgroup, std::int16_t nTaps, const Design& d) {
    if (!cgroup.Join()) {
        return kNoCgroup;
    }
    try {
        (void)IPMath::CreateFIRFit(48000, nTaps, d.H, d.F);
        return kTaps;
    } catch (const std::bad_alloc&) {
        return kBadAlloc;
    }
}

class FIRMemoryLimit : public testing::Test {
protected:
    void SetUp() override {
        if (cgroup.Usable()) {
            return;
        }
        if (Required()) {
            FAIL() << cgroup.Reason()
                   << " (VANTRA_REQUIRE_PRIVILEGED_TESTS=1: these tests must run)";
        }
        GTEST_SKIP() << "skipped, " << cgroup.Reason();
    }

    MemoryCgroup cgroup;
};

// 4096 taps and 8192 points take about 800 MB on the vector road; without
// the check the child is killed for want of memory (status 137).
TEST_F(FIRMemoryLimit, ADesignBeyondTheCgroupLimitIsBadAlloc) {
    const Design d = Regular(8192);
    EXPECT_EXIT(std::_Exit(DesignIn(cgroup, 4096, d)), testing::ExitedWithCode(kBadAlloc), "");
}

// The check refuses only what cannot fit: 64 taps and 32000 points take
// about 33 MB, enough for the limit to be read, and little work.
TEST_F(FIRMemoryLimit, ADesignWithinTheLimitIsComputed) {
    const Design d = Regular(32000);
    EXPECT_EXIT(std::_Exit(DesignIn(cgroup, 64, d)), testing::ExitedWithCode(kTaps), "");
}

// 30000 taps fitted to 2000 points: the least-norm answer factors a matrix
// of about 960 MB.
TEST_F(FIRMemoryLimit, AnUnderDeterminedFitBeyondTheCgroupLimitIsBadAlloc) {
    const Design d = Regular(2000);
    EXPECT_EXIT(std::_Exit(FitIn(cgroup, 30000, d)), testing::ExitedWithCode(kBadAlloc), "");
}

// Most of the limit, held and written before the design, so that the pages
// are the cgroup's; what is left, about 60 MB, is less than each design below
// needs, though every one of them fits the limit itself.
constexpr std::size_t kHeld = std::size_t{192} << 20;
constexpr std::size_t kMB = 1000000;

// What the child does while it holds memory: one design on one road.
enum class Entry { Public, Named, Fit };

struct HeldCase {
    const char* name;
    Entry entry;
    Morvek::Vantra::Hardware::detail::FIRKernelSet named;
    std::int16_t nTaps;
    std::size_t points;
    bool narrow;
    // When not 0, what the child leaves of the limit, rather than kLimit − kHeld.
    std::size_t left = 0;

    std::size_t Held() const { return left == 0 ? kHeld : kLimit - left; }
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

int DesignWhileHolding(const MemoryCgroup& cgroup, const HeldCase& c, const Design& d) {
    if (!cgroup.Join()) {
        return kNoCgroup;
    }
    std::vector<unsigned char> held(c.Held(), 1);
    // The pages written must exist: a compiler may otherwise drop an
    // allocation whose contents it knows.
    __asm__ __volatile__("" : : "r"(held.data()) : "memory");
    try {
        if (c.entry == Entry::Public) {
            (void)IPMath::CreateFIRFilter(48000, c.nTaps, d.H, d.F);
        } else if (c.entry == Entry::Fit) {
            (void)IPMath::CreateFIRFit(48000, c.nTaps, d.H, d.F);
        } else {
            const std::vector<Morvek::Vantra::Linalg::Complex> H(d.H.size());
            (void)Morvek::Vantra::Hardware::detail::CreateFIRFilter(
                c.named, 48000, c.nTaps, static_cast<std::int16_t>(d.H.size()), H.data(),
                d.F.data());
        }
        return kTaps;
    } catch (const std::bad_alloc&) {
        return kBadAlloc;
    }
}

class FIRMemoryHeld : public FIRMemoryLimit, public testing::WithParamInterface<HeldCase> {};

TEST_P(FIRMemoryHeld, ADesignBeyondWhatIsLeftIsBadAlloc) {
    const HeldCase& c = GetParam();
    const Design d = Regular(c.points, c.narrow);
    EXPECT_EXIT(std::_Exit(DesignWhileHolding(cgroup, c, d)), testing::ExitedWithCode(kBadAlloc),
                "");
}

// Each road of CreateFIRFilter this processor runs, about 100 MB on the
// vector roads and 120 MB on the plain one; the fit's QR of a 5000 × 1500
// matrix (120 MB, for points too close together for the normal equations),
// and its least-norm answer of 3000 taps at 2500 points (120 MB).
std::vector<HeldCase> HeldCases() {
    namespace design = Morvek::Vantra::Hardware::detail;
    std::vector<HeldCase> cases{
        {"PublicEntry", Entry::Public, design::FIRKernelSet::Automatic, 1024, 4096, false}};
    for (const design::FIRKernelSet set : design::kAllKernelSets) {
        if (!design::FIRKernelSetAvailable(set)) {
            continue;
        }
        const bool plain = set == design::FIRKernelSet::Plain;
        cases.push_back({design::Name(set), Entry::Named, set,
                         static_cast<std::int16_t>(plain ? 700 : 1024), plain ? 2800U : 4096U,
                         false});
    }
    cases.push_back({"FitByQR", Entry::Fit, design::FIRKernelSet::Automatic, 1500, 5000, true});
    cases.push_back(
        {"FitLeastNorm", Entry::Fit, design::FIRKernelSet::Automatic, 3000, 2500, false});
    // 95 % of the peak of each phase of the least-norm road, where the
    // phase before it fits: its factor of 4096 taps at 2000 points (131 MB
    // and a panel), and the singular values of 2048 taps at 1000 points too
    // close for that factor, once it is gone (X and V, 49 MB).
    cases.push_back({"FitLeastNormFactor", Entry::Fit, design::FIRKernelSet::Automatic, 4096, 2000,
                     false, 125 * kMB});
    cases.push_back({"FitLeastNormSingularValues", Entry::Fit, design::FIRKernelSet::Automatic,
                     2048, 1000, true, 46 * kMB});
    return cases;
}

// The least-norm factor of 4096 taps at 1000 points (66 MB) fits in the
// 140 MB left; its copy for singular values, which the road once made
// beside it whether it needed them or not (147 MB in all), would not.
TEST_F(FIRMemoryLimit, AnUnderDeterminedFitWithinWhatIsLeftIsComputed) {
    const HeldCase c{"", Entry::Fit, {}, 4096, 1000, false, 140 * kMB};
    const Design d = Regular(c.points, c.narrow);
    EXPECT_EXIT(std::_Exit(DesignWhileHolding(cgroup, c, d)), testing::ExitedWithCode(kTaps), "");
}

INSTANTIATE_TEST_SUITE_P(Entries, FIRMemoryHeld, testing::ValuesIn(HeldCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
