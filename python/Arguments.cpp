#include "Arguments.h"

#include <pybind11/numpy.h>

#include <complex>
#include <stdexcept>

namespace vantra_python {

namespace {

py::object NumPy(const char* name) { return py::module_::import("numpy").attr(name); }

std::string TypeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// A list's or tuple's elements must be numbers for a one-dimensional
// argument: one that is a sequence or array (of ten million numbers, say) is
// refused before NumPy converts anything. Strings are left to the dtype check.
void RefuseNestedElements(py::handle sequence, const Argument& argument) {
    if (!PyList_Check(sequence.ptr()) && !PyTuple_Check(sequence.ptr())) {
        return;
    }
    const auto elements = py::reinterpret_borrow<py::sequence>(sequence);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const py::handle element = elements[k];
        const bool text = py::isinstance<py::str>(element) || py::isinstance<py::bytes>(element);
        const bool nested = py::isinstance<py::array>(element)
                                ? py::reinterpret_borrow<py::array>(element).ndim() > 0
                                : !text && PySequence_Check(element.ptr()) != 0;
        if (nested) {
            throw py::value_error(argument.Named() + " must be one-dimensional: " + argument.name +
                                  "[" + std::to_string(k) + "] is a " + TypeName(element) +
                                  ", not a number");
        }
    }
}

// What the argument must hold instead, for a NumPy dtype kind it may not
// have; empty for the kinds of numbers.
std::string Refused(char kind, bool complexAllowed) {
    switch (kind) {
        case 'i':
        case 'u':
        case 'f':
            return "";
        case 'c':
            return complexAllowed ? "" : "real numbers, not complex ones";
        case 'b':
            return "numbers, not booleans";
        case 'O':
            return "numbers, not Python objects (None, say)";
        case 'U':
        case 'S':
            return "numbers, not strings";
        case 'M':
        case 'm':
            return "numbers, not dates or times";
        default:
            return "numbers";
    }
}

// The argument as a one-dimensional NumPy array of numbers, no longer than
// the extent lets through; nothing is converted before its length is known.
py::array NumericArray(py::handle value, const Argument& argument, Extent extent,
                       bool complexAllowed) {
    const std::string named = argument.Named();
    if (value.is_none()) {
        throw py::type_error(named + " must be a sequence of numbers, not None");
    }
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
        throw py::type_error(named + " must be a sequence of numbers, not " + TypeName(value));
    }
    if (py::isinstance(value, py::module_::import("numpy.ma").attr("MaskedArray"))) {
        throw py::type_error(named +
                             " is a masked array, whose mask would be ignored: fill or "
                             "compress it first");
    }
    py::object sequence = py::reinterpret_borrow<py::object>(value);
    const bool isArray = py::isinstance<py::array>(value);
    if (!isArray && PySequence_Check(value.ptr())) {
        const Py_ssize_t length = PySequence_Size(value.ptr());
        if (length < 0) {
            throw py::error_already_set();
        }
        if (static_cast<std::size_t>(length) > extent.limit) {
            if (extent.refuseLonger) {
                throw py::value_error(named + " has " + std::to_string(length) +
                                      " elements, at most " + std::to_string(extent.limit));
            }
            sequence = py::reinterpret_steal<py::object>(
                PySequence_GetSlice(value.ptr(), 0, static_cast<Py_ssize_t>(extent.limit)));
            if (!sequence) {
                throw py::error_already_set();
            }
        }
        RefuseNestedElements(sequence, argument);
    }

    py::array array;
    try {
        array = NumPy("asarray")(sequence);
    } catch (py::error_already_set& error) {
        // NumPy's refusals (a ragged list, say) get the argument's name.
        if (error.matches(PyExc_ValueError) || error.matches(PyExc_TypeError)) {
            throw py::value_error(named + ": " + std::string(py::str(error.value())));
        }
        throw;
    }
    const std::string refused = Refused(array.dtype().kind(), complexAllowed);
    if (!refused.empty()) {
        throw py::type_error(named + " must hold " + refused + " (dtype " +
                             std::string(py::str(array.dtype())) + ")");
    }
    if (array.ndim() != 1) {
        throw py::value_error(named + " must be one-dimensional, not " +
                              std::to_string(array.ndim()) + "-dimensional");
    }
    const auto length = static_cast<std::size_t>(array.shape(0));
    if (length > extent.limit) {
        if (extent.refuseLonger) {
            throw py::value_error(named + " has " + std::to_string(length) + " elements, at most " +
                                  std::to_string(extent.limit));
        }
        array = array[py::slice(0, static_cast<py::ssize_t>(extent.limit), 1)];
    }
    return array;
}

}  // namespace

std::string Argument::Named() const { return std::string(function) + ": " + name; }

