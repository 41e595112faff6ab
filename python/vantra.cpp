// The Python face of hwmath and cancelmath: each class and static function
// under its C++ name, calling the shared libraries. C++ errors leave as
// Python's (std::out_of_range as IndexError, std::invalid_argument and
// std::length_error as ValueError) with their messages, each named as Python
// names it: "IPMath.CreateFIRFit: ...", not "IPMath::CreateFIRFit: ...".
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "Arguments.h"
#include "FIRFit.h"
#include "IQCorrection.h"
#include "Interrupt.h"
#include "Repr.h"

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
    // The first len(H) elements of F, as the library reads them; fewer is an error.
    const std::vector<double> f =
        vantra_python::RealSequence(F, Argument{kFunction, "F"}, vantra_python::FirstOf(h.size()));
    if (f.size() < h.size()) {
        vantra_python::RequireSameLength(Argument{kFunction, "F"}, f.size(), "H", h.size());
    }

    const std::vector<Tolvane::Complex> taps =
        vantra_python::Interruptible([&](std::stop_token stop) {
            return IPMath::CreateFIRFilter(rate, count, h, f, std::move(stop));
        });
    return vantra_python::ComplexArray(taps);
}

// A function of real readings, as Python sees it: each reading converted by
// Real, so that a refusal names it, and the C++ function called with them.
template <typename... Doubles>
auto Readings(const char* function, double (*calculate)(Doubles...),
              std::array<const char*, sizeof...(Doubles)> names) {
    return [function, calculate, names](decltype(std::declval<Doubles>(), py::handle())... values) {
        std::size_t k = 0;
        const std::array<double, sizeof...(Doubles)> readings{
            vantra_python::Real(values, Argument{function, names[k++]})...};
        return std::apply(calculate, readings);
    };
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
        .def_static("CalculateBeta",
                    Readings("IPMath.CalculateBeta", &IPMath::CalculateBeta, {"i", "q", "iq"}),
                    py::arg("i"), py::arg("q"), py::arg("iq"),
                    "CalculateBeta(i, q, iq)\n--\n\n"
                    "Gain imbalance beta of an I/Q pair (float): the amplitude of the Q path "
                    "relative to the I path, 10**((q - i)*0.05).\n\n"
                    "i, q: the readings in dB of the I path alone and the Q path alone; iq "
                    "(both together) is not used. Never raises for a float: NaN readings give "
                    "NaN, a gain that overflows gives inf. TypeError, naming the reading, for a "
                    "non-number.")
        .def_static("CalculateTheta",
                    Readings("IPMath.CalculateTheta", &IPMath::CalculateTheta, {"i", "q", "iq"}),
                    py::arg("i"), py::arg("q"), py::arg("iq"),
                    "CalculateTheta(i, q, iq)\n--\n\n"
                    "Quadrature skew theta of an I/Q pair (float, radians in [-pi/2, pi/2]): "
                    "how far the two paths are from 90 degrees apart.\n\n"
                    "i, q, iq: the readings in dB of the I path alone, the Q path alone and "
                    "both together. NaN when the readings fit no angle; never raises for a "
                    "float. TypeError, naming the reading, for a non-number.")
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
                    "input that is not one-dimensional, or an F shorter than H; "
                    "OverflowError for an nTaps beyond 16 bits; MemoryError when storage "
                    "runs out. Ctrl-C stops the design and raises KeyboardInterrupt.");
}

// Hands each report, as it becomes final, to the Python callable `onReport`
// as (index, report), with the GIL taken for the call. What the callable
// raises ends the check (its sockets closed) and reaches the caller.
template <class Report>
std::function<void(std::size_t, const Report&)> ReportCallback(py::handle onReport,
                                                               const char* function) {
    if (PyCallable_Check(onReport.ptr()) == 0) {
        throw py::type_error(std::string(function) + ": on_report must be callable");
    }
    return [callable = py::reinterpret_borrow<py::object>(onReport)](std::size_t index,
                                                                     const Report& report) {
        const py::gil_scoped_acquire gil;
        callable(index, report);
    };
}

