#include "iq/SizeChoice.h"

#include <linalg/Complex.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "fit/Fit.h"
#include "fit/HostFit.h"
#include "iq/Band.h"
#include "iq/Smoother.h"

namespace Morvek::Vantra::Hardware::detail {
namespace {

using Linalg::Complex;

// The Lambdas tried above the host's own, as fractions of a tap's share of
// the weights (the diagonal of Aᴴ·W'·A): from barely to strongly smoothed.
constexpr std::array<double, 3> kLadder{1e-3, 1e-2, 1e-1};
// The one-sided 90 % point of a normal variable.
constexpr double kNormal90 = 1.2815515655446004;
// How many standard errors an estimate must clear to be taken as more than
// noise: a bias², and the gain of a fit that follows more of the noise (more,
// as the least of many noisy estimates is lower than its own risk).
constexpr double kSignificant = 2.0;
constexpr double kSignificantGain = 3.0;
// Samples of the response per tap on [−fs/2, fs/2], for the check outside
// the band: a response of nTaps taps turns at most nTaps − 1 times there.
constexpr std::size_t kGridPerTap = 32;

// A bias² at each point and its standard error.
struct Pooled {
    std::vector<double> bias2;
    std::vector<double> error;
};

bool Weighed(std::span<const double> W, std::size_t p) { return W.empty() || W[p] > 0.0; }

// What a fit leaves at each point, given the noise: |R − H|² and S's terms.
struct Candidate {
    IPMath::FIRFit fit;
    double lambda = 0.0;
    Leverage leverage;
    double risk = 0.0;
    // The share-weighted trace of S: how much of the noise the fit follows.
    double freedom = 0.0;
};

class Chooser {
public:
    Chooser(const Coefficients& points, std::span<const double> noise, const Stop& stop)
        : points(points), noise(noise), stop(stop) {
        const std::size_t n = points.F.size();
        double total = 0.0;
        double variance = 0.0;
        double weights = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            if (Weighed(points.W, p)) {
                const double w = points.W.empty() ? 1.0 : points.W[p];
                variance += w * noise[p];
                weights += w;
                largest = std::fmax(largest,
                                    Complex(points.H[p].Real, points.H[p].Imaginary).Magnitude());
            }
        }
        // The fit's weights, W over the variance scaled back to W's size, so
        // that the host's Lambda keeps its meaning.
        const double mean = weights > 0.0 ? variance / weights : 1.0;
        fitWeights.assign(n, 0.0);
        share.assign(n, 0.0);
        for (std::size_t p = 0; p < n; ++p) {
            if (Weighed(points.W, p)) {
                const double w = points.W.empty() ? 1.0 : points.W[p];
                fitWeights[p] = w * (mean / noise[p]);
                share[p] = w / weights;
                total += fitWeights[p];
            }
        }
        tapShare = total;
        // Tones on one side leave the images of the other to the response's
        // continuation, the whole side; there the image is B + A·W, and a
        // bound of max|H| keeps it within about 6 dB of no correction.
        headroom = IsOneSided(FindBand(points.F, points.W)) ? 1.0 : 2.0;
    }

    ChosenFit Choose() {
        std::vector<Candidate> candidates;
        const auto consider = [&](int taps, double lambda) {
            std::optional<Candidate> c = Try(taps, lambda);
            if (c.has_value()) {
                c->risk = Risk(*c);
                candidates.push_back(std::move(*c));
            }
        };
        consider(0, points.lambda);
        for (int taps = 1; taps <= points.nTaps; taps += 2) {
            consider(taps, points.lambda);
            for (std::size_t k = 0; taps > 1 && k < kLadder.size(); ++k) {
                consider(taps, points.lambda + kLadder[k] * tapShare);
            }
        }
        // The estimates are noisy themselves, and the least of many noisy
        // estimates is lower than its own risk: from the fit that follows the
        // noise least, move to one that follows more only where its estimate
        // is lower by kSignificantGain standard errors of their difference.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.freedom < b.freedom; });
        std::size_t chosen = 0;
        for (std::size_t c = 1; c < candidates.size(); ++c) {
            if (candidates[c].risk +
                    kSignificantGain * StandardError(candidates[c], candidates[chosen]) <
                candidates[chosen].risk) {
                chosen = c;
            }
        }
        return Report(candidates[chosen]);
    }

private:
    std::optional<Candidate> Try(int taps, double lambda) const {
        IPMath::FIRFitOptions options;
        options.W = fitWeights;
        options.Lambda = lambda;
        Candidate c{fit::CreateHostFit(points.fs, static_cast<std::int16_t>(taps), points.H,
                                       points.F, options, stop),
                    lambda,
                    {}};
        const std::size_t n = points.F.size();
        if (taps == 0) {
            c.leverage = {std::vector<double>(n), std::vector<double>(n)};
            return c;
        }
        // A truncated or under-determined fit is no longer the smoother below.
        if (c.fit.Road == IPMath::FIRFitRoad::SVD || c.fit.Road == IPMath::FIRFitRoad::LeastNorm ||
            !DoesNoHarm(c.fit.Taps)) {
            return std::nullopt;
        }
        std::optional<Leverage> leverage =
            CalculateLeverage({points.fs, points.F, fitWeights, noise}, taps, lambda);
        if (!leverage.has_value()) {
            return std::nullopt;
        }
        c.leverage = std::move(*leverage);
        for (std::size_t p = 0; p < n; ++p) {
            c.freedom += share[p] * c.leverage.hat[p];
        }
        return c;
    }

