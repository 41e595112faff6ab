// The least-squares fit and the response evaluator of IPMath in Python: NumPy
// arrays in and out, the inputs copied before the GIL is released.
#include "FIRFit.h"

#include <hwmath/IPMath.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;

using ComplexArray = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// What IPMath.CreateFIRFit returns: the C++ fields, the sequences as arrays.
struct Fit {
    ComplexArray Taps;
    ComplexArray Residual;
    double MaxError;
    double RmsError;
    double Condition;
};

void RequireOneDimension(const py::array& array, const char* function, const char* name) {
    if (array.ndim() != 1) {
        throw py::value_error(std::string("IPMath.") + function + ": " + name +
                              " must be one-dimensional, not " + std::to_string(array.ndim()) +
                              "-dimensional");
    }
}

std::vector<Tolvane::Complex> FromArray(const ComplexArray& array) {
    const auto values = array.unchecked<1>();
    std::vector<Tolvane::Complex> result(static_cast<std::size_t>(values.shape(0)));
    for (py::ssize_t i = 0; i < values.shape(0); ++i) {
        result[static_cast<std::size_t>(i)] = {values(i).real(), values(i).imag()};
    }
    return result;
}

std::vector<double> FromArray(const DoubleArray& array) {
    return {array.data(), array.data() + array.size()};
}

ComplexArray ToArray(const std::vector<Tolvane::Complex>& values) {
    ComplexArray result(static_cast<py::ssize_t>(values.size()));
    auto out = result.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < out.shape(0); ++i) {
        const Tolvane::Complex& z = values[static_cast<std::size_t>(i)];
        out(i) = {z.Real, z.Imaginary};
    }
    return result;
}

ComplexArray CalculateFIRResponse(double fs, const ComplexArray& taps, const DoubleArray& F) {
    RequireOneDimension(taps, "CalculateFIRResponse", "taps");
    RequireOneDimension(F, "CalculateFIRResponse", "F");
    const std::vector<Tolvane::Complex> x = FromArray(taps);
    const std::vector<double> f = FromArray(F);
    std::vector<Tolvane::Complex> response;
    {
        const py::gil_scoped_release release;
        response = IPMath::CalculateFIRResponse(fs, x, f);
    }
    return ToArray(response);
}

Fit CreateFIRFit(double fs, long long nTaps, const ComplexArray& H, const DoubleArray& F,
                 const std::optional<DoubleArray>& W, double Lambda) {
    RequireOneDimension(H, "CreateFIRFit", "H");
    RequireOneDimension(F, "CreateFIRFit", "F");
    if (W) {
        RequireOneDimension(*W, "CreateFIRFit", "W");
    }
    if (nTaps < std::numeric_limits<std::int16_t>::min() ||
        nTaps > std::numeric_limits<std::int16_t>::max()) {
        throw std::overflow_error("IPMath.CreateFIRFit: nTaps (" + std::to_string(nTaps) +
                                  ") does not fit a signed 16-bit count");
    }
    const std::vector<Tolvane::Complex> h = FromArray(H);
    const std::vector<double> f = FromArray(F);
    const std::vector<double> w = W ? FromArray(*W) : std::vector<double>();

    IPMath::FIRFit fit;
    {
        const py::gil_scoped_release release;
        IPMath::FIRFitOptions options;
        options.W = w;
        options.Lambda = Lambda;
        fit = IPMath::CreateFIRFit(fs, static_cast<std::int16_t>(nTaps), h, f, options);
    }
    return {ToArray(fit.Taps), ToArray(fit.Residual), fit.MaxError, fit.RmsError, fit.Condition};
}

}  // namespace

void BindFIRFit(py::module_& m) {
    auto ipmath = py::reinterpret_borrow<py::class_<IPMath>>(m.attr("IPMath"));
    py::class_<Fit>(ipmath, "FIRFit", "What IPMath.CreateFIRFit found.")
        .def_readonly("Taps", &Fit::Taps, "The taps, complex128, tap 0 first.")
        .def_readonly("Residual", &Fit::Residual,
                      "R(F[p]) - H[p] at every point, complex128, R as CalculateFIRResponse "
                      "gives it.")
        .def_readonly("MaxError", &Fit::MaxError, "The largest |Residual|.")
        .def_readonly("RmsError", &Fit::RmsError, "sqrt(sum(W*|Residual|**2) / sum(W)).")
        .def_readonly("Condition", &Fit::Condition,
                      "An estimate of the 2-norm condition number of the scaled matrix "
                      "solved; inf for an under-determined fit.");
    ipmath
        .def_static("CalculateFIRResponse", &CalculateFIRResponse, py::arg("fs"),
                    py::arg("taps").none(false), py::arg("F").none(false),
                    "The response sum taps[t]*exp(-2j*pi*F[p]*(t - c)/fs), "
                    "c = (len(taps) - 1)//2, at each frequency of F, as complex128. Raises "
                    "ValueError for more than 32767 taps.")
        .def_static("CreateFIRFit", &CreateFIRFit, py::arg("fs"), py::arg("nTaps"),
                    py::arg("H").none(false), py::arg("F").none(false), py::arg("W") = py::none(),
                    py::arg("Lambda") = 0.0,
                    "Weighted, regularised least-squares complex FIR design in "
                    "CreateFIRFilter's conventions: the taps minimising "
                    "sum(W*|R(F) - H|**2) + Lambda*sum(|taps|**2), with a report on the fit "
                    "(an IPMath.FIRFit). W: None (every point weighs 1) or one finite weight "
                    ">= 0 per point. Raises IndexError when F is shorter than H, ValueError "
                    "for a negative nTaps, more than 32767 points, a W of another length, a "
                    "negative or non-finite weight or Lambda, OverflowError for an nTaps "
                    "beyond 16 bits.");
}
