#pragma once

#include <cstddef>
#include <vector>

#include "common/Stop.h"
#include "fir/FastDesign.h"
#include "fir/Framework.h"
#include "fir/KernelSet.h"

namespace Morvek::Vantra::Hardware::detail::fir {

// Gauss-Jordan in place on a Gram matrix G in grouped rows, with the inverse
// X kept in the columns of G that the elimination has finished with:
//
//     step s:  [ x x x | g g g ]     column s of G is used up by step s, and
//              [ x x x | g g g ]     the inverse gains exactly one column
//              [ x x x | g g g ]     then (the pivot row's own unit column);
//                 X        G         every other column of X is still zero.
//
// The plain loops also update the columns of G left of s, which nothing reads
// again, and the zero columns of X, which stay zero; leaving both out changes
// no element of the result but the sign of a zero, which cannot reach the
// taps, since every product after this starts its sums from +0.
//
// The steps go in nested blocks of 64, 16 and 8 steps, each block aligned to
// its own size, so that a block of 8 is the steps of one group. An element
// still takes its steps one after the other in order, each as the plain step
// takes it (the pivot row's division stands for its own step), but not all
// at once:
//
//     while step s is in hand, group g of every row has taken every step
//     below FirstUntaken(g, s), and no other.
//
// With B the deepest block in hand that holds the steps of g, that is the
// start of the block in hand one level below B, or s itself where B is the
// block of 8 that holds s: a step updates its own group at once, as the
// pivot search and the factors of the next steps need it. Where no block in
// hand holds g, it is the start of the top block.
//
// A block's end brings every element from what the function gives with the
// block in hand to what it gives once the block is closed, as chains that
// load an element once for all of their steps. A pivot row, too, takes the
// steps before its own only there, where the block's pivot rows go as pairs
// rather than one at a time at their steps. The factors of a row follow it
// through row swaps.
class Elimination {
public:
    // G: T rows of ld doubles in groups of kGroup columns; order receives, for
    // every column j of the inverse left in G, the column of X it holds.
    // `stop` is checked at every step and within the updates.
    Elimination(const Kernels& kernels, double* G, std::ptrdiff_t ld, int T, int groups, int* order,
                const Stop& stop = {});

    Outcome Run();

private:
    static constexpr int kLevels[] = {64, 16, kGroup};
    static constexpr int kDepth = sizeof kLevels / sizeof kLevels[0];

    struct Range {
        int a, b;
    };
    struct Pivot {
        double re, im, s;
    };

    // The groups that hold the columns of the steps.
    static Range Groups(Range steps) { return {steps.a / kGroup, (steps.b + kGroup - 1) / kGroup}; }

    // The blocks in hand, outermost first; a closed block is left empty at
    // its end until the next one of its level opens.
    struct Blocks {
        Range level[kDepth];

        int FirstUntaken(int g, int s) const;
        // The groups around g for which FirstUntaken gives what it gives for g.
        Range RunOf(int g, int groups) const;

        template <class Visit>
        void ForEachRun(int groups, Visit visit) const {
            for (int g = 0; g < groups;) {
                const Range run = RunOf(g, groups);
                visit(run);
                g = run.b;
            }
        }
    };

    double* Row(int r) const { return G + std::ptrdiff_t{r} * ld; }
    double* Factors(int r) { return factors.data() + std::ptrdiff_t{r} * ldm; }

    // The blocks of the given depth that make up steps, and all within them.
    Outcome Eliminate(Range steps, int depth);
    void Close(int depth);
    void Advance(Range g, int from, int to);
    void KeepAndDivide(int s, Range g);

    Outcome Step(int s);
    int PivotRow(int s) const;
    void Swap(int s, int p);
    Outcome CheckPivot(int s);
    Outcome ComputeFactors(int s);
    void UpdateOwnGroup(int s);

    void Chain(int r0, int rows, Range g, int from, int to) const;

    static constexpr std::ptrdiff_t ldm = std::ptrdiff_t{2} * kLevels[0];
    static constexpr std::ptrdiff_t ldu = std::ptrdiff_t{kLevels[0]} * kGroupDoubles;

    const Kernels& kernels;
    double* G;
    std::ptrdiff_t ld;
    int T;
    int groups;
    int* order;
    Stop stop;
    std::vector<int> origin;
    std::vector<double> factors;    // M(r, s): the multipliers of the top block's steps
    std::vector<double> pivotRows;  // U(s, ·): its pivot rows, as at their own step
    Pivot pivots[kLevels[0]] = {};
    Blocks blocks = {};
    int top = 0;  // the first step of the top block
};

}  // namespace Morvek::Vantra::Hardware::detail::fir
