#include "Operations.h"

#include <cancelmath/NPRIP.h>
#include <hwmath/IPMath.h>
#include <linalg/Complex.h>
#include <linalg/Matrix.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

#include "fit/Fit.h"

namespace Morvek::Vantra::Golden {
namespace {

using Linalg::Complex;
using Linalg::Matrix;

// Reads values consumed from the front of a record's inputs.
class Reader {
public:
    explicit Reader(const Record& r) : record(r) {}

    double Next() {
        if (at >= record.in.size()) {
            throw std::runtime_error("golden record at line " + std::to_string(record.line) +
                                     ": too few inputs");
        }
        return record.in[at++];
    }
    Complex NextComplex() {
        const double re = Next();
        return {re, Next()};
    }
    Matrix NextMatrix(std::int32_t rows, std::int32_t cols) {
        Matrix m(rows, cols);
        for (std::int32_t i = 0; i < rows; ++i) {
            for (std::int32_t j = 0; j < cols; ++j) {
                m(i, j) = NextComplex();
            }
        }
        return m;
    }

private:
    const Record& record;
    std::size_t at = 0;
};

void Append(std::vector<double>& out, const Complex& c) {
    out.push_back(c.Real());
    out.push_back(c.Imag());
}

void Append(std::vector<double>& out, const Matrix& m) {
    for (std::int32_t i = 0; i < m.Rows(); ++i) {
        for (std::int32_t j = 0; j < m.Cols(); ++j) {
            Append(out, m(i, j));
        }
    }
}

void Append(std::vector<double>& out, const std::vector<Tolvane::Complex>& values) {
    for (const Tolvane::Complex& z : values) {
        out.push_back(z.Real);
        out.push_back(z.Imaginary);
    }
}

void Append(std::vector<double>& out, const Hardware::IPMath::FIRFit& fit) {
    Append(out, fit.Taps);
    Append(out, fit.Residual);
    out.insert(out.end(), {fit.MaxError, fit.RmsError, fit.Condition});
}

std::int32_t Size(const Record& r, std::size_t index) {
    if (index >= r.sizes.size()) {
        throw std::runtime_error("golden record at line " + std::to_string(r.line) +
                                 ": too few sizes");
    }
    return r.sizes[index];
}

std::vector<double> ComplexResults(const Record& r) {
    Reader in(r);
    const Complex a = in.NextComplex();
    const Complex c = in.NextComplex();
    std::vector<double> out;
    for (const Complex& v : {a * c, a / c, a + c, a - c}) {
        Append(out, v);
    }
    Complex m = a, d = a, s = a, t = a, sq = a, q = a;
    m *= c;
    d /= c;
    s += c;
    t -= c;
    // The operand is the object itself, through a reference.
    const Complex& sqSelf = sq;
    const Complex& qSelf = q;
    sq *= sqSelf;
    q /= qSelf;
    for (const Complex& v : {m, d, s, t, sq, q, a.Conjugate()}) {
        Append(out, v);
    }
    out.push_back(a.Magnitude());
    out.push_back(c.Magnitude());
    return out;
}

struct FIRInputs {
    double fs = 0.0;
    std::int16_t nTaps = 0;
    std::vector<Tolvane::Complex> H;
    std::vector<double> F;
};

FIRInputs ReadFIR(const Record& r) {
    Reader in(r);
    FIRInputs fir;
    fir.fs = in.Next();
    fir.nTaps = static_cast<std::int16_t>(Size(r, 0));
    fir.H.resize(static_cast<std::size_t>(Size(r, 1)));
    for (Tolvane::Complex& h : fir.H) {
        h.Real = in.Next();
        h.Imaginary = in.Next();
    }
    fir.F.resize(static_cast<std::size_t>(Size(r, 2)));
    for (double& f : fir.F) {
        f = in.Next();
    }
    return fir;
}

// Element (p, t) is E(-(k·w)), k = t - c the tap's delay from the centre tap
// and w = (F[p]·(1/fs))·2π, formed by the FIR design's own functions.
std::vector<double> DesignMatrix(const FIRInputs& fir) {
    namespace design = Hardware::detail;
    const int c = design::CentreTap(fir.nTaps);
    std::vector<double> A;
    for (std::size_t p = 0; p < fir.H.size(); ++p) {
        const double w = design::AngleStep(fir.fs, fir.F[p]);
        for (int t = 0; t < fir.nTaps; ++t) {
            Append(A, design::DesignElement(t - c, w));
        }
    }
    return A;
}

std::vector<double> Taps(const FIRInputs& fir, FIRCall call) {
    std::vector<double> taps;
    if (call.publicEntry) {
        for (const Tolvane::Complex& tap :
             Hardware::IPMath::CreateFIRFilter(fir.fs, fir.nTaps, fir.H, fir.F)) {
            taps.push_back(tap.Real);
            taps.push_back(tap.Imaginary);
        }
        return taps;
    }
    std::vector<Complex> H;
    for (const Tolvane::Complex& h : fir.H) {
        H.emplace_back(h.Real, h.Imaginary);
    }
    for (const Complex& tap : Hardware::detail::CreateFIRFilter(call.set, fir.fs, fir.nTaps,
                                                                static_cast<std::int16_t>(H.size()),
                                                                H.data(), fir.F.data())) {
        Append(taps, tap);
    }
    return taps;
}

struct FitInputs {
    double fs = 0.0;
    std::int16_t nTaps = 0;
    double lambda = 0.0;
    // A "fit-options" record's: the delay when delayed, real taps, minimax.
    bool options = false;
    bool delayed = false;
    double delay = 0.0;
    bool realTaps = false;
    bool minimax = false;
    std::vector<Tolvane::Complex> H;
    std::vector<double> F;
    std::vector<double> W;
};

FitInputs ReadFit(const Record& r) {
    Reader in(r);
    FitInputs fit;
    fit.fs = in.Next();
    fit.lambda = in.Next();
    if (r.kind == "fit-options") {
        const std::int32_t flags = Size(r, 3);
        fit.options = true;
        fit.delay = in.Next();
        fit.delayed = (flags & 1) != 0;
        fit.realTaps = (flags & 2) != 0;
        fit.minimax = (flags & 4) != 0;
    }
    fit.nTaps = static_cast<std::int16_t>(Size(r, 0));
    const auto n = static_cast<std::size_t>(Size(r, 1));
    fit.H.resize(n);
    for (Tolvane::Complex& h : fit.H) {
        h.Real = in.Next();
        h.Imaginary = in.Next();
    }
    fit.F.resize(n);
    for (double& f : fit.F) {
        f = in.Next();
    }
    if (Size(r, 2) != 0) {
        fit.W.resize(n);
        for (double& w : fit.W) {
            w = in.Next();
        }
    }
    return fit;
}

// The sines and cosines of each point's unit value tables: E(−(j·ω)) for
// j < K, then E(−(a·ω)) for the anchors a = 0, K, 2K, … below nTaps.
std::vector<double> UnitValueTables(double fs, std::int16_t nTaps, const std::vector<double>& F) {
    namespace fitting = Hardware::detail::fit;
    const int K = fitting::BlockLength(nTaps);
    std::vector<double> values;
    for (const double f : F) {
        const double w = Hardware::detail::AngleStep(fs, f);
        const auto push = [&](int m) { Append(values, Hardware::detail::DesignElement(m, w)); };
        for (int j = 0; j < K && nTaps > 0; ++j) {
            push(j);
        }
        for (int a = 0; a < nTaps; a += K) {
            push(a);
        }
    }
    return values;
}

std::vector<double> FitResults(const FitInputs& fit, FIRCall call) {
    std::vector<double> out;
    // The public entry refuses a sample rate of 0, subnormal or not finite;
    // such records hold what the fit itself gives, on the fast passes.
    if (call.publicEntry && std::isnormal(fit.fs)) {
        Hardware::IPMath::FIRFitOptions options;
        options.W = fit.W;
        options.Lambda = fit.lambda;
        if (fit.delayed) {
            options.Delay = fit.delay;
        }
        options.RealTaps = fit.realTaps;
        options.Norm =
            fit.minimax ? Hardware::IPMath::FIRNorm::Max : Hardware::IPMath::FIRNorm::LeastSquares;
        const Hardware::IPMath::FIRFit result =
            Hardware::IPMath::CreateFIRFit(fit.fs, fit.nTaps, fit.H, fit.F, options);
        Append(out, result);
        if (fit.options) {
            out.insert(out.end(), {static_cast<double>(result.Rank), result.TapNorm,
                                   static_cast<double>(result.Road), result.Converged ? 1.0 : 0.0});
            Append(out,
                   Hardware::IPMath::CalculateFIRResponse(fit.fs, result.Taps, fit.F, fit.delay));
        }
        return out;
    }
    std::vector<Complex> H;
    for (const Tolvane::Complex& h : fit.H) {
        H.emplace_back(h.Real, h.Imaginary);
    }
    namespace fitting = Hardware::detail::fit;
    const fitting::Points points{fit.fs,   fit.nTaps,    H.size(),
                                 H.data(), fit.F.data(), fit.W.empty() ? nullptr : fit.W.data()};
    fitting::FitOptions options;
    options.lambda = fit.lambda;
    options.delayed = fit.delayed;
    options.delay = fit.delay;
    options.realTaps = fit.realTaps;
    options.minimax = fit.minimax;
    const fitting::FitPasses passes = call.set == Hardware::detail::FIRKernelSet::Plain
                                          ? fitting::FitPasses::Plain
                                          : fitting::FitPasses::Fast;
    const fitting::FitResult result = fitting::CreateFIRFit(passes, points, options);
    for (const auto* values : {&result.taps, &result.residual}) {
        for (const Complex& z : *values) {
            Append(out, z);
        }
    }
    out.insert(out.end(), {result.maxError, result.rmsError, result.condition});
    if (fit.options) {
        out.insert(out.end(), {static_cast<double>(result.rank), result.tapNorm,
                               static_cast<double>(result.solver), result.converged ? 1.0 : 0.0});
        for (const Complex& z :
             fitting::CalculateFIRResponse(passes, points, result.taps.data(), true, fit.delay)) {
            Append(out, z);
        }
    }
    return out;
}

struct CancelInputs {
    std::vector<double> Power, Phase, P;
};

CancelInputs ReadCancel(const Record& r) {
    Reader in(r);
    CancelInputs cancel;
    const auto n = static_cast<std::size_t>(Size(r, 0));
    for (std::vector<double>* values : {&cancel.Power, &cancel.Phase, &cancel.P}) {
        values->resize(n);
        for (double& v : *values) {
            v = in.Next();
        }
    }
    return cancel;
}

// What the platform's pow, cos and sin give for the settings and readings:
// each probe amplitude relative to the largest power, 10^((Power − most)·0.05)
// (none for a probe that is off), its cos and sin, then each reading relative
// to the largest, 10^((P − most)·0.1).
std::vector<double> CancelLibm(const CancelInputs& cancel) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double mostPower = -kInf, mostP = -kInf;
    for (std::size_t k = 0; k < cancel.P.size(); ++k) {
        mostPower = cancel.Power[k] > mostPower ? cancel.Power[k] : mostPower;
        mostP = cancel.P[k] > mostP ? cancel.P[k] : mostP;
    }
    std::vector<double> values;
    for (std::size_t k = 0; k < cancel.P.size(); ++k) {
        if (cancel.Power[k] != -kInf) {
            values.insert(values.end(), {std::pow(10.0, (cancel.Power[k] - mostPower) * 0.05),
                                         std::cos(cancel.Phase[k]), std::sin(cancel.Phase[k])});
        }
    }
    for (const double p : cancel.P) {
        values.push_back(std::pow(10.0, (p - mostP) * 0.1));
    }
    return values;
}

std::vector<double> CancelResults(const CancelInputs& cancel) {
    const NPR::NPRIP::CancelSetting s =
        NPR::NPRIP::CreateCancelSetting(cancel.Power, cancel.Phase, cancel.P);
    return {s.Power, s.Phase, s.Residual, s.Gain, s.RmsError};
}

// The platform's functions on one pair, in the order CalculateImageRejection
// and CalculateIQCoefficient call them: cos θ, sin θ, and log10 of the
// rejection's power ratio, formed as the library forms it.
std::vector<double> PairLibm(double beta, double theta) {
    const double c = std::cos(theta);
    const double squares = 1.0 + beta * beta;
    const double cross = (2.0 * beta) * c;
    return {c, std::sin(theta), std::log10((squares + cross) / (squares - cross))};
}

std::vector<double> PairResults(double beta, double theta) {
    const Tolvane::Complex w = Hardware::IPMath::CalculateIQCoefficient(beta, theta);
    return {Hardware::IPMath::CalculateImageRejection(beta, theta), w.Real, w.Imaginary};
}

struct IQInputs {
    double fs = 0.0;
    double lambda = 0.0;
    std::int16_t nTaps = 0;
    std::vector<double> F, I, Q, IQ, W;
};

IQInputs ReadIQ(const Record& r) {
    Reader in(r);
    IQInputs iq;
    iq.fs = in.Next();
    iq.lambda = in.Next();
    iq.nTaps = static_cast<std::int16_t>(Size(r, 0));
    const auto n = static_cast<std::size_t>(Size(r, 1));
    for (auto* values : {&iq.F, &iq.I, &iq.Q, &iq.IQ}) {
        values->resize(n);
        for (double& v : *values) {
            v = in.Next();
        }
    }
    if (Size(r, 2) != 0) {
        iq.W.resize(n);
        for (double& w : iq.W) {
            w = in.Next();
        }
    }
    return iq;
}

// The libm values of a correction: each point's β and θ (pow and asin) and
// PairLibm of them, the fit's unit value tables, and log10 of each point's
// |R − Wanted|, R from the taps' response.
std::vector<double> CorrectionLibm(const IQInputs& iq,
                                   const Hardware::IPMath::IQCorrection& correction) {
    std::vector<double> values;
    for (std::size_t p = 0; p < iq.F.size(); ++p) {
        const double beta = Hardware::IPMath::CalculateBeta(iq.I[p], iq.Q[p], iq.IQ[p]);
        const double theta = Hardware::IPMath::CalculateTheta(iq.I[p], iq.Q[p], iq.IQ[p]);
        values.insert(values.end(), {beta, theta});
        for (const double v : PairLibm(beta, theta)) {
            values.push_back(v);
        }
    }
    for (const double v : UnitValueTables(iq.fs, iq.nTaps, iq.F)) {
        values.push_back(v);
    }
    const std::vector<Tolvane::Complex> response =
        Hardware::IPMath::CalculateFIRResponse(iq.fs, correction.Taps, iq.F);
    for (std::size_t p = 0; p < iq.F.size(); ++p) {
        const Complex left = Complex(response[p].Real, response[p].Imaginary) -
                             Complex(correction.Wanted[p].Real, correction.Wanted[p].Imaginary);
        values.push_back(std::log10(left.Magnitude()));
    }
    return values;
}

std::vector<double> CorrectionResults(const Hardware::IPMath::IQCorrection& correction) {
    std::vector<double> out;
    Append(out, correction.Taps);
    Append(out, correction.Wanted);
    out.insert(out.end(), correction.ImageRejection.begin(), correction.ImageRejection.end());
    out.insert(out.end(), correction.Uncorrected.begin(), correction.Uncorrected.end());
    out.push_back(correction.WorstImageRejection);
    Append(out, correction.Fit);
    return out;
}

}  // namespace

