// The fast passes of the least-squares fit against their plain form, bit for
// bit, on random and special-value designs: every result of the fit, whichever
// solver the design sends it to. The seed is printed; set VANTRA_FIR_SEED to
// replay a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "BitExact.h"
#include "Seed.h"
#include "fit/Fit.h"
#include "fit/Passes.h"

namespace {

namespace fit = Morvek::Vantra::Hardware::detail::fit;
using fit::FitPasses;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Testing::SameBits;
using Morvek::Vantra::Testing::Seed;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Design {
    double fs = 1000.0;
    int nTaps = 0;
    std::vector<double> F;
    std::vector<Complex> H;
    std::vector<double> W;  // empty: every point weighs 1
    double lambda = 0.0;

    fit::Points Points() const {
        return {fs, nTaps, H.size(), H.data(), F.data(), W.empty() ? nullptr : W.data()};
    }
};

enum class Flaw {
    None,
    Weighted,          // zero weights among them
    AllWeightsZero,    // the normal matrix is zero
    Regularised,       //
    NarrowBand,        // too ill-conditioned for the Toeplitz solver
    Repeated,          // fewer distinct points than taps
    NaNFrequency,      //
    InfiniteFs,        //
    ZeroFs,            //
    NaNResponse,       //
    InfiniteResponse,  //
    SignedZeros,       // in H
    Huge,              // responses near the top of the range
    TinyWeights,       // subnormal weights
};

constexpr const char* kFlawNames[] = {
    "none",     "weighted",     "all weights zero", "regularised", "narrow band",
    "repeated", "NaN in F",     "fs = inf",         "fs = 0",      "NaN in H",
    "inf in H", "signed zeros", "huge responses",   "tiny weights"};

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
        if (nPoints == 0 && flaw != Flaw::Regularised) {
            return d;
        }
        const auto pick = [&] { return static_cast<std::size_t>(Index(nPoints)); };
        switch (flaw) {
            case Flaw::None:
                break;
            case Flaw::Weighted:
                for (int p = 0; p < nPoints; ++p) {
                    d.W.push_back(Index(4) == 0 ? 0.0 : Uniform(0.0, 5.0));
                }
                break;
            case Flaw::AllWeightsZero:
                d.W.assign(d.H.size(), 0.0);
                break;
            case Flaw::Regularised:
                d.lambda = std::ldexp(1.0, -Index(40));
                break;
            case Flaw::NarrowBand:
                for (double& f : d.F) {
                    f = Uniform(0.0, 0.05 * d.fs);
                }
                break;
            case Flaw::Repeated:
                for (double& f : d.F) {
                    f = d.F[static_cast<std::size_t>(Index(nTaps > 2 ? nTaps / 2 : 1))];
                }
                break;
            case Flaw::NaNFrequency:
                d.F[pick()] = kNaN;
                break;
            case Flaw::InfiniteFs:
                d.fs = kInf;
                break;
            case Flaw::ZeroFs:
                d.fs = 0.0;
                break;
            case Flaw::NaNResponse:
                d.H[pick()] = Complex(1.0, kNaN);
                break;
            case Flaw::InfiniteResponse:
                d.H[pick()] = Complex(-kInf, 0.5);
                break;
            case Flaw::SignedZeros:
                for (Complex& h : d.H) {
                    h = Complex(Index(2) == 0 ? 0.0 : -0.0, Index(2) == 0 ? 0.0 : -0.0);
                }
                break;
            case Flaw::Huge:
                for (Complex& h : d.H) {
                    h = Complex(h.Real() * 1e300, h.Imag() * 1e300);
                }
                break;
            case Flaw::TinyWeights:
                for (int p = 0; p < nPoints; ++p) {
                    d.W.push_back(std::ldexp(Uniform(0.0, 1.0), -1060));
                }
                break;
        }
        return d;
    }

private:
    int Index(int count) {
        return count <= 0 ? 0 : std::uniform_int_distribution<int>(0, count - 1)(random);
    }
    double Uniform(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    }

    std::mt19937_64 random;
};

testing::AssertionResult SameFit(const Design& d) {
    const fit::FitResult plain = fit::CreateFIRFit(FitPasses::Plain, d.Points(), d.lambda);
    const fit::FitResult fast = fit::CreateFIRFit(FitPasses::Fast, d.Points(), d.lambda);
    if (auto same = SameBits(fast.taps, plain.taps, "tap"); !same) {
        return same;
    }
    if (auto same = SameBits(fast.residual, plain.residual, "residual"); !same) {
        return same;
    }
    if (auto same = SameBits(fast.maxError, plain.maxError); !same) {
        return same << " in MaxError";
    }
    if (auto same = SameBits(fast.rmsError, plain.rmsError); !same) {
        return same << " in RmsError";
    }
    if (auto same = SameBits(fast.condition, plain.condition); !same) {
        return same << " in Condition";
    }
    return testing::AssertionSuccess();
}

