#pragma once

#include <linalg/Complex.h>

#include <cstddef>

// The vector kernels of the fit's Householder QR (Factors.h). The factor
// stores its columns in groups of kGroupColumns, a group row by row with the
// row's values side by side, so that one reflector meets a whole row of a
// group in one or two vectors. A kernel keeps Complex's arithmetic element by
// element: it vectorises across the group's columns only, and each column's
// sum takes its terms in ascending rows, one rounded operation at a time.
namespace Morvek::Vantra::Hardware::detail::fit {

inline constexpr std::size_t kGroupColumns = 4;

// Applies the reflectors I − scale_j·v_j·v_j^H for j = j0 … j1 − 1 in turn,
// each over rows j … m − 1, to `groups` neighbouring groups: the first
// group's row 0 at `group`, the next group `stride` values on. For
// k = j − j0, v_j's element j is head[k] and element i > j is v[k][i·step];
// a scale of 0 is no reflector. At most the kernel's own `groups`.
using GroupReflect = void (*)(Linalg::Complex* group, std::size_t stride, int groups,
                              const Linalg::Complex* const* v, std::size_t step,
                              const Linalg::Complex* head, const double* scale, std::size_t j0,
                              std::size_t j1, std::size_t m);

struct Reflector {
    const char* name;
    GroupReflect reflect;
    // Groups taken at once: as many independent sums as keep the adder busy,
    // as few columns as stay in the L2 cache over a panel's reflectors.
    int groups;
};

// Two doubles a vector, on any processor.
const Reflector* TwoDoubleReflector();
// nullptr where the processor lacks AVX2, or AVX-512F.
const Reflector* Avx2Reflector();
const Reflector* Avx512Reflector();
// The widest that this processor runs.
const Reflector* WidestReflector();

}  // namespace Morvek::Vantra::Hardware::detail::fit
