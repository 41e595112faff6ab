#include "fir/Framework.h"

#include <algorithm>
#include <cstddef>

namespace Morvek::Vantra::Hardware::detail::fir {
namespace {

// The (re, im) values of A's columns i0 … i1-1 at the depth's points from p0,
// in tiles of out.rows columns from i0.
void PackColumns(const ColumnPanels& A, int i0, int i1, int p0, const BroadcastPanels& out) {
    for (int t = 0, i = i0; i < i1; ++t, i += out.rows) {
        const int rows = std::min(out.rows, i1 - i);
        double* tile = out.Tile(t);
        for (int p = 0; p < out.depth; ++p) {
            for (int r = 0; r < rows; ++r) {
                const double* a = A.Element(p0 + p, i + r);
                *tile++ = a[0];
                *tile++ = a[kGroup];
            }
        }
    }
}

// The (re, im) values of m points of A from p0 over all T columns, in tiles of
// out.rows points.
void PackPoints(const ColumnPanels& A, int T, int p0, int m, const BroadcastPanels& out) {
    for (int t = 0, q = 0; q < m; ++t, q += out.rows) {
        const int points = std::min(out.rows, m - q);
        double* tile = out.Tile(t);
        for (int k = 0; k < T; ++k) {
            for (int p = 0; p < points; ++p) {
                const double* a = A.Element(p0 + q + p, k);
                tile[(std::ptrdiff_t{points} * k + p) * 2] = a[0];
                tile[(std::ptrdiff_t{points} * k + p) * 2 + 1] = a[kGroup];
            }
        }
    }
}

// The lines of rows r0 … r1-1 of a grouped matrix on the columns c0 … c1-1,
// asked for ahead of the tile that reads and writes them.
void PrefetchTile(const GroupedRows& G, int r0, int r1, int c0, int c1) {
    for (int r = r0; r < r1; ++r) {
        for (int g = c0 / kGroup; g <= (c1 - 1) / kGroup; ++g) {
            __builtin_prefetch(G.Row(r) + std::ptrdiff_t{g} * kGroupDoubles, 1);
        }
    }
}

// The first vector of the column tile whose columns reach element i.
int FirstTileReaching(int i, int lanes, int vectors) { return i / (vectors * lanes) * vectors; }

}  // namespace

std::size_t GramWork(const BlockSizes& blocks, int T, int n) {
    const int rows = std::min(T, blocks.gramRows);
    const int tile = blocks.gramTile.rows;
    return BroadcastPanels::Doubles((rows + tile - 1) / tile, tile, std::min(n, blocks.gramDepth));
}

std::size_t TapsWork(const BlockSizes& blocks, int T) {
    const int tile = blocks.tapsTile.rows;
    return BroadcastPanels::Doubles((blocks.tapsBlock + tile - 1) / tile, tile, T);
}

// Pass by pass over the points, GotoBLAS-style: a block of rows has its
// broadcast values packed, then every tile of columns that the block's upper
// half reaches runs through the block's row tiles, which reuse those columns
// from the cache.
void Gram(const Kernels& kernels, const ColumnPanels& A, int T, const GroupedRows& G, double* work,
          const Stop& stop) {
    const int L = kernels.lanes;
    const int vectors = A.groups * kGroup / L;
    const int RB = kernels.blocks.gramTile.rows;
    const int RV = kernels.blocks.gramTile.vectors;
    const std::ptrdiff_t panel = ColumnPanels::Stride(A.n);
    for (int p0 = 0; p0 < A.n; p0 += kernels.blocks.gramDepth) {
        const BroadcastPanels rows{work, RB, std::min(kernels.blocks.gramDepth, A.n - p0)};
        for (int i0 = 0; i0 < T; i0 += kernels.blocks.gramRows) {
            const int i1 = std::min(T, i0 + kernels.blocks.gramRows);
            PackColumns(A, i0, i1, p0, rows);
            for (int v = FirstTileReaching(i0, L, RV); v < vectors; v += RV) {
                stop.Check();
                const int rv = std::min(RV, vectors - v);
                const int j0 = v * L;
                // Rows up to the tile's last column, the upper half and the
                // diagonal, in whole row tiles as they were packed: a few
                // more below the diagonal, which the mirror overwrites.
                const int iEnd = std::min(i1, i0 + (j0 + rv * L - i0 + RB - 1) / RB * RB);
                const double* a = A.Element(p0, j0);
                for (int i = i0; i < iEnd; i += RB) {
                    const int rb = std::min(RB, iEnd - i);
                    // A tile's part of G lies far from the last one's: its
                    // lines are on their way while the tile before computes.
                    const int ahead = i + kernels.blocks.gramAhead * RB;
                    PrefetchTile(G, std::min(ahead, iEnd), std::min(ahead + RB, iEnd), j0,
                                 j0 + rv * L);
                    kernels.gram[rb - 1][rv - 1](rows.Tile((i - i0) / RB), a, panel, rows.depth,
                                                 G.Row(i) + GroupOffset(j0), G.ld, p0 > 0);
                }
            }
        }
    }
}

namespace {

// Rows r0 … r0+rb-1 of C on the vectors v0 … v1-1.
void UpdateRows(const Kernels& kernels, int rb, double* C, std::ptrdiff_t ldc, int r0, int v0,
                int v1, const double* U, std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm,
                int steps) {
    const int L = kernels.lanes;
    const int RV = kernels.blocks.updateTile.vectors;
    for (int v = v0; v < v1; v += RV) {
        const int rv = std::min(RV, v1 - v);
        const std::ptrdiff_t g = VectorGroup(v, L);
        const int lane = VectorLane(v, L);
        kernels.update[rb - 1][rv - 1](C + r0 * ldc + g * kGroupDoubles + lane, ldc,
                                       U + g * ldu + lane, ldu, M + r0 * ldm, ldm, steps);
    }
}

}  // namespace

// Groups of columns are updated band by band: a band's pivot rows (steps·64
// bytes a group) stay in the L2 cache while every row of C goes through the
// band along its own contiguous run of memory.
void Update(const Kernels& kernels, double* C, std::ptrdiff_t ldc, int rows, int g0, int g1,
            const double* U, std::ptrdiff_t ldu, const double* M, std::ptrdiff_t ldm, int steps,
            const Stop& stop) {
    if (steps <= 0 || rows <= 0 || g0 >= g1) {
        return;
    }
    const int L = kernels.lanes;
    C += std::ptrdiff_t{g0} * kGroupDoubles;
    U += g0 * ldu;
    const int vectors = (g1 - g0) * kGroup / L;
    const int bandVectors = kernels.blocks.updateBand * kGroup / L;
    for (int b0 = 0; b0 < vectors; b0 += bandVectors) {
        const int b1 = std::min(vectors, b0 + bandVectors);
        // The start of the next tile's rows, far away in memory and out of
        // the hardware prefetcher's sight, is asked for while these compute;
        // a narrow band, as a single step's own group, is all start.
        const std::size_t bytes = std::size_t(b1 - b0) * L * 2 * sizeof(double);
        const std::size_t ahead = std::min(bytes, std::size_t(kernels.blocks.updateAhead));
        const int RB = kernels.blocks.updateTile.rows;
        for (int r = 0; r < rows; r += RB) {
            // Once in every 64 rows, whatever the tile's height: at most a
            // few milliseconds of the widest band, and nothing beside a
            // single step's own group.
            if (r % 64 < RB) {
                stop.Check();
            }
            for (int i = r + RB; i < std::min(rows, r + 2 * RB); ++i) {
                const char* next =
                    reinterpret_cast<const char*>(C + i * ldc + VectorGroup(b0, L) * kGroupDoubles);
                for (std::size_t line = 0; line < ahead; line += 64) {
                    __builtin_prefetch(next + line, 1);
                }
            }
            UpdateRows(kernels, std::min(RB, rows - r), C, ldc, r, b0, b1, U, ldu, M, ldm, steps);
        }
    }
}

void Divide(const Kernels& kernels, double* row, int g0, int g1, double cre, double cim, double s) {
    for (int g = g0; g < g1; ++g) {
        kernels.divide(row + std::ptrdiff_t{g} * kGroupDoubles, cre, cim, s);
    }
}

// Block by block of points: each tile of vectors of taps runs through the
// whole block, so its rows of Gi stay in the cache; every tap still takes the
// points in ascending order.
void Taps(const Kernels& kernels, const RowPanels& Gi, int T, const ColumnPanels& A,
          const double* b, double* taps, double* work, const Stop& stop) {
    std::fill_n(taps, std::ptrdiff_t{A.groups} * kGroupDoubles, 0.0);
    const int L = kernels.lanes;
    const int vectors = A.groups * kGroup / L;
    const int NP = kernels.blocks.tapsTile.rows;
    const int RV = kernels.blocks.tapsTile.vectors;
    const BroadcastPanels points{work, NP, T};
    for (int p0 = 0; p0 < A.n; p0 += kernels.blocks.tapsBlock) {
        const int m = std::min(kernels.blocks.tapsBlock, A.n - p0);
        PackPoints(A, T, p0, m, points);
        for (int v = 0; v < vectors; v += RV) {
            stop.Check();
            const int rv = std::min(RV, vectors - v);
            const std::ptrdiff_t g = VectorGroup(v, L);
            const int lane = VectorLane(v, L);
            for (int q = 0; q < m; q += NP) {
                const int np = std::min(NP, m - q);
                kernels.taps[np - 1][rv - 1](Gi.Panel(static_cast<int>(g)) + lane, Gi.stride, T,
                                             points.Tile(q / NP), b + std::ptrdiff_t{2} * (p0 + q),
                                             taps + g * kGroupDoubles + lane);
            }
        }
    }
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
