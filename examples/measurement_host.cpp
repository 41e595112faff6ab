// A measurement application's use of the libraries: calibrate an I/Q
// modulator from three power readings, step through a two-probe
// cancellation, design the FIR taps that equalise a receive path, and check
// that the instruments' hosts answer on the network, all at once. Usage:
// measurement_host [HOST...] (names or dotted IPv4 addresses; 127.0.0.1 if
// none), or measurement_host --help.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::Hardware::IPUtilities;
using Morvek::Vantra::NPR::NPRIP;

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

void CalibrateIQ() {
    // Readings in dBm: the I path alone, the Q path alone, both together.
    const double i = -20.0, q = -20.4, iq = -17.4;
    const double beta = IPMath::CalculateBeta(i, q, iq);
    const double theta = IPMath::CalculateTheta(i, q, iq);
    std::printf("IQ calibration from I %.1f dBm, Q %.1f dBm, I+Q %.1f dBm\n", i, q, iq);
    std::printf("  gain imbalance: Q is %.6f times the amplitude of I (%+.3f dB)\n", beta,
                20.0 * std::log10(beta));
    std::printf("  quadrature skew: %.6f rad (%+.3f degrees from 90)\n\n", theta, Degrees(theta));
}

void Cancel() {
    // Readings in dBm taken during the procedure.
    const double probe1 = -35.5;      // probe 1 alone
    const double bothProbes = -38.2;  // probe 2 added at the reference phase
    const double atPhi = -61.0;       // both probes, probe 2 at phi
    const double atMirror = -47.3;    // both probes, probe 2 at 2*pi - phi

    std::printf("Two-probe cancellation\n");
    std::printf("  probe 1: phase %.1f rad, power %.1f dBm\n", NPRIP::CalculateProbe1Phase(probe1),
                NPRIP::CalculateProbe1Power(probe1));
    const double phi = NPRIP::CalculateProbe2Phase(probe1, bothProbes);
    const double mirror = NPRIP::CalculateCancelPhase(probe1, bothProbes);
    std::printf("  candidates for probe 2: %.6f rad (%.2f deg) or %.6f rad (%.2f deg)\n", phi,
                Degrees(phi), mirror, Degrees(mirror));
    const double phase = NPRIP::CalculateFinalPhase(probe1, bothProbes, atPhi, atMirror);
    const double power = NPRIP::CalculateFinalPower(probe1, bothProbes, atPhi, atMirror);
    std::printf("  measured %.1f dBm at the first and %.1f dBm at the second\n", atPhi, atMirror);
    std::printf("  set probe 2 to %.6f rad (%.2f deg): residual %.1f dBm\n\n", phase,
                Degrees(phase), power);
}

void Equalise() {
    // A receive path sampled at 100 MHz, measured at 17 frequencies across
    // ±40 MHz: a delay of 0.4 samples and a gain tilt from +1.5 dB to -1.5 dB.
    // The taps should undo both, so the wanted response is the inverse of the
    // measured one.
    const double fs = 100.0;  // MHz, as the frequencies
    const std::int16_t nTaps = 15;
    std::vector<double> F;
    std::vector<std::complex<double>> measured;
    std::vector<Tolvane::Complex> H;
    for (int p = 0; p <= 16; ++p) {
        const double f = -40.0 + 5.0 * p;
        const double gainDb = -1.5 * f / 40.0;
        const double phase = -2.0 * std::numbers::pi * f * 0.4 / fs;
        F.push_back(f);
        measured.push_back(std::polar(std::pow(10.0, gainDb * 0.05), phase));
        const std::complex<double> wanted = 1.0 / measured.back();
        H.push_back({wanted.real(), wanted.imag()});
    }
    // The fit, not CreateFIRFilter: it is as accurate as QR and says how well
    // its taps fit.
    const IPMath::FIRFit fit = IPMath::CreateFIRFit(fs, nTaps, H, F);
    const std::vector<Tolvane::Complex>& taps = fit.Taps;

    std::printf("Equaliser for a 0.4-sample delay and a 3 dB gain tilt, %d taps\n", nTaps);
    for (std::size_t t = 0; t < taps.size(); ++t) {
        const int delay = static_cast<int>(t) - (nTaps - 1) / 2;
        std::printf("  tap %zu (delay %+d): %+.6f %+.6fi\n", t, delay, taps[t].Real,
                    taps[t].Imaginary);
    }
    const std::vector<Tolvane::Complex> response = IPMath::CalculateFIRResponse(fs, taps, F);
    double worstDb = 0.0, worstDegrees = 0.0;
    for (std::size_t p = 0; p < F.size(); ++p) {
        const std::complex<double> corrected =
            measured[p] * std::complex<double>(response[p].Real, response[p].Imaginary);
        worstDb = std::max(worstDb, std::abs(20.0 * std::log10(std::abs(corrected))));
        worstDegrees = std::max(worstDegrees, std::abs(Degrees(std::arg(corrected))));
    }
    std::printf("  largest |R(f) - H(f)| over the points: %.2e (condition %.1e)\n", fit.MaxError,
                fit.Condition);
    std::printf("  equalised path: flat within %.4f dB and %.4f degrees\n\n", worstDb,
                worstDegrees);
}

