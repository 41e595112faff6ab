// The null from any set of probe readings: a linear least-squares fit of
//
//     y = |S + g·c|² + N0 = A + B·|c|² + 2·Re(C·c),   A = |S|² + N0, B = |g|², C = conj(S)·g,
//
// to the readings y = 10^(P/10) at the settings c, each equation divided by
// its own y so that an error of so many dB weighs the same in every reading.
//
// Settings that step around a point far from the origin make the columns 1,
// |c|² and c nearly dependent, so the fit is made in settings d = (c − c̄)/ρ
// relative to their mean c̄ and largest distance ρ from it. The model keeps its
// form, with S + g·c̄ in place of S and g·ρ in place of g; the null −S/g is
// then c̄ + ρ·d*. Readings are taken relative to the largest and probe
// amplitudes relative to the largest power, so that only differences of dB
// enter and no square leaves the range of a double.
//
// The least squares is a QR factorisation by Givens rotations, one row at a
// time into a 4 × 4 triangle: backward stable, no storage but the triangle,
// and each row's rotations in a fixed order.
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "Cancellation.h"

namespace Morvek::Vantra::NPR::detail {
namespace {

constexpr int kUnknowns = 4;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Below this ratio of its smallest to its largest diagonal element, the
// triangle of the settings' own rows (entries of order 1) shows a dependence
// among 1, |d|², Re d and Im d: the settings lie on one line or one circle.
// Exact degeneracy leaves rounding, about 1e-16; a round of four settings
// around a point gives about 0.3 at any step size, the settings being
// relative to their own mean and spread.
constexpr double kDetermined = 1e-12;

// R·x = z, the upper triangle of the rows added so far.
class Triangle {
public:
    // Rotates the row [a | b] into the triangle, column by column.
    void Add(const double (&a)[kUnknowns], double b) {
        double row[kUnknowns] = {a[0], a[1], a[2], a[3]};
        for (int i = 0; i < kUnknowns; ++i) {
            if (row[i] == 0.0) {
                continue;
            }
            // r = hypot(R[i][i], row[i]), scaled so that no square overflows.
            const double p = R[i][i], q = row[i];
            const double m = std::fabs(p) > std::fabs(q) ? std::fabs(p) : std::fabs(q);
            const double ps = p / m, qs = q / m;
            const double r = m * std::sqrt(ps * ps + qs * qs);
            const double c = p / r, s = q / r;
            R[i][i] = r;
            row[i] = 0.0;
            for (int j = i + 1; j < kUnknowns; ++j) {
                const double t = c * R[i][j] + s * row[j];
                row[j] = c * row[j] - s * R[i][j];
                R[i][j] = t;
            }
            const double t = c * z[i] + s * b;
            b = c * b - s * z[i];
            z[i] = t;
        }
    }

    // Whether the smallest |R[i][i]| is no smaller than kDetermined times the
    // largest; false for a NaN.
    bool Determined() const {
        double least = kInf, most = 0.0;
        for (int i = 0; i < kUnknowns; ++i) {
            const double d = std::fabs(R[i][i]);
            least = d < least ? d : least;
            most = d > most ? d : most;
        }
        return least > kDetermined * most;
    }

