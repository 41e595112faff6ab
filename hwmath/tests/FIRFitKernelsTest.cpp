// The fit's vector kernels, each set against the plain loops, bit for bit:
// the Householder factor against the plain one, one reflector at a time over
// the whole matrix, on shapes that end a group or a panel part-way, tall and
// wide, plain and column-pivoted; the one-sided Jacobi on the same shapes;
// and the passes' element-wise loops on rows that end a vector part-way.
// Random values and special ones.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "BitExact.h"
#include "fit/Factors.h"
#include "fit/KernelSet.h"

namespace Morvek::Vantra::Hardware::detail::fit {
// A failure names the kernel set rather than its address.
void PrintTo(const Kernels* kernels, std::ostream* out) { *out << kernels->name; }
}  // namespace Morvek::Vantra::Hardware::detail::fit

namespace {

namespace fit = Morvek::Vantra::Hardware::detail::fit;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Testing::SameBits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

enum class Values {
    Random,
    Special,  // columns of zeros, subnormals, huge values, signed zeros, one NaN, one inf
};

struct Shape {
    const char* what;
    std::size_t rows;
    std::size_t cols;
    Values values;
};

// Panels of 16 reflectors in groups of 4 columns.
constexpr Shape kShapes[] = {
    {"one part-way group", 7, 3, Values::Random},
    {"a group and a part", 40, 6, Values::Random},
    {"a panel and a part-way group", 64, 23, Values::Random},
    {"panels past the rows", 70, 70, Values::Random},
    {"wide: fewer rows than columns", 9, 30, Values::Random},
    {"three panels and a part", 200, 53, Values::Random},
    {"special columns", 50, 29, Values::Special},
    {"special columns, wide", 12, 29, Values::Special},
};

Complex SpecialValue(std::size_t i, std::size_t j, double random) {
    switch (j % 8) {
        case 1:
            return {};
        case 2:
            return {kTiny * static_cast<double>(i % 5), -kTiny};
        case 3:
            return {1e300 * random, -1e300};
        case 4:
            return {i % 2 == 0 ? 0.0 : -0.0, -0.0};
        case 5:
            return i == 3 ? Complex(kNaN, 1.0) : Complex(random, 1.0);
        case 6:
            return i == 1 ? Complex(kInf, 0.0) : Complex(1.0, random);
        default:
            return {random, -random};
    }
}

std::string Describe(const Shape& shape) {
    return std::to_string(shape.rows) + " × " + std::to_string(shape.cols) + ": " + shape.what;
}

fit::Householder Filled(const Shape& shape, const fit::Kernels* kernels) {
    std::mt19937_64 random(shape.rows * 1000 + shape.cols);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    fit::Householder qr(shape.rows, shape.cols, {}, kernels);
    for (std::size_t j = 0; j < shape.cols; ++j) {
        for (std::size_t i = 0; i < shape.rows; ++i) {
            const double re = part(random);
            const double im = part(random);
            qr.At(i, j) =
                shape.values == Values::Special ? SpecialValue(i, j, re) : Complex(re, im);
        }
    }
    return qr;
}

void ExpectSameFactor(const Shape& shape, const fit::Householder& plain,
                      const fit::Householder& fast) {
    for (std::size_t j = 0; j < shape.cols; ++j) {
        for (std::size_t i = 0; i < shape.rows; ++i) {
            ASSERT_TRUE(SameBits(fast.At(i, j), plain.At(i, j))) << "row " << i << ", column " << j;
        }
    }
    // The reflectors' heads and scales, through Q^H applied to a vector:
    // with kernels in one pass a reflector, without them in two.
    fit::Vector zPlain(shape.rows);
    for (std::size_t i = 0; i < shape.rows; ++i) {
        zPlain[i] = Complex(1.0 / static_cast<double>(i + 1), static_cast<double>(i));
    }
    fit::Vector zFast = zPlain;
    plain.ApplyAdjoint(zPlain);
    fast.ApplyAdjoint(zFast);
    for (std::size_t i = 0; i < shape.rows; ++i) {
        ASSERT_TRUE(SameBits(zFast[i], zPlain[i])) << "element " << i << " of Q^H·z";
    }
}

class Kernels : public testing::TestWithParam<const fit::Kernels*> {};

TEST_P(Kernels, FactorAsThePlainOneDoes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Describe(shape));
        fit::Householder plain = Filled(shape, nullptr);
        fit::Householder fast = Filled(shape, GetParam());
        plain.Factor();
        fast.Factor();
        ExpectSameFactor(shape, plain, fast);
    }
}

