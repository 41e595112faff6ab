// The fit's options against the same designs solved by hand: a delay as the
// centre tap's fit to H rotated by it, real taps as real least squares on the
// stacked real and imaginary parts, and the minimax norm through the public
// entry.
#include <gtest/gtest.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Tap = Tolvane::Complex;

constexpr double kTwoPi = 6.283185307179586;

// E(−ω·k) with ω = 2π·f/fs, in long double for the solutions by hand.
struct Element {
    long double re;
    long double im;
};

Element Unit(double fs, double f, long double k) {
    const long double phi = -2.0L * 3.14159265358979323846264338327950288L * f / fs * k;
    return {std::cos(phi), std::sin(phi)};
}

// One design: points, weights (empty: all 1) and taps.
struct Design {
    const char* name;
    double fs;
    int nTaps;
    std::vector<double> F;
    std::vector<Tap> H;
    std::vector<double> W;
};

Design Spread(int nTaps, int n, bool weighted) {
    Design d{"spread", 1000.0, nTaps, {}, {}, {}};
    for (int p = 0; p < n; ++p) {
        d.F.push_back(-480.0 + 960.0 * p / n + 3.0 * std::sin(7.0 * p));
        d.H.push_back({std::cos(0.7 * p * p), std::sin(1.3 * p) + 0.2});
        if (weighted) {
            d.W.push_back(p % 4 == 0 ? 0.0 : 0.5 + 0.25 * (p % 3));
        }
    }
    return d;
}

Design Narrow(int nTaps = 10, double band = 150.0) {
    Design d{"narrow band", 1000.0, nTaps, {}, {}, {}};
    for (int p = 0; p < 64; ++p) {
        d.F.push_back(band * p / 63);
        d.H.push_back({std::cos(kTwoPi * d.F.back() / d.fs * 1.3) + 0.01 * std::sin(3.0 * p),
                       -std::sin(kTwoPi * d.F.back() / d.fs * 1.3)});
    }
    return d;
}

IPMath::FIRFit Fit(const Design& d, const IPMath::FIRFitOptions& extra) {
    IPMath::FIRFitOptions options = extra;
    options.W = d.W;
    return IPMath::CreateFIRFit(d.fs, static_cast<std::int16_t>(d.nTaps), d.H, d.F, options);
}

double Distance(const std::vector<Tap>& a, const std::vector<Tap>& b) {
    double sum = 0.0;
    for (std::size_t t = 0; t < a.size(); ++t) {
        const double re = a[t].Real - b[t].Real;
        const double im = a[t].Imaginary - b[t].Imaginary;
        sum += re * re + im * im;
    }
    return std::sqrt(sum);
}

double Size(const std::vector<Tap>& a) { return Distance(a, std::vector<Tap>(a.size())); }

// x minimising ‖M·x − b‖ for a real M of full column rank (Householder QR in
// long double), or of full row rank (x = Mᵀ·(M·Mᵀ)⁻¹·b, the least norm).
std::vector<long double> RealLeastSquares(std::vector<std::vector<long double>> M,
                                          std::vector<long double> b, std::size_t T) {
    const std::size_t m = M.size();
    if (m < T) {
        std::vector<std::vector<long double>> G(m, std::vector<long double>(m + 1));
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < m; ++j) {
                for (std::size_t t = 0; t < T; ++t) {
                    G[i][j] += M[i][t] * M[j][t];
                }
            }
            G[i][m] = b[i];
        }
        for (std::size_t i = 0; i < m; ++i) {  // Gauss–Jordan, G positive definite
            for (std::size_t r = 0; r < m; ++r) {
                if (r != i) {
                    const long double f = G[r][i] / G[i][i];
                    for (std::size_t j = i; j <= m; ++j) {
                        G[r][j] -= f * G[i][j];
                    }
                }
            }
        }
        std::vector<long double> x(T);
        for (std::size_t t = 0; t < T; ++t) {
            for (std::size_t i = 0; i < m; ++i) {
                x[t] += M[i][t] * (G[i][m] / G[i][i]);
            }
        }
        return x;
    }
    for (std::size_t j = 0; j < T; ++j) {
        long double norm = 0.0L;
        for (std::size_t i = j; i < m; ++i) {
            norm += M[i][j] * M[i][j];
        }
        norm = std::sqrt(norm);
        const long double alpha = M[j][j] > 0 ? -norm : norm;
        std::vector<long double> v(m);
        v[j] = M[j][j] - alpha;
        for (std::size_t i = j + 1; i < m; ++i) {
            v[i] = M[i][j];
        }
        long double vv = 0.0L;
        for (std::size_t i = j; i < m; ++i) {
            vv += v[i] * v[i];
        }
        const auto reflect = [&](auto element) {
            long double s = 0.0L;
            for (std::size_t i = j; i < m; ++i) {
                s += v[i] * element(i);
            }
            s = 2.0L * s / vv;
            for (std::size_t i = j; i < m; ++i) {
                element(i) -= s * v[i];
            }
        };
        for (std::size_t l = j; l < T; ++l) {
            reflect([&](std::size_t i) -> long double& { return M[i][l]; });
        }
        reflect([&](std::size_t i) -> long double& { return b[i]; });
    }
    std::vector<long double> x(T);
    for (std::size_t i = T; i-- > 0;) {
        long double sum = b[i];
        for (std::size_t j = i + 1; j < T; ++j) {
            sum -= M[i][j] * x[j];
        }
        x[i] = sum / M[i][i];
    }
    return x;
}

