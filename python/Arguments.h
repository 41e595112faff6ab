// Strict converters of Python arguments for the bindings. pybind11's own
// casters accept too much for a measurement library (a string parsed as a
// number, True as 1, None as NaN, a complex frequency without its imaginary
// part) and turn every failure, even running out of memory, into "incompatible
// function arguments". These take the argument as it came, refuse what would
// change its meaning with a TypeError or ValueError that names it, and let
// MemoryError through as it is.
#pragma once

#include <hwmath/TolvaneComplex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vantra_python {

namespace py = pybind11;

// Which argument of which function, for the messages: "IPMath.CreateFIRFilter: H ...".
struct Argument {
    const char* function;
    const char* name;

    std::string Named() const;
};

// How much of a sequence is read: at most `limit` elements, and a longer one
// is refused with ValueError or only its first `limit` elements are read. The
// length is checked before anything is converted.
struct Extent {
    std::size_t limit;
    bool refuseLonger;
};

inline Extent AtMost(std::size_t limit) { return {limit, true}; }
inline Extent FirstOf(std::size_t count) { return {count, false}; }

// A real number: a Python int or float, or a NumPy integer or floating
// scalar. Refuses bool, complex, strings and None with TypeError.
double Real(py::handle value, const Argument& argument);

// An integer (int, or anything with __index__) as a signed 64-bit value.
// Refuses bool and non-integers with TypeError, and one beyond 64 bits with
// OverflowError.
long long Integer(py::handle value, const Argument& argument);

[[noreturn]] void RefuseOutOfRange(const Argument& argument, long long n, int bits, bool isSigned);

// An integer that must fit T, else OverflowError.
template <typename T>
T Count(py::handle value, const Argument& argument) {
    using Limits = std::numeric_limits<T>;
    const long long n = Integer(value, argument);
    if (n < static_cast<long long>(Limits::min()) || n > static_cast<long long>(Limits::max())) {
        RefuseOutOfRange(argument, n, Limits::digits + (Limits::is_signed ? 1 : 0),
                         Limits::is_signed);
    }
    return static_cast<T>(n);
}

// A text: str, encoded as UTF-8, or bytes as they are. Refuses other types
// with TypeError, and a str that UTF-8 cannot encode (a lone surrogate,
// "\udc80") with ValueError.
std::string Text(py::handle value, const Argument& argument);

// A sequence of texts (a list, a tuple, any sequence but str and bytes), each
// as Text reads it; a refusal names the element, "address[2]".
std::vector<std::string> TextSequence(py::handle value, const Argument& argument);

// A one-dimensional sequence or array of real numbers, as doubles: lists,
// tuples and NumPy arrays of any integer or floating type, byte order and
// strides. Refuses None, strings, bytes, booleans, objects, dates and times,
// complex values and masked arrays with TypeError, other shapes with ValueError:
// a list whose elements are sequences or arrays before any of them is converted.
std::vector<double> RealSequence(py::handle value, const Argument& argument, Extent extent);

// The same for complex values; real ones get a zero imaginary part.
std::vector<Tolvane::Complex> ComplexSequence(py::handle value, const Argument& argument,
                                              Extent extent);

// ValueError unless two sequences are as long, naming both:
// "IPMath.CreateFIRFit: F has 2 elements and H has 3; they must be as long".
void RequireSameLength(const Argument& a, std::size_t aLength, const char* b, std::size_t bLength);

// ValueError naming the first element of `values` that is negative or not
// finite, by its index: "IPMath.CreateFIRFit: W[3] is negative (-1.0)".
void RequireFiniteNonNegative(const Argument& argument, const std::vector<double>& values);

// A result's complex values as a new one-dimensional complex128 array.
py::array_t<std::complex<double>> ComplexArray(const std::vector<Tolvane::Complex>& values);

}  // namespace vantra_python
