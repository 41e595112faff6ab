// The weighted least-squares fit and the response evaluator as a host calls
// them. The accuracy figures are checked against numpy.linalg.lstsq's answers,
// computed once by data/make_fir_fit_lstsq.py into data/fir_fit_lstsq.txt.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Tap = Tolvane::Complex;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 6.283185307179586;

Tap E(double phi) { return {std::cos(phi), std::sin(phi)}; }

double SquaredNorm(const std::vector<Tap>& v) {
    double sum = 0.0;
    for (const Tap& z : v) {
        sum += z.Real * z.Real + z.Imaginary * z.Imaginary;
    }
    return sum;
}

// One design of the fixture with lstsq's answer.
struct Design {
    std::string name;
    double fs = 0.0;
    int nTaps = 0;
    double lambda = 0.0;
    bool real = false;
    std::optional<double> delay;
    double cond = 0.0;  // numpy.linalg.cond of the scaled, augmented matrix
    double rho = 0.0;   // lstsq's ‖[√W·(R − H); √Lambda·taps]‖
    bool weighted = false;
    std::vector<double> F;
    std::vector<Tap> H;
    std::vector<double> W;
    std::vector<Tap> taps;
};

void PrintTo(const Design& design, std::ostream* os) { *os << design.name; }

double Number(std::istream& in) {
    std::string word;
    in >> word;
    return std::strtod(word.c_str(), nullptr);
}

// A design's header is key and value pairs up to its points; `real` and
// `delay` may be left out.
void ReadHeader(std::istream& in, Design& d) {
    std::string key;
    while (in >> key && key != "points") {
        if (key == "fs") {
            d.fs = Number(in);
        } else if (key == "nTaps") {
            in >> d.nTaps;
        } else if (key == "lambda") {
            d.lambda = Number(in);
        } else if (key == "real") {
            in >> d.real;
        } else if (key == "delay") {
            d.delay = Number(in);
        } else if (key == "cond") {
            d.cond = Number(in);
        } else if (key == "rho") {
            d.rho = Number(in);
        } else if (key == "weighted") {
            in >> d.weighted;
        }
    }
}

std::vector<Design> ReadFixture(const char* path) {
    std::ifstream in(path);
    std::vector<Design> designs;
    std::string key;
    while (in >> key) {
        Design d;
        std::getline(in >> std::ws, d.name);
        ReadHeader(in, d);
        int points = 0;
        int taps = 0;
        in >> points;
        for (int p = 0; p < points; ++p) {
            d.F.push_back(Number(in));
            const double re = Number(in);
            const double im = Number(in);
            d.H.push_back({re, im});
            d.W.push_back(Number(in));
        }
        in >> key >> taps;
        for (int t = 0; t < taps; ++t) {
            const double re = Number(in);
            const double im = Number(in);
            d.taps.push_back({re, im});
        }
        in >> key;  // end
        if (!d.weighted) {
            d.W.clear();
        }
        designs.push_back(std::move(d));
    }
    return designs;
}

class AgainstLstsq : public testing::TestWithParam<Design> {};

// ‖[√W·(R − H); √Lambda·taps]‖ from a fit's own residual and taps.
double Misfit(const Design& d, const IPMath::FIRFit& fit) {
    double sum = 0.0;
    for (std::size_t p = 0; p < d.H.size(); ++p) {
        const double w = d.W.empty() ? 1.0 : d.W[p];
        const Tap& r = fit.Residual[p];
        sum += w * (r.Real * r.Real + r.Imaginary * r.Imaginary);
    }
    return std::sqrt(sum + d.lambda * SquaredNorm(fit.Taps));
}

IPMath::FIRFit FitOf(const Design& d) {
    IPMath::FIRFitOptions options;
    options.W = d.W;
    options.Lambda = d.lambda;
    options.RealTaps = d.real;
    options.Delay = d.delay;
    return IPMath::CreateFIRFit(d.fs, static_cast<std::int16_t>(d.nTaps), d.H, d.F, options);
}

// β = ‖√W·H‖, the misfit of zero taps.
double Beta(const Design& d) {
    double beta = 0.0;
    for (std::size_t p = 0; p < d.H.size(); ++p) {
        const double w = d.W.empty() ? 1.0 : d.W[p];
        beta += w * (d.H[p].Real * d.H[p].Real + d.H[p].Imaginary * d.H[p].Imaginary);
    }
    return std::sqrt(beta);
}