// The real taps of a design by hand: rows √W·Re(A) and √W·Im(A).
std::vector<long double> RealTapsByHand(const Design& d) {
    const auto T = static_cast<std::size_t>(d.nTaps);
    const int c = (d.nTaps - 1) / 2;
    std::vector<std::vector<long double>> M;
    std::vector<long double> b;
    for (std::size_t p = 0; p < d.F.size(); ++p) {
        const long double s = d.W.empty() ? 1.0L : std::sqrt(static_cast<long double>(d.W[p]));
        if (s == 0.0L) {
            continue;
        }
        std::vector<long double> re(T);
        std::vector<long double> im(T);
        for (std::size_t t = 0; t < T; ++t) {
            const Element e = Unit(d.fs, d.F[p], static_cast<long double>(t) - c);
            re[t] = s * e.re;
            im[t] = s * e.im;
        }
        M.push_back(re);
        b.push_back(s * d.H[p].Real);
        M.push_back(im);
        b.push_back(s * d.H[p].Imaginary);
    }
    return RealLeastSquares(M, b, T);
}

struct RealCase {
    Design design;
    IPMath::FIRFitRoad road;
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.design.name << ", " << c.design.nTaps << " taps";
}

class RealTaps : public testing::TestWithParam<RealCase> {};

TEST_P(RealTaps, AreTheRealLeastSquaresOfTheStackedParts) {
    const Design& d = GetParam().design;
    IPMath::FIRFitOptions options;
    options.RealTaps = true;
    const IPMath::FIRFit fit = Fit(d, options);
    EXPECT_EQ(fit.Road, GetParam().road);
    const std::vector<long double> expected = RealTapsByHand(d);
    ASSERT_EQ(fit.Taps.size(), expected.size());
    double size = 0.0;
    for (const long double x : expected) {
        size += static_cast<double>(x * x);
    }
    size = std::sqrt(size);
    // The taps' error grows with the condition (up to its square times the
    // misfit); the under-determined fit's rows are well apart.
    const double condition = std::isinf(fit.Condition) ? 1.0 : fit.Condition;
    const double tolerance = (1e-11 + 1e-14 * condition) * size;
    for (std::size_t t = 0; t < expected.size(); ++t) {
        EXPECT_NEAR(fit.Taps[t].Real, static_cast<double>(expected[t]), tolerance) << t;
        // Exactly +0.0, not −0.0.
        EXPECT_EQ(fit.Taps[t].Imaginary, 0.0);
        EXPECT_FALSE(std::signbit(fit.Taps[t].Imaginary));
    }
    // The residual is the real taps' response minus H, as for any taps.
    const std::vector<Tap> R = IPMath::CalculateFIRResponse(d.fs, fit.Taps, d.F);
    for (std::size_t p = 0; p < d.F.size(); ++p) {
        EXPECT_EQ(fit.Residual[p].Real, R[p].Real - d.H[p].Real);
        EXPECT_EQ(fit.Residual[p].Imaginary, R[p].Imaginary - d.H[p].Imaginary);
    }
}

Design FewPoints() {
    Design d{"three points, nine taps", 1000.0, 9, {-310.0, 40.0, 275.0}, {}, {}};
    d.H = {{1.0, 0.5}, {-0.25, 1.0}, {0.75, -0.5}};
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Designs, RealTaps,
    testing::Values(RealCase{Spread(7, 40, false), IPMath::FIRFitRoad::Toeplitz},
                    RealCase{Spread(8, 40, true), IPMath::FIRFitRoad::Toeplitz},
                    RealCase{Narrow(), IPMath::FIRFitRoad::Toeplitz},
                    RealCase{Narrow(10, 80.0), IPMath::FIRFitRoad::QR},
                    RealCase{FewPoints(), IPMath::FIRFitRoad::SVD}));

