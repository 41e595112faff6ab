// The barrier's Gram matrix from sums over lags against the rows' own
// products, Σ_p Rᵀ·M_p·R with R the point's real rows: taps odd and even
// (the centre tap's Hankel offset), one tap, complex and real taps, 2 × 2
// weights of either sign off the diagonal, weights 0 … 3. A sign or index
// slip in the Toeplitz or Hankel part moves entries by their own size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "common/Angles.h"
#include "fit/LagSums.h"
#include "fit/Passes.h"

namespace {

namespace fit = Morvek::Vantra::Hardware::detail::fit;
namespace hw = Morvek::Vantra::Hardware;

struct Shape {
    int nTaps;
    bool realTaps;
};

class LagSumsCase : public testing::TestWithParam<Shape> {};

TEST_P(LagSumsCase, MatchTheRowsProducts) {
    const Shape shape = GetParam();
    const int T = shape.nTaps;
    const int c = hw::detail::CentreTap(T);
    const auto m = static_cast<std::size_t>(shape.realTaps ? T : 2 * T);
    const std::size_t lags = fit::LagSums::Lags(T);
    std::mt19937_64 random(static_cast<unsigned>(17 * T + (shape.realTaps ? 1 : 0)));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    fit::LagSums sums(T, shape.realTaps, *fit::WidestKernels());
    std::vector<double> plain(m * m, 0.0);
    for (int p = 0; p < 40; ++p) {
        const double fs = 1000.0;
        const double f = 500.0 * unit(random);
        const double w = 1.5 * (1.0 + unit(random));
        const double alpha = 2.0 + unit(random);
        const double gamma = 2.0 + unit(random);
        const double beta = unit(random);
        fit::UnitRow row(static_cast<int>(lags) - 1, fit::BlockLength(T));
        row.Fill(hw::detail::AngleStep(fs, f));
        sums.Add(row.re.data(), row.im.data(), w, alpha, beta, gamma);
        std::vector<double> re(m);
        std::vector<double> im(m);
        for (int k = 0; k < T; ++k) {
            const auto d = row.At(k - c);
            const auto t = static_cast<std::size_t>(k);
            if (shape.realTaps) {
                re[t] = w * d.Real();
                im[t] = w * d.Imag();
            } else {
                re[2 * t] = w * d.Real();
                re[2 * t + 1] = -(w * d.Imag());
                im[2 * t] = w * d.Imag();
                im[2 * t + 1] = w * d.Real();
            }
        }
        for (std::size_t j = 0; j < m; ++j) {
            for (std::size_t k = 0; k < m; ++k) {
                plain[j * m + k] += alpha * re[j] * re[k] + beta * (re[j] * im[k] + im[j] * re[k]) +
                                    gamma * im[j] * im[k];
            }
        }
    }
    std::vector<double> H(m * m, 0.0);
    sums.Write(H.data(), m);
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

INSTANTIATE_TEST_SUITE_P(Shapes, LagSumsCase,
                         testing::Values(Shape{1, false}, Shape{2, false}, Shape{7, false},
                                         Shape{16, false}, Shape{1, true}, Shape{2, true},
                                         Shape{7, true}, Shape{16, true}));

}  // namespace