// One address gives its outcome, a sequence of them a report each, with the
// attempts and their timeout (seconds) of PingOptions. Texts are copied
// before the GIL is released.
py::object CheckReachability(py::handle address, py::handle onReport, py::handle attempts,
                             py::handle timeout) {
    constexpr const char* kFunction = "IPUtilities.CheckReachability";
    constexpr Argument kAddress{kFunction, "address"};
    const bool one = py::isinstance<py::str>(address) || py::isinstance<py::bytes>(address);
    if (one && !onReport.is_none()) {
        throw py::type_error(std::string(kFunction) + ": on_report needs a sequence of addresses");
    }
    const std::vector<std::string> texts =
        one ? std::vector<std::string>{vantra_python::Text(address, kAddress)}
            : vantra_python::TextSequence(address, kAddress);
    IPUtilities::PingOptions options;
    options.Attempts = vantra_python::Count<int>(attempts, Argument{kFunction, "attempts"});
    const double seconds = vantra_python::Real(timeout, Argument{kFunction, "timeout"});
    if (!(seconds >= 0.001 && seconds <= 3600.0)) {
        throw py::value_error(std::string(kFunction) + ": timeout must be 0.001 to 3600 seconds");
    }
    options.Timeout = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const IPUtilities::PingReportCallback call =
        onReport.is_none() ? IPUtilities::PingReportCallback()
                           : ReportCallback<IPUtilities::PingReport>(onReport, kFunction);
    std::vector<IPUtilities::PingReport> reports =
        vantra_python::Interruptible([&](std::stop_token stop) {
            return IPUtilities::CheckReachability(views, options, std::move(stop), call);
        });
    return one ? py::cast(reports.front().Outcome) : py::cast(std::move(reports));
}

// A sequence of addresses, a port and a timeout in seconds: a report each.
py::list CheckService(py::handle addresses, py::handle port, py::handle timeout,
                      py::handle onReport) {
    constexpr const char* kFunction = "IPUtilities.CheckService";
    const std::vector<std::string> texts =
        vantra_python::TextSequence(addresses, Argument{kFunction, "addresses"});
    const auto number = vantra_python::Count<std::uint16_t>(port, Argument{kFunction, "port"});
    const double seconds = vantra_python::Real(timeout, Argument{kFunction, "timeout"});
    if (!(seconds >= 0.0 && seconds <= 3600.0)) {
        throw py::value_error(std::string(kFunction) + ": timeout must be 0 to 3600 seconds");
    }
    const std::chrono::milliseconds wait(std::llround(seconds * 1000.0));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    if (onReport.is_none()) {
        return py::cast(vantra_python::Interruptible([&](std::stop_token stop) {
            return IPUtilities::CheckService(views, number, std::move(stop), wait);
        }));
    }
    const auto call = ReportCallback<IPUtilities::ServiceReport>(onReport, kFunction);
    return py::cast(vantra_python::Interruptible([&](std::stop_token stop) {
        return IPUtilities::CheckService(views, number, std::move(stop), wait, call);
    }));
}

// IPv4 only, as the C++ member.
bool Ping(py::handle address) {
    const std::string text = vantra_python::Text(address, Argument{"IPUtilities.Ping", "address"});
    return vantra_python::Interruptible(
        [&](std::stop_token stop) { return IPUtilities::Ping(text, std::move(stop)); });
}

IPUtilities::PingReport Report(py::handle address) {
    const std::string text =
        vantra_python::Text(address, Argument{"IPUtilities.Report", "address"});
    return vantra_python::Interruptible(
        [&](std::stop_token stop) { return IPUtilities::Report(text, std::move(stop)); });
}