// A delay d is the centre tap's fit to H·E(−ω·(c − d))⁻¹, its response that
// fit's times E(−ω·(c − d)); exactly the centre is the default, bit for bit.
TEST(Delay, IsTheCentreTapsFitToTheRotatedResponses) {
    for (const Design& d : {Spread(7, 40, true), Narrow(), FewPoints()}) {
        SCOPED_TRACE(d.name);
        const int c = (d.nTaps - 1) / 2;
        for (const double delay : {-2.75, 0.5, 1.0 * c, 4.25, 1e3}) {
            SCOPED_TRACE(delay);
            Design rotated = d;
            for (std::size_t p = 0; p < d.F.size(); ++p) {
                const double phi = kTwoPi * d.F[p] / d.fs * (c - delay);
                const Tap& h = d.H[p];
                // H·E(+ω·(c − delay)).
                rotated.H[p] = {h.Real * std::cos(phi) - h.Imaginary * std::sin(phi),
                                h.Imaginary * std::cos(phi) + h.Real * std::sin(phi)};
            }
            IPMath::FIRFitOptions options;
            options.Delay = delay;
            const IPMath::FIRFit fit = Fit(d, options);
            const IPMath::FIRFit byHand = Fit(rotated, {});
            EXPECT_EQ(fit.Road, byHand.Road);
            EXPECT_LE(Distance(fit.Taps, byHand.Taps), 1e-9 * Size(byHand.Taps));
            EXPECT_NEAR(fit.RmsError, byHand.RmsError, 1e-9 + 1e-9 * byHand.RmsError);
            const std::vector<Tap> R = IPMath::CalculateFIRResponse(d.fs, fit.Taps, d.F, delay);
            for (std::size_t p = 0; p < d.F.size(); ++p) {
                EXPECT_EQ(fit.Residual[p].Real, R[p].Real - d.H[p].Real);
                EXPECT_EQ(fit.Residual[p].Imaginary, R[p].Imaginary - d.H[p].Imaginary);
            }
            if (delay == c) {
                const IPMath::FIRFit centre = Fit(d, {});
                EXPECT_EQ(Distance(fit.Taps, centre.Taps), 0.0);
                EXPECT_EQ(Distance(fit.Residual, centre.Residual), 0.0);
            }
        }
    }
}

// A pure delay of 1.75 samples with Delay = 0.25 is the unit tap 2.
TEST(Delay, PutsAFractionalDelayOnItsTap) {
    Design d{"delay", 1000.0, 6, {}, {}, {}};
    for (int p = 0; p < 30; ++p) {
        d.F.push_back(-450.0 + 30.0 * p);
        const double phi = -kTwoPi * d.F.back() / d.fs * 1.75;
        d.H.push_back({std::cos(phi), std::sin(phi)});
    }
    IPMath::FIRFitOptions options;
    options.Delay = 0.25;
    const IPMath::FIRFit fit = Fit(d, options);
    for (int t = 0; t < d.nTaps; ++t) {
        EXPECT_NEAR(fit.Taps[t].Real, t == 2 ? 1.0 : 0.0, 1e-12) << t;
        EXPECT_NEAR(fit.Taps[t].Imaginary, 0.0, 1e-12) << t;
    }
    EXPECT_LT(fit.MaxError, 1e-12);
}

// The minimax norm through the public entry: its weighted maximum error is no
// larger than the least-squares fit's, with real taps too.
TEST(MaxNorm, LowersTheWeightedMaximumErrorOfLeastSquares) {
    for (const bool real : {false, true}) {
        const Design d = Spread(8, 60, true);
        IPMath::FIRFitOptions options;
        options.RealTaps = real;
        const IPMath::FIRFit squares = Fit(d, options);
        options.Norm = IPMath::FIRNorm::Max;
        const IPMath::FIRFit fit = Fit(d, options);
        double squaresMax = 0.0;
        double fitMax = 0.0;
        for (std::size_t p = 0; p < d.F.size(); ++p) {
            const auto error = [&](const Tap& r) {
                return d.W[p] * std::sqrt(r.Real * r.Real + r.Imaginary * r.Imaginary);
            };
            squaresMax = std::fmax(squaresMax, error(squares.Residual[p]));
            fitMax = std::fmax(fitMax, error(fit.Residual[p]));
        }
        EXPECT_TRUE(fit.Converged);
        EXPECT_NEAR(fit.MaxError, fitMax, 1e-12 * fitMax);
        EXPECT_LT(fit.MaxError, squaresMax);
        for (const Tap& t : fit.Taps) {
            EXPECT_TRUE(!real || (t.Imaginary == 0.0 && !std::signbit(t.Imaginary)));
        }
    }
    // A NaN response: no fit converges, and the report says so.
    Design d = Spread(8, 60, true);
    d.H[3].Real = std::nan("");
    IPMath::FIRFitOptions options;
    options.Norm = IPMath::FIRNorm::Max;
    EXPECT_FALSE(Fit(d, options).Converged);
    EXPECT_TRUE(Fit(d, {}).Converged);
}

}  // namespace
