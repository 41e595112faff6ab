// The fit's Householder factor through each reflector kernel against the
// plain factor, one reflector at a time over the whole matrix, bit for bit:
// shapes that end a group or a panel part-way, tall and wide, plain and
// column-pivoted, on random values and on columns of special values.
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
#include "fit/Reflectors.h"

namespace Morvek::Vantra::Hardware::detail::fit {
// A failure names the kernel rather than its address.
void PrintTo(const Reflector* kernel, std::ostream* out) { *out << kernel->name; }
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

fit::Householder Filled(const Shape& shape, const fit::Reflector* kernel) {
    std::mt19937_64 random(shape.rows * 1000 + shape.cols);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    fit::Householder qr(shape.rows, shape.cols, {}, kernel);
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
    // The reflectors' heads and scales, through Q^H applied to a vector.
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

class Reflectors : public testing::TestWithParam<const fit::Reflector*> {};

TEST_P(Reflectors, FactorAsThePlainOneDoes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + " × " + std::to_string(shape.cols) + ": " +
                     shape.what);
        fit::Householder plain = Filled(shape, nullptr);
        fit::Householder fast = Filled(shape, GetParam());
        plain.Factor();
        fast.Factor();
        ExpectSameFactor(shape, plain, fast);
    }
}

TEST_P(Reflectors, PivotAsThePlainOneDoes) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(std::to_string(shape.rows) + " × " + std::to_string(shape.cols) + ": " +
                     shape.what);
        fit::Householder plain = Filled(shape, nullptr);
        fit::Householder fast = Filled(shape, GetParam());
        std::vector<std::size_t> plainOrder;
        std::vector<std::size_t> fastOrder;
        EXPECT_EQ(fast.FactorPivoted(fastOrder, 1e-3), plain.FactorPivoted(plainOrder, 1e-3));
        EXPECT_EQ(fastOrder, plainOrder);
        ExpectSameFactor(shape, plain, fast);
    }
}

std::vector<const fit::Reflector*> Available() {
    std::vector<const fit::Reflector*> kernels{fit::TwoDoubleReflector()};
    for (const fit::Reflector* kernel : {fit::Avx2Reflector(), fit::Avx512Reflector()}) {
        if (kernel != nullptr) {
            kernels.push_back(kernel);
        }
    }
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Reflectors, testing::ValuesIn(Available()),
                         [](const testing::TestParamInfo<const fit::Reflector*>& info) {
                             std::string name = info.param->name;
                             for (char& c : name) {
                                 c = c == '-' ? '_' : c;
                             }
                             return name;
                         });

}  // namespace