    // |W(f)| ≤ headroom·max|H| over [−fs/2, fs/2].
    bool DoesNoHarm(const std::vector<Tolvane::Complex>& taps) const {
        const std::size_t count = kGridPerTap * taps.size();
        std::vector<double> grid(count + 1);
        for (std::size_t k = 0; k <= count; ++k) {
            grid[k] = points.fs * (static_cast<double>(k) / static_cast<double>(count) - 0.5);
        }
        const std::vector<Complex> x = fit::FromHost(taps);
        const fit::Points at{
            points.fs, static_cast<int>(taps.size()), grid.size(), nullptr, grid.data(), nullptr};
        // Between samples a response of degree below nTaps falls from its peak
        // by at most a factor 1 − (nTaps·δ)²/2, δ half a step in angle.
        const double step = std::numbers::pi / static_cast<double>(kGridPerTap);
        const double bound = headroom * largest * (1.0 - 0.5 * step * step);
        for (const Complex& r : fit::CalculateFIRResponse(fit::FitPasses::Fast, at, x.data())) {
            if (!(r.Magnitude() <= bound)) {
                return false;
            }
        }
        return true;
    }

    // Stein's unbiased estimate of Σ share·|R − w|², w the true coefficients:
    // the misfit less the noise, plus twice the noise the fit follows.
    double Risk(const Candidate& c) const {
        double risk = 0.0;
        for (std::size_t p = 0; p < points.F.size(); ++p) {
            if (share[p] > 0.0) {
                const double misfit = Misfit(c, p);
                const double sigma2 = noise[p];
                risk += share[p] * ((misfit - sigma2) + 2.0 * c.leverage.hat[p] * sigma2);
            }
        }
        return risk;
    }

    // Of the difference of two risk estimates, from the noise alone: the
    // misfits differ by the noise that one fit follows and the other does not,
    // whose power has the variance σ⁴ per unit of trace for circular noise and
    // up to twice that for noise along one direction, as a coefficient's is
    // nearly (β and θ move it unequally): the larger is taken.
    double StandardError(const Candidate& a, const Candidate& b) const {
        double variance = 0.0;
        for (std::size_t p = 0; p < points.F.size(); ++p) {
            const double sigma2 = share[p] * noise[p];
            variance += sigma2 * sigma2 * std::fabs(a.leverage.hat[p] - b.leverage.hat[p]);
        }
        return std::sqrt(2.0 * variance);
    }

    static double Misfit(const Candidate& c, std::size_t p) {
        const Tolvane::Complex& r = c.fit.Residual[p];
        return Complex(r.Real, r.Imaginary).SquaredMagnitude();
    }

