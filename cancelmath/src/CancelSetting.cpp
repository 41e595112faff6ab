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
//
// The floor is a power, N0 = A − |C|²/B ≥ 0. Where the linear fit's floor is
// negative, the bounded least squares lies on N0 = 0, where the model is
// b·|d − u|² with three unknowns b and u (the null); that nonlinear fit is
// made by Levenberg–Marquardt from the linear fit's null, each step a 3 × 3
// triangle of the same rotations.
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
constexpr int kBoundUnknowns = 3;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Below this ratio of its smallest to its largest diagonal element, the
// triangle of the settings' own rows (entries of order 1) shows a dependence
// among 1, |d|², Re d and Im d: the settings lie on one line or one circle.
// Exact degeneracy leaves rounding, about 1e-16; a round of four settings
// around a point gives about 0.3 at any step size, the settings being
// relative to their own mean and spread.
constexpr double kDetermined = 1e-12;

// The constant of the rounding bound on |g|², times n·ε: equal readings,
// whose |g|² is exactly 0, fit one of at most a tenth of the bound with a
// constant of 1 (12,200 random sets of 4 to 64 readings), so a gain below
// this bound is rounding with a margin of 80.
constexpr double kRoundingFactor = 8.0;

// A 2-norm accumulated with scaling, so that no square leaves the range.
class Norm {
public:
    void Add(double v) {
        const double a = std::fabs(v);
        if (a == 0.0) {
            return;
        }
        if (a > scale) {
            const double r = scale / a;
            sum = 1.0 + sum * r * r;
            scale = a;
        } else {
            const double r = a / scale;
            sum = sum + r * r;
        }
    }
    double Value() const { return scale * std::sqrt(sum); }

private:
    double scale = 0.0;
    double sum = 0.0;
};

