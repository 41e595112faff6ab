#include <linalg/Matrix.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Morvek::Vantra::Linalg {
namespace {

// The element count, checked before anything is allocated.
std::int32_t ElementCount(std::int32_t rows, std::int32_t cols) {
    if (rows < 0 || cols < 0) {
        throw std::invalid_argument("Matrix: negative size " + std::to_string(rows) + " x " +
                                    std::to_string(cols));
    }
    const std::int64_t count = std::int64_t{rows} * cols;
    if (count > std::numeric_limits<std::int32_t>::max()) {
        throw std::length_error("Matrix: " + std::to_string(rows) + " x " + std::to_string(cols) +
                                " elements do not fit a 32-bit count");
    }
    return static_cast<std::int32_t>(count);
}

}  // namespace

Matrix::Matrix(std::int32_t rows, std::int32_t cols)
    : rows(rows), cols(cols), data(std::make_unique<Complex[]>(ElementCount(rows, cols))) {}

Matrix::Matrix(const Matrix& m) : Matrix(m.rows, m.cols) {
    std::copy_n(m.data.get(), std::ptrdiff_t{rows} * cols, data.get());
}

Matrix::Matrix(Matrix&& m) noexcept
    : rows(std::exchange(m.rows, 0)), cols(std::exchange(m.cols, 0)), data(std::move(m.data)) {}

void Matrix::ThrowOutOfRange(std::int32_t i, std::int32_t j) const {
    throw std::out_of_range("Matrix: element (" + std::to_string(i) + ", " + std::to_string(j) +
                            ") outside a " + std::to_string(rows) + " x " + std::to_string(cols) +
                            " matrix");
}

}  // namespace Morvek::Vantra::Linalg
