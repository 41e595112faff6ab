#include <linalg/Matrix.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Morvek::Vantra::Linalg {

// Gauss-Jordan on the pair [W | X], W a copy of the operand and X the identity:
//
//     [ w00 w01 w02 | 1 0 0 ]        [ 1 0 0 | x00 x01 x02 ]
//     [ w10 w11 w12 | 0 1 0 ]  --->  [ 0 1 0 | x10 x11 x12 ]
//     [ w20 w21 w22 | 0 0 1 ]        [ 0 0 1 | x20 x21 x22 ]
//
// At step i the row with the largest pivot magnitude at or below i moves up to
// row i, every other row is eliminated with the still unnormalised pivot row,
// and only then is row i divided by its pivot. That order, the strict
// less-than that keeps the upper row on a tie, and the quotient of Complex fix
// every bit of the result; a zero pivot turns the whole result into NaN.
Matrix Matrix::Inverse() const {
    if (rows != cols) {
        throw std::invalid_argument("Matrix inverse of a non-square " + std::to_string(rows) +
                                    " x " + std::to_string(cols) + " matrix");
    }
    const std::int32_t n = rows;
    Matrix W(*this);
    Matrix X(n, n);
    for (std::int32_t k = 0; k < n; ++k) {
        X.Row(k)[k] = Complex(1.0, 0.0);
    }

    for (std::int32_t i = 0; i < n; ++i) {
        Complex* wi = W.Row(i);
        Complex* xi = X.Row(i);
        if (i < n - 1) {
            std::int32_t p = i;
            double best = wi[i].Magnitude();
            for (std::int32_t k = i + 1; k < n; ++k) {
                const double mag = W.Row(k)[i].Magnitude();
                if (best < mag) {  // false on a tie and on NaN
                    best = mag;
                    p = k;
                }
            }
            if (p != i) {
                std::swap_ranges(wi, wi + n, W.Row(p));
                std::swap_ranges(xi, xi + n, X.Row(p));
            }
        }

        for (std::int32_t r = 0; r < n; ++r) {
            if (r == i) {
                continue;
            }
            Complex* wr = W.Row(r);
            Complex* xr = X.Row(r);
            const Complex f = wr[i] / wi[i];
            for (std::int32_t j = 0; j < n; ++j) {
                wr[j] -= wi[j] * f;
                xr[j] -= xi[j] * f;
            }
        }

        // The saved pivot divides the whole row, not the already divided w(i, i).
        const Complex piv = wi[i];
        for (std::int32_t j = 0; j < n; ++j) {
            wi[j] /= piv;
            xi[j] /= piv;
        }
    }
    return X;
}

Matrix Matrix::PseudoInverse() const {
    const Matrix H = HermitianTranspose();
    const Matrix G = H * *this;
    const Matrix Gi = G.Inverse();
    return Gi * H;
}

}  // namespace Morvek::Vantra::Linalg
