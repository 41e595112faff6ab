// A measurement application's use of the libraries: calibrate an I/Q
// modulator from three power readings, and across its band from readings at
// many tones with one round of image readings after, step through a two-probe
// cancellation, design the FIR taps that equalise a receive path (with
// --demo), and check that the instruments' hosts answer on the network, all
// at once, by ICMP echo or by a TCP connect to their control port. Exits as
// fping does: 0 when every host answered, 1 when some did not, 2 for a name
// not found, 3 for a usage error, 4 when the check is not possible here.
// measurement_host --help says how to call it.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <hwmath/IPUtilities.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressTextReason.h"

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

// A modulator to calibrate, in place of the instrument: branch responses
// that differ across the band, 0.2 dB and 2 degrees of imbalance, and a
// 0.01-sample skew of the Q path. An input a·e^{j2πft} leaves it as
// a·A(f)·e^{j2πft} + conj(a)·B(f)·e^{−j2πft}.
struct Modulator {
    double fs = 100.0;  // MHz, as the offsets from the carrier
    std::complex<double> LI(double f) const { return Branch(f, 0.1, 0.1); }
    std::complex<double> LQ(double f) const {
        const std::complex<double> j(0.0, 1.0);
        return j * std::polar(std::pow(10.0, 0.2 / 20.0), 2.0 * std::numbers::pi / 180.0) *
               Branch(f, 0.12, 0.08) * std::polar(1.0, -2.0 * std::numbers::pi * f * 0.01 / fs);
    }
    std::complex<double> A(double f) const {
        return (LI(f) - std::complex<double>(0.0, 1.0) * LQ(f)) / 2.0;
    }
    std::complex<double> B(double f) const {
        return (LI(-f) + std::complex<double>(0.0, 1.0) * LQ(-f)) / 2.0;
    }
    // The image of a tone at −f, sent as s + c·conj(s), read at f in dBc.
    double ImageReading(double f, std::complex<double> c) const {
        return 20.0 * std::log10(std::abs(B(-f) + A(f) * c) / std::abs(A(-f)));
    }
    std::complex<double> Branch(double f, double before, double after) const {
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
        return before + 0.8 * z + after * z * z;
    }
};

// A reading as an instrument shows it, to its resolution.
double Shown(double reading, double resolution) {
    return std::round(reading / resolution) * resolution;
}

double Least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The modulator's image rejection at the worst tone with the correction's taps.
double WorstRejection(const Modulator& modulator, const std::vector<Tolvane::Complex>& taps,
                      const std::vector<double>& F) {
    const std::vector<Tolvane::Complex> w = IPMath::CalculateFIRResponse(modulator.fs, taps, F);
    double worst = INFINITY;
    for (std::size_t p = 0; p < F.size(); ++p) {
        worst = std::min(worst, -modulator.ImageReading(F[p], {w[p].Real, w[p].Imaginary}));
    }
    return worst;
}

// The correction applied to a block of samples s: x = s + w⊛conj(s), the
// taps centred as CalculateFIRResponse takes them, so that x[n] = s[n] +
// Σ_t w[t]·conj(s[n + c − t]) with c = (taps − 1)/2 and s zero outside the
// block.
std::vector<std::complex<double>> ApplyIQCorrection(const std::vector<Tolvane::Complex>& w,
                                                    const std::vector<std::complex<double>>& s) {
    const auto taps = static_cast<std::ptrdiff_t>(w.size());
    const auto length = static_cast<std::ptrdiff_t>(s.size());
    const std::ptrdiff_t c = (taps - 1) / 2;
    std::vector<std::complex<double>> x(s);
    for (std::ptrdiff_t n = 0; n < length; ++n) {
        for (std::ptrdiff_t t = 0; t < taps; ++t) {
            const std::ptrdiff_t k = n + c - t;
            if (k >= 0 && k < length) {
                const Tolvane::Complex& tap = w[static_cast<std::size_t>(t)];
                x[static_cast<std::size_t>(n)] += std::complex<double>(tap.Real, tap.Imaginary) *
                                                  std::conj(s[static_cast<std::size_t>(k)]);
            }
        }
    }
    return x;
}

// A block of a tone at f, corrected with the taps as the host would send it;
// away from the block's ends its image is the tone's conjugate times the
// taps' response at −f.
void CorrectABlock(const Modulator& modulator, const std::vector<Tolvane::Complex>& taps,
                   double f) {
    std::vector<std::complex<double>> s(256);
    for (std::size_t n = 0; n < s.size(); ++n) {
        s[n] = std::polar(1.0, 2.0 * std::numbers::pi * f * static_cast<double>(n) / modulator.fs);
    }
    const std::vector<std::complex<double>> x = ApplyIQCorrection(taps, s);
    const std::size_t middle = s.size() / 2;
    const std::complex<double> image = (x[middle] - s[middle]) / std::conj(s[middle]);
    const Tolvane::Complex w = IPMath::CalculateFIRResponse(modulator.fs, taps, {{-f}})[0];
    std::printf(
        "  a block of %zu samples of a %.1f MHz tone, corrected: image %+.6f%+.6fi (the "
        "taps' response at %.1f MHz: %+.6f%+.6fi), image rejection %.1f dB\n",
        s.size(), f, image.real(), image.imag(), -f, w.Real, w.Imaginary,
        -modulator.ImageReading(-f, image));
}

