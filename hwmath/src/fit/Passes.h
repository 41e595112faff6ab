#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Angles.h"
#include "common/Stop.h"
#include "fit/KernelSet.h"

// The work of the weighted least-squares fit that runs over the points: every
// sum over the n points or over the taps of one point. Everything else in the
// fit costs O(nTaps²) and is shared by both ways of doing this work.
namespace Morvek::Vantra::Hardware::detail::fit {

// How the passes are carried out. Both give the same bits for every input;
// the fast one differs only in how it stores and orders independent work.
enum class FitPasses {
    Fast,   // each point's unit values made once per pass, sums as lanes
    Plain,  // every unit value from its definition: the readable form and oracle
};

class UnitTable;

// The points of a design, read only. W is null when every point weighs 1.
// Every pass over them, and every step of the solvers, checks `stop`. Where
// `units` holds their unit values, the fast passes read them from it.
struct Points {
    double fs;
    int nTaps;
    std::size_t n;
    const Linalg::Complex* H;
    const double* F;
    const double* W;
    Stop stop = {};
    const UnitTable* units = nullptr;
};

// The unit values of a point: D(k) = E(−ω·k) with ω = FoldedAngleStep(fs, F),
// so that every pass sees an alias as its point in the band, built from a
// table of powers and a table of anchors, both taken from sin and cos:
// D(a·K + j) = E(−(a·K)·ω)·E(−j·ω) for 0 ≤ j < K, and D(−k) = conj(D(k)).
// A single product keeps every value within a few units in the last place of
// its libm neighbours, while a row of nTaps values costs only about 2·√nTaps
// calls of sin and cos.
int BlockLength(int nTaps);

// The larger of the delays −c and nTaps − 1 − c in magnitude: the last unit
// value a row of taps reaches.
int LongestDelay(int nTaps);

// D(k) of a point from its definition, for the plain passes.
Linalg::Complex UnitValue(double w, int k, int K);

// The unit values D(0 … last) of one point, as real and imaginary rows, each
// the product that UnitValue forms: K + last / K calls of sin and cos a
// point instead of four a value.
// With vector kernels, their products take the kernels' lanes.
class UnitRow {
public:
    UnitRow(int last, int K, const Kernels* kernels = nullptr)
        : re(static_cast<std::size_t>(last) + 1),
          im(static_cast<std::size_t>(last) + 1),
          K(static_cast<std::size_t>(K)),
          powerRe(this->K),
          powerIm(this->K),
          kernels(kernels) {}

    void Fill(double w) { FillInto(w, re.data(), im.data()); }

    // Fill's values into re[0 … last] and im[0 … last] elsewhere.
    void FillInto(double w, double* valuesRe, double* valuesIm);

    // D(k) for |k| ≤ last, as UnitValue(w, k, K) gives it.
    Linalg::Complex At(int k) const {
        return k < 0 ? Linalg::Complex(re[static_cast<std::size_t>(-k)],
                                       -im[static_cast<std::size_t>(-k)])
                     : Linalg::Complex(re[static_cast<std::size_t>(k)],
                                       im[static_cast<std::size_t>(k)]);
    }

    std::vector<double> re;
    std::vector<double> im;

private:
    std::size_t K;
    std::vector<double> powerRe;
    std::vector<double> powerIm;
    const Kernels* kernels;
};

// The unit values D(0 … last) of every point, each row UnitRow's bits, made
// once for a road that passes over the same points many times: where n is
// small the sines and cosines would otherwise cost it more than its sums.
class UnitTable {
public:
    UnitTable(const Points& points, int last, const Kernels* kernels);

    // The bytes a table of n points up to `last` holds.
    static std::uint64_t Bytes(std::size_t n, int last) {
        return std::uint64_t{n} * (static_cast<std::uint64_t>(last) + 1) * 2 * sizeof(double);
    }

    int Last() const { return last; }
    const double* Re(std::size_t p) const { return re.data() + p * width; }
    const double* Im(std::size_t p) const { return im.data() + p * width; }

    // D_p(k) for |k| ≤ Last(), as UnitRow::At gives it.
    Linalg::Complex At(std::size_t p, int k) const {
        const auto m = static_cast<std::size_t>(k < 0 ? -k : k);
        const double imag = Im(p)[m];
        return {Re(p)[m], k < 0 ? -imag : imag};
    }

private:
    int last;
    std::size_t width;
    std::vector<double> re;
    std::vector<double> im;
};

// Up to this size a table of the unit values of all taps costs less than the
// sines and cosines of the passes that it saves; above it, the QR road's
// factorisation dominates. The table is then at most that road's stored
// matrix, and, read by every pass of both roads, a small part of the work.
inline constexpr std::uint64_t kUnitTableBytes = std::uint64_t{1} << 20;

// R[p] = Σ_t x[t]·D_p(k(t)): the response of the taps x at every point.
std::vector<Linalg::Complex> Response(FitPasses passes, const Points& points,
                                      const Linalg::Complex* x);

// What the fit needs from one pass over the points. The design matrix is
// A(p, t) = D_p(k(t)), k(t) = t − c, and correlating values V means forming
// A^H·W·V, that is Σ_p D_p(−k(t))·(W[p]·V[p]) for each tap t.
struct Sums {
    std::vector<Linalg::Complex> first;
    std::vector<Linalg::Complex> second;
};

// Before the solve: first g[m] = Σ_p W[p]·D_p(m) for m = 0 … nTaps − 1, the
// first row of the Hermitian Toeplitz normal matrix A^H·W·A whose entry
// (k, l) is g[l − k]; second the correlation of H.
Sums NormalEquations(FitPasses passes, const Points& points);

// During the refinement: first the response of the taps x, second the
// correlation of H − response.
Sums Refinement(FitPasses passes, const Points& points, const Linalg::Complex* x);

}  // namespace Morvek::Vantra::Hardware::detail::fit
