#include <linalg/Matrix.h>

#include <stdexcept>
#include <string>

namespace Morvek::Vantra::Linalg {

Matrix Matrix::operator*(const Matrix& m) const {
    if (cols != m.rows) {
        throw std::invalid_argument("Matrix product: " + std::to_string(rows) + " x " +
                                    std::to_string(cols) + " times " + std::to_string(m.rows) +
                                    " x " + std::to_string(m.cols));
    }
    Matrix R(rows, m.cols);
    for (std::int32_t i = 0; i < rows; ++i) {
        const Complex* a = Row(i);
        Complex* r = R.Row(i);
        for (std::int32_t j = 0; j < m.cols; ++j) {
            // Summed from (0, 0) in ascending k, each step rounded: this order
            // fixes the result's bits (and makes a lone -0 term a +0 sum).
            Complex sum;
            for (std::int32_t k = 0; k < cols; ++k) {
                sum += a[k] * m.Row(k)[j];
            }
            r[j] = sum;
        }
    }
    return R;
}

}  // namespace Morvek::Vantra::Linalg