// The rank-revealing road makes its reflectors a block at a time, each block
// from wherever the last ended, not at panel or group boundaries.
TEST_P(Kernels, FactorInPiecesAsThePlainOneDoesWhole) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Describe(shape));
        fit::Householder plain = Filled(shape, nullptr);
        fit::Householder fast = Filled(shape, GetParam());
        plain.Factor();
        const std::size_t k = fast.Reflectors();
        const std::size_t first = k < 5 ? k : 5;
        const std::size_t second = k < 23 ? k : 23;
        fast.Factor(0, first);
        fast.Factor(first, second);
        fast.Factor(second, k);
        ExpectSameFactor(shape, plain, fast);
    }
}

TEST_P(Kernels, PivotAsThePlainOneDoes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Describe(shape));
        fit::Householder plain = Filled(shape, nullptr);
        fit::Householder fast = Filled(shape, GetParam());
        std::vector<std::size_t> plainOrder;
        std::vector<std::size_t> fastOrder;
        EXPECT_EQ(fast.FactorPivoted(fastOrder, 1e-3), plain.FactorPivoted(plainOrder, 1e-3));
        EXPECT_EQ(fastOrder, plainOrder);
        ExpectSameFactor(shape, plain, fast);
    }
}

// The one-sided Jacobi on the same shapes and values, its pairs' sums in the
// kernels' lanes: every rotation, and so X and V, the same.
TEST_P(Kernels, OrthogonaliseAsThePlainOneDoes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(Describe(shape));
        const fit::Householder values = Filled(shape, nullptr);
        fit::Jacobi plain(shape.rows, shape.cols);
        fit::Jacobi fast(shape.rows, shape.cols, {}, GetParam());
        for (std::size_t j = 0; j < shape.cols; ++j) {
            for (std::size_t i = 0; i < shape.rows; ++i) {
                plain.X(i, j) = values.At(i, j);
                fast.X(i, j) = values.At(i, j);
            }
        }
        plain.Orthogonalise();
        fast.Orthogonalise();
        for (std::size_t j = 0; j < shape.cols; ++j) {
            for (std::size_t i = 0; i < shape.rows; ++i) {
                ASSERT_TRUE(SameBits(fast.X(i, j), plain.X(i, j)))
                    << "X row " << i << ", column " << j;
            }
            for (std::size_t i = 0; i < shape.cols; ++i) {
                ASSERT_TRUE(SameBits(fast.V(i, j), plain.V(i, j)))
                    << "V row " << i << ", column " << j;
            }
        }
    }
}

// Rows of n values: random, or with zeros of both signs, subnormals, huge
// values, infinities and NaN among them.
std::vector<double> Row(std::size_t n, bool special, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    const double kinds[] = {0.0, -0.0, kTiny, -3 * kTiny, 1e300, -1e300, kInf, kNaN};
    std::vector<double> row(n);
    for (std::size_t i = 0; i < n; ++i) {
        row[i] = special && i % 3 == 1 ? kinds[i / 3 % 8] : part(random);
    }
    return row;
}

// Lengths that end a vector of two, four or eight part-way, or exactly.
constexpr std::size_t kLengths[] = {0, 1, 3, 7, 8, 9, 16, 31, 45};

TEST_P(Kernels, AddRowsAsThePlainLoopsDo) {
    for (const bool special : {false, true}) {
        for (const std::size_t n : kLengths) {
            for (const bool weighted : {false, true}) {
                SCOPED_TRACE(std::to_string(n) + (special ? " special" : " random") +
                             (weighted ? ", weighted" : ""));
                const std::vector<double> x = Row(n, special, n);
                std::vector<double> plain = Row(n, false, n + 100);
                std::vector<double> fast = plain;
                const double weight = 0.3;
                for (std::size_t i = 0; i < n; ++i) {
                    plain[i] = weighted ? plain[i] + weight * x[i] : plain[i] + x[i];
                }
                GetParam()->addRow(fast.data(), x.data(), weighted, weight, n);
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_TRUE(SameBits(fast[i], plain[i])) << "element " << i;
                }
            }
        }
    }
}