double Real(py::handle value, const Argument& argument) {
    const bool number =
        (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) ||
         py::isinstance(value, NumPy("floating")) || py::isinstance(value, NumPy("integer"))) &&
        !PyBool_Check(value.ptr());
    if (!number) {
        throw py::type_error(argument.Named() + " must be a real number, not " + TypeName(value));
    }
    const double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return result;
}

long long Integer(py::handle value, const Argument& argument) {
    if (PyBool_Check(value.ptr()) || py::isinstance(value, NumPy("bool_")) ||
        !PyIndex_Check(value.ptr())) {
        throw py::type_error(argument.Named() + " must be an integer, not " + TypeName(value));
    }
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        throw std::overflow_error(argument.Named() + " (" + std::string(py::str(index)) +
                                  ") does not fit a signed 64-bit integer");
    }
    if (n == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    return n;
}

void RefuseOutOfRange(const Argument& argument, long long n, int bits, bool isSigned) {
    throw std::overflow_error(argument.Named() + " (" + std::to_string(n) + ") does not fit " +
                              (isSigned ? "a signed " : "an unsigned ") + std::to_string(bits) +
                              "-bit count");
}

namespace {

std::string TextNamed(py::handle value, const std::string& named) {
    if (py::isinstance<py::bytes>(value)) {
        return py::reinterpret_borrow<py::bytes>(value);
    }
    if (!py::isinstance<py::str>(value)) {
        throw py::type_error(named + " must be str or bytes, not " + TypeName(value));
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (utf8 == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_UnicodeError)) {
            const py::error_already_set error;
            throw py::value_error(named +
                                  " is no valid text: " + std::string(py::str(error.value())));
        }
        throw py::error_already_set();
    }
    return {utf8, static_cast<std::size_t>(size)};
}

}  // namespace

std::string Text(py::handle value, const Argument& argument) {
    return TextNamed(value, argument.Named());
}

std::vector<std::string> TextSequence(py::handle value, const Argument& argument) {
    const std::string named = argument.Named();
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
        !PySequence_Check(value.ptr())) {
        throw py::type_error(named + " must be a sequence of str or bytes, not " + TypeName(value));
    }
    const auto elements = py::reinterpret_borrow<py::sequence>(value);
    std::vector<std::string> texts;
    texts.reserve(elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        texts.push_back(TextNamed(elements[k], named + "[" + std::to_string(k) + "]"));
    }
    return texts;
}

std::vector<double> RealSequence(py::handle value, const Argument& argument, Extent extent) {
    const py::array_t<double, py::array::forcecast> array(
        NumericArray(value, argument, extent, false));
    const auto elements = array.unchecked<1>();
    std::vector<double> result(static_cast<std::size_t>(elements.shape(0)));
    for (py::ssize_t k = 0; k < elements.shape(0); ++k) {
        result[static_cast<std::size_t>(k)] = elements(k);
    }
    return result;
}

std::vector<Tolvane::Complex> ComplexSequence(py::handle value, const Argument& argument,
                                              Extent extent) {
    const py::array_t<std::complex<double>, py::array::forcecast> array(
        NumericArray(value, argument, extent, true));
    const auto elements = array.unchecked<1>();
    std::vector<Tolvane::Complex> result(static_cast<std::size_t>(elements.shape(0)));
    for (py::ssize_t k = 0; k < elements.shape(0); ++k) {
        result[static_cast<std::size_t>(k)] = {elements(k).real(), elements(k).imag()};
    }
    return result;
}

py::array_t<std::complex<double>> ComplexArray(const std::vector<Tolvane::Complex>& values) {
    py::array_t<std::complex<double>> result(static_cast<py::ssize_t>(values.size()));
    auto out = result.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < out.shape(0); ++i) {
        const Tolvane::Complex& z = values[static_cast<std::size_t>(i)];
        out(i) = {z.Real, z.Imaginary};
    }
    return result;
}

void RequireSameLength(const Argument& a, std::size_t aLength, const char* b, std::size_t bLength) {
    if (aLength != bLength) {
        throw py::value_error(std::string(a.function) + ": " + a.name + " has " +
                              std::to_string(aLength) + " elements and " + b + " has " +
                              std::to_string(bLength) + "; they must be as long");
    }
}

void RequireFiniteNonNegative(const Argument& argument, const std::vector<double>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!(values[i] >= 0.0 && std::isfinite(values[i]))) {
            throw py::value_error(
                std::string(argument.function) + ": " + argument.name + "[" + std::to_string(i) +
                "] is " + (std::isnan(values[i]) || values[i] >= 0.0 ? "not finite" : "negative") +
                " (" + std::string(py::repr(py::float_(values[i]))) + ")");
        }
    }
}

}  // namespace vantra_python