// A check may wait 10 s: other Python threads run meanwhile.
void BindIPUtilities(py::module_& m) {
    using Outcome = IPUtilities::PingOutcome;
    py::class_<IPUtilities> utilities(
        m, "IPUtilities", "Whether a network host answers ICMP echo requests (hwmath, IPv4).");
    py::enum_<Outcome> outcome(utilities, "PingOutcome", "What a reachability check found.");
    vantra_python::QualifiedRepr(outcome, "IPUtilities.PingOutcome");
    outcome.value("Reachable", Outcome::Reachable, "The host answered one of the echo requests.")
        .value("NoReply", Outcome::NoReply, "None of the four requests was answered.")
        .value("AddressNotFound", Outcome::AddressNotFound,
               "No address was found for the text; no request was sent.")
        .value("CheckNotPossible", Outcome::CheckNotPossible,
               "This system does not let the process send ICMP echo requests.");
    utilities
        .def(py::init<>(),
             "__init__(self)\n--\n\nThe class carries no data: call the static "
             "functions on it or on an instance.")
        .def_static("Ping", &Ping, py::arg("address"),
                    "Ping(address)\n--\n\n"
                    "True when the host answers an ICMP echo request, and also when the check "
                    "cannot be carried out on this system; False when no address is found or "
                    "no request is answered.\n\n"
                    "address: a host name or dotted IPv4 text (str or bytes). Waits at most "
                    "10 s (four attempts of 2.5 s) plus the name look-up, letting other Python "
                    "threads run. Ctrl-C stops the check at once and raises KeyboardInterrupt. "
                    "Raises TypeError when address is no text, ValueError when it is a str that "
                    "UTF-8 cannot encode; nothing else.")
        .def_static("CheckReachability", &CheckReachability, py::arg("address"),
                    py::arg("on_report") = py::none(), py::kw_only(), py::arg("attempts") = 4,
                    py::arg("timeout") = 2.5,
                    "CheckReachability(address, on_report=None, *, attempts=4, timeout=2.5)\n--\n\n"
                    "With one address, the same check as Ping, saying what it found: an "
                    "IPUtilities.PingOutcome (Ping is True exactly for Reachable and "
                    "CheckNotPossible). With a sequence of addresses (a list, a tuple ...), "
                    "every host checked at once: a list of IPUtilities.PingReport, in the same "
                    "order, each what Report gives for that host alone.\n\n"
                    "address: a host name, dotted IPv4 or IPv6 text (str or bytes), or a "
                    "sequence of them.\n"
                    "attempts: requests to a host that gives no answer, 1 to 100.\n"
                    "timeout: seconds each request waits, 0.001 to 3600.\n\n"
                    "One call waits about as long as its slowest host (at most attempts * "
                    "timeout, 10 s by default) plus the name look-ups, which are made first, one "
                    "after "
                    "another; other Python threads run meanwhile. Ctrl-C stops the checks at "
                    "once and raises KeyboardInterrupt. Raises TypeError when address, or an "
                    "element of it, is no text, ValueError when one is a str that UTF-8 "
                    "cannot encode; the message names it (address[2]).\n\n"
                    "on_report: with a sequence, a callable called as on_report(index, report) "
                    "on this thread as soon as each host's outcome is final; the list is still "
                    "returned at the end. What it raises ends the check, its sockets closed, "
                    "and is raised here.")
        .def_static("Report", &Report, py::arg("address"),
                    "Report(address)\n--\n\n"
                    "The same check as Ping, saying what happened: an IPUtilities.PingReport.\n\n"
                    "address: a host name, dotted IPv4 or IPv6 text (str or bytes). Waits at "
                    "most 10 s plus the name look-up. Ctrl-C stops the check at once and raises "
                    "KeyboardInterrupt. Raises TypeError when address is no text, "
                    "ValueError when it is a str that UTF-8 cannot encode.")
        .def_static("CheckService", &CheckService, py::arg("addresses"), py::arg("port"),
                    py::arg("timeout") = 2.5, py::arg("on_report") = py::none(),
                    "CheckService(addresses, port, timeout=2.5, on_report=None)\n--\n\n"
                    "Whether each host accepts a TCP connection on port: one connect to every "
                    "host at once, reset as soon as it is made, without sending data; a list "
                    "of IPUtilities.ServiceReport in the same order. Needs no privilege.\n\n"
                    "addresses: a sequence of host names, dotted IPv4 or IPv6 text (str or "
                    "bytes); a name's first IPv4 address is checked, else its first IPv6 one.\n"
                    "port: the TCP port (int, 0 to 65535), e.g. 5025 SCPI, 4880 HiSLIP, 111 "
                    "the VXI-11 port mapper.\n"
                    "timeout: seconds each host has to answer (int or float, 0 to 3600).\n\n"
                    "Waits about timeout plus the name look-ups, letting other Python threads "
                    "run; Ctrl-C stops the check at once and raises KeyboardInterrupt. Raises "
                    "TypeError when addresses is no sequence of text or port "
                    "or timeout no number (True included); OverflowError for a port beyond 16 "
                    "bits; ValueError for a timeout out of range.\n\n"
                    "on_report: a callable called as on_report(index, report) on this thread "
                    "as soon as each host's outcome is final; the list is still returned at "
                    "the end. What it raises ends the check, its sockets closed, and is raised "
                    "here.");

    using vantra_python::Repr;
    using vantra_python::Shown;
    using Service = IPUtilities::ServiceOutcome;
    py::enum_<Service> service(utilities, "ServiceOutcome", "What a service check found.");
    vantra_python::QualifiedRepr(service, "IPUtilities.ServiceOutcome");
    service.value("Open", Service::Open, "The host accepted the connection.")
        .value("Refused", Service::Refused,
               "The host answered that nothing listens on the port (a reset).")
        .value("NoAnswer", Service::NoAnswer,
               "No answer in time, an ICMP error, or a connect the system would not start.")
        .value("AddressNotFound", Service::AddressNotFound,
               "No address was found for the text; nothing was sent.")
        .value("CheckNotPossible", Service::CheckNotPossible,
               "This system gives the process no TCP socket of the address's family.");
    py::class_<IPUtilities::ServiceReport>(utilities, "ServiceReport",
                                           "What one service check found, and why.")
        .def_readonly("Outcome", &IPUtilities::ServiceReport::Outcome,
                      "An IPUtilities.ServiceOutcome.")
        .def_property_readonly(
            "ConnectTime",
            [](const IPUtilities::ServiceReport& report) { return report.ConnectTime.count(); },
            "Seconds from the connect to the answer that decided it; NaN when none did.")
        .def_readonly("Destination", &IPUtilities::ServiceReport::Destination,
                      "The IPv4 or IPv6 address checked; empty when none was found.")
        .def_readonly("LastError", &IPUtilities::ServiceReport::LastError,
                      "The errno that ended the check (ECONNREFUSED, ETIMEDOUT ...); 0 when "
                      "open.")
        .def_readonly("Stopped", &IPUtilities::ServiceReport::Stopped,
                      "True when the call was stopped before this host was decided.")
        .def("__repr__", [](const py::object& report) {
            return Repr("IPUtilities.ServiceReport",
                        {{"Outcome", Shown(report.attr("Outcome"))},
                         {"ConnectTime", Shown(report.attr("ConnectTime"))},
                         {"Destination", Shown(report.attr("Destination"))},
                         {"LastError", Shown(report.attr("LastError"))},
                         {"Stopped", Shown(report.attr("Stopped"))}});
        });
    py::class_<IPUtilities::IcmpError>(utilities, "IcmpError",
                                       "An ICMP error that refused a request.")
        .def_readonly("Type", &IPUtilities::IcmpError::Type,
                      "3 destination unreachable, 11 time exceeded, 12 parameter problem.")
        .def_readonly("Code", &IPUtilities::IcmpError::Code,
                      "The reason within the type, e.g. 1 host unreachable.")
        .def_readonly(
            "Sender", &IPUtilities::IcmpError::Sender,
            "The address of whoever sent it, as Destination is written; empty when unknown.")
        .def("__repr__", [](const py::object& error) {
            return Repr("IPUtilities.IcmpError", {{"Type", Shown(error.attr("Type"))},
                                                  {"Code", Shown(error.attr("Code"))},
                                                  {"Sender", Shown(error.attr("Sender"))}});
        });
    py::class_<IPUtilities::PingReport>(utilities, "PingReport", "What one check found, and why.")
        .def_readonly("Outcome", &IPUtilities::PingReport::Outcome, "An IPUtilities.PingOutcome.")
        .def_property_readonly(
            "RoundTrip",
            [](const IPUtilities::PingReport& report) { return report.RoundTrip.count(); },
            "Seconds from the request to the answer that ended the check; NaN when none did.")
        .def_readonly("Destination", &IPUtilities::PingReport::Destination,
                      "The address checked, dotted IPv4 or IPv6 text; empty when none was found.")
        .def_readonly("Requests", &IPUtilities::PingReport::Requests,
                      "How many echo requests left for the host (0 to 4).")
        .def_readonly("LastError", &IPUtilities::PingReport::LastError,
                      "The IcmpError that ended the last attempt, or None.")
        .def_readonly("SendError", &IPUtilities::PingReport::SendError,
                      "The errno with which the last attempt's request was refused; 0 when "
                      "it left.")
        .def_readonly("Stopped", &IPUtilities::PingReport::Stopped,
                      "True when a stop ended the call before the check was decided.")
        .def("__repr__", [](const py::object& report) {
            return Repr("IPUtilities.PingReport",
                        {{"Outcome", Shown(report.attr("Outcome"))},
                         {"RoundTrip", Shown(report.attr("RoundTrip"))},
                         {"Destination", Shown(report.attr("Destination"))},
                         {"Requests", Shown(report.attr("Requests"))},
                         {"LastError", Shown(report.attr("LastError"))},
                         {"SendError", Shown(report.attr("SendError"))},
                         {"Stopped", Shown(report.attr("Stopped"))}});
        });
}