// R·x = z, the upper triangle of the rows added so far.
template <int N>
class Triangle {
public:
    // Rotates the row [a | b] into the triangle, column by column.
    void Add(const double (&a)[N], double b) {
        double row[N];
        for (int i = 0; i < N; ++i) {
            row[i] = a[i];
        }
        for (int i = 0; i < N; ++i) {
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
            for (int j = i + 1; j < N; ++j) {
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
        for (int i = 0; i < N; ++i) {
            const double d = std::fabs(R[i][i]);
            least = d < least ? d : least;
            most = d > most ? d : most;
        }
        return least > kDetermined * most;
    }

    // Back substitution, last unknown first.
    void Solve(double (&x)[N]) const {
        for (int i = N - 1; i >= 0; --i) {
            double sum = z[i];
            for (int j = i + 1; j < N; ++j) {
                sum = sum - R[i][j] * x[j];
            }
            x[i] = sum / R[i][i];
        }
    }

    // The 2-norm of column j of R, which is that of the rows added.
    double ColumnNorm(int j) const {
        Norm norm;
        for (int i = 0; i <= j; ++i) {
            norm.Add(R[i][j]);
        }
        return norm.Value();
    }

    // A bound on the rounding in x[k] of the least squares of `rows` rows
    // whose triangle this is, at the solution x: the rotations' backward
    // error n·ε·‖R‖ in the rows, carried to x[k] by row k of R⁻¹.
    double Rounding(int k, const double (&x)[N], std::size_t rows) const {
        // v = e_kᵀ·R⁻¹, by forward substitution through Rᵀ.
        double v[N] = {};
        Norm inverse, matrix, solution;
        for (int j = k; j < N; ++j) {
            double sum = j == k ? 1.0 : 0.0;
            for (int i = k; i < j; ++i) {
                sum = sum - v[i] * R[i][j];
            }
            v[j] = sum / R[j][j];
            inverse.Add(v[j]);
        }
        for (int i = 0; i < N; ++i) {
            for (int j = i; j < N; ++j) {
                matrix.Add(R[i][j]);
            }
            solution.Add(x[i]);
        }
        const double scale = kRoundingFactor * static_cast<double>(rows) * kEpsilon;
        return scale * (inverse.Value() * matrix.Value()) * solution.Value();
    }

private:
    double R[N][N] = {};
    double z[N] = {};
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

// The readings as the fit sees them: setting k relative to the mean and
// spread, d = (c − c̄)/ρ, and reading k relative to the largest, y.
struct Relative {
    std::span<const double> Power, Phase, P;
    double mostPower, mostP;
    Setting mean;
    double rho;

    Setting D(std::size_t k) const {
        const Setting c = Probe(Power[k], Phase[k], mostPower);
        return {(c.re - mean.re) / rho, (c.im - mean.im) / rho};
    }
    double Y(std::size_t k) const { return std::pow(10.0, (P[k] - mostP) * 0.1); }
};

// The model on the bound N0 = 0: b·|d − u|², with u the null.
struct OnTheBound {
    double b, uRe, uIm;

    double Model(const Setting& d) const {
        const double ex = d.re - uRe, ey = d.im - uIm;
        return b * (ex * ex + ey * ey);
    }
};

// Σ (model/y − 1)², the misfit the linear fit minimises, here on the bound.
double Misfit(const Relative& r, const OnTheBound& m) {
    double sum = 0.0;
    for (std::size_t k = 0; k < r.P.size(); ++k) {
        const double e = m.Model(r.D(k)) / r.Y(k) - 1.0;
        sum = sum + e * e;
    }
    return sum;
}

// Levenberg–Marquardt's damping, relative to the columns' norms, from its
// start, by tenths down and tenfold up; past the largest no step lowers the
// misfit. A step that lowers it by less than kSettled of itself ends the fit.
constexpr double kFirstDamping = 1e-3;
constexpr double kLeastDamping = 1e-12;
constexpr double kMostDamping = 1e16;
constexpr double kSettled = 1e-14;
constexpr int kMostSteps = 200;

// The least squares on the bound from `m`: each step solves the Gauss–Newton
// rows [∂e/∂b, ∂e/∂u] = [|d − u|²/y, −2b·(d − u)/y] with the damping's rows
// below them, and is taken only where it lowers the misfit.
OnTheBound FitOnTheBound(const Relative& r, OnTheBound m) {
    double misfit = Misfit(r, m);
    double damping = kFirstDamping;
    for (int step = 0; step < kMostSteps; ++step) {
        Triangle<kBoundUnknowns> rows;
        for (std::size_t k = 0; k < r.P.size(); ++k) {
            const Setting d = r.D(k);
            const double y = r.Y(k);
            const double ex = d.re - m.uRe, ey = d.im - m.uIm;
            const double q = (ex * ex + ey * ey) / y;
            const double row[kBoundUnknowns] = {q, -2.0 * m.b * ex / y, -2.0 * m.b * ey / y};
            rows.Add(row, 1.0 - m.b * q);
        }
        bool lowered = false, settled = false;
        while (!lowered && damping <= kMostDamping) {
            Triangle<kBoundUnknowns> damped = rows;
            for (int i = 0; i < kBoundUnknowns; ++i) {
                double row[kBoundUnknowns] = {};
                row[i] = std::sqrt(damping) * rows.ColumnNorm(i);
                damped.Add(row, 0.0);
            }
            double delta[kBoundUnknowns];
            damped.Solve(delta);
            const OnTheBound trial{m.b + delta[0], m.uRe + delta[1], m.uIm + delta[2]};
            const double trialMisfit = Misfit(r, trial);
            if (trial.b > 0.0 && trialMisfit < misfit) {
                settled = misfit - trialMisfit <= kSettled * misfit;
                m = trial;
                misfit = trialMisfit;
                damping = damping * 0.1 > kLeastDamping ? damping * 0.1 : kLeastDamping;
                lowered = true;
            } else {
                damping = damping * 10.0;
            }
        }
        if (!lowered || settled) {
            break;
        }
    }
    return m;
}

// The rms over the readings of the model's misfit in dB; +∞ where the model
// predicts a reading that is not positive.
template <typename Model>
double RmsErrorInDecibels(const Relative& r, const Model& model) {
    double sum = 0.0;
    for (std::size_t k = 0; k < r.P.size(); ++k) {
        const double ratio = model(k) / r.Y(k);
        const double misfit = ratio > 0.0 ? 10.0 * std::log10(ratio) : kInf;
        sum = sum + misfit * misfit;
    }
    return std::sqrt(sum / static_cast<double>(r.P.size()));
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
    Triangle<kUnknowns> settings, fit;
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
    // Equal readings fit |g|² = 0 give or take the rounding, of either sign.
    // The bound is the settings' own: weighing the rows by readings that span
    // many decades worsens the condition of the fit's triangle, not the gain.
    if (!(B > settings.Rounding(1, x, n))) {
        throw std::domain_error(
            "NPRIP::CreateCancelSetting: the readings show no probe gain (|g|² not above the "
            "rounding of the fit)");
    }

    const Relative relative{Power, Phase, P, mostPower, mostP, mean, rho};
    // At the null the model predicts the floor alone: N0 = A − |C|²/B.
    const double floor = A - (Cre * Cre + Cim * Cim) / B;
    // The null d* = −conj(C)/B in the relative settings; on the bound, u.
    OnTheBound bound{B, -Cre / B, Cim / B};
    if (floor < 0.0) {
        bound = FitOnTheBound(relative, bound);
    }

    // The null c̄ + ρ·d*.
    const double nullRe = mean.re + rho * bound.uRe;
    const double nullIm = mean.im + rho * bound.uIm;
    CancelSetting result{};
    result.power = 10.0 * std::log10(nullRe * nullRe + nullIm * nullIm) + mostPower;
    double phase = std::atan2(nullIm, nullRe);
    if (phase < 0.0) {
        phase = phase + kTwoPi;
    }
    // A tiny negative angle rounds up to 2π itself.
    result.phase = phase < kTwoPi ? phase : 0.0;
    result.residual = floor > 0.0 ? 10.0 * std::log10(floor) + mostP : -kInf;
    result.floorBound = !(floor > 0.0);
    // |g|² = B·y_most/ρ² in the readings' and powers' own units.
    result.gain = 10.0 * std::log10(bound.b) - 20.0 * std::log10(rho) + mostP - mostPower;

    if (floor < 0.0) {
        result.rmsError =
            RmsErrorInDecibels(relative, [&](std::size_t k) { return bound.Model(relative.D(k)); });
        return result;
    }
    // The four unknowns fit four readings exactly; beyond, the misfit in dB.
    if (n == static_cast<std::size_t>(kUnknowns)) {
        result.rmsError = 0.0;
        return result;
    }
    result.rmsError = RmsErrorInDecibels(relative, [&](std::size_t k) {
        double row[kUnknowns];
        Row(Probe(Power[k], Phase[k], mostPower), mean, rho, row);
        return A * row[0] + B * row[1] + Cre * row[2] + Cim * row[3];
    });
    return result;
}

}  // namespace Morvek::Vantra::NPR::detail
