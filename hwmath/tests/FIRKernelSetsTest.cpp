// The vector roads of the FIR design against the plain one, bit for bit, on
// random and degenerate inputs. The seed is printed; set VANTRA_FIR_SEED to
// replay a run.
#include <gtest/gtest.h>
#include <linalg/Matrix.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "BitExact.h"
#include "Seed.h"
#include "common/Angles.h"
#include "fir/FIRDesign.h"
#include "fir/FastDesign.h"
#include "fir/GramMirror.h"
#include "fir/KernelSet.h"

namespace {

using Morvek::Vantra::Hardware::detail::AngleStep;
using Morvek::Vantra::Hardware::detail::CentreTap;
using Morvek::Vantra::Hardware::detail::CreateFIRFilter;
using Morvek::Vantra::Hardware::detail::DesignElement;
using Morvek::Vantra::Hardware::detail::FIRKernelSet;
using Morvek::Vantra::Hardware::detail::kAllKernelSets;
using Morvek::Vantra::Hardware::detail::KernelsFor;
namespace fir = Morvek::Vantra::Hardware::detail::fir;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::SameBits;
using Morvek::Vantra::Testing::Seed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Design {
    double fs = 1000.0;
    std::vector<double> F;
    std::vector<Complex> H;
    int nTaps = 0;
};

// How a random design is spoiled, if at all.
enum class Flaw {
    None,
    RepeatedFrequencies,  // fewer distinct rows than taps: singular Gram
    AllAtZero,            // every row equal: an exact zero pivot at step 1
    AliasedByFs,          // frequencies a multiple of fs apart
    NaNFrequency,
    InfiniteFrequency,
    ZeroFs,
    InfiniteFs,
    NaNResponse,
    InfiniteResponse,
    ZeroResponses,     // signed zeros in H
    CloseFrequencies,  // nearly singular: huge but finite pivots and factors
    OneFrequency,      // every row the same: rank one
};

const char* Name(Flaw flaw) {
    static constexpr const char* kNames[] = {"none",
                                             "repeated frequencies",
                                             "all at zero",
                                             "aliased by fs",
                                             "NaN in F",
                                             "infinity in F",
                                             "fs = 0",
                                             "fs = inf",
                                             "NaN in H",
                                             "infinity in H",
                                             "signed zeros in H",
                                             "close frequencies",
                                             "one frequency"};
    return kNames[static_cast<int>(flaw)];
}

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random(seed) {}

    Design Make(int nTaps, int nPoints, Flaw flaw) {
        Design d;
        d.nTaps = nTaps;
        d.fs = Uniform(100.0, 10000.0);
        for (int p = 0; p < nPoints; ++p) {
            d.F.push_back(Uniform(-d.fs / 2, d.fs / 2));
            d.H.emplace_back(Uniform(-2.0, 2.0), Uniform(-2.0, 2.0));
        }
        if (nPoints == 0) {
            return d;
        }
        const auto pick = [&] { return Index(nPoints); };
        switch (flaw) {
            case Flaw::None:
                break;
            case Flaw::RepeatedFrequencies: {
                const int distinct = 1 + Index(nTaps > 1 ? nTaps - 1 : 1);
                for (double& f : d.F) {
                    f = d.F[Index(distinct < nPoints ? distinct : nPoints)];
                }
                break;
            }
            case Flaw::AllAtZero:
                for (double& f : d.F) {
                    f = 0.0;
                }
                break;
            case Flaw::AliasedByFs:
                for (double& f : d.F) {
                    f = d.F[0] + d.fs * Index(4);
                }
                break;
            case Flaw::NaNFrequency:
                d.F[pick()] = kNaN;
                break;
            case Flaw::InfiniteFrequency:
                d.F[pick()] = Index(2) == 0 ? kInf : -kInf;
                break;
            case Flaw::ZeroFs:
                d.fs = 0.0;
                break;
            case Flaw::InfiniteFs:
                d.fs = kInf;
                break;
            case Flaw::NaNResponse:
                d.H[pick()] = Complex(Index(2) == 0 ? kNaN : 1.0, kNaN);
                break;
            case Flaw::InfiniteResponse:
                d.H[pick()] = Complex(-kInf, 0.5);
                break;
            case Flaw::ZeroResponses:
                for (Complex& h : d.H) {
                    if (Index(2) == 0) {
                        h = Complex(Index(2) == 0 ? 0.0 : -0.0, Index(2) == 0 ? 0.0 : -0.0);
                    }
                }
                break;
            case Flaw::CloseFrequencies:
                for (double& f : d.F) {
                    f = d.F[0] + Uniform(0.0, 1e-9) * d.fs;
                }
                break;
            case Flaw::OneFrequency:
                for (double& f : d.F) {
                    f = d.F[0];
                }
                break;
        }
        return d;
    }

    int Index(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

private:
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }

    std::mt19937_64 random;
};

