// The Python face of hwmath and cancelmath: each class and static function
// under its C++ name, calling the shared libraries. C++ errors leave as
// Python's (std::out_of_range as IndexError, std::invalid_argument and
// std::length_error as ValueError) with their messages.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "DesignStop.h"
#include "FIRFit.h"

namespace py = pybind11;

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Hardware::IPUtilities;
using Morvek::Vantra::NPR::NPRIP;
using vantra_python::Argument;

// The most points a design takes; longer input is refused before it is converted.
constexpr std::size_t kMaxPoints = 32767;

// The taps as a new complex128 array. The inputs are copied before the GIL is
// released, so that other Python threads may run, and change their arrays,
// while the design is computed; Ctrl-C stops it.
py::array_t<std::complex<double>> CreateFIRFilter(py::handle fs, py::handle nTaps, py::handle H,
                                                  py::handle F) {
    constexpr const char* kFunction = "IPMath.CreateFIRFilter";
    const double rate = vantra_python::Real(fs, Argument{kFunction, "fs"});
    const auto count = vantra_python::Count<std::int16_t>(nTaps, Argument{kFunction, "nTaps"});
    const std::vector<Tolvane::Complex> h = vantra_python::ComplexSequence(
        H, Argument{kFunction, "H"}, vantra_python::AtMost(kMaxPoints));
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"}, vantra_python::FirstOf(h.size()));

    const std::vector<Tolvane::Complex> taps =
        vantra_python::InterruptibleDesign([&](std::stop_token stop) {
            return IPMath::CreateFIRFilter(rate, count, h, f, std::move(stop));
        });
    return vantra_python::ComplexArray(taps);
}

// Each docstring starts with the signature in the form Python reads into
// inspect.signature (and help() shows); the types, units and errors follow.
void BindIPMath(py::module_& m) {
    py::class_<IPMath>(m, "IPMath",
                       "Calculations on readings from instrument hardware (hwmath). Readings "
                       "are in dB to any common reference; angles are in radians.")
        .def(py::init<>(),
             "__init__(self)\n--\n\nThe class carries no data: call the static "
             "functions on it or on an instance.")
        .def_static("CalculateBeta", &IPMath::CalculateBeta, py::arg("i"), py::arg("q"),
                    py::arg("iq"),
                    "CalculateBeta(i, q, iq)\n--\n\n"
                    "Gain imbalance beta of an I/Q pair (float): the amplitude of the Q path "
                    "relative to the I path, 10**((q - i)*0.05).\n\n"
                    "i, q: the readings in dB of the I path alone and the Q path alone; iq "
                    "(both together) is not used. Never raises for a float: NaN readings give "
                    "NaN, a gain that overflows gives inf. TypeError for a non-number.")
        .def_static("CalculateTheta", &IPMath::CalculateTheta, py::arg("i"), py::arg("q"),
                    py::arg("iq"),
                    "CalculateTheta(i, q, iq)\n--\n\n"
                    "Quadrature skew theta of an I/Q pair (float, radians in [-pi/2, pi/2]): "
                    "how far the two paths are from 90 degrees apart.\n\n"
                    "i, q, iq: the readings in dB of the I path alone, the Q path alone and "
                    "both together. NaN when the readings fit no angle; never raises for a "
                    "float. TypeError for a non-number.")
        .def_static("CreateFIRFilter", &CreateFIRFilter, py::arg("fs"), py::arg("nTaps"),
                    py::arg("H"), py::arg("F"),
                    "CreateFIRFilter(fs, nTaps, H, F)\n--\n\n"
                    "Least-squares complex FIR design: a new complex128 array of the nTaps "
                    "taps, tap 0 first, whose response sum(h[t]*exp(-2j*pi*f*(t - c)/fs)), "
                    "c = (nTaps - 1)//2, comes closest to H[p] at the frequency F[p] over all "
                    "points.\n\n"
                    "fs: the sampling rate (int or float); the frequencies are in its unit.\n"
                    "nTaps: the number of taps (int, 0 to 32767).\n"
                    "H: the complex responses, a one-dimensional sequence or array of at most "
                    "32767 numbers; its length is the number of points.\n"
                    "F: the real frequencies of the points, at least len(H) of them; those "
                    "beyond are not read.\n\n"
                    "Raises TypeError for None, strings, booleans, objects, dates, masked "
                    "arrays or a complex F, and for an nTaps that is no integer (True "
                    "included); ValueError for more than 32767 points, a negative nTaps or "
                    "input that is not one-dimensional; IndexError when F is shorter than H; "
                    "OverflowError for an nTaps beyond 16 bits; MemoryError when storage "
                    "runs out. Ctrl-C stops the design and raises KeyboardInterrupt.");
}

