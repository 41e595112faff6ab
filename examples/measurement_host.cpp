// A measurement application's use of the libraries: calibrate an I/Q
// modulator from three power readings, then step through a two-probe
// cancellation.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

using Morvek::Vantra::Hardware::IPMath;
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

}  // namespace

int main() {
    CalibrateIQ();
    Cancel();
    return 0;
}
