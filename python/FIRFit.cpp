// The least-squares fit and the response evaluator of IPMath in Python: NumPy
// arrays in and out, the inputs copied before the GIL is released.
#include "FIRFit.h"

#include <hwmath/IPMath.h>
#include <pybind11/numpy.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stop_token>
#include <vector>

#include "Arguments.h"
#include "DesignStop.h"

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using vantra_python::Argument;

using Complex128 = py::array_t<std::complex<double>>;

// The most points or taps a call takes; longer input is refused before it is
// converted.
constexpr std::size_t kMaxLength = 32767;

// What IPMath.CreateFIRFit returns: the C++ fields, the sequences as arrays.
struct Fit {
    Complex128 Taps;
    Complex128 Residual;
    double MaxError;
    double RmsError;
    double Condition;
};

// The inputs are copied before the GIL is released, so that other Python
// threads may run, and change their arrays, while the work is done.
Complex128 CalculateFIRResponse(py::handle fs, py::handle taps, py::handle F) {
    constexpr const char* kFunction = "IPMath.CalculateFIRResponse";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const std::vector<Tolvane::Complex> x = vantra_python::ComplexSequence(
        taps, Argument{kFunction, "taps"}, vantra_python::AtMost(kMaxLength));
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"},
                                    vantra_python::AtMost(std::numeric_limits<std::size_t>::max()));
    std::vector<Tolvane::Complex> response;
    {
        const py::gil_scoped_release release;
        response = IPMath::CalculateFIRResponse(rate, x, f);
    }
    return vantra_python::ComplexArray(response);
}

Fit CreateFIRFit(py::handle fs, py::handle nTaps, py::handle H, py::handle F, py::handle W,
                 py::handle Lambda) {
    constexpr const char* kFunction = "IPMath.CreateFIRFit";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const auto count = vantra_python::Count<std::int16_t>(nTaps, Argument{kFunction, "nTaps"});
    const std::vector<Tolvane::Complex> h = vantra_python::ComplexSequence(
        H, Argument{kFunction, "H"}, vantra_python::AtMost(kMaxLength));
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"}, vantra_python::FirstOf(h.size()));
    // A W of another length than H is the library's ValueError to raise.
    const std::vector<double> w =
        W.is_none() ? std::vector<double>()
                    : vantra_python::RealSequence(W, Argument{kFunction, "W"},
                                                  vantra_python::AtMost(kMaxLength));
    const double lambda = vantra_python::Real(Lambda, Argument{kFunction, "Lambda"});

    IPMath::FIRFitOptions options;
    options.W = w;
    options.Lambda = lambda;
    const IPMath::FIRFit fit = vantra_python::InterruptibleDesign([&](std::stop_token stop) {
        return IPMath::CreateFIRFit(rate, count, h, f, options, std::move(stop));
    });
    return {vantra_python::ComplexArray(fit.Taps), vantra_python::ComplexArray(fit.Residual),
            fit.MaxError, fit.RmsError, fit.Condition};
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
        .def_static("CalculateFIRResponse", &CalculateFIRResponse, py::arg("fs"), py::arg("taps"),
                    py::arg("F"),
                    "CalculateFIRResponse(fs, taps, F)\n--\n\n"
                    "The response sum(taps[t]*exp(-2j*pi*F[p]*(t - c)/fs)), "
                    "c = (len(taps) - 1)//2, at each frequency of F: a new complex128 array.\n\n"
                    "fs: the sampling rate (int or float); the frequencies are in its unit.\n"
                    "taps: complex taps, a one-dimensional sequence or array of at most 32767.\n"
                    "F: the real frequencies, a one-dimensional sequence or array.\n\n"
                    "Raises TypeError for None, strings, booleans, objects, dates, masked "
                    "arrays or a complex F; ValueError for more than 32767 taps or input that "
                    "is not one-dimensional; MemoryError when storage runs out.")
        .def_static("CreateFIRFit", &CreateFIRFit, py::arg("fs"), py::arg("nTaps"), py::arg("H"),
                    py::arg("F"), py::arg("W") = py::none(), py::arg("Lambda") = 0.0,
                    "CreateFIRFit(fs, nTaps, H, F, W=None, Lambda=0.0)\n--\n\n"
                    "Weighted, regularised least-squares complex FIR design in "
                    "CreateFIRFilter's conventions: the taps minimising "
                    "sum(W*|R(F) - H|**2) + Lambda*sum(|taps|**2), with a report on the fit "
                    "(an IPMath.FIRFit).\n\n"
                    "fs, nTaps, H, F: as for CreateFIRFilter.\n"
                    "W: None (every point weighs 1) or one finite weight >= 0 per point.\n"
                    "Lambda: the regularisation, a finite real >= 0.\n\n"
                    "Raises TypeError as CreateFIRFilter does, and for a W or Lambda that is "
                    "no real number or sequence of them; IndexError when F is shorter than H; "
                    "ValueError for a negative nTaps, more than 32767 points, a W of another "
                    "length, a negative or non-finite weight or Lambda; OverflowError for an "
                    "nTaps beyond 16 bits; MemoryError when storage runs out. Ctrl-C stops "
                    "the fit and raises KeyboardInterrupt.");
}
