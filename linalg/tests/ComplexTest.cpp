#include <gtest/gtest.h>
#include <linalg/Complex.h>
#include <linalg/Matrix.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "BitExact.h"

namespace {

using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::SameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ComplexConstruction, DefaultIsTwoPositiveZeros) {
    const Complex z;
    EXPECT_EQ(z.Real(), 0.0);
    EXPECT_EQ(z.Imag(), 0.0);
    EXPECT_FALSE(std::signbit(z.Real()));
    EXPECT_FALSE(std::signbit(z.Imag()));
}

TEST(ComplexConstruction, StoresPartsUnchanged) {
    const Complex negativeZeros(-0.0, -0.0);
    EXPECT_TRUE(std::signbit(negativeZeros.Real()));
    EXPECT_TRUE(std::signbit(negativeZeros.Imag()));
    const Complex nan(kNaN, 0x1.fffffffffffffp+1023);
    EXPECT_TRUE(std::isnan(nan.Real()));
    EXPECT_TRUE(SameBits(nan.Imag(), 0x1.fffffffffffffp+1023));
}

enum class Op { Times, Over, Plus, Minus };

Complex Apply(Op op, const Complex& a, const Complex& c) {
    switch (op) {
        case Op::Times:
            return a * c;
        case Op::Over:
            return a / c;
        case Op::Plus:
            return a + c;
        case Op::Minus:
            return a - c;
    }
    return {};
}

// The compound form on a with the operand c, which may be a itself.
void ApplyCompound(Op op, Complex& a, const Complex& c) {
    const Complex* result = nullptr;
    switch (op) {
        case Op::Times:
            result = &(a *= c);
            break;
        case Op::Over:
            result = &(a /= c);
            break;
        case Op::Plus:
            result = &(a += c);
            break;
        case Op::Minus:
            result = &(a -= c);
            break;
    }
    EXPECT_EQ(result, &a) << "a compound form returns the object";
}

struct BinaryCase {
    const char* name;
    Op op;
    Complex a, c, expected;
};

void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }

class ComplexOperator : public testing::TestWithParam<BinaryCase> {};

TEST_P(ComplexOperator, GivesTheExactBits) {
    const auto& t = GetParam();
    EXPECT_TRUE(SameBits(Apply(t.op, t.a, t.c), t.expected));
}

TEST_P(ComplexOperator, CompoundFormGivesTheSameBits) {
    const auto& t = GetParam();
    Complex a = t.a;
    ApplyCompound(t.op, a, t.c);
    EXPECT_TRUE(SameBits(a, t.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComplexOperator,
    testing::Values(
        BinaryCase{"Product", Op::Times, {1, 2}, {3, 4}, {-5, 10}},
        BinaryCase{"Quotient", Op::Over, {1, 2}, {3, 4}, {0.44, 0.08}},
        // Reciprocal then multiply: 1/7 rounds down and 7·(1/7) stays below 1.
        BinaryCase{"QuotientByReciprocal", Op::Over, {7, 0}, {7, 0}, {0.9999999999999999, 0}},
        BinaryCase{"ByZeroIsNaN", Op::Over, {1, 0}, {0, 0}, {kNaN, kNaN}},
        BinaryCase{"ZeroByZeroIsNaN", Op::Over, {0, 0}, {0, 0}, {kNaN, kNaN}},
        BinaryCase{"DivisorSquareUnderflowsToZero", Op::Over, {1, 0}, {1e-170, 0}, {kInf, kNaN}},
        BinaryCase{"Sum", Op::Plus, {1, 2}, {3, -4}, {4, -2}},
        BinaryCase{"Difference", Op::Minus, {1, 2}, {3, -4}, {-2, 6}},
        BinaryCase{"ZeroMinusZeroIsPositive", Op::Minus, {0, -0.0}, {0, -0.0}, {0, 0}},
        BinaryCase{"NaNReachesOnlyPartsThatReadIt", Op::Plus, {kNaN, 1}, {1, 1}, {kNaN, 2}},
        BinaryCase{"NaNInAProductReachesBothParts", Op::Times, {kNaN, 0}, {1, 0}, {kNaN, kNaN}},
        BinaryCase{"InfinityTimesZeroIsNaN", Op::Times, {kInf, 0}, {0, 1}, {kNaN, kInf}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SelfCase {
    const char* name;
    Op op;
    Complex a, expected;
};

void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }

class ComplexCompoundOnItself : public testing::TestWithParam<SelfCase> {};

// The object is its own operand: a part overwritten too early would show.
TEST_P(ComplexCompoundOnItself, UsesThePartsAsTheyWereOnEntry) {
    const auto& t = GetParam();
    Complex a = t.a;
    ApplyCompound(t.op, a, a);
    EXPECT_TRUE(SameBits(a, t.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComplexCompoundOnItself,
    testing::Values(SelfCase{"Square", Op::Times, {3, 4}, {-7, 24}},
                    SelfCase{"OwnQuotient", Op::Over, {3, 4}, {1, 0}},
                    SelfCase{"OwnQuotientByReciprocal", Op::Over, {7, 0}, {0.9999999999999999, 0}},
                    SelfCase{"Double", Op::Plus, {3, -4}, {6, -8}},
                    SelfCase{"OwnDifference", Op::Minus, {3, -4}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComplexMagnitude, IsTheRootOfTheDirectSquares) {
    EXPECT_TRUE(SameBits(Complex(3, 4).Magnitude(), 5));
    EXPECT_TRUE(SameBits(Complex(0, 0).Magnitude(), 0));
    EXPECT_TRUE(SameBits(Complex(-0.0, -0.0).Magnitude(), 0));
    // No scaling: the square overflows where a hypotenuse would not.
    EXPECT_TRUE(SameBits(Complex(1e200, 0).Magnitude(), kInf));
    EXPECT_TRUE(std::isnan(Complex(kNaN, 0).Magnitude()));
}

TEST(ComplexConjugate, FlipsTheSignOfTheImaginaryPart) {
    EXPECT_TRUE(SameBits(Complex(3, -4).Conjugate(), {3, 4}));
    EXPECT_TRUE(SameBits(Complex(1, 0).Conjugate(), {1, -0.0}));
    EXPECT_TRUE(std::signbit(Complex(1, 0).Conjugate().Imag()));
    EXPECT_TRUE(SameBits(Complex(1, -0.0).Conjugate(), {1, 0}));
}

// With x = 1 + 2^-30, x·x - x·x is exactly 0 when each product is rounded, but
// a fused multiply-add keeps the rounding error of one of them (2^-60). A build
// that lets the compiler contract the product's real part fails here, in the
// inline operator and in the library's matrix product alike.
TEST(ComplexProduct, IsNotFused) {
    const double x = 0x1.00000004p+0;
    ASSERT_NE(std::fma(x, x, -(x * x)), 0.0);
    const Complex a(x, x);
    const Complex c(x, x);
    const Complex expected(0.0, 0x1.00000008p+1);
    EXPECT_TRUE(SameBits(a * c, expected));

    Matrix A(1, 1);
    Matrix C(1, 1);
    A(0, 0) = a;
    C(0, 0) = c;
    EXPECT_TRUE(SameBits((A * C)(0, 0), expected));
}

}  // namespace
