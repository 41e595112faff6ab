#pragma once

#include <cmath>

namespace Morvek::Vantra::Linalg {

// A complex number whose parts are of the lane type T: IEEE doubles for the
// core, or vectors of doubles whose every operation is the IEEE one lane by
// lane, for the vector kernels. Every operator rounds each product and sum by
// itself in the grouping written here; the results are fixed to the last bit
// by that grouping, so none of it may be rearranged or fused. An operand may
// be of another lane type (a vector times a double broadcast to every lane);
// the result then has the lane type of the arithmetic. Every member is
// inlined into its caller, so that a vector kernel compiled for its own
// instruction set never calls out to code compiled for another.
template <class T>
class BasicComplex {
public:
    BasicComplex() = default;
    [[gnu::always_inline]] BasicComplex(T r, T i) : re(r), im(i) {}

    [[gnu::always_inline]] T Real() const { return re; }
    [[gnu::always_inline]] T Imag() const { return im; }

    // re² + im², in that order.
    [[gnu::always_inline]] T SquaredMagnitude() const { return re * re + im * im; }
    // Not an overflow-safe hypotenuse: the squares are formed directly.
    [[gnu::always_inline]] T Magnitude() const { return std::sqrt(SquaredMagnitude()); }
    // A sign flip, so the conjugate of (x, 0) is (x, -0).
    [[gnu::always_inline]] BasicComplex Conjugate() const { return {re, -im}; }

    template <class U>
    [[gnu::always_inline]] auto operator*(const BasicComplex<U>& c) const {
        return Make(re * c.Real() - im * c.Imag(), im * c.Real() + re * c.Imag());
    }
    // conj(*this)·c with the conjugate's sign folded into the sums: the same
    // bits as Conjugate() * c, and as c * Conjugate(), without the sign flip.
    template <class U>
    [[gnu::always_inline]] auto ConjugateTimes(const BasicComplex<U>& c) const {
        return Make(re * c.Real() + im * c.Imag(), re * c.Imag() - im * c.Real());
    }
    // Multiplies by the reciprocal of the squared modulus rather than dividing
    // by it, which rounds differently: (7, 0) / (7, 0) is (1 - 2^-53, 0). A zero
    // divisor gives s = +inf and so NaN parts for any finite dividend.
    template <class U>
    [[gnu::always_inline]] auto operator/(const BasicComplex<U>& c) const {
        const U d = c.SquaredMagnitude();
        return DividedBy(c, 1.0 / d);
    }
    // The quotient by c, given s = 1 / (c.re² + c.im²) already formed.
    template <class U, class S>
    [[gnu::always_inline]] auto DividedBy(const BasicComplex<U>& c, S s) const {
        return Make((re * c.Real() + im * c.Imag()) * s, (im * c.Real() - re * c.Imag()) * s);
    }
    template <class U>
    [[gnu::always_inline]] auto operator+(const BasicComplex<U>& c) const {
        return Make(re + c.Real(), im + c.Imag());
    }
    template <class U>
    [[gnu::always_inline]] auto operator-(const BasicComplex<U>& c) const {
        return Make(re - c.Real(), im - c.Imag());
    }

    // Each compound form finishes its result before overwriting the object, so
    // the operand may be the object itself (a *= a squares a).
    template <class U>
    [[gnu::always_inline]] BasicComplex& operator*=(const BasicComplex<U>& c) {
        return *this = *this * c;
    }
    template <class U>
    [[gnu::always_inline]] BasicComplex& operator/=(const BasicComplex<U>& c) {
        return *this = *this / c;
    }
    template <class U>
    [[gnu::always_inline]] BasicComplex& operator+=(const BasicComplex<U>& c) {
        return *this = *this + c;
    }
    template <class U>
    [[gnu::always_inline]] BasicComplex& operator-=(const BasicComplex<U>& c) {
        return *this = *this - c;
    }

private:
    template <class R>
    [[gnu::always_inline]] static BasicComplex<R> Make(R r, R i) {
        return {r, i};
    }

    T re = T{};
    T im = T{};
};

using Complex = BasicComplex<double>;

}  // namespace Morvek::Vantra::Linalg
