// The I/Q calibration of IPMath in Python: floats and a Python complex for one
// pair, NumPy arrays for the correction, the inputs copied before the GIL is
// released.
#include "IQCorrection.h"

#include <hwmath/IPMath.h>
#include <pybind11/complex.h>
#include <pybind11/numpy.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "FIRFit.h"
#include "Interrupt.h"
#include "Repr.h"

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using vantra_python::Argument;

// The most points a correction takes; longer input is refused before it is
// converted.
constexpr std::size_t kMaxPoints = std::numeric_limits<std::int32_t>::max();

// What IPMath.CreateIQCorrection returns: the C++ fields, the sequences as arrays.
struct Correction {
    py::array_t<std::complex<double>> Taps;
    py::array_t<std::complex<double>> Wanted;
    py::array_t<double> ImageRejection;
    py::array_t<double> Uncorrected;
    double WorstImageRejection;
    py::object Fit;
};

py::array_t<double> RealArray(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

double CalculateImageRejection(py::handle beta, py::handle theta) {
    constexpr const char* kFunction = "IPMath.CalculateImageRejection";
    return IPMath::CalculateImageRejection(
        vantra_python::Real(beta, Argument{kFunction, "beta"}),
        vantra_python::Real(theta, Argument{kFunction, "theta"}));
}

std::complex<double> CalculateIQCoefficient(py::handle beta, py::handle theta) {
    constexpr const char* kFunction = "IPMath.CalculateIQCoefficient";
    const Tolvane::Complex w =
        IPMath::CalculateIQCoefficient(vantra_python::Real(beta, Argument{kFunction, "beta"}),
                                       vantra_python::Real(theta, Argument{kFunction, "theta"}));
    return {w.Real, w.Imaginary};
}

Correction CreateIQCorrection(py::handle fs, py::handle nTaps, py::handle F, py::handle I,
                              py::handle Q, py::handle IQ, py::handle W, py::handle Lambda) {
    constexpr const char* kFunction = "IPMath.CreateIQCorrection";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const auto count = vantra_python::Count<std::int16_t>(nTaps, Argument{kFunction, "nTaps"});
    // Sequences of other lengths than F are the library's ValueError to raise.
    const auto sequence = [&](py::handle value, const char* name) {
        return vantra_python::RealSequence(value, Argument{kFunction, name},
                                           vantra_python::AtMost(kMaxPoints));
    };
    const std::vector<double> f = sequence(F, "F");
    const std::vector<double> i = sequence(I, "I");
    const std::vector<double> q = sequence(Q, "Q");
    const std::vector<double> iq = sequence(IQ, "IQ");
    const std::vector<double> w = W.is_none() ? std::vector<double>() : sequence(W, "W");
    if (!W.is_none() && w.size() != f.size()) {
        throw py::value_error(std::string(kFunction) + ": W has " + std::to_string(w.size()) +
                              " weights for " + std::to_string(f.size()) +
                              " points: give one per point, or None for equal weights");
    }
    const double lambda = vantra_python::Real(Lambda, Argument{kFunction, "Lambda"});

    const IPMath::IQCorrection c = vantra_python::Interruptible([&](std::stop_token stop) {
        return IPMath::CreateIQCorrection(rate, count, f, i, q, iq, {w, lambda}, std::move(stop));
    });
    return {vantra_python::ComplexArray(c.Taps),
            vantra_python::ComplexArray(c.Wanted),
            RealArray(c.ImageRejection),
            RealArray(c.Uncorrected),
            c.WorstImageRejection,
            FIRFitObject(c.Fit)};
}

}  // namespace

