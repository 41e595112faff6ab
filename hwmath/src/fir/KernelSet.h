#pragma once

#include <cstddef>

#include "fir/Layouts.h"

// A kernel set of the fast FIR design: its register tiles, compiled for one
// instruction set, beside the block sizes that the framework (fir/Framework.h)
// runs them with. A tile of RB rows (or points) by RV vectors of L lanes is
// the entry [RB - 1][RV - 1], present for every shape up to the set's
// registered one; a tile's columns are a whole number of groups, or a part of
// one that a group holds a whole number of.
//
// Every tile keeps the arithmetic of the plain loops element by element: it
// vectorises across independent output elements only, and each element takes
// its terms one rounded operation at a time in ascending order.
namespace Morvek::Vantra::Hardware::detail::fir {

// The largest tile shape a set may register.
inline constexpr int kMaxTileRows = 4;
inline constexpr int kMaxTileVectors = 4;

// Sums G(i, j) += conj(b_i)·A(p, j) over `depth` points p ascending for the
// tile's rows i and columns j, from +0 unless `resume`. b: the rows' packed
// broadcast tile (BroadcastPanels); a: the first vector's column panel at the
// first point, the next vector's panel `panel` doubles a group on; g: the
// tile's first row at its first vector, rows ld apart.
using GramTile = void (*)(const double* b, const double* a, std::ptrdiff_t panel, int depth,
                          double* g, std::ptrdiff_t ld, bool resume);

// C(r, ·) -= U(s, ·)·M(r, s) for s = 0 … steps-1 in order. c: row r0 of C at
// the first vector, rows ldc apart; u: U(0, ·) at that vector, U(s, ·) 8s on,
// groups ldu apart; m: M(r0, 0) as (re, im), M(r, s) at m + (r - r0)·ldm + 2s.
using UpdateTile = void (*)(double* c, std::ptrdiff_t ldc, const double* u, std::ptrdiff_t ldu,
                            const double* m, std::ptrdiff_t ldm, int steps);

// For the tile's points p and tap vectors: P(t, p) = Σ_k Gi(t, k)·conj(A(p, k))
// over k = 0 … T-1 from +0, then taps(t) += P(t, p)·b(p) for the points in
// order. gi: the first vector's row panel at k = 0, the next vector's panel
// `panel` doubles a group on; x: the points' packed tile (BroadcastPanels over
// depth T); b: the points' (re, im); taps: the first vector's taps.
using TapsTile = void (*)(const double* gi, std::ptrdiff_t panel, int T, const double* x,
                          const double* b, double* taps);

// One group of a row divided by c, with s = 1 / (c.re² + c.im²) formed: the
// quotient of Complex element by element.
using DivideGroup = void (*)(double* group, double cre, double cim, double s);

// Rows (or points) by vectors: the largest tile of a kind that a set has.
struct TileShape {
    int rows;
    int vectors;
};

// What the framework blocks the tiles' loops by, and the tiles it takes.
struct BlockSizes {
    // Points summed into the Gram matrix in one pass, and the rows whose
    // broadcast values are packed together for a pass.
    int gramDepth;
    int gramRows;
    // Row tiles ahead whose part of the Gram matrix is asked for.
    int gramAhead;
    // Groups of columns updated as one band, and the bytes of the next rows'
    // start asked for ahead while a band's rows compute.
    int updateBand;
    int updateAhead;
    // Points packed at once for the taps.
    int tapsBlock;
    // The tiles of the Gram matrix, of the elimination's updates and of the
    // taps: as many accumulators as the registers hold beside their operands.
    TileShape gramTile;
    TileShape updateTile;
    TileShape tapsTile;
};

struct Kernels {
    const char* name;
    int lanes;  // doubles a vector: 2, 4 or 8
    BlockSizes blocks;

    GramTile gram[kMaxTileRows][kMaxTileVectors];
    UpdateTile update[kMaxTileRows][kMaxTileVectors];
    TapsTile taps[kMaxTileRows][kMaxTileVectors];
    DivideGroup divide;
};

// The largest block sizes a set may register: the memory check counts these.
inline constexpr BlockSizes kLargestBlocks = {.gramDepth = 512,
                                              .gramRows = 128,
                                              .gramAhead = 8,
                                              .updateBand = 256,
                                              .updateAhead = 4096,
                                              .tapsBlock = 64,
                                              .gramTile = {kMaxTileRows, kMaxTileVectors},
                                              .updateTile = {kMaxTileRows, kMaxTileVectors},
                                              .tapsTile = {kMaxTileRows, kMaxTileVectors}};

constexpr bool TileFits(TileShape t, int lanes) {
    const int columns = t.vectors * lanes;
    return t.rows > 0 && t.rows <= kMaxTileRows && t.vectors > 0 && t.vectors <= kMaxTileVectors &&
           (columns % kGroup == 0 || kGroup % columns == 0);
}

// Block sizes the framework can run with vectors of the given lanes: within
// those bounds, tiles that never straddle a group's edge part-way, and
// blocks of rows made of whole row tiles, so that only the last rows of the
// matrix form a shorter tile.
constexpr bool Registrable(const BlockSizes& b, int lanes) {
    const BlockSizes& m = kLargestBlocks;
    return TileFits(b.gramTile, lanes) && TileFits(b.updateTile, lanes) &&
           TileFits(b.tapsTile, lanes) && b.gramDepth > 0 && b.gramDepth <= m.gramDepth &&
           b.gramRows > 0 && b.gramRows <= m.gramRows && b.gramRows % b.gramTile.rows == 0 &&
           b.gramAhead >= 0 && b.gramAhead <= m.gramAhead && b.updateBand > 0 &&
           b.updateBand <= m.updateBand && b.updateAhead >= 0 && b.updateAhead <= m.updateAhead &&
           b.tapsBlock > 0 && b.tapsBlock <= m.tapsBlock;
}

// Two doubles a vector: SSE2 on x86-64, NEON on aarch64, scalar code elsewhere.
extern const Kernels kTwoDoubleKernels;
// Four doubles a vector, for x86-64 processors with AVX2; never fused
// multiply-adds. Null where the build has no such kernels.
const Kernels* Avx2Kernels();
// Eight doubles a vector, for x86-64 processors with AVX-512F whose system
// keeps the 512-bit state; never fused multiply-adds. Null where the build has
// no such kernels.
const Kernels* Avx512Kernels();

}  // namespace Morvek::Vantra::Hardware::detail::fir
