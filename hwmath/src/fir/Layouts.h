#pragma once

#include <cstddef>

// The packed layouts of the fast FIR design, on raw arrays of doubles. A
// "group" is eight consecutive columns (or rows), stored as eight real parts
// followed by their eight imaginary parts, so that one vector load of up to
// eight lanes takes the same part of neighbouring elements. Columns and rows beyond the matrix fill
// the last group with zeros. Each type is a view: it owns nothing, and its
// padding is decided here alone.
namespace Morvek::Vantra::Hardware::detail::fir {

inline constexpr int kGroup = 8;
inline constexpr int kGroupDoubles = 2 * kGroup;

inline constexpr int GroupsOf(int count) { return (count + kGroup - 1) / kGroup; }

// Where the real part of element c lies in a group run; the imaginary part
// follows kGroup doubles later.
inline constexpr std::ptrdiff_t GroupOffset(int c) {
    return std::ptrdiff_t{c / kGroup} * kGroupDoubles + c % kGroup;
}

// Vector v of a run of vectors of `lanes` doubles that starts at a group
// boundary: its group, and its first element in that group.
inline constexpr std::ptrdiff_t VectorGroup(int v, int lanes) { return v * lanes / kGroup; }
inline constexpr int VectorLane(int v, int lanes) { return v * lanes % kGroup; }

// The design matrix A, n × T: panel q holds columns 8q … 8q+7 of every row,
// row p at Panel(q) + 16p.
struct ColumnPanels {
    // A group more than the points take, so that panels a power of two apart
    // do not share their cache sets.
    static constexpr std::ptrdiff_t Stride(int n) {
        return (std::ptrdiff_t{n} + 1) * kGroupDoubles;
    }
    static constexpr std::size_t Doubles(int n, int groups) {
        return std::size_t(groups) * std::size_t(Stride(n));
    }

    double* Panel(int q) const { return data + q * Stride(n); }
    // The real part of A(p, c).
    double* Element(int p, int c) const {
        return Panel(c / kGroup) + std::ptrdiff_t{p} * kGroupDoubles + c % kGroup;
    }

    double* data;
    int n;
    int groups;
};

// A T × T matrix by rows, row r at Row(r), element c at Row(r) + GroupOffset(c).
// The rows of the last group beyond T are part of it, for the row panels.
struct GroupedRows {
    // One group more than a row needs, so that rows a power of two apart do
    // not all fall into the same cache sets.
    static constexpr std::ptrdiff_t Length(int groups) {
        return std::ptrdiff_t{groups + 1} * kGroupDoubles;
    }
    static constexpr std::size_t Doubles(int groups) {
        return std::size_t(groups) * kGroup * std::size_t(Length(groups));
    }

    double* Row(int r) const { return data + std::ptrdiff_t{r} * ld; }

    double* data;
    std::ptrdiff_t ld;
};

// The same memory as grouped rows, read as panels of a group of rows: panel q
// holds rows 8q … 8q+7 of every column, column k at Panel(q) + 16k.
struct RowPanels {
    static RowPanels Over(const GroupedRows& rows) { return {rows.data, kGroup * rows.ld}; }

    const double* Panel(int q) const { return data + q * stride; }

    const double* data;
    std::ptrdiff_t stride;
};

// The broadcast operand of a product, packed ahead: for each tile of `rows`
// rows (the last one may hold fewer), the (re, im) pairs of those rows point by
// point over a run of `depth` points, so that a tile reads its factors of a
// point from one place in ascending order.
struct BroadcastPanels {
    static constexpr std::size_t Doubles(int tiles, int rows, int depth) {
        return std::size_t(tiles) * std::size_t(rows) * 2 * std::size_t(depth);
    }

    // Tile t, whose point p holds its row i at Tile(t) + 2·(size·p + i), size
    // the rows that tile has.
    double* Tile(int t) const { return data + std::ptrdiff_t{t} * 2 * rows * depth; }

    double* data;
    int rows;
    int depth;
};

}  // namespace Morvek::Vantra::Hardware::detail::fir