TEST_P(AgainstLstsq, MeetsTheAccuracyOfItsConditionTier) {
    const Design& d = GetParam();
    const IPMath::FIRFit fit = FitOf(d);
    ASSERT_EQ(fit.Taps.size(), d.taps.size());
    ASSERT_EQ(fit.Residual.size(), d.H.size());

    const double beta = Beta(d);
    double difference = 0.0;
    for (std::size_t t = 0; t < d.taps.size(); ++t) {
        const double re = fit.Taps[t].Real - d.taps[t].Real;
        const double im = fit.Taps[t].Imaginary - d.taps[t].Imaginary;
        difference += re * re + im * im;
    }
    difference = std::sqrt(difference);
    const double rho = Misfit(d, fit);

    if (d.cond == kInf) {
        // Under-determined: lstsq's answer is the least-norm one, as ours is,
        // also where repeated points leave some misfit.
        EXPECT_EQ(fit.Condition, kInf);
        EXPECT_LE(difference, 1e-12 * std::sqrt(SquaredNorm(d.taps)));
        EXPECT_LE(rho, d.rho * (1 + 1e-9) + 1e-12 * beta);
        return;
    }
    EXPECT_GE(fit.Condition, d.cond / 10) << "lstsq's condition " << d.cond;
    EXPECT_LE(fit.Condition, d.cond * 10) << "lstsq's condition " << d.cond;
    if (d.cond <= 1e3) {
        EXPECT_LE(difference, 1e-12 * std::sqrt(SquaredNorm(d.taps)));
    } else if (d.cond <= 1e7) {
        EXPECT_LE(rho, d.rho * (1 + 1e-9) + 1e-12 * beta) << "lstsq's misfit " << d.rho;
    } else if (d.cond <= 1e12) {
        EXPECT_LE(rho, d.rho * (1 + 1e-6) + 1e-6 * beta) << "lstsq's misfit " << d.rho;
    } else {
        EXPECT_GT(fit.Condition, 1e12);
    }
}

// On every design, whatever its condition: finite taps, a misfit no worse
// than lstsq's and never worse than zero taps', and taps of a norm near
// lstsq's, which is the least among the best fits. A misfit is only defined
// to the rounding of R = Σ taps·D: each unit value is a few units in the last
// place from numpy's, which changes any response by up to 4ε·√nTaps·‖taps‖
// and so the misfit by 4ε·√(nTaps·Σ W)·‖taps‖, a floor that the comparison
// with lstsq allows for (it binds only where ‖taps‖ is beyond 1e6·β or so).
void ExpectNeverWorseThanLstsq(const Design& d) {
    const IPMath::FIRFit fit = FitOf(d);
    const double beta = Beta(d);
    SCOPED_TRACE(testing::Message()
                 << "road " << static_cast<int>(fit.Road) << ", rank " << fit.Rank << ", condition "
                 << fit.Condition << ", lstsq's " << d.cond << ", beta " << beta);
    for (const Tap& t : fit.Taps) {
        ASSERT_TRUE(std::isfinite(t.Real) && std::isfinite(t.Imaginary));
    }
    double weights = 0.0;
    for (std::size_t p = 0; p < d.H.size(); ++p) {
        weights += d.W.empty() ? 1.0 : d.W[p];
    }
    const double lstsqNorm = std::sqrt(SquaredNorm(d.taps));
    const double floor =
        4 * std::numeric_limits<double>::epsilon() * std::sqrt(d.nTaps * weights) * lstsqNorm;
    const double rho = Misfit(d, fit);
    EXPECT_LE(rho, d.rho * (1 + 1e-6) + 1e-9 * beta + floor) << "lstsq's misfit " << d.rho;
    EXPECT_LE(rho, beta);
    const double norm = std::sqrt(SquaredNorm(fit.Taps));
    EXPECT_LE(norm, 10 * lstsqNorm);
    EXPECT_EQ(fit.TapNorm, norm);
    EXPECT_GE(fit.Rank, 0);
    EXPECT_LE(fit.Rank, d.nTaps);
}

TEST_P(AgainstLstsq, IsNeverWorseThanLstsq) { ExpectNeverWorseThanLstsq(GetParam()); }

// Random designs of every hard kind, from data/make_fir_fit_lstsq.py hard.
class HardDesigns : public testing::TestWithParam<Design> {};

