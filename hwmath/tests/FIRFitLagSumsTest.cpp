// The barrier's Gram matrix from sums over lags against the rows' own
// products, Σ_p Rᵀ·M_p·R with R the point's real rows: taps odd and even
// (the centre tap's Hankel offset), one tap, complex and real taps, 2 × 2
// weights of either sign off the diagonal, weights 0 … 3. A sign or index
// slip in the Toeplitz or Hankel part moves entries by their own size. Every
// kernel set gives the sums the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "BitExact.h"
#include "common/Angles.h"
#include "fit/KernelSet.h"
#include "fit/LagSums.h"
#include "fit/Passes.h"

namespace {

namespace fit = Morvek::Vantra::Hardware::detail::fit;
namespace hw = Morvek::Vantra::Hardware;
using Morvek::Vantra::Testing::SameBits;

struct Shape {
    int nTaps;
    bool realTaps;
};

// A point: its unit values D(0 …), weight, and 2 × 2 weight (α, β, γ).
struct Point {
    std::vector<double> re;
    std::vector<double> im;
    double w;
    double M[3];
};

std::vector<Point> Points(const Shape& shape) {
    std::mt19937_64 random(static_cast<unsigned>(17 * shape.nTaps + (shape.realTaps ? 1 : 0)));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const std::size_t lags = fit::LagSums::Lags(shape.nTaps);
    std::vector<Point> points;
    for (int p = 0; p < 40; ++p) {
        fit::UnitRow row(static_cast<int>(lags) - 1, fit::BlockLength(shape.nTaps));
        row.Fill(hw::detail::AngleStep(1000.0, 500.0 * unit(random)));
        const double w = 1.5 * (1.0 + unit(random));
        const double alpha = 2.0 + unit(random);
        const double gamma = 2.0 + unit(random);
        points.push_back({row.re, row.im, w, {alpha, unit(random), gamma}});
    }
    return points;
}

std::vector<double> Sums(const Shape& shape, const std::vector<Point>& points,
                         const fit::Kernels& kernels) {
    const auto m = static_cast<std::size_t>(shape.realTaps ? shape.nTaps : 2 * shape.nTaps);
    fit::LagSums sums(shape.nTaps, shape.realTaps, kernels);
    for (const Point& p : points) {
        sums.Add(p.re.data(), p.im.data(), p.w, p.M[0], p.M[1], p.M[2]);
    }
    std::vector<double> H(m * m, 0.0);
    sums.Write(H.data(), m);
    return H;
}

// Σ Rᵀ·M·R from the point's rows r_k = w·D(k − c), the upper triangle.
std::vector<double> Products(const Shape& shape, const std::vector<Point>& points) {
    const int T = shape.nTaps;
    const int c = hw::detail::CentreTap(T);
    const auto m = static_cast<std::size_t>(shape.realTaps ? T : 2 * T);
    std::vector<double> plain(m * m, 0.0);
    for (const Point& p : points) {
        std::vector<double> re(m);
        std::vector<double> im(m);
        for (int k = 0; k < T; ++k) {
            const auto at = static_cast<std::size_t>(k < c ? c - k : k - c);
            const double dRe = p.re[at];
            const double dIm = k < c ? -p.im[at] : p.im[at];
            const auto t = static_cast<std::size_t>(k);
            if (shape.realTaps) {
                re[t] = p.w * dRe;
                im[t] = p.w * dIm;
            } else {
                re[2 * t] = p.w * dRe;
                re[2 * t + 1] = -(p.w * dIm);
                im[2 * t] = p.w * dIm;
                im[2 * t + 1] = p.w * dRe;
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = j; k < m; ++k) {
                plain[j * m + k] += p.M[0] * re[j] * re[k] +
                                    p.M[1] * (re[j] * im[k] + im[j] * re[k]) +
                                    p.M[2] * im[j] * im[k];
            }
        }
    }
    return plain;
}

class LagSumsCase : public testing::TestWithParam<Shape> {};

TEST_P(LagSumsCase, MatchTheRowsProducts) {
    const Shape shape = GetParam();
    const std::vector<Point> points = Points(shape);
    const std::vector<double> H = Sums(shape, points, *fit::WidestKernels());
    const std::vector<double> plain = Products(shape, points);
    const auto m = static_cast<std::size_t>(shape.realTaps ? shape.nTaps : 2 * shape.nTaps);
    double largest = 0.0;
    for (const double x : plain) {
        largest = std::fmax(largest, std::fabs(x));
    }
    for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t k = j; k < m; ++k) {
            EXPECT_NEAR(H[j * m + k], plain[j * m + k], 1e-12 * largest) << j << ", " << k;
        }
    }
}

TEST_P(LagSumsCase, AreTheSameBitsInEveryKernelSet) {
    const Shape shape = GetParam();
    const std::vector<Point> points = Points(shape);
    const std::vector<double> narrow = Sums(shape, points, *fit::TwoDoubleKernels());
    for (const fit::Kernels* kernels : {fit::Avx2Kernels(), fit::Avx512Kernels()}) {
        if (kernels == nullptr) {
            continue;
        }
        const std::vector<double> wide = Sums(shape, points, *kernels);
        for (std::size_t i = 0; i < wide.size(); ++i) {
            ASSERT_TRUE(SameBits(wide[i], narrow[i])) << kernels->name << ", entry " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, LagSumsCase,
                         testing::Values(Shape{1, false}, Shape{2, false}, Shape{7, false},
                                         Shape{16, false}, Shape{1, true}, Shape{2, true},
                                         Shape{7, true}, Shape{16, true}));

}  // namespace
