#include <linalg/Matrix.h>

namespace Morvek::Vantra::Linalg {

Matrix Matrix::HermitianTranspose() const {
    Matrix T(cols, rows);
    for (std::int32_t i = 0; i < rows; ++i) {
        const Complex* a = Row(i);
        for (std::int32_t j = 0; j < cols; ++j) {
            T.Row(j)[i] = a[j].Conjugate();
        }
    }
    return T;
}

}  // namespace Morvek::Vantra::Linalg