std::vector<FIRCall> AllFIRCalls() {
    std::vector<FIRCall> calls{kPublicEntry};
    for (const Hardware::detail::FIRKernelSet set : Hardware::detail::kAllKernelSets) {
        calls.push_back({false, set});
    }
    return calls;
}

const char* Name(FIRCall call) {
    return call.publicEntry ? "PublicEntry" : Hardware::detail::Name(call.set);
}

bool Available(FIRCall call) {
    return call.publicEntry || Hardware::detail::FIRKernelSetAvailable(call.set);
}

Record Evaluate(const Record& inputs, FIRCall fir) {
    Record r;
    r.kind = inputs.kind;
    r.sizes = inputs.sizes;
    r.in = inputs.in;
    r.line = inputs.line;
    Reader in(inputs);
    if (r.kind == "complex") {
        r.out = ComplexResults(inputs);
    } else if (r.kind == "product") {
        const Matrix A = in.NextMatrix(Size(r, 0), Size(r, 1));
        const Matrix B = in.NextMatrix(Size(r, 1), Size(r, 2));
        Append(r.out, A * B);
    } else if (r.kind == "transpose") {
        Append(r.out, in.NextMatrix(Size(r, 0), Size(r, 1)).HermitianTranspose());
    } else if (r.kind == "inverse") {
        Append(r.out, in.NextMatrix(Size(r, 0), Size(r, 0)).Inverse());
    } else if (r.kind == "pinv") {
        Append(r.out, in.NextMatrix(Size(r, 0), Size(r, 1)).PseudoInverse());
    } else if (r.kind == "fir") {
        const FIRInputs design = ReadFIR(inputs);
        r.libm = DesignMatrix(design);
        r.out = Taps(design, fir);
        r.marked = true;
    } else if (r.kind == "fit" || r.kind == "fit-options") {
        const FitInputs design = ReadFit(inputs);
        r.libm = UnitValueTables(design.fs, design.nTaps, design.F);
        r.out = FitResults(design, fir);
        r.marked = true;
    } else if (r.kind == "cancel") {
        const CancelInputs cancel = ReadCancel(inputs);
        r.libm = CancelLibm(cancel);
        r.out = CancelResults(cancel);
        r.marked = true;
    } else if (r.kind == "iqpair") {
        const double beta = in.Next();
        const double theta = in.Next();
        r.libm = PairLibm(beta, theta);
        r.out = PairResults(beta, theta);
        r.marked = true;
    } else if (r.kind == "iqcorr") {
        const IQInputs iq = ReadIQ(inputs);
        const Hardware::IPMath::IQCorrection correction = Hardware::IPMath::CreateIQCorrection(
            iq.fs, iq.nTaps, iq.F, iq.I, iq.Q, iq.IQ, {iq.W, iq.lambda});
        r.libm = CorrectionLibm(iq, correction);
        r.out = CorrectionResults(correction);
        r.marked = true;
    } else {
        throw std::runtime_error("golden record at line " + std::to_string(r.line) +
                                 ": unknown kind " + r.kind);
    }
    return r;
}