// The setting that nulls the unwanted component, from readings at any settings.
NPRIP::CancelSetting CreateCancelSetting(py::handle Power, py::handle Phase, py::handle P) {
    constexpr const char* kFunction = "NPRIP.CreateCancelSetting";
    const auto any = vantra_python::AtMost(std::numeric_limits<std::size_t>::max());
    const std::vector<double> power =
        vantra_python::RealSequence(Power, Argument{kFunction, "Power"}, any);
    const std::vector<double> phase =
        vantra_python::RealSequence(Phase, Argument{kFunction, "Phase"}, any);
    const Argument readings{kFunction, "P"};
    const std::vector<double> p = vantra_python::RealSequence(P, readings, any);
    vantra_python::RequireSameLength(Argument{kFunction, "Power"}, power.size(), "P", p.size());
    vantra_python::RequireSameLength(Argument{kFunction, "Phase"}, phase.size(), "P", p.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (!std::isfinite(p[k])) {
            throw py::value_error(readings.Named() + "[" + std::to_string(k) + "] is not finite (" +
                                  std::string(py::repr(py::float_(p[k]))) + ")");
        }
    }
    return NPRIP::CreateCancelSetting(power, phase, p);
}

void BindCancelSetting(py::class_<NPRIP>& nprip) {
    using Setting = NPRIP::CancelSetting;
    py::class_<Setting>(nprip, "CancelSetting", "What NPRIP.CreateCancelSetting found.")
        .def_readonly("Power", &Setting::Power,
                      "Probe power of the null, dB: 20*log10|-S/g|; -inf when S is 0.")
        .def_readonly("Phase", &Setting::Phase, "Probe phase of the null, radians in [0, 2*pi).")
        .def_readonly("Residual", &Setting::Residual,
                      "The reading the model predicts at the null, dB: 10*log10(N0); -inf when "
                      "the fitted floor N0 is at its bound, 0.")
        .def_readonly("Gain", &Setting::Gain, "The probe path's gain, dB: 20*log10|g|.")
        .def_readonly("RmsError", &Setting::RmsError,
                      "The rms misfit of the readings to the model, dB; 0 for exactly four "
                      "readings with the floor free.")
        .def_readonly("FloorBound", &Setting::FloorBound,
                      "True when the floor is at its bound, N0 = 0: the fit with a free floor "
                      "put it at or below 0, so the model was fitted without one and Residual "
                      "is -inf.")
        .def("__repr__", [](const py::object& setting) {
            using vantra_python::Shown;
            return vantra_python::Repr("NPRIP.CancelSetting",
                                       {{"Power", Shown(setting.attr("Power"))},
                                        {"Phase", Shown(setting.attr("Phase"))},
                                        {"Residual", Shown(setting.attr("Residual"))},
                                        {"Gain", Shown(setting.attr("Gain"))},
                                        {"RmsError", Shown(setting.attr("RmsError"))},
                                        {"FloorBound", Shown(setting.attr("FloorBound"))}});
        });
    nprip.def_static(
        "CreateCancelSetting", &CreateCancelSetting, py::arg("Power"), py::arg("Phase"),
        py::arg("P"),
        "CreateCancelSetting(Power, Phase, P)\n--\n\n"
        "The probe setting that nulls the unwanted component, from readings at any settings "
        "(an NPRIP.CancelSetting). Setting k puts the probe at power Power[k] (dB; -inf is the "
        "probe off, its phase then unused) and phase Phase[k] (radians); P[k] is the reading "
        "there (dB), modelled as 10**(P/10) = |S + g*c|**2 + N0 with c = "
        "10**(Power/20)*exp(1j*Phase): S the unwanted component, g the probe path's gain, N0 "
        "the floor. Least squares over all readings, each weighed alike in dB, with the floor "
        "bounded, N0 >= 0 (FloorBound says where the bound holds).\n\n"
        "Power, Phase, P: one-dimensional sequences or arrays of real numbers of one length, "
        "at least 4.\n\n"
        "Raises TypeError for None, strings, booleans, objects, dates, masked arrays or complex "
        "values; ValueError for lengths that differ, fewer than four readings, a non-finite "
        "reading, a NaN or +inf power, a non-finite phase of a probe that is on, settings that "
        "do not determine the model (all on one line or one circle) and readings that show no "
        "probe gain above the rounding of the fit (equal readings).");
}

