#pragma once

// Matrices written out row by row, and their bit-for-bit comparison.
#include <linalg/Matrix.h>

#include <initializer_list>
#include <vector>

#include "BitExact.h"

namespace Morvek::Vantra::Testing {

struct MatrixLiteral {
    std::int32_t rows;
    std::int32_t cols;
    std::vector<Linalg::Complex> elements;  // row by row
};

inline Linalg::Matrix MakeMatrix(const MatrixLiteral& m) {
    Linalg::Matrix result(m.rows, m.cols);
    std::size_t e = 0;
    for (std::int32_t i = 0; i < m.rows; ++i) {
        for (std::int32_t j = 0; j < m.cols; ++j) {
            result(i, j) = m.elements.at(e++);
        }
    }
    return result;
}

inline testing::AssertionResult SameBits(const Linalg::Matrix& actual,
                                         const MatrixLiteral& expected) {
    if (actual.Rows() != expected.rows || actual.Cols() != expected.cols) {
        return testing::AssertionFailure()
               << actual.Rows() << " x " << actual.Cols() << " instead of " << expected.rows
               << " x " << expected.cols;
    }
    std::size_t e = 0;
    for (std::int32_t i = 0; i < expected.rows; ++i) {
        for (std::int32_t j = 0; j < expected.cols; ++j) {
            if (auto same = SameBits(actual(i, j), expected.elements.at(e++)); !same) {
                return same << " at (" << i << ", " << j << ")";
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace Morvek::Vantra::Testing
