// The lanes of the fit's kernels (KernelSet.h), written once for L doubles a
// vector and compiled by each kernel set's own source file, which defines
// FIT_KERNEL_TARGET (empty, or a target attribute) before including the
// kernels. Everything here is internal to the including file, so two kernel
// sets never share a symbol whatever their instruction sets.
//
// The vectors are the compilers' generic vectors: each +, - and * is the IEEE
// operation lane by lane, and -ffp-contract=off keeps every product rounded
// by itself.
#pragma once

#ifndef FIT_KERNEL_TARGET
#error "define FIT_KERNEL_TARGET before including the fit's kernels"
#endif

#include <linalg/Complex.h>

#include <cstddef>
#include <cstdint>

#include "fit/KernelSet.h"

#define FIT_INLINE __attribute__((always_inline)) inline FIT_KERNEL_TARGET

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

template <int L>
struct VectorOf;
template <>
struct VectorOf<2> {
    using type = double __attribute__((vector_size(16)));
};
template <>
struct VectorOf<4> {
    using type = double __attribute__((vector_size(32)));
};
template <>
struct VectorOf<8> {
    using type = double __attribute__((vector_size(64)));
};

template <int L>
using Vec = typename VectorOf<L>::type;

template <int L>
FIT_INLINE Vec<L> Load(const double* p) {
    Vec<L> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int L>
FIT_INLINE void Store(double* p, Vec<L> v) {
    __builtin_memcpy(p, &v, sizeof v);
}

template <int L>
FIT_INLINE Vec<L> Splat(double x) {
    Vec<L> v;
    for (int k = 0; k < L; ++k) {
        v[k] = x;
    }
    return v;
}

// The same lanes as bits, for their signs.
template <int L>
struct BitsOf;
template <>
struct BitsOf<2> {
    using type = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct BitsOf<4> {
    using type = std::uint64_t __attribute__((vector_size(32)));
};
template <>
struct BitsOf<8> {
    using type = std::uint64_t __attribute__((vector_size(64)));
};
template <int L>
using Bits = typename BitsOf<L>::type;

// A splat with the sign of the even lanes (`first`) or of the odd ones
// flipped: (−x, x) or (x, −x) in pairs, exact.
template <int L>
FIT_INLINE Vec<L> Signed(double x, bool first) {
    Bits<L> sign{};
    for (int k = first ? 0 : 1; k < L; k += 2) {
        sign[k] = std::uint64_t{1} << 63;
    }
    return reinterpret_cast<Vec<L>>(reinterpret_cast<Bits<L>>(Splat<L>(x)) ^ sign);
}

// Each complex value's parts exchanged.
template <int L>
FIT_INLINE Vec<L> Swapped(Vec<L> x) {
    if constexpr (L == 2) {
        return __builtin_shufflevector(x, x, 1, 0);
    } else if constexpr (L == 4) {
        return __builtin_shufflevector(x, x, 1, 0, 3, 2);
    } else {
        return __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6);
    }
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail::fit