void BindIQCorrection(py::module_& m) {
    auto ipmath = py::reinterpret_borrow<py::class_<IPMath>>(m.attr("IPMath"));
    py::class_<Correction>(ipmath, "IQCorrection", "What IPMath.CreateIQCorrection found.")
        .def_readonly("Taps", &Correction::Taps,
                      "The correction w as FIR taps, complex128, tap t at delay t - c: send "
                      "x = s + w (*) conj(s).")
        .def_readonly("Wanted", &Correction::Wanted,
                      "CalculateIQCoefficient of each point's beta and theta, complex128: the "
                      "response of w at F[p] that nulls the image landing there.")
        .def_readonly("ImageRejection", &Correction::ImageRejection,
                      "Predicted image rejection after correction (dB, float64): "
                      "-20*log10(|R(F) - Wanted|).")
        .def_readonly("Uncorrected", &Correction::Uncorrected,
                      "CalculateImageRejection of each point's beta and theta (dB, float64).")
        .def_readonly("WorstImageRejection", &Correction::WorstImageRejection,
                      "The least ImageRejection over points of positive weight (dB); inf "
                      "without any.")
        .def_readonly("Fit", &Correction::Fit, "The fit of Wanted, an IPMath.FIRFit.")
        .def("__repr__", [](const Correction& c) {
            return vantra_python::Repr(
                "IPMath.IQCorrection",
                {{"Taps", vantra_python::ShownArray(c.Taps)},
                 {"Wanted", vantra_python::ShownArray(c.Wanted)},
                 {"ImageRejection", vantra_python::ShownArray(c.ImageRejection)},
                 {"Uncorrected", vantra_python::ShownArray(c.Uncorrected)},
                 {"WorstImageRejection", vantra_python::Shown(py::float_(c.WorstImageRejection))},
                 {"Fit", vantra_python::Shown(c.Fit)}});
        });
    ipmath
        .def_static("CalculateImageRejection", &CalculateImageRejection, py::arg("beta"),
                    py::arg("theta"),
                    "CalculateImageRejection(beta, theta)\n--\n\n"
                    "Image rejection of an I/Q pair (float, dB): 10*log10((1 + beta**2 + "
                    "2*beta*cos(theta)) / (1 + beta**2 - 2*beta*cos(theta))); inf for a "
                    "perfect pair.\n\n"
                    "beta, theta: as CalculateBeta and CalculateTheta give them (theta in "
                    "radians). Never raises for floats: NaN gives NaN. TypeError for a "
                    "non-number.")
        .def_static("CalculateIQCoefficient", &CalculateIQCoefficient, py::arg("beta"),
                    py::arg("theta"),
                    "CalculateIQCoefficient(beta, theta)\n--\n\n"
                    "The coefficient w = (g - 1)/(g + 1), g = beta*exp(1j*theta), that nulls "
                    "the image when x = s + w*conj(s) is sent in place of s (complex); 0 for a "
                    "perfect pair.\n\n"
                    "beta, theta: as for CalculateImageRejection. Never raises for floats. "
                    "TypeError for a non-number.")
        .def_static("CreateIQCorrection", &CreateIQCorrection, py::arg("fs"), py::arg("nTaps"),
                    py::arg("F"), py::arg("I"), py::arg("Q"), py::arg("IQ"),
                    py::arg("W") = py::none(), py::arg("Lambda") = 0.0,
                    "CreateIQCorrection(fs, nTaps, F, I, Q, IQ, W=None, Lambda=0.0)\n--\n\n"
                    "An I/Q modulator's image correction across its band (an "
                    "IPMath.IQCorrection): the nTaps FIR taps w, fitted by CreateFIRFit to "
                    "CalculateIQCoefficient of each point's beta and theta at F, for sending "
                    "x = s + w (*) conj(s).\n\n"
                    "fs: the sampling rate; the frequencies are in its unit.\n"
                    "nTaps: the number of taps (int, 0 to 32767).\n"
                    "F: the signed offset of each point from the carrier.\n"
                    "I, Q, IQ: the readings in dB at F of the I path alone, the Q path alone "
                    "and both driven with the same tone, one per point.\n"
                    "W: None (every point weighs 1) or one finite weight >= 0 per point; a "
                    "point of weight 0 takes no part and its readings may be NaN.\n"
                    "Lambda: the regularisation of the taps, a finite real >= 0.\n\n"
                    "Raises TypeError for arguments that are no real numbers or sequences of "
                    "them; ValueError for sequences of different lengths or of more than "
                    "2**31 - 1 points, a point of positive weight whose readings fit no angle, a "
                    "negative nTaps, a negative or non-finite weight or Lambda; OverflowError "
                    "for an nTaps beyond 16 bits; MemoryError when storage runs out. Ctrl-C "
                    "stops the correction and raises KeyboardInterrupt.");
}
