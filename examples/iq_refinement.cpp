// The I/Q calibration loop of a host, against a simulated modulator: the
// open-loop correction from three readings per tone (IPMath::CreateIQCorrection),
// then a round of image readings per tone around the correction's own
// coefficient, nulled by NPRIP::CreateCancelSetting, and the taps fitted
// again through the nulls (IPMath::CreateFIRFit). The same loop as Python's
// vantra.calibration.calibrate_iq.
//
// The modulator: branch filters with unlike poles, 0.3 dB and 3° of
// imbalance and a 0.02-sample skew of the Q path, read by an analyser with
// 0.02 dB of noise, 0.01 dB steps and a −80 dBc floor. Exits 1 unless the
// refined correction reaches 65 dB at the worst point of the band.
#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Morvek::Vantra::Hardware::IPMath;
using Morvek::Vantra::NPR::NPRIP;
using Cx = std::complex<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- The loop, as a host writes it --------------------------------------

// The readings (I, Q, IQ) in dB of the tone at f: each path alone, then both.
struct Triple {
    double I, Q, IQ;
};
using MeasureTriple = std::function<Triple(double f)>;
// The tone at −f sent as s + c·conj(s): the reading of its image at f, dB.
using MeasureImage = std::function<double(double f, Cx c)>;

// One round at one tone: the image read at start + d for d = 0, D, jD, −D.
struct ToneRound {
    Cx start;
    double step;
    std::optional<NPRIP::CancelSetting> setting;  // none: the readings showed no gain
    Cx refined;
};

struct IQCalibration {
    IPMath::IQCorrection openLoop;
    IPMath::FIRFit fit;                           // of the refined nulls; its Taps are sent
    std::vector<std::vector<ToneRound>> history;  // history[p][round]
};

Cx ToCx(const Tolvane::Complex& z) { return {z.Real, z.Imaginary}; }

ToneRound RefineTone(double f, Cx start, double D, const MeasureImage& measureImage) {
    const double step = 20.0 * std::log10(D);
    const double power[] = {-kInf, step, step, step};
    const double phase[] = {0.0, 0.0, std::numbers::pi / 2.0, std::numbers::pi};
    double reading[4];
    for (int k = 0; k < 4; ++k) {
        reading[k] = measureImage(f, k == 0 ? start : start + std::polar(D, phase[k]));
    }
    try {
        const NPRIP::CancelSetting s = NPRIP::CreateCancelSetting(power, phase, reading);
        return {start, D, s, start + std::polar(std::pow(10.0, s.Power / 20.0), s.Phase)};
    } catch (const std::domain_error&) {
        return {start, D, std::nullopt, start};  // keep the coefficient the tone had
    }
}

IQCalibration CalibrateIQ(double fs, std::int16_t nTaps, const std::vector<double>& F,
                          const MeasureTriple& measureTriple, const MeasureImage& measureImage,
                          double readingNoise, double readingStep, int rounds) {
    std::vector<double> I, Q, IQ;
    for (const double f : F) {
        const Triple t = measureTriple(f);
        I.push_back(t.I);
        Q.push_back(t.Q);
        IQ.push_back(t.IQ);
    }
    IPMath::IQCorrectionOptions options;
    options.ReadingNoise = readingNoise;
    options.ReadingStep = readingStep;
    IQCalibration c{IPMath::CreateIQCorrection(fs, nTaps, F, I, Q, IQ, options), {}, {}};
    c.history.resize(F.size());

    // The residual predicted at each tone: the fit's misfit, and what the
    // readings' noise and steps leave in the coefficient (ln 10/20 per dB, a
    // step counting as noise of step/√12).
    const double noise =
        std::hypot(readingNoise, readingStep / std::sqrt(12.0)) * std::numbers::ln10 / 20;
    std::vector<double> predicted;
    for (const Tolvane::Complex& r : c.openLoop.Fit.Residual) {
        predicted.push_back(std::hypot(std::abs(ToCx(r)), noise));
    }
    std::vector<Tolvane::Complex> taps = c.openLoop.Taps;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<Tolvane::Complex> start = IPMath::CalculateFIRResponse(fs, taps, F);
        std::vector<Tolvane::Complex> nulls;
        for (std::size_t p = 0; p < F.size(); ++p) {
            // Twice the residual predicted, never below −100 dB.
            const double D = std::max(2.0 * predicted[p], 1e-5);
            c.history[p].push_back(RefineTone(F[p], ToCx(start[p]), D, measureImage));
            const Cx refined = c.history[p].back().refined;
            nulls.push_back({refined.real(), refined.imag()});
        }
        c.fit = IPMath::CreateFIRFit(fs, nTaps, nulls, F);
        taps = c.fit.Taps;
        // Next round: the misfit, and the floor left at each null over the probe's gain.
        for (std::size_t p = 0; p < F.size(); ++p) {
            const std::optional<NPRIP::CancelSetting>& s = c.history[p].back().setting;
            const double left =
                s && !s->FloorBound ? std::pow(10.0, (s->Residual - s->Gain) / 20.0) : 0.0;
            predicted[p] = std::hypot(std::abs(ToCx(c.fit.Residual[p])), left);
        }
    }
    return c;
}