    // Back substitution, last unknown first.
    void Solve(double (&x)[kUnknowns]) const {
        for (int i = kUnknowns - 1; i >= 0; --i) {
            double sum = z[i];
            for (int j = i + 1; j < kUnknowns; ++j) {
                sum = sum - R[i][j] * x[j];
            }
            x[i] = sum / R[i][i];
        }
    }

private:
    double R[kUnknowns][kUnknowns] = {};
    double z[kUnknowns] = {};
};

[[noreturn]] void Refuse(const char* why) {
    throw std::invalid_argument(std::string("NPRIP::CreateCancelSetting: ") + why);
}

struct Setting {
    double re, im;
};

// Setting k relative to the largest probe power: 10^((Power − most)/20)·e^{jφ};
// exactly 0 for a probe that is off, whose phase is not read.
Setting Probe(double power, double phase, double most) {
    if (power == -kInf) {
        return {0.0, 0.0};
    }
    // A multiplication by 0.05, not a division by 20, as the readings' own.
    const double amplitude = std::pow(10.0, (power - most) * 0.05);
    return {amplitude * std::cos(phase), amplitude * std::sin(phase)};
}

// Row k of the fit in the relative settings d = (c − c̄)/ρ:
// [1, |d|², 2·Re d, −2·Im d], whose product with [A, B, Re C, Im C] is
// A + B·|d|² + 2·Re(C·d).
void Row(const Setting& c, const Setting& mean, double rho, double (&row)[kUnknowns]) {
    const double dx = (c.re - mean.re) / rho;
    const double dy = (c.im - mean.im) / rho;
    row[0] = 1.0;
    row[1] = dx * dx + dy * dy;
    row[2] = 2.0 * dx;
    row[3] = -2.0 * dy;
}

}  // namespace

CancelSetting CreateCancelSetting(std::span<const double> Power, std::span<const double> Phase,
                                  std::span<const double> P) {
    const std::size_t n = P.size();
    if (Power.size() != n || Phase.size() != n) {
        Refuse("Power, Phase and P differ in length");
    }
    if (n < static_cast<std::size_t>(kUnknowns)) {
        Refuse("fewer than four readings");
    }
    // The largest reading and the largest power of a probe that is on.
    double mostP = -kInf, mostPower = -kInf;
    for (std::size_t k = 0; k < n; ++k) {
        if (!std::isfinite(P[k])) {
            Refuse("a reading is not finite");
        }
        if (std::isnan(Power[k]) || Power[k] == kInf) {
            Refuse("a probe power is NaN or +inf");
        }
        if (Power[k] != -kInf && !std::isfinite(Phase[k])) {
            Refuse("the phase of a probe that is on is not finite");
        }
        mostP = P[k] > mostP ? P[k] : mostP;
        mostPower = Power[k] > mostPower ? Power[k] : mostPower;
    }
    if (mostPower == -kInf) {
        Refuse("the settings do not determine the model: the probe is never on");
    }

    // The mean setting c̄ and the largest distance ρ from it.
    Setting mean{0.0, 0.0};
    for (std::size_t k = 0; k < n; ++k) {
        const Setting c = Probe(Power[k], Phase[k], mostPower);
        mean.re = mean.re + c.re;
        mean.im = mean.im + c.im;
    }
    mean.re = mean.re / static_cast<double>(n);
    mean.im = mean.im / static_cast<double>(n);
    double rho = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const Setting c = Probe(Power[k], Phase[k], mostPower);
        const double dx = c.re - mean.re, dy = c.im - mean.im;
        const double distance = std::sqrt(dx * dx + dy * dy);
        rho = distance > rho ? distance : rho;
    }
    if (!(rho > 0.0)) {
        Refuse("the settings do not determine the model: they are all the same");
    }

    // The settings alone decide whether the model is determined; the fit
    // weighs each row by its reading.
    Triangle settings, fit;
    for (std::size_t k = 0; k < n; ++k) {
        double row[kUnknowns];
        Row(Probe(Power[k], Phase[k], mostPower), mean, rho, row);
        settings.Add(row, 0.0);
        const double y = std::pow(10.0, (P[k] - mostP) * 0.1);
        if (!(y > 0.0)) {
            Refuse("the readings span more than a double's range of powers");
        }
        const double scaled[kUnknowns] = {row[0] / y, row[1] / y, row[2] / y, row[3] / y};
        fit.Add(scaled, 1.0);
    }
    if (!settings.Determined()) {
        Refuse("the settings do not determine the model: they lie on one line or one circle");
    }
    double x[kUnknowns];
    fit.Solve(x);
    const double A = x[0], B = x[1], Cre = x[2], Cim = x[3];
    if (!(B > 0.0)) {
        throw std::domain_error(
            "NPRIP::CreateCancelSetting: the readings show no probe gain (|g|² <= 0)");
    }

    // The null d* = −conj(C)/B in the relative settings, then c̄ + ρ·d*.
    const double nullRe = mean.re + rho * (-Cre / B);
    const double nullIm = mean.im + rho * (Cim / B);
    CancelSetting result{};
    result.power = 10.0 * std::log10(nullRe * nullRe + nullIm * nullIm) + mostPower;
    double phase = std::atan2(nullIm, nullRe);
    if (phase < 0.0) {
        phase = phase + kTwoPi;
    }
    // A tiny negative angle rounds up to 2π itself.
    result.phase = phase < kTwoPi ? phase : 0.0;
    // At the null the model predicts the floor alone: N0 = A − |C|²/B.
    const double floor = A - (Cre * Cre + Cim * Cim) / B;
    result.residual = floor > 0.0 ? 10.0 * std::log10(floor) + mostP : -kInf;
    // |g|² = B·y_most/ρ² in the readings' and powers' own units.
    result.gain = 10.0 * std::log10(B) - 20.0 * std::log10(rho) + mostP - mostPower;

    // The four unknowns fit four readings exactly; beyond, the misfit in dB.
    if (n == static_cast<std::size_t>(kUnknowns)) {
        result.rmsError = 0.0;
        return result;
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        double row[kUnknowns];
        Row(Probe(Power[k], Phase[k], mostPower), mean, rho, row);
        const double model = A * row[0] + B * row[1] + Cre * row[2] + Cim * row[3];
        const double ratio = model / std::pow(10.0, (P[k] - mostP) * 0.1);
        const double misfit = ratio > 0.0 ? 10.0 * std::log10(ratio) : kInf;
        sum = sum + misfit * misfit;
    }
    result.rmsError = std::sqrt(sum / static_cast<double>(n));
    return result;
}

}  // namespace Morvek::Vantra::NPR::detail