void CalibrateIQAcrossTheBand() {
    // Three readings per tone, at 32 offsets across ±30 MHz, each read at the
    // tone's own sideband by an analyser that shows 0.01 dB: that resolution,
    // not the fit, limits the correction.
    const Modulator modulator;
    std::vector<double> F, I, Q, IQ;
    for (int p = 0; p < 32; ++p) {
        const double f = -30.0 + 60.0 * p / 31.0;
        F.push_back(f);
        I.push_back(Shown(20.0 * std::log10(std::abs(modulator.LI(f))), 0.01));
        Q.push_back(Shown(20.0 * std::log10(std::abs(modulator.LQ(f))), 0.01));
        IQ.push_back(Shown(20.0 * std::log10(std::abs(modulator.LI(f) + modulator.LQ(f))), 0.01));
    }
    const std::int16_t nTaps = 9;
    const IPMath::IQCorrection correction =
        IPMath::CreateIQCorrection(modulator.fs, nTaps, F, I, Q, IQ);
    std::printf("Wideband IQ calibration over +-30 MHz at 100 MHz, %d taps\n", nTaps);
    std::printf(
        "  image rejection at the worst tone: %.1f dB uncorrected, %.1f dB with the "
        "taps\n",
        Least(correction.Uncorrected), WorstRejection(modulator, correction.Taps, F));

    // One refinement round: per tone, the image read at the correction's own
    // coefficient and three steps around it; the null of each tone's four
    // readings, fitted again, gives the refined taps.
    const std::vector<Tolvane::Complex> c0 =
        IPMath::CalculateFIRResponse(modulator.fs, correction.Taps, F);
    std::vector<Tolvane::Complex> nulls;
    for (std::size_t p = 0; p < F.size(); ++p) {
        const std::complex<double> at(c0[p].Real, c0[p].Imaginary);
        // Twice what 0.01 dB readings leave in the coefficient.
        const double D = 2.0 * 0.01 * std::numbers::ln10 / 20.0;
        // The steps 0, D, jD and −D, as probe settings: power in dB, phase.
        const double step = 20.0 * std::log10(D);
        const double power[] = {-INFINITY, step, step, step};
        const double phase[] = {0.0, 0.0, std::numbers::pi / 2.0, std::numbers::pi};
        double reading[4];
        for (int k = 0; k < 4; ++k) {
            const std::complex<double> c = k == 0 ? at : at + std::polar(D, phase[k]);
            reading[k] = Shown(modulator.ImageReading(F[p], c), 0.1);
        }
        const NPRIP::CancelSetting null = NPRIP::CreateCancelSetting(power, phase, reading);
        const std::complex<double> c =
            at + std::polar(std::pow(10.0, null.Power / 20.0), null.Phase);
        nulls.push_back({c.real(), c.imag()});
    }
    const std::vector<Tolvane::Complex> refined =
        IPMath::CreateFIRFit(modulator.fs, nTaps, nulls, F).Taps;
    std::printf("  after one round of image readings: %.1f dB\n",
                WorstRejection(modulator, refined, F));
    CorrectABlock(modulator, refined, 12.5);
    std::printf("\n");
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

// Why a host gave no answer, from its text and what its report says of the
// last attempt.
std::string Reason(std::string_view host, const IPUtilities::PingReport& report) {
    switch (report.Outcome) {
        case IPUtilities::PingOutcome::Reachable:
            return "";
        case IPUtilities::PingOutcome::AddressNotFound:
            return AddressTextReason::NotFound(host);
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

// How the hosts' checks went, as the exit status: the worst of them.
enum class Verdict { AllAnswered = 0, SomeDidNot = 1, NotFound = 2, NotPossible = 4 };
constexpr int kUsageError = 3;

Verdict Worse(Verdict a, Verdict b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

Verdict VerdictOf(IPUtilities::PingOutcome outcome) {
    switch (outcome) {
        case IPUtilities::PingOutcome::Reachable:
            return Verdict::AllAnswered;
        case IPUtilities::PingOutcome::NoReply:
            return Verdict::SomeDidNot;
        case IPUtilities::PingOutcome::AddressNotFound:
            return Verdict::NotFound;
        case IPUtilities::PingOutcome::CheckNotPossible:
            break;
    }
    return Verdict::NotPossible;
}

Verdict VerdictOf(IPUtilities::ServiceOutcome outcome) {
    switch (outcome) {
        case IPUtilities::ServiceOutcome::Open:
            return Verdict::AllAnswered;
        case IPUtilities::ServiceOutcome::Refused:
        case IPUtilities::ServiceOutcome::NoAnswer:
            return Verdict::SomeDidNot;
        case IPUtilities::ServiceOutcome::AddressNotFound:
            return Verdict::NotFound;
        case IPUtilities::ServiceOutcome::CheckNotPossible:
            break;
    }
    return Verdict::NotPossible;
}

Verdict CheckHosts(const std::vector<std::string_view>& hosts,
                   const IPUtilities::PingOptions& echo) {
    // One call for all of them: a host that does not answer holds it for
    // attempts × timeout (10 s by default), however many there are. Each row
    // is printed as soon as its host is decided, so answering hosts show at
    // once.
    std::printf("Reachability by ICMP echo, %zu host(s) at once, up to %d attempt(s) of %.3f s\n",
                hosts.size(), echo.Attempts, echo.Timeout.count() / 1e3);
    std::printf("  %-24s %-12s %-11s %s\n", "host", "outcome", "round trip", "reason");
    std::fflush(stdout);
    Verdict verdict = Verdict::AllAnswered;
    const auto row = [&](std::size_t i, const IPUtilities::PingReport& report) {
        const std::string host(hosts[i]);
        char roundTrip[32] = "-";
        if (!std::isnan(report.RoundTrip.count())) {
            std::snprintf(roundTrip, sizeof roundTrip, "%.3f ms", report.RoundTrip.count() * 1e3);
        }
        std::printf("  %-24s %-12s %-11s %s\n", host.c_str(), InWords(report.Outcome), roundTrip,
                    Reason(hosts[i], report).c_str());
        std::fflush(stdout);
        verdict = Worse(verdict, VerdictOf(report.Outcome));
    };
    IPUtilities::CheckReachability(hosts, echo, std::stop_token(), row);
    return verdict;
}

const char* InWords(IPUtilities::ServiceOutcome outcome) {
    switch (outcome) {
        case IPUtilities::ServiceOutcome::Open:
            return "open";
        case IPUtilities::ServiceOutcome::Refused:
            return "refused";
        case IPUtilities::ServiceOutcome::NoAnswer:
            return "no answer";
        case IPUtilities::ServiceOutcome::AddressNotFound:
            return "not found";
        case IPUtilities::ServiceOutcome::CheckNotPossible:
            return "not checked";
    }
    return "unknown";
}

struct ServiceCheck {
    std::uint16_t port = 0;
    std::chrono::milliseconds timeout{2500};
    int attempts = 1;
};

// Connects to the port of every host at once; the hosts that gave no answer
// are tried again, together, up to `attempts` times in all. A host's row is
// printed as soon as its last attempt is decided.
Verdict CheckServices(const std::vector<std::string_view>& hosts, const ServiceCheck& check) {
    std::printf("Service check: TCP port %u, %zu host(s) at once, %.3f s, up to %d attempt(s)\n",
                check.port, hosts.size(), check.timeout.count() / 1e3, check.attempts);
    std::printf("  %-24s %-12s %-12s %-8s %s\n", "host", "outcome", "connect", "attempts",
                "reason");
    std::fflush(stdout);
    Verdict verdict = Verdict::AllAnswered;
    std::vector<std::size_t> undecided(hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        undecided[i] = i;
    }
    for (int attempt = 1; attempt <= check.attempts && !undecided.empty(); ++attempt) {
        std::vector<std::string_view> again;
        for (const std::size_t i : undecided) {
            again.push_back(hosts[i]);
        }
        std::vector<std::size_t> still;
        const auto row = [&](std::size_t k, const IPUtilities::ServiceReport& report) {
            const IPUtilities::ServiceOutcome outcome = report.Outcome;
            if (outcome == IPUtilities::ServiceOutcome::NoAnswer && attempt < check.attempts) {
                still.push_back(undecided[k]);
                return;
            }
            char connect[32] = "-";
            if (!std::isnan(report.ConnectTime.count())) {
                std::snprintf(connect, sizeof connect, "%.3f ms", report.ConnectTime.count() * 1e3);
            }
            const std::string reason = outcome == IPUtilities::ServiceOutcome::AddressNotFound
                                           ? AddressTextReason::NotFound(again[k])
                                       : report.LastError == 0 ? ""
                                                               : std::strerror(report.LastError);
            std::printf("  %-24s %-12s %-12s %-8d %s\n", std::string(again[k]).c_str(),
                        InWords(outcome), connect, attempt, reason.c_str());
            std::fflush(stdout);
            verdict = Worse(verdict, VerdictOf(outcome));
        };
        IPUtilities::CheckService(again, check.port, std::stop_token(), check.timeout, row);
        // In the list's order, as the next attempt takes them.
        std::sort(still.begin(), still.end());
        undecided = std::move(still);
    }
    return verdict;
}

constexpr const char* kUsage =
    "usage: measurement_host [OPTION...] [--] [HOST...]\n"
    "Checks at once whether each HOST (a name, dotted IPv4 or IPv6 text; 127.0.0.1\n"
    "if none is given) answers ICMP echo requests.\n"
    "\n"
    "  --demo           first an IQ calibration, a two-probe cancellation and a FIR\n"
    "                   equaliser design on sample readings\n"
    "  --port N         check instead that TCP port N (0 to 65535) accepts a connection,\n"
    "                   e.g. 5025 SCPI, 4880 HiSLIP, 111 the VXI-11 port mapper\n"
    "  --timeout S      seconds each request or connect waits (default 2.5; at least\n"
    "                   0.001 for echo requests)\n"
    "  --attempts N     requests to a host that gave no answer, 1 to 100 (default 4\n"
    "                   echo requests, or 1 connect with --port)\n"
    "  --version        the libraries' versions\n"
    "  -h, --help       this text\n"
    "  --               ends the options: every argument after it is a HOST\n"
    "\n"
    "Exit status: 0 when every host answered (echo reply, or port open), 1 when some\n"
    "did not, 2 when a name was not found, 3 for a usage error, 4 when this system\n"
    "does not allow the check; the worst of them.\n";

struct Options {
    bool demo = false;
    bool portGiven = false, timeoutGiven = false, attemptsGiven = false;
    ServiceCheck service;
    std::vector<std::string_view> hosts;
};

// A whole number in [low, high], or nothing.
std::optional<long> WholeNumber(std::string_view text, long low, long high) {
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || errno != 0 || value < low || value > high ||
        !std::isdigit(static_cast<unsigned char>(copy[0]))) {
        return std::nullopt;
    }
    return value;
}

// Seconds in (0, 3600], or nothing.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || *end != '\0' || !(value >= 0.0 && value <= 3600.0) ||
        !std::isdigit(static_cast<unsigned char>(copy[0]))) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::llround(value * 1000.0));
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "measurement_host: %s\n%s", message.c_str(), kUsage);
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    ServiceCheck& service = options.service;
    bool hostsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (hostsOnly || !argument.starts_with("-")) {
            options.hosts.push_back(argument);
            continue;
        }
        // "--name=value" or "--name value".
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        std::optional<std::string_view> value;
        auto takeValue = [&]() -> bool {
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            return value.has_value();
        };
        if (argument == "--") {
            hostsOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argument == "--version") {
            std::printf("measurement_host: hwmath %s, cancelmath %s\n", HWMATH_VERSION_STRING,
                        CANCELMATH_VERSION_STRING);
            return 0;
        } else if (argument == "--demo") {
            options.demo = true;
        } else if (name == "--port") {
            const auto port = takeValue() ? WholeNumber(*value, 0, 65535) : std::nullopt;
            if (!port) {
                return UsageError("--port needs a port number, 0 to 65535");
            }
            service.port = static_cast<std::uint16_t>(*port);
            options.portGiven = true;
        } else if (name == "--timeout") {
            const auto timeout = takeValue() ? Seconds(*value) : std::nullopt;
            if (!timeout) {
                return UsageError("--timeout needs seconds, 0 to 3600");
            }
            service.timeout = *timeout;
            options.timeoutGiven = true;
        } else if (name == "--attempts") {
            const auto attempts = takeValue() ? WholeNumber(*value, 1, 100) : std::nullopt;
            if (!attempts) {
                return UsageError("--attempts needs a count, 1 to 100");
            }
            service.attempts = static_cast<int>(*attempts);
            options.attemptsGiven = true;
        } else {
            // An option is never a host: it would go to the resolver.
            return UsageError("unknown option " + std::string(argument));
        }
    }
    IPUtilities::PingOptions echo;
    if (options.timeoutGiven) {
        if (!options.portGiven && service.timeout < std::chrono::milliseconds(1)) {
            return UsageError("--timeout for echo requests needs at least 0.001 seconds");
        }
        echo.Timeout = service.timeout;
    }
    if (options.attemptsGiven) {
        echo.Attempts = service.attempts;
    }
    if (options.hosts.empty()) {
        options.hosts.push_back("127.0.0.1");
    }
    if (options.demo) {
        CalibrateIQ();
        CalibrateIQAcrossTheBand();
        Cancel();
        Equalise();
    }
    const Verdict verdict =
        options.portGiven ? CheckServices(options.hosts, service) : CheckHosts(options.hosts, echo);
    return static_cast<int>(verdict);
}
