#pragma once

#include <cmath>

namespace Morvek::Vantra::Linalg {

// A complex number as two IEEE doubles. Every operator rounds each product and
// sum by itself in the grouping written here; the results are fixed to the last
// bit by that grouping, so none of it may be rearranged or fused.
class Complex {
public:
    Complex() = default;
    Complex(double r, double i) : re(r), im(i) {}

    double Real() const { return re; }
    double Imag() const { return im; }

    // Not an overflow-safe hypotenuse: the squares are formed directly.
    double Magnitude() const { return std::sqrt(re * re + im * im); }
    // A sign flip, so the conjugate of (x, 0) is (x, -0).
    Complex Conjugate() const { return {re, -im}; }

    Complex operator*(const Complex& c) const {
        return {re * c.re - im * c.im, im * c.re + re * c.im};
    }
    // Multiplies by the reciprocal of the squared modulus rather than dividing
    // by it, which rounds differently: (7, 0) / (7, 0) is (1 - 2^-53, 0). A zero
    // divisor gives s = +inf and so NaN parts for any finite dividend.
    Complex operator/(const Complex& c) const {
        const double d = c.re * c.re + c.im * c.im;
        const double s = 1.0 / d;
        return {(re * c.re + im * c.im) * s, (im * c.re - re * c.im) * s};
    }
    Complex operator+(const Complex& c) const { return {re + c.re, im + c.im}; }
    Complex operator-(const Complex& c) const { return {re - c.re, im - c.im}; }

    // Each compound form finishes its result before overwriting the object, so
    // the operand may be the object itself (a *= a squares a).
    Complex& operator*=(const Complex& c) { return *this = *this * c; }
    Complex& operator/=(const Complex& c) { return *this = *this / c; }
    Complex& operator+=(const Complex& c) { return *this = *this + c; }
    Complex& operator-=(const Complex& c) { return *this = *this - c; }

private:
    double re = 0.0;
    double im = 0.0;
};

}  // namespace Morvek::Vantra::Linalg
