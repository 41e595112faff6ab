// The least-squares fit and the response evaluator of IPMath in Python: NumPy
// arrays in and out, the inputs copied before the GIL is released.
#include "FIRFit.h"

#include <hwmath/IPMath.h>
#include <pybind11/numpy.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "Interrupt.h"
#include "Repr.h"

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using vantra_python::Argument;

using Complex128 = py::array_t<std::complex<double>>;

// The most taps a call takes, and the most points of a fit; longer input is
// refused before it is converted.
constexpr std::size_t kMaxLength = 32767;
constexpr std::size_t kMaxFitPoints = std::numeric_limits<std::int32_t>::max();

// What IPMath.CreateFIRFit returns: the C++ fields, the sequences as arrays.
struct Fit {
    Complex128 Taps;
    Complex128 Residual;
    double MaxError;
    double RmsError;
    double Condition;
    int Rank;
    double TapNorm;
    IPMath::FIRFitRoad Road;
    bool Converged;
};

// A real Delay or None (the centre tap).
std::optional<double> OptionalDelay(py::handle delay, const char* function) {
    if (delay.is_none()) {
        return std::nullopt;
    }
    return vantra_python::Real(delay, Argument{function, "Delay"});
}

// True or False only: 0, 1 and other truthy objects are refused, as a typo
// there would silently change the fit.
bool Flag(py::handle value, const Argument& argument) {
    if (!PyBool_Check(value.ptr())) {
        throw py::type_error(argument.Named() + " must be True or False");
    }
    return value.ptr() == Py_True;
}

Fit ToPython(const IPMath::FIRFit& fit) {
    return {vantra_python::ComplexArray(fit.Taps),
            vantra_python::ComplexArray(fit.Residual),
            fit.MaxError,
            fit.RmsError,
            fit.Condition,
            fit.Rank,
            fit.TapNorm,
            fit.Road,
            fit.Converged};
}

// The inputs are copied before the GIL is released, so that other Python
// threads may run, and change their arrays, while the work is done.
Complex128 CalculateFIRResponse(py::handle fs, py::handle taps, py::handle F, py::handle Delay) {
    constexpr const char* kFunction = "IPMath.CalculateFIRResponse";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const std::vector<Tolvane::Complex> x = vantra_python::ComplexSequence(
        taps, Argument{kFunction, "taps"}, vantra_python::AtMost(kMaxLength));
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"},
                                    vantra_python::AtMost(std::numeric_limits<std::size_t>::max()));
    const std::optional<double> delay = OptionalDelay(Delay, kFunction);
    std::vector<Tolvane::Complex> response;
    {
        const py::gil_scoped_release release;
        response = delay.has_value() ? IPMath::CalculateFIRResponse(rate, x, f, *delay)
                                     : IPMath::CalculateFIRResponse(rate, x, f);
    }
    return vantra_python::ComplexArray(response);
}

Fit CreateFIRFit(py::handle fs, py::handle nTaps, py::handle H, py::handle F, py::handle W,
                 py::handle Lambda, py::handle Delay, py::handle RealTaps, IPMath::FIRNorm Norm) {
    constexpr const char* kFunction = "IPMath.CreateFIRFit";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const auto count = vantra_python::Count<std::int16_t>(nTaps, Argument{kFunction, "nTaps"});
    const std::vector<Tolvane::Complex> h = vantra_python::ComplexSequence(
        H, Argument{kFunction, "H"}, vantra_python::AtMost(kMaxFitPoints));
    // F, and W when given, as long as H: the library would read the first
    // points of a longer F, and an empty W as no weights; here only None
    // means that.
    const std::vector<double> f = vantra_python::RealSequence(F, Argument{kFunction, "F"},
                                                              vantra_python::AtMost(kMaxFitPoints));
    vantra_python::RequireSameLength(Argument{kFunction, "F"}, f.size(), "H", h.size());
    std::vector<double> w;
    if (!W.is_none()) {
        const Argument weights{kFunction, "W"};
        w = vantra_python::RealSequence(W, weights, vantra_python::AtMost(kMaxFitPoints));
        vantra_python::RequireSameLength(weights, w.size(), "H", h.size());
        vantra_python::RequireFiniteNonNegative(weights, w);
    }
    const double lambda = vantra_python::Real(Lambda, Argument{kFunction, "Lambda"});
    const std::optional<double> delay = OptionalDelay(Delay, kFunction);
    const bool realTaps = Flag(RealTaps, Argument{kFunction, "RealTaps"});

    IPMath::FIRFitOptions options;
    options.W = w;
    options.Lambda = lambda;
    options.Delay = delay;
    options.RealTaps = realTaps;
    options.Norm = Norm;
    const IPMath::FIRFit fit = vantra_python::Interruptible([&](std::stop_token stop) {
        return IPMath::CreateFIRFit(rate, count, h, f, options, std::move(stop));
    });
    return ToPython(fit);
}

}  // namespace

