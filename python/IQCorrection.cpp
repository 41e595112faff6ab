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
    py::array_t<double> Variance;
    py::array_t<double> ImageRejection;
    py::array_t<double> Uncorrected;
    double WorstImageRejection;
    double WorstImageRejectionLow;
    int TapCount;
    double Lambda;
    std::pair<double, double> Band;
    bool OneSided;
    py::object Fit;
};

py::array_t<double> RealArray(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

Correction ToPython(const IPMath::IQCorrection& c) {
    return {vantra_python::ComplexArray(c.Taps),
            vantra_python::ComplexArray(c.Wanted),
            RealArray(c.Variance),
            RealArray(c.ImageRejection),
            RealArray(c.Uncorrected),
            c.WorstImageRejection,
            c.WorstImageRejectionLow,
            c.TapCount,
            c.Lambda,
            {c.Band.Low, c.Band.High},
            c.OneSided,
            FIRFitObject(c.Fit)};
}

// None, or one weight per point; other lengths are refused here, before the
// library sees them, with the remedy.
std::vector<double> Weights(py::handle W, std::size_t n, const char* function) {
    if (W.is_none()) {
        return {};
    }
    std::vector<double> w =
        vantra_python::RealSequence(W, Argument{function, "W"}, vantra_python::AtMost(kMaxPoints));
    if (w.size() != n) {
        throw py::value_error(std::string(function) + ": W has " + std::to_string(w.size()) +
                              " weights for " + std::to_string(n) +
                              " points: give one per point, or None for equal weights");
    }
    return w;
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
                              py::handle Q, py::handle IQ, py::handle W, py::handle Lambda,
                              py::handle ReadingNoise, py::handle ReadingStep) {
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
    const std::vector<double> w = Weights(W, f.size(), kFunction);
    IPMath::IQCorrectionOptions options;
    options.W = w;
    options.Lambda = vantra_python::Real(Lambda, Argument{kFunction, "Lambda"});
    options.ReadingNoise = vantra_python::Real(ReadingNoise, Argument{kFunction, "ReadingNoise"});
    options.ReadingStep = vantra_python::Real(ReadingStep, Argument{kFunction, "ReadingStep"});

    const IPMath::IQCorrection c = vantra_python::Interruptible([&](std::stop_token stop) {
        return IPMath::CreateIQCorrection(rate, count, f, i, q, iq, options, std::move(stop));
    });
    return ToPython(c);
}

Correction CreateIQReceiveCorrection(py::handle fs, py::handle nTaps, py::handle F,
                                     py::handle Wanted, py::handle Image, py::handle W,
                                     py::handle Lambda, py::handle CaptureSNR) {
    constexpr const char* kFunction = "IPMath.CreateIQReceiveCorrection";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const auto count = vantra_python::Count<std::int16_t>(nTaps, Argument{kFunction, "nTaps"});
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"}, vantra_python::AtMost(kMaxPoints));
    const auto outputs = [&](py::handle value, const char* name) {
        return vantra_python::ComplexSequence(value, Argument{kFunction, name},
                                              vantra_python::AtMost(kMaxPoints));
    };
    const std::vector<Tolvane::Complex> wanted = outputs(Wanted, "Wanted");
    const std::vector<Tolvane::Complex> image = outputs(Image, "Image");
    const std::vector<double> w = Weights(W, f.size(), kFunction);
    IPMath::IQReceiveOptions options;
    options.W = w;
    options.Lambda = vantra_python::Real(Lambda, Argument{kFunction, "Lambda"});
    options.CaptureSNR = vantra_python::Real(CaptureSNR, Argument{kFunction, "CaptureSNR"});

    return ToPython(vantra_python::Interruptible([&](std::stop_token stop) {
        return IPMath::CreateIQReceiveCorrection(rate, count, f, wanted, image, options,
                                                 std::move(stop));
    }));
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
        .def_readonly("Variance", &Correction::Variance,
                      "E|dWanted|**2 of each point from the reading noise, to first order "
                      "(float64); 0 with exact readings.")
        .def_readonly("ImageRejection", &Correction::ImageRejection,
                      "Predicted image rejection after correction (dB, float64): "
                      "-20*log10(|R(F) - Wanted|) with exact readings; with noisy ones the "
                      "expected rejection against the true coefficient, bias**2 plus the "
                      "variance of R(F).")
        .def_readonly("Uncorrected", &Correction::Uncorrected,
                      "CalculateImageRejection of each point's beta and theta (dB, float64).")
        .def_readonly("WorstImageRejection", &Correction::WorstImageRejection,
                      "The worst rejection over points of positive weight (dB): the least "
                      "ImageRejection with exact readings, the median worst given the noise "
                      "with noisy ones; inf without any.")
        .def_readonly("WorstImageRejectionLow", &Correction::WorstImageRejectionLow,
                      "A 90 % lower bound on the true worst rejection (dB); "
                      "WorstImageRejection with exact readings.")
        .def_readonly("TapCount", &Correction::TapCount,
                      "The taps chosen: nTaps with exact readings; with noisy ones 0, 1 or an "
                      "odd count up to nTaps.")
        .def_readonly("Lambda", &Correction::Lambda, "The Lambda of the chosen fit.")
        .def_readonly("Band", &Correction::Band,
                      "(lowest, highest) F of positive weight: the band whose images the "
                      "correction nulls; (nan, nan) without such points.")
        .def_readonly("OneSided", &Correction::OneSided,
                      "Whether the points of positive weight lie on one side of the carrier: "
                      "the figures then hold for that side alone.")
        .def_readonly("Fit", &Correction::Fit, "The fit of Wanted, an IPMath.FIRFit.")
        .def("__repr__", [](const Correction& c) {
            return vantra_python::Repr(
                "IPMath.IQCorrection",
                {{"Taps", vantra_python::ShownArray(c.Taps)},
                 {"Wanted", vantra_python::ShownArray(c.Wanted)},
                 {"ImageRejection", vantra_python::ShownArray(c.ImageRejection)},
                 {"Uncorrected", vantra_python::ShownArray(c.Uncorrected)},
                 {"WorstImageRejection", vantra_python::Shown(py::float_(c.WorstImageRejection))},
                 {"WorstImageRejectionLow",
                  vantra_python::Shown(py::float_(c.WorstImageRejectionLow))},
                 {"TapCount", vantra_python::Shown(py::int_(c.TapCount))},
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
                    py::arg("ReadingNoise") = 0.0, py::arg("ReadingStep") = 0.0,
                    "CreateIQCorrection(fs, nTaps, F, I, Q, IQ, W=None, Lambda=0.0, "
                    "ReadingNoise=0.0, ReadingStep=0.0)\n--\n\n"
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
                    "Lambda: the regularisation of the taps, a finite real >= 0.\n"
                    "ReadingNoise: the rms noise of one reading in dB, a finite real >= 0; "
                    "above 0 the fit weighs each point by W over its variance and the "
                    "correction's size is chosen (TapCount).\n"
                    "ReadingStep: the readings' quantisation step in dB, counted as noise of "
                    "step/sqrt(12).\n\n"
                    "Raises TypeError for arguments that are no real numbers or sequences of "
                    "them; ValueError for sequences of different lengths or of more than "
                    "2**31 - 1 points, a point of positive weight whose readings fit no angle, a "
                    "negative nTaps, a negative or non-finite weight, Lambda, ReadingNoise or "
                    "ReadingStep; OverflowError "
                    "for an nTaps beyond 16 bits; MemoryError when storage runs out. Ctrl-C "
                    "stops the correction and raises KeyboardInterrupt.")
        .def_static("CreateIQReceiveCorrection", &CreateIQReceiveCorrection, py::arg("fs"),
                    py::arg("nTaps"), py::arg("F"), py::arg("Wanted"), py::arg("Image"),
                    py::arg("W") = py::none(), py::arg("Lambda") = 0.0,
                    py::arg("CaptureSNR") = std::numeric_limits<double>::infinity(),
                    "CreateIQReceiveCorrection(fs, nTaps, F, Wanted, Image, W=None, Lambda=0.0, "
                    "CaptureSNR=inf)\n--\n\n"
                    "A demodulator's image correction across its band (an "
                    "IPMath.IQCorrection): the FIR taps v for z = r + v (*) conj(r) after the "
                    "demodulator, fitted at -F to -Image/conj(Wanted).\n\n"
                    "fs: the sampling rate; the frequencies are in its unit.\n"
                    "nTaps: the number of taps (int, 0 to 32767).\n"
                    "F: the signed offset of each test tone from the LO.\n"
                    "Wanted, Image: the demodulator's complex output at +F and at -F for the "
                    "tone at F, one per point (FFT bins of a capture, any common scale).\n"
                    "W: None (every point weighs 1) or one finite weight >= 0 per point.\n"
                    "Lambda: the regularisation of the taps, a finite real >= 0.\n"
                    "CaptureSNR: |Wanted|**2 over one bin's noise power, dB; inf for exact "
                    "captures, finite to have the size chosen (TapCount).\n\n"
                    "Raises TypeError for arguments of the wrong kind; ValueError for sequences "
                    "of different lengths, a point of positive weight with no coefficient "
                    "(Wanted 0, or not finite), CaptureSNR NaN or -inf, a negative nTaps, a "
                    "negative or non-finite weight or Lambda; OverflowError for an nTaps beyond "
                    "16 bits; MemoryError when storage runs out. Ctrl-C stops the correction "
                    "and raises KeyboardInterrupt.");
}
