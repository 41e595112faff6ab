#pragma once

#include <cstddef>
#include <vector>

#include "Factors.h"
#include "Vectors.h"

// The rank-revealing solve of a triangular factor R: a complete orthogonal
// decomposition, whose small core's singular values decide the rank as
// numpy.linalg.lstsq's do.
namespace Morvek::Vantra::Hardware::detail::fit {

// R·P = Q₂·[R₁; R₂₂] by Householder QR with column pivoting, stopped where
// R₂₂ is far below the rank's threshold; R₁ᴴ = Q₃·L by a second QR; the
// singular values of L by one-sided Jacobi on Lᴴ, which these two QRs
// precondition so that it settles in a few sweeps. Those at most
// ε·max(rows, T) times the largest are dropped. Costs about one QR of R when
// the rank is full, and far less when it is low.
class CompleteOrthogonal {
public:
    // From the T × T upper triangle of `qr`; `lstsqSize` is max(rows, T) of
    // the matrix that lstsq would be given.
    CompleteOrthogonal(const Householder& qr, std::size_t T, std::size_t lstsqSize);

    // From the stored matrix itself (m ≥ T rows), which it takes: the
    // column-pivoted QR runs on it, blockwise on its kernels, and stops
    // there, where the rank is reached. Then Solve takes z of all m rows, in
    // the stored matrix's space. Complete() when it reached T.
    CompleteOrthogonal(Householder&& stored, std::size_t T, std::size_t lstsqSize);

    // The least-norm x minimising ‖R·x − z‖ over the singular values kept,
    // from the leading T elements of z.
    Vector Solve(const Vector& z) const;

    int Rank() const { return rank; }

    // Drops the singular values kept within twice the threshold, where their
    // rounding decides whether lstsq keeps them; false when there are none.
    bool DropNearThreshold();

    // Whether the pivoted QR ran to the end, so that every singular value is
    // the core's.
    bool Complete() const { return pivoted.kept == T; }

    // The largest singular value over the smallest when Complete(); else
    // over ‖R₂₂‖_F, at least the smallest: a lower bound.
    double Condition() const { return largest / smallest; }

private:
    struct Pivoted {
        Householder qr;
        std::vector<std::size_t> order;
        std::size_t kept = 0;
    };
    static Pivoted Pivot(const Householder& qr, std::size_t T, std::size_t lstsqSize);
    static Pivoted PivotStored(Householder&& stored, std::size_t T, std::size_t lstsqSize);
    void Reveal();
    static Householder Adjoint(const Pivoted& pivoted, std::size_t T);
    static Jacobi Core(const Householder& adjoint, std::size_t k);

    std::size_t T;
    Pivoted pivoted;
    Householder adjoint;
    Jacobi jacobi;
    std::size_t lstsqSize;
    std::vector<double> sigma;
    double largest = 0.0;
    double smallest = kInfinity;
    double threshold = 0.0;
    int rank = 0;
};

}  // namespace Morvek::Vantra::Hardware::detail::fit