py::object FIRFitObject(const IPMath::FIRFit& fit) { return py::cast(ToPython(fit)); }

void BindFIRFit(py::module_& m) {
    auto ipmath = py::reinterpret_borrow<py::class_<IPMath>>(m.attr("IPMath"));
    py::enum_<IPMath::FIRNorm> norm(ipmath, "FIRNorm", "What IPMath.CreateFIRFit minimises.");
    vantra_python::QualifiedRepr(norm, "IPMath.FIRNorm");
    norm.value("LeastSquares", IPMath::FIRNorm::LeastSquares,
               "sum(W*|R(F) - H|**2) + Lambda*sum(|taps|**2).")
        .value("Max", IPMath::FIRNorm::Max,
               "max(W*|R(F) - H|), the complex equiripple fit; a weight of 0 drops the point.");
    py::enum_<IPMath::FIRFitRoad> road(ipmath, "FIRFitRoad",
                                       "Which solver IPMath.CreateFIRFit ran.");
    vantra_python::QualifiedRepr(road, "IPMath.FIRFitRoad");
    road.value("Zero", IPMath::FIRFitRoad::Zero,
               "No solver: no taps, or zero taps fit better than the solver's.")
        .value("Toeplitz", IPMath::FIRFitRoad::Toeplitz,
               "The Toeplitz normal equations, refined; no n x nTaps matrix stored.")
        .value("QR", IPMath::FIRFitRoad::QR, "Householder QR of the stored scaled matrix.")
        .value("LeastNorm", IPMath::FIRFitRoad::LeastNorm,
               "Under-determined, of full row rank: QR of the adjoint.")
        .value("SVD", IPMath::FIRFitRoad::SVD,
               "The singular values of the triangular factor, truncated as "
               "numpy.linalg.lstsq truncates: rank-deficient or nearly so.");
    py::class_<Fit>(ipmath, "FIRFit", "What IPMath.CreateFIRFit found.")
        .def_readonly("Taps", &Fit::Taps, "The taps, complex128, tap 0 first.")
        .def_readonly("Residual", &Fit::Residual,
                      "R(F[p]) - H[p] at every point, complex128, R as CalculateFIRResponse "
                      "gives it.")
        .def_readonly("MaxError", &Fit::MaxError, "The largest |Residual|.")
        .def_readonly("RmsError", &Fit::RmsError, "sqrt(sum(W*|Residual|**2) / sum(W)).")
        .def_readonly("Condition", &Fit::Condition,
                      "An estimate of the 2-norm condition number of the scaled matrix "
                      "solved; inf for an under-determined fit.")
        .def_readonly("Rank", &Fit::Rank, "The numerical rank used.")
        .def_readonly("TapNorm", &Fit::TapNorm, "The taps' 2-norm, the fit's noise gain.")
        .def_readonly("Road", &Fit::Road, "The solver that ran, an IPMath.FIRFitRoad.")
        .def_readonly("Converged", &Fit::Converged,
                      "Always True for least squares; for FIRNorm.Max whether MaxError is "
                      "certified within 0.1 % of the optimum.")
        .def("__repr__", [](const Fit& fit) {
            using vantra_python::Shown;
            return vantra_python::Repr("IPMath.FIRFit",
                                       {{"Taps", vantra_python::ShownArray(fit.Taps)},
                                        {"Residual", vantra_python::ShownArray(fit.Residual)},
                                        {"MaxError", Shown(py::float_(fit.MaxError))},
                                        {"RmsError", Shown(py::float_(fit.RmsError))},
                                        {"Condition", Shown(py::float_(fit.Condition))},
                                        {"Rank", Shown(py::int_(fit.Rank))},
                                        {"TapNorm", Shown(py::float_(fit.TapNorm))},
                                        {"Road", Shown(py::cast(fit.Road))},
                                        {"Converged", Shown(py::bool_(fit.Converged))}});
        });
    ipmath
        .def_static("CalculateFIRResponse", &CalculateFIRResponse, py::arg("fs"), py::arg("taps"),
                    py::arg("F"), py::arg("Delay") = py::none(),
                    "CalculateFIRResponse(fs, taps, F, Delay=None)\n--\n\n"
                    "The response sum(taps[t]*exp(-2j*pi*F[p]*(t - c)/fs)), "
                    "c = Delay, or (len(taps) - 1)//2 when it is None, at each frequency of F: "
                    "a new complex128 array.\n\n"
                    "fs: the sampling rate (int or float); the frequencies are in its unit.\n"
                    "taps: complex taps, a one-dimensional sequence or array of at most 32767.\n"
                    "F: the real frequencies, a one-dimensional sequence or array.\n"
                    "Delay: None or a finite real, the delay of tap 0 being -Delay.\n\n"
                    "Raises TypeError for None, strings, booleans, objects, dates, masked "
                    "arrays or a complex F; ValueError for more than 32767 taps, a non-finite "
                    "Delay or input that is not one-dimensional; MemoryError when storage runs "
                    "out.")
        .def_static("CreateFIRFit", &CreateFIRFit, py::arg("fs"), py::arg("nTaps"), py::arg("H"),
                    py::arg("F"), py::arg("W") = py::none(), py::arg("Lambda") = 0.0,
                    py::arg("Delay") = py::none(), py::arg("RealTaps") = false,
                    py::arg("Norm") = IPMath::FIRNorm::LeastSquares,
                    "CreateFIRFit(fs, nTaps, H, F, W=None, Lambda=0.0, Delay=None, "
                    "RealTaps=False, Norm=IPMath.FIRNorm.LeastSquares)\n--\n\n"
                    "Weighted, regularised least-squares complex FIR design in "
                    "CreateFIRFilter's conventions: the taps minimising "
                    "sum(W*|R(F) - H|**2) + Lambda*sum(|taps|**2), with a report on the fit "
                    "(an IPMath.FIRFit).\n\n"
                    "fs, nTaps, H, F: as for CreateFIRFilter.\n"
                    "W: None (every point weighs 1) or one finite weight >= 0 per point.\n"
                    "Lambda: the regularisation, a finite real >= 0; 0 with FIRNorm.Max.\n"
                    "Delay: None (the centre tap) or a finite real: tap t sits at a delay of "
                    "t - Delay samples.\n"
                    "RealTaps: True to constrain the taps to real values.\n"
                    "Norm: IPMath.FIRNorm.LeastSquares or IPMath.FIRNorm.Max (equiripple).\n\n"
                    "Raises TypeError as CreateFIRFilter does, and for a W, Lambda or Delay "
                    "that is no real number or sequence of them, a RealTaps that is not a bool "
                    "or a Norm that is not an IPMath.FIRNorm; ValueError for an F or a W of "
                    "another length than H (an empty W included), a negative nTaps, more than "
                    "2**31 - 1 points, a negative or non-finite weight or "
                    "Lambda, a Lambda "
                    "other than 0 with FIRNorm.Max, a non-finite Delay; OverflowError for an "
                    "nTaps beyond 16 bits; MemoryError when storage runs out. Ctrl-C stops the "
                    "fit and raises KeyboardInterrupt.");
}
