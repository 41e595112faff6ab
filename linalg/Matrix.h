#pragma once

#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Morvek::Vantra::Linalg {

// A dense row-major matrix of Complex that owns its element array alone.
// Element (i, j) is array element cols·i + j. A matrix is made by size or as a
// copy and never changes shape; every operation returns a new matrix.
//
// Sizes and indices are checked, so no input reaches outside the array: a
// negative size throws std::invalid_argument, a size whose element count does
// not fit a signed 32-bit count std::length_error (before anything is
// allocated), an index outside the matrix std::out_of_range, operands of
// disagreeing sizes std::invalid_argument. A failed allocation throws
// std::bad_alloc and releases everything the operation had made.
class Matrix {
public:
    Matrix(std::int32_t rows, std::int32_t cols);
    Matrix(const Matrix& m);
    // Leaves m an empty 0 × 0 matrix.
    Matrix(Matrix&& m) noexcept;
    Matrix& operator=(const Matrix&) = delete;
    Matrix& operator=(Matrix&&) = delete;
    ~Matrix() = default;

    std::int32_t Rows() const { return rows; }
    std::int32_t Cols() const { return cols; }

    Complex operator()(std::int32_t i, std::int32_t j) const { return data[Index(i, j)]; }
    Complex& operator()(std::int32_t i, std::int32_t j) { return data[Index(i, j)]; }

    // The object times m; m.Rows() must equal Cols().
    Matrix operator*(const Matrix& m) const;
    Matrix HermitianTranspose() const;
    // Gauss-Jordan elimination with partial pivoting; square matrices only.
    // A singular matrix is not detected: it gives NaN or huge elements.
    Matrix Inverse() const;
    // The left pseudo-inverse (A^H·A)^-1·A^H.
    Matrix PseudoInverse() const;

private:
    std::int32_t Index(std::int32_t i, std::int32_t j) const {
        if (i < 0 || i >= rows || j < 0 || j >= cols) {
            ThrowOutOfRange(i, j);
        }
        return cols * i + j;
    }
    [[noreturn]] void ThrowOutOfRange(std::int32_t i, std::int32_t j) const;

    // Row i of the element array, unchecked: for the operations' own loops,
    // which stay inside the sizes by construction.
    Complex* Row(std::int32_t i) { return data.get() + std::ptrdiff_t{cols} * i; }
    const Complex* Row(std::int32_t i) const { return data.get() + std::ptrdiff_t{cols} * i; }

    std::int32_t rows;
    std::int32_t cols;
    std::unique_ptr<Complex[]> data;
};

}  // namespace Morvek::Vantra::Linalg