struct Size {
    int nTaps;
    int nPoints;
};
// Around the edges of the unit-value blocks (K = 1, 2, 4, 8), odd and even
// counts, fewer points than taps (the last two across the least-norm
// factor's groups and panels of reflectors).
constexpr Size kSizes[] = {{0, 0},   {0, 3},   {1, 0},   {1, 1},    {2, 1},   {2, 3},
                           {3, 7},   {4, 4},   {5, 9},   {6, 3},    {8, 20},  {9, 31},
                           {16, 64}, {17, 40}, {33, 70}, {64, 100}, {40, 22}, {70, 37}};

TEST(FIRFitRoads, FastPassesGiveThePlainBits) {
    const std::uint64_t seed = Seed();
    std::printf("VANTRA_FIR_SEED=%llu\n", static_cast<unsigned long long>(seed));
    Generator generator(seed);
    for (int flaw = 0; flaw < static_cast<int>(std::size(kFlawNames)); ++flaw) {
        for (const Size size : kSizes) {
            const Design d = generator.Make(size.nTaps, size.nPoints, static_cast<Flaw>(flaw));
            EXPECT_TRUE(SameFit(d)) << kFlawNames[flaw] << ", " << size.nTaps << " taps, "
                                    << size.nPoints << " points, seed " << seed;
        }
    }
}

// The passes one by one, on arbitrary vectors rather than a fit's own.
TEST(FIRFitRoads, EachPassGivesThePlainBits) {
    const std::uint64_t seed = Seed();
    std::printf("VANTRA_FIR_SEED=%llu\n", static_cast<unsigned long long>(seed));
    Generator generator(seed);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(-3.0, 3.0);
    for (const Size size : kSizes) {
        for (const Flaw flaw : {Flaw::None, Flaw::Weighted, Flaw::NaNFrequency, Flaw::ZeroFs}) {
            const Design d = generator.Make(size.nTaps, size.nPoints, flaw);
            std::vector<Complex> x(static_cast<std::size_t>(size.nTaps));
            for (Complex& z : x) {
                z = Complex(uniform(random), uniform(random));
            }
            const fit::Points points = d.Points();
            const fit::Sums fastNormal = fit::NormalEquations(FitPasses::Fast, points);
            const fit::Sums plainNormal = fit::NormalEquations(FitPasses::Plain, points);
            EXPECT_TRUE(SameBits(fastNormal.first, plainNormal.first, "Toeplitz entry"));
            EXPECT_TRUE(SameBits(fastNormal.second, plainNormal.second, "correlation of H"));
            const fit::Sums fastPass = fit::Refinement(FitPasses::Fast, points, x.data());
            const fit::Sums plainPass = fit::Refinement(FitPasses::Plain, points, x.data());
            EXPECT_TRUE(SameBits(fastPass.first, plainPass.first, "response"));
            EXPECT_TRUE(SameBits(fastPass.second, plainPass.second, "correlation"));
            EXPECT_TRUE(SameBits(fit::Response(FitPasses::Fast, points, x.data()),
                                 fit::Response(FitPasses::Plain, points, x.data()), "response"));
        }
    }
}

// The unit values are the products they are defined to be, so that the
// evaluator's response and the fit agree with the conventions to rounding.
TEST(FIRFitRoads, UnitValuesAreCloseToTheirAngles) {
    for (const double w : {0.0, 1e-9, 0.3, -1.7, 3.141592653589793}) {
        for (int k = -40; k <= 40; ++k) {
            const Complex u = fit::UnitValue(w, k, fit::BlockLength(64));
            const double phi = -(static_cast<double>(k) * w);
            EXPECT_NEAR(u.Real(), std::cos(phi), 1e-14) << w << " " << k;
            EXPECT_NEAR(u.Imag(), std::sin(phi), 1e-14) << w << " " << k;
        }
    }
}

// Zero taps replace a solver's answer only where its whole objective, the
// Lambda term included, is above theirs, Σ W·|H|²: taps that fit the points
// better than none can still cost more than none through λ·‖x‖².
TEST(FIRFitRoads, ZeroTapsWinOnTheWholeObjective) {
    struct Case {
        double tap;     // the one tap, and its response at the one point
        double weight;  // of the point
        double lambda;
        bool worse;
    };
    const Case cases[] = {
        {1.0, 1.0, 0.0, false},  // an exact fit
        {1.0, 1.0, 0.5, false},  // 0 + 0.5 below 1
        {1.0, 1.0, 2.0, true},   // 0 + 2 above 1
        {0.5, 1.0, 2.0, false},  // 0.25 + 0.5 below 1
        {0.5, 1.0, 4.0, true},   // 0.25 + 1 above 1
        {1.0, 3.0, 4.0, true},   // 0 + 4 above 3
        {3.0, 1.0, 0.0, true},   // 4 above 1
        {-0.5, 1.0, 0.0, true},  // 2.25 above 1
    };
    const std::vector<Morvek::Vantra::Linalg::Complex> H = {{1.0, 0.0}};
    const std::vector<double> F = {0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.tap << ", weight " << c.weight << ", lambda " << c.lambda);
        const double W[] = {c.weight};
        const fit::Points points{1000.0, 1, 1, H.data(), F.data(), W};
        const fit::Vector taps = {{c.tap, 0.0}};
        EXPECT_EQ(fit::WorseThanZeroTaps(points, taps, taps, c.lambda), c.worse);
    }
}

}  // namespace
