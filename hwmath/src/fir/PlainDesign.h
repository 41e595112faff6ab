#pragma once

#include <linalg/Complex.h>

#include <cstdint>
#include <vector>

// The FIR design's plain loops: the Matrix operations themselves, the readable
// form of the algorithm and the oracle every vector kernel set is held to.
namespace Morvek::Vantra::Hardware::detail::fir {

// The taps as A.PseudoInverse() * b gives them, A the design matrix and b the
// responses; std::bad_alloc where the memory the matrices need is not there.
std::vector<Linalg::Complex> PlainDesign(double fs, std::int16_t nTaps, std::int16_t nFreqs,
                                         const Linalg::Complex* H, const double* F);

}  // namespace Morvek::Vantra::Hardware::detail::fir
