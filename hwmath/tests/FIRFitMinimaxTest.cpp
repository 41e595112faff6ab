// The minimax fit with the least-squares fit that CreateFIRFit uses, against
// the optimum of each design bracketed by a linear program, computed once by
// data/make_fir_fit_minimax.py into data/fir_fit_minimax.txt; and its
// degenerate cases with a least-squares fit that a test scripts.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "BitExact.h"
#include "fit/Fit.h"
#include "fit/Minimax.h"
#include "fit/Passes.h"

namespace {

namespace fit = Morvek::Vantra::Hardware::detail::fit;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Testing::SameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One design of the fixture with the program's bounds on its optimum.
struct Design {
    std::string name;
    double fs = 0.0;
    int nTaps = 0;
    bool realTaps = false;
    double lower = 0.0;  // the program's optimum: no taps do better
    double upper = 0.0;  // the largest weighted error of the program's taps
    std::vector<double> F;
    std::vector<Complex> H;
    std::vector<double> W;
};

void PrintTo(const Design& design, std::ostream* os) { *os << design.name; }

double Hex(const std::string& word) { return std::strtod(word.c_str(), nullptr); }

// Each design is a line "case NAME", lines "KEY VALUE" up to "points N", a
// line "F Re(H) Im(H) W" per point, and a line "end".
std::vector<Design> ReadFixture() {
    std::ifstream in(VANTRA_FIR_FIT_MINIMAX_FIXTURE);
    std::vector<Design> designs;
    Design d;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        std::string value;
        words >> key;
        if (key == "case") {
            d = Design{};
            std::getline(words >> std::ws, d.name);
            continue;
        }
        if (key == "end") {
            designs.push_back(d);
            continue;
        }
        words >> value;
        if (key == "fs") {
            d.fs = Hex(value);
        } else if (key == "nTaps") {
            d.nTaps = std::stoi(value);
        } else if (key == "realTaps") {
            d.realTaps = value == "1";
        } else if (key == "lower") {
            d.lower = Hex(value);
        } else if (key == "upper") {
            d.upper = Hex(value);
        } else if (key != "points") {
            std::string im;
            std::string w;
            words >> im >> w;
            d.F.push_back(Hex(key));
            d.H.emplace_back(Hex(value), Hex(im));
            d.W.push_back(Hex(w));
        }
    }
    return designs;
}

// The design's points for the barrier that finishes the fit.
fit::ChebyshevDesign Chebyshev(const Design& d) { return {d.fs, d.nTaps, d.F.data(), d.realTaps}; }

// The least-squares fit of CreateFIRFit with the weights u.
fit::WeightedLeastSquares LeastSquares(const Design& d) {
    return [&d](const std::vector<double>& u) {
        const fit::Points points{d.fs, d.nTaps, d.H.size(), d.H.data(), d.F.data(), u.data()};
        fit::FitOptions options;
        options.realTaps = d.realTaps;
        fit::FitResult result = fit::CreateFIRFit(fit::FitPasses::Fast, points, options);
        return fit::WeightedFit{std::move(result.taps), std::move(result.residual),
                                result.condition <= 1e12};
    };
}

class AgainstLinearProgram : public testing::TestWithParam<Design> {};

