#pragma once

#include <linalg/Complex.h>

namespace Morvek::Vantra::Hardware::detail::fir {

// Element (j, i) of a Gram matrix A^H·A from its mirror (i, j): (re, 0.0 - im).
// For a finite A its terms are the mirror's conjugated, taken in the same
// order, so its sum is the mirror's with the imaginary part negated; 0.0 -
// keeps an exact zero positive, as a sum from +0 leaves it. The plain product
// computes both halves; the vector kernels compute one and mirror it.
inline Linalg::Complex GramMirror(const Linalg::Complex& mirror) {
    return {mirror.Real(), 0.0 - mirror.Imag()};
}

}  // namespace Morvek::Vantra::Hardware::detail::fir
