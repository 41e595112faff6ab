// The vectors of L doubles that the kernel sets of the FIR design and of the
// fit compute on, with their loads and stores, compiled by each kernel set's
// own source file: the including kernels define LANES_TARGET (empty, or a
// target attribute) first. Everything here is internal to the including file,
// so two kernel sets never share a symbol whatever their instruction sets.
//
// The vectors are the compilers' generic vectors: each +, - and * is the IEEE
// operation lane by lane, and -ffp-contract=off keeps every product rounded
// by itself.
#pragma once

#ifndef LANES_TARGET
#error "define LANES_TARGET before including common/Lanes.inl"
#endif

#define LANES_INLINE __attribute__((always_inline)) inline LANES_TARGET

namespace Morvek::Vantra::Hardware::detail {
namespace {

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
LANES_INLINE Vec<L> Load(const double* p) {
    Vec<L> v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <int L>
LANES_INLINE void Store(double* p, Vec<L> v) {
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace
}  // namespace Morvek::Vantra::Hardware::detail

#undef LANES_INLINE