TEST_P(AgainstLinearProgram, ConvergesWithinTwoTenthsOfAPercentOfTheOptimum) {
    const Design& d = GetParam();
    const fit::ChebyshevDesign design = Chebyshev(d);
    const fit::MinimaxResult result =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d), &design);
    ASSERT_EQ(result.taps.size(), static_cast<std::size_t>(d.nTaps));
    EXPECT_TRUE(result.converged) << result.iterations << " fits";
    EXPECT_LE(result.maxError, 1.002 * d.lower) << "the program's optimum " << d.lower;
    // Neither bound crosses the program's: the fit's taps and certificate are
    // what they claim to be.
    EXPECT_GE(result.maxError, d.lower * (1 - 1e-9));
    EXPECT_LE(result.lowerBound, d.upper * (1 + 1e-9));
    std::printf("%-28s %2d fits %3d steps, %.5f of the optimum's lower bound\n", d.name.c_str(),
                result.iterations, result.newtonSteps, result.maxError / d.lower);

    // The reported residual is that of the taps, evaluated afresh, within the
    // rounding of the taps' sum.
    double size = 1.0;
    for (const Complex& x : result.taps) {
        size += x.Magnitude();
    }
    const fit::Points points{d.fs, d.nTaps, d.H.size(), d.H.data(), d.F.data(), d.W.data()};
    const std::vector<Complex> R =
        fit::CalculateFIRResponse(fit::FitPasses::Fast, points, result.taps.data());
    double largest = 0.0;
    double heaviest = 0.0;
    for (std::size_t p = 0; p < R.size(); ++p) {
        heaviest = std::fmax(heaviest, d.W[p]);
        const Complex r = R[p] - d.H[p];
        if (d.W[p] > 0.0) {
            largest = std::fmax(largest, d.W[p] * r.Magnitude());
        }
        EXPECT_NEAR(result.residual[p].Real(), r.Real(), 1e-13 * size) << p;
        EXPECT_NEAR(result.residual[p].Imag(), r.Imag(), 1e-13 * size) << p;
    }
    EXPECT_NEAR(result.maxError, largest, 1e-13 * size * heaviest);

    // No state: a second run gives the same bits.
    const fit::MinimaxResult again =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d), &design);
    ASSERT_EQ(again.taps.size(), result.taps.size());
    for (std::size_t t = 0; t < result.taps.size(); ++t) {
        EXPECT_TRUE(SameBits(again.taps[t].Real(), result.taps[t].Real()) &&
                    SameBits(again.taps[t].Imag(), result.taps[t].Imag()))
            << t;
    }
}

// Only the weights' ratios matter, from the smallest normal weights to huge ones.
TEST_P(AgainstLinearProgram, ScalesWithTheWeights) {
    const Design& d = GetParam();
    const fit::ChebyshevDesign design = Chebyshev(d);
    const fit::MinimaxResult unit =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d), &design);
    for (const double factor : {0x1p-1000, 1e-300, 1e300}) {
        std::vector<double> W = d.W;
        for (double& w : W) {
            w *= factor;
        }
        const fit::MinimaxResult scaled =
            fit::FitMinimax(d.H.size(), d.H.data(), W.data(), LeastSquares(d), &design);
        EXPECT_TRUE(scaled.converged) << factor;
        EXPECT_NEAR(scaled.maxError / factor, unit.maxError, 1e-6 * unit.maxError) << factor;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, AgainstLinearProgram, testing::ValuesIn(ReadFixture()),
                         [](const testing::TestParamInfo<Design>& info) {
                             std::string name;
                             for (const char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(FitMinimax, FixtureHoldsEveryKindOfDesign) {
    // A fixture that failed to read would pass every case above vacuously.
    const std::vector<Design> designs = ReadFixture();
    int largest = 0;
    bool zeroWeight = false;
    int realTaps = 0;
    int multiband = 0;
    for (const Design& d : designs) {
        realTaps += d.realTaps ? 1 : 0;
        multiband += d.name.find("multiband") != std::string::npos ? 1 : 0;
        largest = d.nTaps * static_cast<int>(d.H.size()) > largest
                      ? d.nTaps * static_cast<int>(d.H.size())
                      : largest;
        for (const double w : d.W) {
            zeroWeight = zeroWeight || w == 0.0;
        }
        EXPECT_LE(d.upper, d.lower * (1 + 1e-4)) << d.name;
    }
    EXPECT_GE(designs.size(), 30U);
    EXPECT_EQ(largest, 64 * 1024);
    EXPECT_TRUE(zeroWeight);
    EXPECT_GE(realTaps, 5);
    EXPECT_GE(multiband, 4);
}

// The narrow band whose least-squares fits take the QR road (a condition
// number past 1e12), with the weights the iteration forms. The fits alone
// certify nothing, their residuals not being the optimum's to rounding; the
// barrier, in the design's orthonormal basis, ends converged and certified.
TEST(FitMinimax, ConvergesWhereTheFitsAreIllConditioned) {
    Design d;
    d.fs = 1000.0;
    d.nTaps = 16;
    for (int p = 0; p < 64; ++p) {
        d.F.push_back(0.1 * d.fs * p / 63);
        const double phi = -6.283185307179586 * d.F.back() * 1.3 / d.fs;
        // A ripple of 1e-2 that no 16 taps can follow.
        d.H.emplace_back(std::cos(phi) + 1e-2 * std::cos(2.1 * p), std::sin(phi));
        d.W.push_back(p < 48 ? 1.0 : 0.5);
    }
    const fit::ChebyshevDesign design = Chebyshev(d);
    std::vector<double> squared;
    for (const double w : d.W) {
        squared.push_back(w * w);
    }
    const fit::WeightedFit first = LeastSquares(d)(squared);
    double start = 0.0;
    for (std::size_t p = 0; p < d.W.size(); ++p) {
        start = std::fmax(start, d.W[p] * first.residual[p].Magnitude());
    }
    const fit::MinimaxResult fitsAlone =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d));
    EXPECT_LT(fitsAlone.maxError, start);
    EXPECT_EQ(fitsAlone.lowerBound, 0.0);
    EXPECT_FALSE(fitsAlone.converged);
    EXPECT_EQ(fitsAlone.iterations, fit::MinimaxSettings{}.maxInexactIterations);

    const fit::MinimaxResult result =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d), &design);
    for (const Complex& x : result.taps) {
        ASSERT_TRUE(std::isfinite(x.Real()) && std::isfinite(x.Imag()));
    }
    EXPECT_TRUE(result.converged);
    EXPECT_GT(result.lowerBound, 0.0);
    EXPECT_LE(result.maxError, (1 + fit::MinimaxSettings{}.tolerance) * result.lowerBound);
    EXPECT_LT(result.maxError, fitsAlone.maxError);
    std::printf("narrow band 16x64: %d fits, converged %d, max %.6g, lower %.6g, lstsq %.6g\n",
                result.iterations, result.converged ? 1 : 0, result.maxError, result.lowerBound,
                start);
}

