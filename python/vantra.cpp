// The Python face of hwmath and cancelmath: each class and static function
// under its C++ name, calling the shared libraries. C++ errors leave as
// Python's (std::out_of_range as IndexError, std::invalid_argument and
// std::length_error as ValueError) with their messages.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FIRFit.h"

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Hardware::IPUtilities;
using Morvek::Vantra::NPR::NPRIP;

// Any array, sequence or scalar that NumPy can turn into these types.
using ComplexArray = py::array_t<std::complex<double>, py::array::c_style | py::array::forcecast>;
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

void RequireOneDimension(const py::array& array, const char* name) {
    if (array.ndim() != 1) {
        throw py::value_error(std::string("IPMath.CreateFIRFilter: ") + name +
                              " must be one-dimensional, not " + std::to_string(array.ndim()) +
                              "-dimensional");
    }
}

// The taps as a new complex128 array. The inputs are copied before the GIL is
// released, so that other Python threads may run, and change their arrays,
// while the design is computed.
ComplexArray CreateFIRFilter(double fs, long long nTaps, const ComplexArray& H,
                             const DoubleArray& F) {
    RequireOneDimension(H, "H");
    RequireOneDimension(F, "F");
    if (nTaps < std::numeric_limits<std::int16_t>::min() ||
        nTaps > std::numeric_limits<std::int16_t>::max()) {
        throw std::overflow_error("IPMath.CreateFIRFilter: nTaps (" + std::to_string(nTaps) +
                                  ") does not fit a signed 16-bit count");
    }
    const auto responses = H.unchecked<1>();
    std::vector<Tolvane::Complex> h(static_cast<std::size_t>(responses.shape(0)));
    for (py::ssize_t p = 0; p < responses.shape(0); ++p) {
        h[static_cast<std::size_t>(p)] = {responses(p).real(), responses(p).imag()};
    }
    const std::vector<double> f(F.data(), F.data() + F.size());

    std::vector<Tolvane::Complex> taps;
    {
        const py::gil_scoped_release release;
        taps = IPMath::CreateFIRFilter(fs, static_cast<std::int16_t>(nTaps), h, f);
    }

    ComplexArray result(static_cast<py::ssize_t>(taps.size()));
    auto out = result.mutable_unchecked<1>();
    for (py::ssize_t t = 0; t < out.shape(0); ++t) {
        const Tolvane::Complex& tap = taps[static_cast<std::size_t>(t)];
        out(t) = {tap.Real, tap.Imaginary};
    }
    return result;
}

void BindIPMath(py::module_& m) {
    py::class_<IPMath>(m, "IPMath",
                       "Calculations on readings from instrument hardware (hwmath). Readings "
                       "are in dB to any common reference; angles are in radians.")
        .def(py::init<>())
        .def_static("CalculateBeta", &IPMath::CalculateBeta, py::arg("i"), py::arg("q"),
                    py::arg("iq"),
                    "Gain imbalance beta of an I/Q pair, 10**((q - i)*0.05); iq is not used.")
        .def_static("CalculateTheta", &IPMath::CalculateTheta, py::arg("i"), py::arg("q"),
                    py::arg("iq"),
                    "Quadrature skew theta in [-pi/2, pi/2] from the readings of the I path, "
                    "the Q path and both together; NaN when they fit no angle.")
        .def_static("CreateFIRFilter", &CreateFIRFilter, py::arg("fs"), py::arg("nTaps"),
                    py::arg("H").none(false), py::arg("F").none(false),
                    "Least-squares complex FIR design: the nTaps taps (complex128, tap 0 "
                    "first) whose response sum h[t]*exp(-2j*pi*f*(t - c)/fs), "
                    "c = (nTaps - 1)//2, comes closest to the complex responses H at the "
                    "frequencies F. F must have at least len(H) elements. Raises IndexError "
                    "when F is shorter than H, ValueError for a negative nTaps or more than "
                    "32767 points, OverflowError for an nTaps beyond 16 bits.");
}

// A check may wait 10 s: other Python threads run meanwhile.
void BindIPUtilities(py::module_& m) {
    using Outcome = IPUtilities::PingOutcome;
    py::class_<IPUtilities> utilities(
        m, "IPUtilities", "Whether a network host answers ICMP echo requests (hwmath, IPv4).");
    py::enum_<Outcome>(utilities, "PingOutcome", "What a reachability check found.")
        .value("Reachable", Outcome::Reachable, "The host answered one of the echo requests.")
        .value("NoReply", Outcome::NoReply, "None of the four requests was answered.")
        .value("AddressNotFound", Outcome::AddressNotFound,
               "No IPv4 address was found for the text; no request was sent.")
        .value("CheckNotPossible", Outcome::CheckNotPossible,
               "This system does not let the process send ICMP echo requests.");
    utilities.def(py::init<>())
        .def_static("Ping", &IPUtilities::Ping, py::arg("address"),
                    py::call_guard<py::gil_scoped_release>(),
                    "True when the host given by name or dotted IPv4 text answers an echo "
                    "request, or when the check cannot be carried out; waits at most 10 s "
                    "plus the name look-up.")
        .def_static("CheckReachability", &IPUtilities::CheckReachability, py::arg("address"),
                    py::call_guard<py::gil_scoped_release>(),
                    "The same check as Ping, reporting why: Ping is True exactly for "
                    "Reachable and CheckNotPossible.");
}

void BindNPRIP(py::module_& m) {
    py::class_<NPRIP>(m, "NPRIP",
                      "Phase and power settings of a two-probe cancellation procedure "
                      "(cancelmath), from power readings in dB. Phases are in radians.")
        .def(py::init<>())
        .def_static("CalculateProbe1Phase", &NPRIP::CalculateProbe1Phase, py::arg("power"),
                    "Phase of probe 1, the phase reference: always +0.0.")
        .def_static("CalculateProbe1Power", &NPRIP::CalculateProbe1Power, py::arg("power"),
                    "Power of probe 1: power unchanged.")
        .def_static("CalculateProbe2Phase", &NPRIP::CalculateProbe2Phase, py::arg("p1"),
                    py::arg("p2"),
                    "Phase phi in [0, pi] for probe 2 from the reading p1 of probe 1 alone "
                    "and p2 of both probes.")
        .def_static("CalculateCancelPhase", &NPRIP::CalculateCancelPhase, py::arg("p1"),
                    py::arg("p2"), "The mirror phase 2*pi - phi, in [pi, 2*pi].")
        .def_static("CalculateFinalPhase", &NPRIP::CalculateFinalPhase, py::arg("p1"),
                    py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    "phi when p3 < p4, else 2*pi - phi.")
        .def_static("CalculateFinalPower", &NPRIP::CalculateFinalPower, py::arg("p1"),
                    py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    "p3 when p3 < p4, else p4: the same choice as CalculateFinalPhase.");
}

}  // namespace

PYBIND11_MODULE(vantra, m) {
    m.doc() = "Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.";
    BindIPMath(m);
    BindFIRFit(m);
    BindIPUtilities(m);
    BindNPRIP(m);
}