const char* InWords(IPUtilities::PingOutcome outcome) {
    switch (outcome) {
        case IPUtilities::PingOutcome::Reachable:
            return "reachable";
        case IPUtilities::PingOutcome::NoReply:
            return "no reply";
        case IPUtilities::PingOutcome::AddressNotFound:
            return "not found";
        case IPUtilities::PingOutcome::CheckNotPossible:
            return "not checked";
    }
    return "unknown";
}

std::string IcmpErrorInWords(const IPUtilities::IcmpError& error) {
    std::string words =
        "ICMP type " + std::to_string(error.Type) + " code " + std::to_string(error.Code);
    if (error.Type == 3 && error.Code == 1) {
        words = "host unreachable";
    } else if (error.Type == 3 && error.Code == 13) {
        words = "administratively prohibited";
    } else if (error.Type == 11) {
        words = "time exceeded";
    }
    return error.Sender.empty() ? words : words + " from " + error.Sender;
}

// Why a host gave no answer, from what its report says of the last attempt.
std::string Reason(const IPUtilities::PingReport& report) {
    switch (report.Outcome) {
        case IPUtilities::PingOutcome::Reachable:
            return "";
        case IPUtilities::PingOutcome::AddressNotFound:
            return "no IPv4 address for this name";
        case IPUtilities::PingOutcome::CheckNotPossible:
            return "no ICMP echo allowed (needs CAP_NET_RAW or net.ipv4.ping_group_range)";
        case IPUtilities::PingOutcome::NoReply:
            break;
    }
    if (report.LastError) {
        return IcmpErrorInWords(*report.LastError);
    }
    if (report.SendError != 0) {
        return std::string("could not send: ") + std::strerror(report.SendError);
    }
    if (report.Requests == 0) {
        return "out of descriptors or memory";
    }
    return "no answer to " + std::to_string(report.Requests) + " requests";
}

void CheckHosts(const std::vector<std::string_view>& hosts) {
    // One call for all of them: a host that does not answer holds it for
    // 10 s, however many there are.
    std::printf("Reachability by ICMP echo, %zu host(s) at once\n", hosts.size());
    const std::vector<IPUtilities::PingReport> reports = IPUtilities::CheckReachability(hosts);
    std::printf("  %-24s %-12s %-11s %s\n", "host", "outcome", "round trip", "reason");
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const IPUtilities::PingReport& report = reports[i];
        const std::string host(hosts[i]);
        char roundTrip[32] = "-";
        if (!std::isnan(report.RoundTrip.count())) {
            std::snprintf(roundTrip, sizeof roundTrip, "%.3f ms", report.RoundTrip.count() * 1e3);
        }
        std::printf("  %-24s %-12s %-11s %s\n", host.c_str(), InWords(report.Outcome), roundTrip,
                    Reason(report).c_str());
    }
}

constexpr const char* kUsage =
    "usage: measurement_host [HOST...]\n"
    "Runs an IQ calibration, a two-probe cancellation and a FIR equaliser design on\n"
    "sample readings, then checks at once whether each HOST (a name or dotted IPv4\n"
    "address; 127.0.0.1 if none is given) answers ICMP echo requests.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> hosts;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option is never a host: it would go to the resolver.
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "measurement_host: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        hosts.push_back(argument);
    }
    if (hosts.empty()) {
        hosts.push_back("127.0.0.1");
    }
    CalibrateIQ();
    Cancel();
    Equalise();
    CheckHosts(hosts);
    return 0;
}