// The responses' magnitude, like the weights', does not matter: the fit
// scales responses far from 1, and the barrier its squares, by powers of two.
TEST(FitMinimax, ConvergesWhateverTheScaleOfTheResponses) {
    const Design d = ReadFixture().front();
    const auto run = [&d](double factor) {
        std::vector<Complex> H;
        for (const Complex& h : d.H) {
            H.emplace_back(h.Real() * factor, h.Imag() * factor);
        }
        const fit::Points points{d.fs, d.nTaps, H.size(), H.data(), d.F.data(), d.W.data()};
        fit::FitOptions options;
        options.minimax = true;
        return fit::CreateFIRFit(fit::FitPasses::Fast, points, options);
    };
    const fit::FitResult unit = run(1.0);
    EXPECT_TRUE(unit.converged);
    for (const double factor : {1e300, 1e-300, 0x1p-1000}) {
        const fit::FitResult scaled = run(factor);
        EXPECT_TRUE(scaled.converged) << factor;
        EXPECT_NEAR(scaled.maxError / factor, unit.maxError, 1e-6 * unit.maxError) << factor;
    }
}

// Responses that taps meet exactly, on a grid narrow enough that the design
// has a numerical rank of a few: the error left is rounding, which no bound
// certifies and none need to.
TEST(FitMinimax, ConvergesWhereTheTapsMeetTheResponsesToRounding) {
    Design d;
    d.fs = 1000.0;
    d.nTaps = 32;
    for (int p = 0; p < 512; ++p) {
        d.F.push_back(20.0 * p / 511);
        const double phi = -6.283185307179586 * d.F.back() * 3.0 / d.fs;
        d.H.emplace_back(std::cos(phi), std::sin(phi));
        d.W.push_back(1.0);
    }
    const fit::ChebyshevDesign design = Chebyshev(d);
    const fit::MinimaxResult result =
        fit::FitMinimax(d.H.size(), d.H.data(), d.W.data(), LeastSquares(d), &design);
    EXPECT_TRUE(result.converged);
    EXPECT_LT(result.maxError, 1e-11);
}

// A least-squares fit that a test scripts: fit i returns taps[i] and
// residual[i], and records the weights it was given.
struct Script {
    std::vector<std::vector<Complex>> taps;
    std::vector<std::vector<Complex>> residual;
    std::vector<std::vector<double>> asked;