TEST_P(HardDesigns, AreNeverWorseThanLstsq) { ExpectNeverWorseThanLstsq(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixture, HardDesigns,
                         testing::ValuesIn(ReadFixture(VANTRA_FIR_FIT_HARD_FIXTURE)));

// A sweep of sweep_fir_fit.py, named by VANTRA_FIR_FIT_SWEEP, run by hand.
class Sweep : public testing::TestWithParam<Design> {};

TEST_P(Sweep, IsNeverWorseThanLstsq) { ExpectNeverWorseThanLstsq(GetParam()); }

std::vector<Design> SweepDesigns() {
    const char* path = std::getenv("VANTRA_FIR_FIT_SWEEP");
    return path == nullptr ? std::vector<Design>{} : ReadFixture(path);
}

INSTANTIATE_TEST_SUITE_P(File, Sweep, testing::ValuesIn(SweepDesigns()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Sweep);

INSTANTIATE_TEST_SUITE_P(Fixture, AgainstLstsq,
                         testing::ValuesIn(ReadFixture(VANTRA_FIR_FIT_FIXTURE)));

TEST(CreateFIRFit, FixtureHoldsEveryKindOfDesign) {
    // A fixture that failed to read would pass every case above vacuously.
    const std::vector<Design> designs = ReadFixture(VANTRA_FIR_FIT_FIXTURE);
    bool underDetermined = false;
    bool beyondTheFigures = false;
    bool regularised = false;
    bool zeroWeight = false;
    for (const Design& d : designs) {
        underDetermined = underDetermined || d.cond == kInf;
        beyondTheFigures = beyondTheFigures || (d.cond > 1e12 && d.cond < kInf);
        regularised = regularised || d.lambda > 0;
        for (const double w : d.W) {
            zeroWeight = zeroWeight || w == 0.0;
        }
    }
    EXPECT_TRUE(underDetermined && beyondTheFigures && regularised && zeroWeight);
}

// Only the weights' ratios matter: a common factor from 1e-300 to 1e300, or
// every weight subnormal, leaves the condition and the taps as they were, on
// the Toeplitz road (well spread) and the QR road (a narrow band).
TEST(CreateFIRFit, ConditionAndTapsDependOnlyOnTheWeightsRatios) {
    struct Band {
        int nTaps;
        double width;  // of the band of points, in fs
        IPMath::FIRFitRoad road;
    };
    const double fs = 1000.0;
    for (const Band band :
         {Band{8, 0.9, IPMath::FIRFitRoad::Toeplitz}, Band{10, 0.15, IPMath::FIRFitRoad::QR}}) {
        std::vector<double> F;
        std::vector<Tap> H;
        std::vector<double> W;
        for (int p = 0; p < 64; ++p) {
            F.push_back(band.width * fs * (p / 63.0 - 0.5));
            H.push_back(E(0.37 * p * p));
            W.push_back(0.5 + (p % 5) * 0.375);
        }
        IPMath::FIRFitOptions options;
        options.W = W;
        const IPMath::FIRFit reference =
            IPMath::CreateFIRFit(fs, static_cast<std::int16_t>(band.nTaps), H, F, options);
        EXPECT_EQ(reference.Road, band.road);
        // Every weight the subnormal 1e-320: the ratios of equal weights.
        const IPMath::FIRFit uniform =
            IPMath::CreateFIRFit(fs, static_cast<std::int16_t>(band.nTaps), H, F);
        for (const double scale :
             {1e-300, 0x1p-1070, 1e-200, 1e-100, 1e-40, 1e40, 1e100, 1e200, 1e300, 0.0}) {
            std::vector<double> scaled = W;
            for (double& w : scaled) {
                w = scale == 0.0 ? 1e-320 : w * scale;
            }
            options.W = scaled;
            const IPMath::FIRFit fit =
                IPMath::CreateFIRFit(fs, static_cast<std::int16_t>(band.nTaps), H, F, options);
            const IPMath::FIRFit& expected = scale == 0.0 ? uniform : reference;
            SCOPED_TRACE(scale);
            EXPECT_EQ(fit.Road, band.road);
            EXPECT_NEAR(fit.Condition, expected.Condition, 1e-6 * expected.Condition);
            ASSERT_EQ(fit.Taps.size(), expected.Taps.size());
            for (std::size_t t = 0; t < fit.Taps.size(); ++t) {
                EXPECT_NEAR(fit.Taps[t].Real, expected.Taps[t].Real, 1e-6 * expected.TapNorm);
                EXPECT_NEAR(fit.Taps[t].Imaginary, expected.Taps[t].Imaginary,
                            1e-6 * expected.TapNorm);
            }
            EXPECT_NEAR(fit.RmsError, expected.RmsError, 1e-6 * expected.RmsError);
        }
    }
}

// The narrow band that the normal equations get wrong: its misfit must be
// far below |H|, whatever the tier says.
TEST(CreateFIRFit, FitsANarrowBandDelayClosely) {
    const double fs = 1000.0;
    std::vector<double> F;
    std::vector<Tap> H;
    for (int p = 0; p < 64; ++p) {
        F.push_back(0.1 * fs * p / 63);
        H.push_back(E(-kTwoPi * F.back() * 1.3 / fs));
    }
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, 16, H, F);
    EXPECT_LT(fit.RmsError, 1e-9);
    EXPECT_LT(fit.MaxError, 1e-8);
    EXPECT_GT(fit.Condition, 1e12);
}

TEST(CreateFIRFit, ReportsItsErrorsFromItsResidual) {
    const double fs = 1000.0;
    const std::vector<double> F = {-400, -250, -100, 0, 50, 150, 300, 450};
    std::vector<Tap> H;
    for (std::size_t p = 0; p < F.size(); ++p) {
        H.push_back({std::cos(0.7 * static_cast<double>(p)), 0.5 * static_cast<double>(p % 3)});
    }
    const std::vector<double> W = {1, 2, 0, 1, 3, 1, 0.5, 1};
    IPMath::FIRFitOptions options;
    options.W = W;
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, 3, H, F, options);

    // The residual is the evaluator's response minus H, to the bit.
    const std::vector<Tap> R = IPMath::CalculateFIRResponse(fs, fit.Taps, F);
    double largest = 0.0;
    double weighted = 0.0;
    for (std::size_t p = 0; p < F.size(); ++p) {
        EXPECT_EQ(fit.Residual[p].Real, R[p].Real - H[p].Real) << p;
        EXPECT_EQ(fit.Residual[p].Imaginary, R[p].Imaginary - H[p].Imaginary) << p;
        const double e = std::hypot(fit.Residual[p].Real, fit.Residual[p].Imaginary);
        largest = std::max(largest, e);
        weighted += W[p] * e * e;
    }
    EXPECT_DOUBLE_EQ(fit.MaxError, largest);
    EXPECT_DOUBLE_EQ(fit.RmsError, std::sqrt(weighted / 9.5));
}