// ---- The simulated modulator and analyser -------------------------------

// An input a·e^{j2πft} leaves it as a·A(f)·e^{j2πft} + conj(a)·B(f)·e^{−j2πft}.
struct Modulator {
    double fs = 1.0;
    Cx LI(double f) const { return 1.0 / Cx(1.0, f / 0.45); }
    Cx LQ(double f) const {
        const Cx imbalance = std::polar(std::pow(10.0, 0.3 / 20.0), 3.0 * std::numbers::pi / 180.0);
        return Cx(0.0, 1.0) * imbalance * std::polar(1.0, -2.0 * std::numbers::pi * f * 0.02 / fs) /
               Cx(1.0, f / 0.47);
    }
    Cx A(double f) const { return (LI(f) - Cx(0.0, 1.0) * LQ(f)) / 2.0; }
    Cx B(double f) const { return (LI(-f) + Cx(0.0, 1.0) * LQ(-f)) / 2.0; }
    // The image of the tone at −f sent with the flat coefficient c, relative
    // to the wanted tone (power).
    double Image(double f, Cx c) const { return std::norm(B(-f) + A(f) * c) / std::norm(A(-f)); }
};

// Readings with Gaussian noise (Box–Muller on a fixed generator, the same on
// every platform), shown in steps, over a floor.
class Analyser {
public:
    double Read(double dB) {
        const double u = Uniform(), v = Uniform();
        const double noise =
            std::sqrt(-2.0 * std::log(1.0 - u)) * std::cos(2.0 * std::numbers::pi * v);
        return std::round((dB + kNoise * noise) / kStep) * kStep;
    }
    static constexpr double kNoise = 0.02;  // dB rms
    static constexpr double kStep = 0.01;   // dB
    static constexpr double kFloor = 1e-8;  // −80 dBc

private:
    double Uniform() { return static_cast<double>(bits() >> 11) * 0x1p-53; }
    std::mt19937_64 bits{20270103};
};

// The modulator's image rejection over f with the taps, dB: the least.
double WorstRejection(const Modulator& m, const std::vector<Tolvane::Complex>& taps,
                      const std::vector<double>& f) {
    const std::vector<Tolvane::Complex> w = IPMath::CalculateFIRResponse(m.fs, taps, f);
    double worst = kInf;
    for (std::size_t p = 0; p < f.size(); ++p) {
        worst = std::min(worst, -10.0 * std::log10(m.Image(f[p], ToCx(w[p]))));
    }
    return worst;
}

}  // namespace

int main() {
    const Modulator modulator;
    Analyser analyser;
    std::vector<double> F, grid;
    for (int p = 0; p < 64; ++p) {
        F.push_back(-0.3 + 0.6 * p / 63.0);
    }
    for (int k = 0; k <= 600; ++k) {
        grid.push_back(-0.3 + 0.6 * k / 600.0);
    }
    const MeasureTriple triple = [&](double f) {
        const auto dB = [](Cx v) { return 20.0 * std::log10(std::abs(v)); };
        return Triple{analyser.Read(dB(modulator.LI(f))), analyser.Read(dB(modulator.LQ(f))),
                      analyser.Read(dB(modulator.LI(f) + modulator.LQ(f)))};
    };
    const MeasureImage image = [&](double f, Cx c) {
        return analyser.Read(10.0 * std::log10(modulator.Image(f, c) + Analyser::kFloor));
    };

    const std::int16_t nTaps = 11;
    const IQCalibration c =
        CalibrateIQ(modulator.fs, nTaps, F, triple, image, Analyser::kNoise, Analyser::kStep, 1);
    const double refined = WorstRejection(modulator, c.fit.Taps, grid);
    std::printf("I/Q calibration over +-0.3 fs, 64 tones, %d taps; worst image rejection:\n",
                nTaps);
    std::printf("  uncorrected %.1f dB, open loop %.1f dB, after one round %.1f dB\n",
                WorstRejection(modulator, {{0.0, 0.0}}, grid),
                WorstRejection(modulator, c.openLoop.Taps, grid), refined);
    const ToneRound& edge = c.history.front().front();
    std::printf("  first tone: step %.2e, null moved by %.2e\n", edge.step,
                std::abs(edge.refined - edge.start));
    return refined >= 65.0 ? 0 : 1;
}