    fit::WeightedLeastSquares Solve() {
        return [this](const std::vector<double>& u) {
            asked.push_back(u);
            const std::size_t i =
                asked.size() - 1 < taps.size() ? asked.size() - 1 : taps.size() - 1;
            return fit::WeightedFit{taps[i], residual[i]};
        };
    }
};

bool Finite(const std::vector<Complex>& v) {
    for (const Complex& z : v) {
        if (!std::isfinite(z.Real()) || !std::isfinite(z.Imag())) {
            return false;
        }
    }
    return true;
}

struct Degenerate {
    const char* name;
    std::vector<double> W;  // empty: all 1
    Script script;
    int iterations;  // fits asked for
    bool converged;
    double maxError;  // NaN: NaN expected
    bool finiteTaps;
};

void PrintTo(const Degenerate& c, std::ostream* os) { *os << c.name; }

class Degenerates : public testing::TestWithParam<Degenerate> {};

TEST_P(Degenerates, EndWithoutInventingNaN) {
    Degenerate c = GetParam();
    const std::vector<Complex> H(c.script.residual[0].size(), Complex(1.0, -0.5));
    const fit::MinimaxResult result =
        fit::FitMinimax(H.size(), H.data(), c.W.empty() ? nullptr : c.W.data(), c.script.Solve());
    EXPECT_EQ(result.iterations, c.iterations);
    EXPECT_EQ(c.script.asked.size(), static_cast<std::size_t>(c.iterations));
    EXPECT_EQ(result.converged, c.converged);
    if (std::isnan(c.maxError)) {
        EXPECT_TRUE(std::isnan(result.maxError));
    } else {
        EXPECT_EQ(result.maxError, c.maxError);
    }
    EXPECT_EQ(Finite(result.taps), c.finiteTaps);
    // Every fit was asked with finite weights, none for a dropped point.
    for (const std::vector<double>& u : c.script.asked) {
        for (std::size_t p = 0; p < u.size(); ++p) {
            EXPECT_TRUE(std::isfinite(u[p]) && u[p] >= 0.0);
            if (!c.W.empty() && c.W[p] == 0.0) {
                EXPECT_EQ(u[p], 0.0);
            }
        }
    }
}

const Complex kOne(1.0, 0.0);
const Complex kZero(0.0, 0.0);
const Complex kNaNs(kNaN, kNaN);

INSTANTIATE_TEST_SUITE_P(
    Cases, Degenerates,
    testing::Values(
        // The first fit meets every point: nothing to improve.
        Degenerate{
            "exact at the start", {}, {{{kOne}}, {{kZero, kZero, kZero}}, {}}, 1, true, 0.0, true},
        // Errors of rounding size are no reason to iterate.
        Degenerate{"rounding errors only",
                   {},
                   {{{kOne}}, {{Complex(1e-17, 0.0), Complex(0.0, 3e-17), kZero}}, {}},
                   1,
                   true,
                   3e-17,
                   true},
        // Without a point of positive weight there is nothing to minimise;
        // the error of a dropped point does not count.
        Degenerate{"every weight zero",
                   {0.0, 0.0, 0.0},
                   {{{kZero}}, {{kOne, kOne, kOne}}, {}},
                   1,
                   true,
                   0.0,
                   true},
        Degenerate{"no points", {}, {{{kZero, kZero}}, {{}}, {}}, 1, true, 0.0, true},
        // NaN inputs give the least-squares fit's NaN taps at once.
        Degenerate{
            "NaN from the first fit", {}, {{{kNaNs}}, {{kNaNs, kOne}}, {}}, 1, false, kNaN, false},
        // A fit that breaks down later leaves the best taps before it, finite:
        // the second fit is no better than the first, and neither certifies it.
        Degenerate{"NaN from the third fit",
                   {1.0, 0.0, 2.0},
                   {{{kOne}, {kOne}, {kNaNs}},
                    {{Complex(0.25, 0.0), Complex(9.0, 0.0), Complex(0.0, 0.5)},
                     {Complex(0.25, 0.0), Complex(9.0, 0.0), Complex(0.0, 0.5)},
                     {kNaNs, kNaNs, kNaNs}},
                    {}},
                   3,
                   false,
                   1.0,
                   true}));

}  // namespace