std::vector<double> CalibrationResults(const Record& inputs) {
    if (inputs.kind == "iqpair") {
        Reader in(inputs);
        const double beta = in.Next();
        return PairResults(beta, in.Next());
    }
    const IQInputs iq = ReadIQ(inputs);
    return CorrectionResults(Hardware::IPMath::CreateIQCorrection(iq.fs, iq.nTaps, iq.F, iq.I, iq.Q,
                                                                  iq.IQ, {iq.W, iq.lambda}));
}

std::vector<double> TapsFromDesignMatrix(const Record& inputs, const std::vector<double>& A) {
    const FIRInputs fir = ReadFIR(inputs);
    const auto n = static_cast<std::int32_t>(fir.H.size());
    Matrix design(n, fir.nTaps);
    Matrix b(n, 1);
    std::size_t at = 0;
    for (std::int32_t p = 0; p < n; ++p) {
        for (std::int32_t t = 0; t < fir.nTaps; ++t, at += 2) {
            design(p, t) = Complex(A.at(at), A.at(at + 1));
        }
        b(p, 0) = Complex(fir.H[p].Real, fir.H[p].Imaginary);
    }
    std::vector<double> taps;
    Append(taps, design.PseudoInverse() * b);
    return taps;
}

}  // namespace Morvek::Vantra::Golden