    ChosenFit Report(Candidate& c) const {
        const std::size_t n = points.F.size();
        // Var(R − H) at each point, and the bias² its misfit shows beyond it.
        std::vector<double> apart(n), excess(n);
        for (std::size_t p = 0; p < n; ++p) {
            const double sigma2 = Weighed(points.W, p) ? noise[p] : 0.0;
            apart[p] =
                std::fmax((c.leverage.spread[p] - 2.0 * c.leverage.hat[p] * sigma2) + sigma2, 0.0);
            excess[p] = Misfit(c, p) - apart[p];
        }
        const Pooled pooled = PoolAlongTheBand(excess, apart);
        const std::vector<double>& bias2 = pooled.bias2;

        ChosenFit result;
        result.lambda = c.lambda;
        result.imageRejection.resize(n);
        // The worst of many points is worse than the worst point's mean: the
        // errors at the points are about as free as the fit's trace, each of
        // exponential power about its mean, and of `free` such the median
        // worst lies q·mean above the bias, the 90 % one q90·mean.
        double trace = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            trace += Weighed(points.W, p) ? c.leverage.hat[p] : 0.0;
        }
        const double free = std::fmax(trace, 1.0);
        const double median = -std::log(1.0 - std::pow(0.5, 1.0 / free));
        const double high = -std::log(1.0 - std::pow(0.9, 1.0 / free));
        double worstPower = 0.0;
        double lowPower = 0.0;
        bool nan = false;
        for (std::size_t p = 0; p < n; ++p) {
            const double spread = c.leverage.spread[p];
            const double rejection = -10.0 * std::log10(bias2[p] + spread);
            result.imageRejection[p] = rejection;
            if (!Weighed(points.W, p)) {
                continue;
            }
            nan = nan || std::isnan(rejection);
            worstPower = std::fmax(worstPower, bias2[p] + spread * median);
            const double bias2High = bias2[p] + kNormal90 * pooled.error[p];
            const double amplitude = std::sqrt(bias2High) + std::sqrt(spread * high);
            lowPower = std::fmax(lowPower, amplitude * amplitude);
        }
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        result.worst = nan ? kNaN : -10.0 * std::log10(worstPower);
        result.worstLow = nan ? kNaN : -10.0 * std::log10(lowPower);
        result.fit = std::move(c.fit);
        return result;
    }

    // One point's misfit is as noisy as the bias² it should show: each point
    // takes the mean over its neighbours along F (of positive weight), 3 of
    // 16 points, 9 of 64, and no less than 0, with that mean's standard
    // error; where the whole band shows no bias beyond kSignificant standard
    // errors, there is none, known to within its standard error.
    Pooled PoolAlongTheBand(const std::vector<double>& excess,
                            const std::vector<double>& apart) const {
        const std::size_t n = excess.size();
        const auto spread = [&](std::size_t p) {
            const double bias2 = std::fmax(excess[p], 0.0);
            return apart[p] * apart[p] + 2.0 * bias2 * apart[p];
        };
        double mean = 0.0;
        double variance = 0.0;
        for (std::size_t p = 0; p < n; ++p) {
            mean += share[p] * excess[p];
            variance += share[p] * share[p] * spread(p);
        }
        if (mean <= kSignificant * std::sqrt(variance)) {
            return {std::vector<double>(n, 0.0), std::vector<double>(n, std::sqrt(variance))};
        }
        std::vector<std::size_t> order;
        for (std::size_t p = 0; p < n; ++p) {
            if (Weighed(points.W, p)) {
                order.push_back(p);
            }
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return points.F[a] < points.F[b]; });
        const std::size_t reach = std::max<std::size_t>(1, order.size() / 16);
        Pooled pooled{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
        for (std::size_t r = 0; r < order.size(); ++r) {
            const std::size_t first = r > reach ? r - reach : 0;
            const std::size_t last = std::min(order.size() - 1, r + reach);
            double sum = 0.0;
            double sum2 = 0.0;
            for (std::size_t k = first; k <= last; ++k) {
                sum += excess[order[k]];
                sum2 += spread(order[k]);
            }
            const auto count = static_cast<double>(last - first + 1);
            pooled.bias2[order[r]] = std::fmax(sum / count, 0.0);
            pooled.error[order[r]] = std::sqrt(sum2) / count;
        }
        return pooled;
    }

    const Coefficients& points;
    std::span<const double> noise;
    const Stop& stop;
    std::vector<double> fitWeights;
    std::vector<double> share;
    double tapShare = 0.0;
    double largest = 0.0;
    double headroom = 2.0;
};

}  // namespace

ChosenFit ChooseFit(const Coefficients& points, std::span<const double> variance,
                    const Stop& stop) {
    return Chooser(points, variance, stop).Choose();
}

}  // namespace Morvek::Vantra::Hardware::detail