TEST_P(Kernels, AddProductsAsThePlainLoopsDo) {
    for (const bool special : {false, true}) {
        for (const std::size_t n : kLengths) {
            for (const std::ptrdiff_t step : {1, -1}) {
                for (const double sign : {1.0, -1.0}) {
                    SCOPED_TRACE(std::to_string(n) + (special ? " special" : " random") +
                                 ", step " + std::to_string(step) + ", sign " +
                                 std::to_string(sign));
                    const std::vector<double> re = Row(n + 1, special, 2 * n);
                    const std::vector<double> im = Row(n + 1, special, 2 * n + 1);
                    // A step of −1 reads from the last element down.
                    const std::size_t first = step > 0 ? 0 : n;
                    const Complex v(0.7, -1.3);
                    std::vector<double> sr = Row(n, false, 3 * n);
                    std::vector<double> si = Row(n, false, 3 * n + 1);
                    std::vector<double> fastRe = sr;
                    std::vector<double> fastIm = si;
                    for (std::size_t t = 0; t < n; ++t) {
                        const std::size_t k = step > 0 ? first + t : first - t;
                        const Complex term = Complex(re[k], sign * im[k]) * v;
                        sr[t] = sr[t] + term.Real();
                        si[t] = si[t] + term.Imag();
                    }
                    GetParam()->addProducts(fastRe.data(), fastIm.data(), &re[first], &im[first],
                                            step, sign, v, n);
                    for (std::size_t t = 0; t < n; ++t) {
                        ASSERT_TRUE(SameBits(Complex(fastRe[t], fastIm[t]), Complex(sr[t], si[t])))
                            << "element " << t;
                    }
                }
            }
        }
    }
}

TEST_P(Kernels, MultiplyRowsAsThePlainLoopsDo) {
    for (const bool special : {false, true}) {
        for (const std::size_t n : kLengths) {
            SCOPED_TRACE(std::to_string(n) + (special ? " special" : " random"));
            const std::vector<double> pr = Row(n, special, 4 * n);
            const std::vector<double> pi = Row(n, special, 4 * n + 1);
            const Complex a(-0.4, 0.9);
            std::vector<double> re(n);
            std::vector<double> im(n);
            GetParam()->multiply(re.data(), im.data(), pr.data(), pi.data(), a, n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(SameBits(Complex(re[i], im[i]), a * Complex(pr[i], pi[i])))
                    << "element " << i;
            }
        }
    }
}

// The plain loop's sums over p and q, as Jacobi's plain road adds them.
void ExpectPlainPairSums(const fit::Kernels* kernels, const std::vector<Complex>& p,
                         const std::vector<Complex>& q) {
    double a = 0.0;
    double b = 0.0;
    Complex g;
    for (std::size_t i = 0; i < p.size(); ++i) {
        a += p[i].SquaredMagnitude();
        b += q[i].SquaredMagnitude();
        g += p[i].ConjugateTimes(q[i]);
    }
    double sums[4];
    kernels->pairSums(p.data(), q.data(), p.size(), sums);
    EXPECT_TRUE(SameBits(sums[0], a));
    EXPECT_TRUE(SameBits(sums[1], b));
    EXPECT_TRUE(SameBits(Complex(sums[2], sums[3]), g));
}

// A pair's sums on random columns, and on columns of zeros of both signs,
// subnormals, huge values, infinities and NaN.
TEST_P(Kernels, PairSumsAsThePlainLoopDoes) {
    for (const bool special : {false, true}) {
        for (const std::size_t m : kLengths) {
            SCOPED_TRACE(std::to_string(m) + (special ? " special" : " random"));
            const std::vector<double> parts = Row(4 * m, special, 5 * m);
            std::vector<Complex> p(m);
            std::vector<Complex> q(m);
            for (std::size_t i = 0; i < m; ++i) {
                p[i] = Complex(parts[4 * i], parts[4 * i + 1]);
                q[i] = Complex(parts[4 * i + 2], parts[4 * i + 3]);
            }
            ExpectPlainPairSums(GetParam(), p, q);
        }
    }
}

std::vector<const fit::Kernels*> Available() {
    std::vector<const fit::Kernels*> sets{fit::TwoDoubleKernels()};
    for (const fit::Kernels* kernels : {fit::Avx2Kernels(), fit::Avx512Kernels()}) {
        if (kernels != nullptr) {
            sets.push_back(kernels);
        }
    }
    return sets;
}

INSTANTIATE_TEST_SUITE_P(Sets, Kernels, testing::ValuesIn(Available()),
                         [](const testing::TestParamInfo<const fit::Kernels*>& info) {
                             std::string name = info.param->name;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