void BindNPRIP(py::module_& m) {
    constexpr const char* kNoErrors =
        "Never raises for floats: NaN and infinite readings give IEEE results. TypeError, "
        "naming the reading, for a non-number.";
    py::class_<NPRIP> nprip(m, "NPRIP",
                            "Phase and power settings of a two-probe cancellation procedure "
                            "(cancelmath), from power readings in dB to any common reference. "
                            "Phases are in radians.");
    nprip
        .def(py::init<>(),
             "__init__(self)\n--\n\nThe class carries no data: call the static "
             "functions on it or on an instance.")
        .def_static("CalculateProbe1Phase",
                    Readings("NPRIP.CalculateProbe1Phase", &NPRIP::CalculateProbe1Phase, {"power"}),
                    py::arg("power"),
                    ("CalculateProbe1Phase(power)\n--\n\n"
                     "Phase of probe 1, the phase reference (float, radians): always +0.0. "
                     "power: its reading in dB, not used. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateProbe1Power",
                    Readings("NPRIP.CalculateProbe1Power", &NPRIP::CalculateProbe1Power, {"power"}),
                    py::arg("power"),
                    ("CalculateProbe1Power(power)\n--\n\n"
                     "Power of probe 1 (float, dB): power unchanged. " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static(
            "CalculateProbe2Phase",
            Readings("NPRIP.CalculateProbe2Phase", &NPRIP::CalculateProbe2Phase, {"p1", "p2"}),
            py::arg("p1"), py::arg("p2"),
            ("CalculateProbe2Phase(p1, p2)\n--\n\n"
             "Phase phi of probe 2 (float, radians in [0, pi]): acos(1 - r/2), "
             "r = 10**((p2 - p1)*0.1) capped at 4, from the reading p1 (dB) of probe 1 "
             "alone and p2 (dB) of both probes. " +
             std::string(kNoErrors))
                .c_str())
        .def_static(
            "CalculateCancelPhase",
            Readings("NPRIP.CalculateCancelPhase", &NPRIP::CalculateCancelPhase, {"p1", "p2"}),
            py::arg("p1"), py::arg("p2"),
            ("CalculateCancelPhase(p1, p2)\n--\n\n"
             "The mirror phase 2*pi - phi (float, radians in [pi, 2*pi]), from the "
             "same readings in dB as CalculateProbe2Phase. " +
             std::string(kNoErrors))
                .c_str())
        .def_static("CalculateFinalPhase",
                    Readings("NPRIP.CalculateFinalPhase", &NPRIP::CalculateFinalPhase,
                             {"p1", "p2", "p3", "p4"}),
                    py::arg("p1"), py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    ("CalculateFinalPhase(p1, p2, p3, p4)\n--\n\n"
                     "The phase to keep (float, radians): phi when the reading p3 (dB) taken "
                     "at phi is lower than p4 (dB) taken at 2*pi - phi, else 2*pi - phi (equal "
                     "or NaN readings take 2*pi - phi). " +
                     std::string(kNoErrors))
                        .c_str())
        .def_static("CalculateFinalPower",
                    Readings("NPRIP.CalculateFinalPower", &NPRIP::CalculateFinalPower,
                             {"p1", "p2", "p3", "p4"}),
                    py::arg("p1"), py::arg("p2"), py::arg("p3"), py::arg("p4"),
                    ("CalculateFinalPower(p1, p2, p3, p4)\n--\n\n"
                     "The power that goes with CalculateFinalPhase (float, dB): p3 when p3 < "
                     "p4, else p4; p1 and p2 are not used. " +
                     std::string(kNoErrors))
                        .c_str());
    BindCancelSetting(nprip);
}

}  // namespace

// A library's message as Python names its function: the class and member
// joined by "." rather than "::".
std::string PythonNamed(const char* message) {
    std::string text(message);
    for (const char* type : {"IPMath::", "IPUtilities::", "NPRIP::"}) {
        if (text.starts_with(type)) {
            text.replace(std::char_traits<char>::length(type) - 2, 2, ".");
            break;
        }
    }
    return text;
}

void TranslateLibraryErrors() {
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const std::out_of_range& e) {
            PyErr_SetString(PyExc_IndexError, PythonNamed(e.what()).c_str());
        } catch (const std::invalid_argument& e) {
            PyErr_SetString(PyExc_ValueError, PythonNamed(e.what()).c_str());
        } catch (const std::length_error& e) {
            PyErr_SetString(PyExc_ValueError, PythonNamed(e.what()).c_str());
        } catch (const std::domain_error& e) {
            PyErr_SetString(PyExc_ValueError, PythonNamed(e.what()).c_str());
        }
    });
}

PYBIND11_MODULE(_vantra, m) {
    // The docstrings carry their own signatures (see above).
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.";
    m.attr("__version__") = HWMATH_VERSION_STRING;
    m.attr("hwmath_version") = HWMATH_VERSION_STRING;
    m.attr("cancelmath_version") = CANCELMATH_VERSION_STRING;
    TranslateLibraryErrors();
    BindIPMath(m);
    BindFIRFit(m);
    BindIQCorrection(m);
    BindIPUtilities(m);
    BindNPRIP(m);
}