// The conventions of CreateFIRFilter: tap t delays by t − c, c rounded toward
// zero, and the exponent is negative.
struct Convention {
    int nTaps;
    double delay;
    int unitTap;
};

class FitConvention : public testing::TestWithParam<Convention> {};

TEST_P(FitConvention, PutsTheUnitTapAtItsDelay) {
    const Convention& c = GetParam();
    const double fs = 1000.0;
    const std::vector<double> F = {0, 125, 250, 375, -125, -250, -375};
    std::vector<Tap> H(F.size());
    for (std::size_t p = 0; p < F.size(); ++p) {
        H[p] = E(-kTwoPi * F[p] * c.delay / fs);
    }
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, static_cast<std::int16_t>(c.nTaps), H, F);
    for (int t = 0; t < c.nTaps; ++t) {
        const Tap& tap = fit.Taps[static_cast<std::size_t>(t)];
        EXPECT_NEAR(tap.Real, t == c.unitTap ? 1.0 : 0.0, 1e-12) << "tap " << t;
        EXPECT_NEAR(tap.Imaginary, 0.0, 1e-12) << "tap " << t;
    }
    EXPECT_LT(fit.MaxError, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Table, FitConvention,
                         testing::Values(Convention{3, 1, 2}, Convention{4, 0, 1},
                                         Convention{4, 2, 3}, Convention{3, -1, 0},
                                         Convention{1, 0, 0}, Convention{6, -2, 0}));