// Each vector road that this build and processor can take. A road that
// cannot be taken here has no tests, rather than tests that are skipped.
std::vector<FIRKernelSet> VectorKernelSets() {
    std::vector<FIRKernelSet> available;
    for (const FIRKernelSet set : kAllKernelSets) {
        if (KernelsFor(set) != nullptr) {
            available.push_back(set);
        }
    }
    return available;
}

// The vector roads and Automatic, the choice among them.
std::vector<FIRKernelSet> VectorKernelSetsAndAutomatic() {
    std::vector<FIRKernelSet> sets = VectorKernelSets();
    sets.push_back(FIRKernelSet::Automatic);
    return sets;
}

std::string KernelSetName(const testing::TestParamInfo<FIRKernelSet>& info) {
    return Name(info.param);
}

class FIRKernelSets : public testing::TestWithParam<FIRKernelSet> {
protected:
    // The road under test gives the plain road's bits for the design.
    testing::AssertionResult Matches(const Design& d) const {
        const auto nPoints = static_cast<std::int16_t>(d.H.size());
        const auto nTaps = static_cast<std::int16_t>(d.nTaps);
        const auto plain =
            CreateFIRFilter(FIRKernelSet::Plain, d.fs, nTaps, nPoints, d.H.data(), d.F.data());
        const auto fast = CreateFIRFilter(GetParam(), d.fs, nTaps, nPoints, d.H.data(), d.F.data());
        return SameBits(fast, plain, "tap");
    }
};

// Sizes around every edge of the kernels: no taps or points, one of each,
// odd and even counts (a part-filled group of four, a lone last row or
// point), fewer points than taps, and sizes past one and two elimination
// blocks of 64 and a block of 64 points of the taps kernel.
struct Size {
    int nTaps;
    int nPoints;
};
constexpr Size kEdgeSizes[] = {{0, 0},    {0, 3},    {1, 0},   {3, 0},    {1, 1},   {1, 2},
                               {2, 1},    {2, 2},    {3, 5},   {4, 8},    {5, 4},   {5, 9},
                               {7, 7},    {8, 16},   {9, 30},  {12, 11},  {16, 64}, {17, 33},
                               {64, 129}, {65, 130}, {66, 67}, {131, 262}};

TEST_P(FIRKernelSets, MatchesPlainOnEdgeSizes) {
    const std::uint64_t seed = Seed();
    std::cout << "seed " << seed << '\n';
    Generator generator(seed);
    for (const Size size : kEdgeSizes) {
        for (int f = 0; f <= static_cast<int>(Flaw::OneFrequency); ++f) {
            const auto flaw = static_cast<Flaw>(f);
            EXPECT_TRUE(Matches(generator.Make(size.nTaps, size.nPoints, flaw)))
                << size.nTaps << " taps, " << size.nPoints << " points, " << Name(flaw) << ", seed "
                << seed;
        }
    }
}

TEST_P(FIRKernelSets, MatchesPlainOnRandomSizes) {
    const std::uint64_t seed = Seed();
    std::cout << "seed " << seed << '\n';
    Generator generator(seed);
    for (int round = 0; round < 300; ++round) {
        const int nTaps = generator.Index(40);
        // Mostly more points than taps, as designs have, sometimes fewer.
        const int nPoints = generator.Index(4) == 0 ? generator.Index(nTaps + 1)
                                                    : nTaps + generator.Index(3 * nTaps + 8);
        const auto flaw =
            generator.Index(3) == 0
                ? static_cast<Flaw>(generator.Index(static_cast<int>(Flaw::OneFrequency) + 1))
                : Flaw::None;
        EXPECT_TRUE(Matches(generator.Make(nTaps, nPoints, flaw)))
            << nTaps << " taps, " << nPoints << " points, " << Name(flaw) << ", seed " << seed;
    }
}

// Past 256 columns the elimination updates the columns in bands of 64
// groups: more than 320 taps give a first block whose other columns span
// more than one band, and an odd count leaves a lone vector in the last one.
// Past 512 points the Gram matrix takes its sums in more than one pass.
constexpr Size kWideSize{333, 530};

TEST_P(FIRKernelSets, MatchesPlainAcrossUpdateBandsAndGramPasses) {
    const std::uint64_t seed = Seed();
    std::cout << "seed " << seed << '\n';
    Generator generator(seed);
    EXPECT_TRUE(Matches(generator.Make(kWideSize.nTaps, kWideSize.nPoints, Flaw::None)))
        << "seed " << seed;
}

