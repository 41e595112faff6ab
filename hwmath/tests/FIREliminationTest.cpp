// The vector road's elimination on its own against the plain inverse, bit for
// bit, on matrices whose pivot search moves rows across the blocks of steps,
// which a Gram matrix of a design seldom does: each moved row carries its
// factors and the steps it has and has not taken yet.
#include <gtest/gtest.h>
#include <linalg/Matrix.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "BitExact.h"
#include "fir/Elimination.h"
#include "fir/FIRDesign.h"
#include "fir/KernelSet.h"

namespace {

namespace fir = Morvek::Vantra::Hardware::detail::fir;
using Morvek::Vantra::Hardware::detail::FIRKernelSet;
using Morvek::Vantra::Hardware::detail::kAllKernelSets;
using Morvek::Vantra::Hardware::detail::KernelsFor;
using Morvek::Vantra::Hardware::detail::Name;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::SameBits;

enum class Pivots {
    Anywhere,  // random entries: the pivot row comes from anywhere below
    Farthest,  // a large anti-diagonal: the first half of the steps swap in the last row
};

struct Case {
    const char* what;
    int T;
    Pivots pivots;
};

// Sizes that stop a block of 64, 16 or 8 steps part-way, or end one exactly,
// after one or two whole blocks of 64.
constexpr Case kCases[] = {
    {"a block of 8 part-way", 2, Pivots::Anywhere},
    {"blocks of 16 and 8 part-way", 7, Pivots::Farthest},
    {"a block of 16 whole, one of 8 part-way", 18, Pivots::Anywhere},
    {"a block of 64 part-way", 30, Pivots::Farthest},
    {"a block of 64 whole", 64, Pivots::Anywhere},
    {"a block of 64 whole", 64, Pivots::Farthest},
    {"past a block of 64 by one step", 65, Pivots::Anywhere},
    {"past blocks of 64 and 16 by three steps", 83, Pivots::Farthest},
    {"past blocks of 64, 16 and 8 by one step", 89, Pivots::Anywhere},
    {"two blocks of 64, then 16, 8 and 2 steps", 154, Pivots::Anywhere},
    {"two blocks of 64, then 16, 8 and 2 steps", 154, Pivots::Farthest},
};

Matrix MakeMatrix(const Case& c) {
    std::mt19937_64 random(std::uint64_t(c.T) * 2 + std::uint64_t(c.pivots));
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    Matrix m(c.T, c.T);
    for (int r = 0; r < c.T; ++r) {
        for (int j = 0; j < c.T; ++j) {
            m(r, j) = Complex(part(random), part(random));
        }
        if (c.pivots == Pivots::Farthest) {
            m(r, c.T - 1 - r) = m(r, c.T - 1 - r) + Complex(64.0 * c.T, 0.0);
        }
    }
    return m;
}

class Elimination : public testing::TestWithParam<FIRKernelSet> {};

TEST_P(Elimination, GivesThePlainInverseWhereverThePivotRowsComeFrom) {
    const fir::Kernels& kernels = *KernelsFor(GetParam());
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.T) + " steps: " + c.what);
        const Matrix m = MakeMatrix(c);
        const Matrix plain = m.Inverse();

        // Grouped rows as the design lays them out, padding zero.
        const int groups = (c.T + fir::kGroup - 1) / fir::kGroup;
        const std::ptrdiff_t ld = std::ptrdiff_t{groups + 1} * fir::kGroupDoubles;
        std::vector<double> G(std::size_t(groups) * fir::kGroup * std::size_t(ld), 0.0);
        for (int r = 0; r < c.T; ++r) {
            for (int j = 0; j < c.T; ++j) {
                G[r * ld + fir::GroupOffset(j)] = m(r, j).Real();
                G[r * ld + fir::GroupOffset(j) + fir::kGroup] = m(r, j).Imag();
            }
        }
        std::vector<int> order(c.T);
        ASSERT_EQ(fir::Elimination(kernels, G.data(), ld, c.T, groups, order.data()).Run(),
                  fir::Outcome::Go);

        // Column j of G holds column order[j] of the inverse.
        for (int r = 0; r < c.T; ++r) {
            for (int j = 0; j < c.T; ++j) {
                const Complex x(G[r * ld + fir::GroupOffset(j)],
                                G[r * ld + fir::GroupOffset(j) + fir::kGroup]);
                ASSERT_TRUE(SameBits(x, plain(r, order[j])))
                    << "row " << r << ", column " << order[j];
            }
        }
    }
}

std::vector<FIRKernelSet> VectorKernelSets() {
    std::vector<FIRKernelSet> sets;
    for (const FIRKernelSet set : kAllKernelSets) {
        if (set != FIRKernelSet::Plain && KernelsFor(set) != nullptr) {
            sets.push_back(set);
        }
    }
    return sets;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Elimination, testing::ValuesIn(VectorKernelSets()),
                         [](const testing::TestParamInfo<FIRKernelSet>& info) {
                             return std::string(Name(info.param));
                         });

}  // namespace