TEST(CalculateFIRResponse, ReproducesTheResponsesOfAnExactDesign) {
    struct Case {
        double fs;
        std::vector<double> F;
    };
    const Case cases[] = {{1000.0, {0, 100, 200, 300}},
                          {8000.0, {-3000, -1000, 500, 1500, 2500}},
                          {48000.0, {-21000, -15000, -9000, -3000, 3000, 9000, 15000, 21000}}};
    for (const Case& c : cases) {
        std::vector<Tap> H;
        for (std::size_t p = 0; p < c.F.size(); ++p) {
            H.push_back({std::sin(1.0 + static_cast<double>(p)), 0.25 * static_cast<double>(p)});
        }
        const auto nTaps = static_cast<std::int16_t>(c.F.size());
        const std::vector<Tap> taps = IPMath::CreateFIRFilter(c.fs, nTaps, H, c.F);
        const std::vector<Tap> R = IPMath::CalculateFIRResponse(c.fs, taps, c.F);
        ASSERT_EQ(R.size(), H.size());
        for (std::size_t p = 0; p < H.size(); ++p) {
            EXPECT_NEAR(R[p].Real, H[p].Real, 1e-10) << c.fs << " point " << p;
            EXPECT_NEAR(R[p].Imaginary, H[p].Imaginary, 1e-10) << c.fs << " point " << p;
        }
    }
}

TEST(CalculateFIRResponse, EmptyTapsOrPointsGiveZerosOrNothing) {
    const std::vector<double> F = {1, 2, 3};
    const std::vector<Tap> none = IPMath::CalculateFIRResponse(10.0, {}, F);
    ASSERT_EQ(none.size(), 3U);
    for (const Tap& r : none) {
        EXPECT_EQ(r.Real, 0.0);
        EXPECT_EQ(r.Imaginary, 0.0);
    }
    const std::vector<Tap> taps = {{1, 0}, {2, 0}};
    EXPECT_TRUE(IPMath::CalculateFIRResponse(10.0, taps, {}).empty());
}

TEST(CreateFIRFit, NoTapsLeaveTheResponsesAsTheResidual) {
    const std::vector<double> F = {0, 10};
    const std::vector<Tap> H = {{1, -2}, {3, 4}};
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(100.0, 0, H, F);
    EXPECT_TRUE(fit.Taps.empty());
    ASSERT_EQ(fit.Residual.size(), 2U);
    EXPECT_EQ(fit.Residual[0].Real, -1.0);
    EXPECT_EQ(fit.Residual[1].Imaginary, -4.0);
    EXPECT_EQ(fit.MaxError, 5.0);
    EXPECT_EQ(fit.Condition, 1.0);
}

// With no taps the residual is −H, so MaxError is the largest |H|: neither
// overflowing nor vanishing at the ends of the range, and NaN only for NaN.
TEST(CreateFIRFit, MaxErrorIsTheLargestMagnitudeAtEveryScale) {
    struct Case {
        Tap h;
        double magnitude;
    };
    const Case cases[] = {{{3, 4}, 5},    {{-3e300, 4e300}, 5e300}, {{3e-310, -4e-310}, 5e-310},
                          {{0, -0.0}, 0}, {{kInf, kNaN}, kInf},     {{kNaN, 1}, kNaN}};
    for (const Case& c : cases) {
        const std::vector<Tap> H = {c.h};
        const IPMath::FIRFit fit = IPMath::CreateFIRFit(100.0, 0, H, std::vector<double>{0});
        if (std::isnan(c.magnitude)) {
            EXPECT_TRUE(std::isnan(fit.MaxError)) << c.h.Real << " " << c.h.Imaginary;
        } else {
            EXPECT_DOUBLE_EQ(fit.MaxError, c.magnitude) << c.h.Real << " " << c.h.Imaginary;
        }
    }
}

TEST(CreateFIRFit, NoPointsGiveZeroTapsOfInfiniteCondition) {
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(100.0, 4, {}, {});
    ASSERT_EQ(fit.Taps.size(), 4U);
    for (const Tap& tap : fit.Taps) {
        EXPECT_EQ(tap.Real, 0.0);
        EXPECT_EQ(tap.Imaginary, 0.0);
    }
    EXPECT_TRUE(fit.Residual.empty());
    EXPECT_EQ(fit.Condition, kInf);
    EXPECT_EQ(fit.MaxError, 0.0);
    EXPECT_TRUE(std::isnan(fit.RmsError));
}

