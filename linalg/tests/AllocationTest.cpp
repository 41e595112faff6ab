// Allocation failures inside the core: each operation passes std::bad_alloc
// on and releases every matrix it had made, whichever allocation fails.
#include <gtest/gtest.h>
#include <linalg/Matrix.h>

#include <stdexcept>

#include "AllocationFailureRuns.h"
#include "MatrixLiteral.h"

namespace {

using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::AllocationWatch;
using Morvek::Vantra::Testing::ExpectEveryAllocationFailureIsClean;
using Morvek::Vantra::Testing::MakeMatrix;

const Matrix& Tall() {
    static const Matrix m = MakeMatrix({3, 2, {{1, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, 0}, {1, 0}}});
    return m;
}

TEST(AllocationFailure, LeavesEveryOperationClean) {
    const Matrix& A = Tall();
    ExpectEveryAllocationFailureIsClean([] { Matrix(4, 4); });
    ExpectEveryAllocationFailureIsClean([&] { (void)Matrix(A); });
    ExpectEveryAllocationFailureIsClean([&] { (void)A.HermitianTranspose(); });
    ExpectEveryAllocationFailureIsClean([&] { (void)(A.HermitianTranspose() * A); });
    ExpectEveryAllocationFailureIsClean([&] { (void)(A.HermitianTranspose() * A).Inverse(); });
    ExpectEveryAllocationFailureIsClean([&] { (void)A.PseudoInverse(); });
}

TEST(AllocationFailure, OversizeIsRefusedBeforeAllocating) {
    AllocationWatch watch;
    EXPECT_THROW(Matrix(65536, 32768), std::length_error);
    EXPECT_LT(watch.Largest(), 4096U) << "only the error's message may be allocated";
}

}  // namespace
