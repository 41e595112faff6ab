#include <gtest/gtest.h>
#include <linalg/Matrix.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "MatrixLiteral.h"

namespace {

using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::MakeMatrix;
using Morvek::Vantra::Testing::MatrixLiteral;
using Morvek::Vantra::Testing::SameBits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* name;
    MatrixLiteral operand;
    MatrixLiteral expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

auto CaseName = [](const auto& info) { return std::string(info.param.name); };

// The operation applied to the case's operand gives the expected bits and
// leaves the operand as it was.
void ExpectExact(const Case& c, Matrix (Matrix::*operation)() const) {
    const Matrix operand = MakeMatrix(c.operand);
    EXPECT_TRUE(SameBits((operand.*operation)(), c.expected));
    EXPECT_TRUE(SameBits(operand, c.operand));
}

class Inverse : public testing::TestWithParam<Case> {};

TEST_P(Inverse, GivesTheExactBitsAndLeavesTheOperand) { ExpectExact(GetParam(), &Matrix::Inverse); }

INSTANTIATE_TEST_SUITE_P(
    Table, Inverse,
    testing::Values(
        // Row 1 takes the pivot (3 beats 1). Normalising the pivot row before
        // the elimination would give -1.9999999999999996 at (0, 0).
        Case{"SwapThenEliminateBeforeNormalising",
             {2, 2, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}},
             {2,
              2,
              {{-1.9999999999999998, 0},
               {0.9999999999999998, 0},
               {1.4999999999999998, 0},
               {-0.49999999999999994, 0}}}},
        // Equal magnitudes keep the diagonal row; a swap would give
        // 0.6666666666666666 and -0.33333333333333337 in row 0.
        Case{"NoSwapOnATie",
             {2, 2, {{1, 0}, {1, 0}, {-1, 0}, {2, 0}}},
             {2,
              2,
              {{0.6666666666666667, 0},
               {-0.3333333333333333, 0},
               {0.3333333333333333, 0},
               {0.3333333333333333, 0}}}},
        Case{"NoSwapOnAComplexTie",
             {2, 2, {{0, 1}, {1, 0}, {1, 0}, {1, 0}}},
             {2, 2, {{-0.5, -0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}}},
        // Step 0: row 1 ties with the diagonal and row 2 wins; step 1: the
        // diagonal is 0 and row 2 takes over. Signed zeros show the order.
        Case{"TwoSwaps",
             {3, 3, {{-1, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {4, 0}, {0, 0}, {2, 0}}},
             {3,
              3,
              {{0, 0}, {1, 0}, {0, 0}, {0, -1}, {0, -1}, {0, 0}, {0, -0.0}, {-2, -0.0}, {0.5, 0}}}},
        Case{"ExchangeIsItsOwnInverse",
             {2, 2, {{0, 0}, {1, 0}, {1, 0}, {0, 0}}},
             {2, 2, {{0, 0}, {1, 0}, {1, 0}, {0, 0}}}},
        Case{"SingularIsNaNThroughout",
             {2, 2, {{1, 0}, {2, 0}, {2, 0}, {4, 0}}},
             {2, 2, {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}}},
        Case{"ZeroColumnIsNaNThroughout",
             {2, 2, {{0, 0}, {1, 0}, {0, 0}, {2, 0}}},
             {2, 2, {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}}},
        Case{"NaNElementSpreadsThroughout",
             {2, 2, {{1, 0}, {0, 0}, {kNaN, 0}, {1, 0}}},
             {2, 2, {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}}},
        Case{"OneByOneReal", {1, 1, {{2, 0}}}, {1, 1, {{0.5, 0}}}},
        Case{"OneByOneImaginary", {1, 1, {{0, 1}}}, {1, 1, {{0, -1}}}},
        Case{"OneByOneZero", {1, 1, {{0, 0}}}, {1, 1, {{kNaN, kNaN}}}},
        Case{"Empty", {0, 0, {}}, {0, 0, {}}}),
    CaseName);

TEST(Inverse, OfANonSquareMatrixIsAnInvalidArgument) {
    EXPECT_THROW((void)Matrix(2, 3).Inverse(), std::invalid_argument);
    EXPECT_THROW((void)Matrix(3, 2).Inverse(), std::invalid_argument);
    EXPECT_THROW((void)Matrix(0, 1).Inverse(), std::invalid_argument);
}

class PseudoInverse : public testing::TestWithParam<Case> {};

TEST_P(PseudoInverse, GivesTheExactBitsAndLeavesTheOperand) {
    ExpectExact(GetParam(), &Matrix::PseudoInverse);
}

const MatrixLiteral kComplexTall{3, 2, {{1, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, 0}, {1, 0}}};

INSTANTIATE_TEST_SUITE_P(
    Table, PseudoInverse,
    testing::Values(
        Case{"RealTall",
             {3, 2, {{1, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}}},
             {2,
              3,
              {{0.6666666666666666, 0},
               {-0.3333333333333333, 0},
               {0.3333333333333333, 0},
               {-0.3333333333333333, 0},
               {0.6666666666666666, 0},
               {0.3333333333333333, 0}}}},
        Case{"ComplexTall",
             kComplexTall,
             {2,
              3,
              {{0.5, -0.25}, {0.5, 0.25}, {0.25, -0.25}, {0.25, -0.25}, {-0.25, 0.25}, {0.5, 0}}}},
        // Its Gram matrix is singular and meets an exactly zero last pivot.
        Case{
            "WideIsNaNThroughout",
            {2, 3, {{1, 0}, {0, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0}}},
            {3,
             2,
             {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}}},
        Case{"NoColumns", {3, 0, {}}, {0, 3, {}}}, Case{"NoRows", {0, 2, {}}, {2, 0, {}}}),
    CaseName);

TEST(PseudoInverse, IsALeftInverseOfTheComplexExample) {
    const Matrix A = MakeMatrix(kComplexTall);
    EXPECT_TRUE(SameBits(A.PseudoInverse() * A, {2, 2, {{1, 0}, {0, 0}, {0, 0}, {1, 0}}}));
}

TEST(PseudoInverse, IsFormedThroughTheGramInverse) {
    const Matrix A = MakeMatrix(kComplexTall);
    const Matrix H = A.HermitianTranspose();
    const Matrix G = H * A;
    EXPECT_TRUE(SameBits(G, {2, 2, {{2, 0}, {-1, 1}, {-1, -1}, {3, 0}}}));
    EXPECT_TRUE(SameBits(G.Inverse(), {2, 2, {{0.75, 0}, {0.25, -0.25}, {0.25, 0.25}, {0.5, 0}}}));
}

}  // namespace