TEST(CreateFIRFit, RegularisationMakesFewPointsSolvable) {
    // Lambda·I keeps the problem determined; the taps shrink as Lambda grows.
    const std::vector<double> F = {0, 100};
    const std::vector<Tap> H = {{1, 0}, {0, 1}};
    double previous = kInf;
    for (const double lambda : {1e-6, 1e-2, 1.0, 100.0}) {
        IPMath::FIRFitOptions options;
        options.Lambda = lambda;
        const IPMath::FIRFit fit = IPMath::CreateFIRFit(1000.0, 5, H, F, options);
        const double size = SquaredNorm(fit.Taps);
        EXPECT_TRUE(std::isfinite(fit.Condition)) << lambda;
        EXPECT_LT(size, previous) << lambda;
        previous = size;
    }
}

TEST(CreateFIRFit, NonFiniteInputsGiveNaNNotAFailure) {
    const std::vector<double> F = {0, 100, 200, 300};
    const std::vector<Tap> H = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    std::vector<double> badF = F;
    badF[2] = kNaN;
    std::vector<Tap> badH = H;
    badH[1].Real = kInf;
    for (const IPMath::FIRFit& fit :
         {IPMath::CreateFIRFit(1000.0, 3, H, badF), IPMath::CreateFIRFit(1000.0, 3, badH, F)}) {
        ASSERT_EQ(fit.Taps.size(), 3U);
        EXPECT_TRUE(std::isnan(fit.MaxError));
    }
}

TEST(CreateFIRFit, RefusesBadArgumentsBeforeAnyWork) {
    const std::vector<double> F = {0, 1, 2};
    const std::vector<Tap> H = {{1, 0}, {1, 0}, {1, 0}};
    const std::vector<double> shortW = {1, 1};
    const std::vector<double> negativeW = {1, -1, 1};
    const std::vector<double> nanW = {1, kNaN, 1};
    const std::vector<double> infiniteW = {kInf, 1, 1};
    const auto fit = [&](std::int16_t nTaps, const std::vector<Tap>& h,
                         const std::vector<double>& f, const std::vector<double>& w, double lambda,
                         IPMath::FIRFitOptions options = {}) {
        options.W = w;
        options.Lambda = lambda;
        IPMath::CreateFIRFit(10.0, nTaps, h, f, options);
    };
    IPMath::FIRFitOptions maximum;
    maximum.Norm = IPMath::FIRNorm::Max;
    IPMath::FIRFitOptions unknownNorm;
    unknownNorm.Norm = static_cast<IPMath::FIRNorm>(7);
    for (const double delay : {kNaN, kInf, -kInf}) {
        IPMath::FIRFitOptions delayed;
        delayed.Delay = delay;
        EXPECT_THROW(fit(2, H, F, {}, 0.0, delayed), std::invalid_argument);
        EXPECT_THROW(IPMath::CalculateFIRResponse(10.0, H, F, delay), std::invalid_argument);
    }
    EXPECT_THROW(fit(2, H, F, {}, 1e-3, maximum), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, {}, 0.0, unknownNorm), std::invalid_argument);
    EXPECT_NO_THROW(fit(2, H, F, {}, 0.0, maximum));
    EXPECT_THROW(fit(2, H, F, shortW, 0.0), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, negativeW, 0.0), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, nanW, 0.0), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, infiniteW, 0.0), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, {}, -1e-300), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, {}, kNaN), std::invalid_argument);
    EXPECT_THROW(fit(2, H, F, {}, kInf), std::invalid_argument);
    EXPECT_THROW(fit(-1, H, F, {}, 0.0), std::invalid_argument);
    EXPECT_THROW(fit(2, H, {0, 1}, {}, 0.0), std::out_of_range);
    // CreateFIRFilter's limit of 32767 points does not bind the fit.
    const std::vector<Tap> many(32768, Tap{1, 0});
    const std::vector<double> manyF(32768, 1.0);
    EXPECT_NO_THROW(fit(2, many, manyF, {}, 0.0));
    // The first fault in CreateFIRFilter's order decides the type.
    EXPECT_THROW(fit(-1, H, {0}, shortW, kNaN), std::out_of_range);
    EXPECT_NO_THROW(fit(2, H, F, {0, 0, 0}, 0.0));

    const std::vector<Tap> tooManyTaps(32768);
    EXPECT_THROW(IPMath::CalculateFIRResponse(10.0, tooManyTaps, F), std::length_error);
    EXPECT_THROW(IPMath::CalculateFIRResponse(10.0, tooManyTaps, F, 0.0), std::length_error);
}

}  // namespace