// Sizes just past the block edges that the road's own kernel set registers:
// a second pass of the Gram matrix with a lone point, a second block of packed
// rows with a lone row, a second block of points of the taps, and the
// elimination's later columns spanning more than one band of the update.
TEST_P(FIRKernelSets, MatchesPlainAcrossTheKernelSetsBlocks) {
    const fir::BlockSizes& blocks = KernelsFor(GetParam())->blocks;
    const Size sizes[] = {
        {blocks.gramRows + 1, blocks.gramDepth + 1},
        {2 * blocks.gramRows + 3, 2 * blocks.gramDepth + 5},
        {blocks.gramRows - 1, blocks.tapsBlock + 1},
        {fir::kGroup * blocks.updateBand + 77, blocks.gramDepth + blocks.tapsBlock + 3},
    };
    const std::uint64_t seed = Seed();
    std::cout << "seed " << seed << '\n';
    Generator generator(seed);
    for (const Size size : sizes) {
        EXPECT_TRUE(Matches(generator.Make(size.nTaps, size.nPoints, Flaw::None)))
            << size.nTaps << " taps, " << size.nPoints << " points, seed " << seed;
    }
}

// The vector road computes the Gram matrix's upper half and mirrors it; the
// plain product computes both halves, and its lower half must be the mirror
// to the bit, signed zeros included. Rows at one frequency or at 0 Hz make
// sums that cancel to exact zeros.
TEST(GramMirror, IsThePlainProductsLowerHalf) {
    const std::uint64_t seed = Seed();
    std::cout << "seed " << seed << '\n';
    Generator generator(seed);
    for (const Flaw flaw : {Flaw::None, Flaw::RepeatedFrequencies, Flaw::AllAtZero,
                            Flaw::AliasedByFs, Flaw::OneFrequency, Flaw::CloseFrequencies}) {
        for (const Size size : {Size{2, 1}, Size{7, 7}, Size{12, 40}}) {
            const Design d = generator.Make(size.nTaps, size.nPoints, flaw);
            Matrix A(size.nPoints, size.nTaps);
            const int c = CentreTap(size.nTaps);
            for (int p = 0; p < size.nPoints; ++p) {
                const double w = AngleStep(d.fs, d.F[p]);
                for (int t = 0; t < size.nTaps; ++t) {
                    A(p, t) = DesignElement(t - c, w);
                }
            }
            const Matrix G = A.HermitianTranspose() * A;
            for (int i = 0; i < size.nTaps; ++i) {
                for (int j = i + 1; j < size.nTaps; ++j) {
                    EXPECT_TRUE(SameBits(G(j, i), fir::GramMirror(G(i, j))))
                        << "(" << j << ", " << i << "), " << Name(flaw) << ", seed " << seed;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FIRKernelSets, testing::ValuesIn(VectorKernelSetsAndAutomatic()),
                         KernelSetName);

// The vector road's phases on a design, up to the one that decides how it
// ends; run on each kernel set, of which Automatic is one.
class VectorPhases : public FIRKernelSets {
protected:
    fir::Outcome Run(const Design& d) const {
        fir::FastDesign design(*KernelsFor(GetParam()), d.fs, static_cast<std::int16_t>(d.nTaps),
                               static_cast<std::int16_t>(d.H.size()), d.H.data(), d.F.data());
        const fir::Outcome outcome = design.DesignMatrix();
        if (outcome != fir::Outcome::Go) {
            return outcome;
        }
        design.Gram();
        return design.Inverse();
    }
};

// The comparisons above prove something only if the vector road carries the
// well-conditioned designs itself rather than handing them to the plain one.
TEST_P(VectorPhases, CarryWellConditionedDesignsThemselves) {
    Generator generator(7);
    for (const Size size :
         {Size{1, 1}, Size{5, 9}, Size{16, 64}, Size{65, 130}, Size{131, 262}, kWideSize}) {
        EXPECT_EQ(Run(generator.Make(size.nTaps, size.nPoints, Flaw::None)), fir::Outcome::Go)
            << size.nTaps << " taps";
    }
}

// Degenerate designs stay on the vector road. Those whose taps are all NaN
// on the plain road are found so from a non-finite angle or a NaN, infinite
// or zero pivot; points all at one other frequency make a Gram matrix of
// rank one whose pivots are rounding residues, which the road follows.
TEST_P(VectorPhases, CarryDegenerateDesignsThemselves) {
    Generator generator(11);
    for (const Size size : {Size{2, 1}, Size{5, 9}, Size{65, 130}, Size{131, 262}}) {
        for (const Flaw flaw : {Flaw::AllAtZero, Flaw::NaNFrequency, Flaw::InfiniteFrequency,
                                Flaw::ZeroFs, Flaw::InfiniteFs, Flaw::OneFrequency}) {
            const fir::Outcome outcome = Run(generator.Make(size.nTaps, size.nPoints, flaw));
            const bool one = flaw == Flaw::OneFrequency;
            EXPECT_TRUE(one ? outcome != fir::Outcome::HandOver : outcome == fir::Outcome::NaNTaps)
                << size.nTaps << " taps, " << size.nPoints << " points, " << Name(flaw) << ": "
                << (one ? "no hand-over" : "NaN taps") << " wanted, outcome "
                << static_cast<int>(outcome);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, VectorPhases, testing::ValuesIn(VectorKernelSets()),
                         KernelSetName);

}  // namespace
