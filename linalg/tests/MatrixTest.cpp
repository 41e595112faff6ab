#include <gtest/gtest.h>
#include <linalg/Matrix.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "MatrixLiteral.h"

namespace {

using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::MakeMatrix;
using Morvek::Vantra::Testing::MatrixLiteral;
using Morvek::Vantra::Testing::SameBits;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(MatrixConstruction, BySizeHoldsPositiveZeros) {
    const Matrix m(2, 3);
    EXPECT_EQ(m.Rows(), 2);
    EXPECT_EQ(m.Cols(), 3);
    EXPECT_TRUE(SameBits(m, {2, 3, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
}

TEST(MatrixConstruction, ElementsAreDistinctAndRowMajor) {
    Matrix m(2, 3);
    for (std::int32_t i = 0; i < 2; ++i) {
        for (std::int32_t j = 0; j < 3; ++j) {
            m(i, j) = Complex(i, j);
        }
    }
    EXPECT_TRUE(SameBits(m, {2, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}}));
}

TEST(MatrixConstruction, CopyIsIndependent) {
    Matrix source = MakeMatrix({1, 2, {{1, 2}, {3, 4}}});
    {
        Matrix copy(source);
        copy(0, 1) = Complex(-1, -1);
        EXPECT_TRUE(SameBits(copy, {1, 2, {{1, 2}, {-1, -1}}}));
        EXPECT_TRUE(SameBits(source, {1, 2, {{1, 2}, {3, 4}}}));
        source(0, 0) = Complex(5, 5);
        EXPECT_TRUE(SameBits(copy, {1, 2, {{1, 2}, {-1, -1}}}));
    }
    EXPECT_TRUE(SameBits(source, {1, 2, {{5, 5}, {3, 4}}}));
}

TEST(MatrixConstruction, MoveLeavesAnEmptyMatrix) {
    Matrix source = MakeMatrix({1, 2, {{1, 2}, {3, 4}}});
    const Matrix moved(std::move(source));
    EXPECT_TRUE(SameBits(moved, {1, 2, {{1, 2}, {3, 4}}}));
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is defined.
    EXPECT_EQ(source.Rows(), 0);
    EXPECT_EQ(source.Cols(), 0);
    EXPECT_THROW(source(0, 0), std::out_of_range);
    EXPECT_TRUE(SameBits(Matrix(source), {0, 0, {}}));
}

TEST(MatrixProduct, MatchesTheWorkedExample) {
    const Matrix A = MakeMatrix({2, 2, {{1, 1}, {2, 0}, {0, 1}, {1, -1}}});
    const Matrix B = MakeMatrix({2, 1, {{1, 0}, {0, 2}}});
    EXPECT_TRUE(SameBits(A * B, {2, 1, {{1, 5}, {2, 3}}}));
    // The operands are unchanged.
    EXPECT_TRUE(SameBits(A, {2, 2, {{1, 1}, {2, 0}, {0, 1}, {1, -1}}}));
    EXPECT_TRUE(SameBits(B, {2, 1, {{1, 0}, {0, 2}}}));
}

TEST(MatrixProduct, SumStartsFromPositiveZero) {
    const Matrix A = MakeMatrix({1, 1, {{-1, 0}}});
    const Matrix B = MakeMatrix({1, 1, {{0, 0}}});
    // The single term is (-0, 0); (0, 0) + (-0, 0) is (+0, 0).
    ASSERT_TRUE(std::signbit((Complex(-1, 0) * Complex(0, 0)).Real()));
    EXPECT_TRUE(SameBits(A * B, {1, 1, {{0, 0}}}));
}

TEST(MatrixProduct, SumsInAscendingOrder) {
    // 1 + 2^-53 + 2^-53: adding from the left loses both small terms, which
    // together would have survived.
    const double u = 0x1p-53;
    const Matrix A = MakeMatrix({1, 3, {{1, 0}, {u, 0}, {u, 0}}});
    const Matrix B = MakeMatrix({3, 1, {{1, 0}, {1, 0}, {1, 0}}});
    ASSERT_NE(1.0 + (u + u), 1.0);
    EXPECT_TRUE(SameBits(A * B, {1, 1, {{1, 0}}}));
}

TEST(MatrixProduct, OfEmptyInnerSizeIsZero) {
    EXPECT_TRUE(SameBits(Matrix(2, 0) * Matrix(0, 3),
                         {2, 3, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}}));
    EXPECT_TRUE(SameBits(Matrix(0, 2) * Matrix(2, 3), {0, 3, {}}));
}

TEST(MatrixHermitianTranspose, MatchesTheWorkedExample) {
    const Matrix A = MakeMatrix({2, 3, {{1, 2}, {3, -4}, {5, 0}, {0, 1}, {2, 2}, {-1, -1}}});
    EXPECT_TRUE(SameBits(A.HermitianTranspose(),
                         {3, 2, {{1, -2}, {0, -1}, {3, 4}, {2, -2}, {5, -0.0}, {-1, 1}}}));
    EXPECT_TRUE(SameBits(A, {2, 3, {{1, 2}, {3, -4}, {5, 0}, {0, 1}, {2, 2}, {-1, -1}}}));
}

TEST(MatrixHermitianTranspose, OfAnEmptyMatrixIsEmpty) {
    EXPECT_TRUE(SameBits(Matrix(4, 0).HermitianTranspose(), {0, 4, {}}));
    EXPECT_TRUE(SameBits(Matrix(0, 4).HermitianTranspose(), {4, 0, {}}));
}

struct SizeCase {
    std::int32_t rows, cols;
};

class MatrixNegativeSize : public testing::TestWithParam<SizeCase> {};

TEST_P(MatrixNegativeSize, IsAnInvalidArgument) {
    EXPECT_THROW(Matrix(GetParam().rows, GetParam().cols), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixNegativeSize,
                         testing::Values(SizeCase{-1, 0}, SizeCase{0, -1}, SizeCase{-2, -3},
                                         SizeCase{std::numeric_limits<std::int32_t>::min(), 1},
                                         SizeCase{kMax, -1}));

// The element count is checked before anything is allocated (see also the
// allocation tests).
class MatrixOversize : public testing::TestWithParam<SizeCase> {};

TEST_P(MatrixOversize, IsALengthError) {
    EXPECT_THROW(Matrix(GetParam().rows, GetParam().cols), std::length_error);
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixOversize,
                         testing::Values(SizeCase{65536, 32768}, SizeCase{46341, 46341},
                                         SizeCase{kMax, 2}, SizeCase{2, kMax},
                                         SizeCase{kMax, kMax}));

struct IndexCase {
    std::int32_t i, j;
};

class MatrixIndexOutside : public testing::TestWithParam<IndexCase> {};

TEST_P(MatrixIndexOutside, IsOutOfRangeInBothForms) {
    Matrix m(2, 3);
    const Matrix& constant = m;
    const auto [i, j] = GetParam();
    EXPECT_THROW(m(i, j), std::out_of_range);
    EXPECT_THROW((void)constant(i, j), std::out_of_range);
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixIndexOutside,
                         testing::Values(IndexCase{-1, 0}, IndexCase{0, -1}, IndexCase{2, 0},
                                         IndexCase{0, 3}, IndexCase{1, 3}, IndexCase{2, 2},
                                         IndexCase{kMax, kMax},
                                         IndexCase{std::numeric_limits<std::int32_t>::min(), 0}));

TEST(MatrixIndexOutside, OfAnEmptyMatrixIsOutOfRange) {
    Matrix m(0, 3);
    EXPECT_THROW(m(0, 0), std::out_of_range);
}

TEST(MatrixProduct, OfDisagreeingSizesIsAnInvalidArgument) {
    EXPECT_THROW(Matrix(2, 3) * Matrix(2, 3), std::invalid_argument);
    EXPECT_THROW(Matrix(2, 3) * Matrix(4, 1), std::invalid_argument);
    EXPECT_THROW(Matrix(2, 0) * Matrix(1, 2), std::invalid_argument);
}

}  // namespace
