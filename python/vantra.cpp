// The Python face of hwmath and cancelmath: each class and static function
// under its C++ name, calling the shared libraries. C++ errors leave as
// Python's (std::out_of_range as IndexError, std::invalid_argument and
// std::length_error as ValueError) with their messages.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::NPR::NPRIP;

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
                    "the Q path and both together; NaN when they fit no angle.");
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
    m.doc() =
        "Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.";
    BindIPMath(m);
    BindNPRIP(m);
}