// One address gives its outcome, a list or tuple of them a report each.
py::object CheckReachability(py::handle address) {
    if (py::isinstance<py::str>(address) || py::isinstance<py::bytes>(address)) {
        const std::string text = py::cast<std::string>(address);
        const py::gil_scoped_release release;
        return py::cast(IPUtilities::CheckReachability(text));
    }
    if (!py::isinstance<py::list>(address) && !py::isinstance<py::tuple>(address)) {
        throw py::type_error(
            "IPUtilities.CheckReachability: address must be str or bytes, or "
            "a list or tuple of them, not " +
            std::string(py::str(py::type::of(address).attr("__name__"))));
    }
    std::vector<std::string> texts;
    for (const py::handle element : py::reinterpret_borrow<py::sequence>(address)) {
        if (!py::isinstance<py::str>(element) && !py::isinstance<py::bytes>(element)) {
            throw py::type_error("IPUtilities.CheckReachability: address[" +
                                 std::to_string(texts.size()) + "] must be str or bytes, not " +
                                 std::string(py::str(py::type::of(element).attr("__name__"))));
        }
        texts.push_back(py::cast<std::string>(element));
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::vector<IPUtilities::PingReport> reports;
    {
        const py::gil_scoped_release release;
        reports = IPUtilities::CheckReachability(views);
    }
    return py::cast(std::move(reports));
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
    utilities
        .def(py::init<>(),
             "__init__(self)\n--\n\nThe class carries no data: call the static "
             "functions on it or on an instance.")
        .def_static("Ping", &IPUtilities::Ping, py::arg("address"),
                    py::call_guard<py::gil_scoped_release>(),
                    "Ping(address)\n--\n\n"
                    "True when the host answers an ICMP echo request, and also when the check "
                    "cannot be carried out on this system; False when no address is found or "
                    "no request is answered.\n\n"
                    "address: a host name or dotted IPv4 text (str or bytes). Waits at most "
                    "10 s (four attempts of 2.5 s) plus the name look-up, letting other Python "
                    "threads run. Raises TypeError when address is no text; nothing else.")
        .def_static("CheckReachability", &CheckReachability, py::arg("address"),
                    "CheckReachability(address)\n--\n\n"
                    "With one address, the same check as Ping, saying what it found: an "
                    "IPUtilities.PingOutcome (Ping is True exactly for Reachable and "
                    "CheckNotPossible). With a list or tuple of addresses, every host checked "
                    "at once: a list of IPUtilities.PingReport, in the same order, each what "
                    "Report gives for that host alone.\n\n"
                    "address: a host name or dotted IPv4 text (str or bytes), or a list or "
                    "tuple of them. One call waits about as long as its slowest host (at most "
                    "10 s) plus the name look-ups, which are made first, one after another; "
                    "other Python threads run meanwhile. Raises TypeError when address, or an "
                    "element of it, is no text.")
        .def_static("Report", &IPUtilities::Report, py::arg("address"),
                    py::call_guard<py::gil_scoped_release>(),
                    "Report(address)\n--\n\n"
                    "The same check as Ping, saying what happened: an IPUtilities.PingReport.\n\n"
                    "address: a host name or dotted IPv4 text (str or bytes). Waits at most "
                    "10 s plus the name look-up. Raises TypeError when address is no text.");

    py::class_<IPUtilities::IcmpError>(utilities, "IcmpError",
                                       "An ICMP error that refused a request.")
        .def_readonly("Type", &IPUtilities::IcmpError::Type,
                      "3 destination unreachable, 11 time exceeded, 12 parameter problem.")
        .def_readonly("Code", &IPUtilities::IcmpError::Code,
                      "The reason within the type, e.g. 1 host unreachable.")
        .def_readonly("Sender", &IPUtilities::IcmpError::Sender,
                      "Dotted IPv4 address of whoever sent it; empty when unknown.");
    py::class_<IPUtilities::PingReport>(utilities, "PingReport", "What one check found, and why.")
        .def_readonly("Outcome", &IPUtilities::PingReport::Outcome, "An IPUtilities.PingOutcome.")
        .def_property_readonly(
            "RoundTrip",
            [](const IPUtilities::PingReport& report) { return report.RoundTrip.count(); },
            "Seconds from the request to the answer that ended the check; NaN when none did.")
        .def_readonly("Destination", &IPUtilities::PingReport::Destination,
                      "The dotted IPv4 address checked; empty when none was found.")
        .def_readonly("Requests", &IPUtilities::PingReport::Requests,
                      "How many echo requests left for the host (0 to 4).")
        .def_readonly("LastError", &IPUtilities::PingReport::LastError,
                      "The IcmpError that ended the last attempt, or None.")
        .def_readonly("SendError", &IPUtilities::PingReport::SendError,
                      "The errno with which the last attempt's request was refused; 0 when "
                      "it left.");
}

void BindNPRIP(py::module_& m) {
    constexpr const char* kNoErrors =
        "Never raises for floats: NaN and infinite readings give IEEE results. TypeError for a "
        "non-number.";
    py::class_<NPRIP>(m, "NPRIP",
                      "Phase and power settings of a two-probe cancellation procedure "
                      "(cancelmath), from power readings in dB to any common reference. Phases "
                      "are in radians.")
        .def(py::init<>(),
             "__init__(self)\n--\n\nThe class carries no data: call the static "
             "functions on it or on an instance.")
        .def_static("CalculateProbe1Phase", &NPRIP::CalculateProbe1Phase, py::arg("power"),
                    ("CalculateProbe1Phase(power)\n--\n\n"
                     "Phase of probe 1, the phase reference (float, radians): always +0.0. "
                     "power: its reading in dB, not used. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateProbe1Power", &NPRIP::CalculateProbe1Power, py::arg("power"),
                    ("CalculateProbe1Power(power)\n--\n\n"
                     "Power of probe 1 (float, dB): power unchanged. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateProbe2Phase", &NPRIP::CalculateProbe2Phase, py::arg("p1"),
                    py::arg("p2"),
                    ("CalculateProbe2Phase(p1, p2)\n--\n\n"
                     "Phase phi of probe 2 (float, radians in [0, pi]): acos(1 - r/2), "
                     "r = 10**((p2 - p1)*0.1) capped at 4, from the reading p1 (dB) of probe 1 "
                     "alone and p2 (dB) of both probes. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateCancelPhase", &NPRIP::CalculateCancelPhase, py::arg("p1"),
                    py::arg("p2"),
                    ("CalculateCancelPhase(p1, p2)\n--\n\n"
                     "The mirror phase 2*pi - phi (float, radians in [pi, 2*pi]), from the "
                     "same readings in dB as CalculateProbe2Phase. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateFinalPhase", &NPRIP::CalculateFinalPhase, py::arg("p1"),
                    py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    ("CalculateFinalPhase(p1, p2, p3, p4)\n--\n\n"
                     "The phase to keep (float, radians): phi when the reading p3 (dB) taken "
                     "at phi is lower than p4 (dB) taken at 2*pi - phi, else 2*pi - phi (equal "
                     "or NaN readings take 2*pi - phi). " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateFinalPower", &NPRIP::CalculateFinalPower, py::arg("p1"),
                    py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    ("CalculateFinalPower(p1, p2, p3, p4)\n--\n\n"
                     "The power that goes with CalculateFinalPhase (float, dB): p3 when p3 < "
                     "p4, else p4; p1 and p2 are not used. " +
                     std::string(kNoErrors))
                        .c_str());
}

}  // namespace

PYBIND11_MODULE(vantra, m) {
    // The docstrings carry their own signatures (see above).
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.";
    m.attr("__version__") = HWMATH_VERSION_STRING;
    m.attr("hwmath_version") = HWMATH_VERSION_STRING;
    m.attr("cancelmath_version") = CANCELMATH_VERSION_STRING;
    BindIPMath(m);
    BindFIRFit(m);
    BindIPUtilities(m);
    BindNPRIP(m);
}
