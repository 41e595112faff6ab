#include "Passes.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// E(−(m·ω)), the angle formed as the FIR design forms its own. A zero angle
// skips sin and cos, whose results there are exact: cos(±0) = 1, sin(±0) = ±0.
Complex Rotation(double w, int m) {
    const double phi = DelayAngle(m, w);
    if (phi == 0.0) {
        return {1.0, phi};
    }
    return DesignElement(m, w);
}

Complex Weighted(const Points& points, std::size_t p, const Complex& v) {
    if (points.W == nullptr) {
        return v;
    }
    return {points.W[p] * v.Real(), points.W[p] * v.Imag()};
}

std::vector<Complex> ToeplitzRowPlain(const Points& points) {
    const int K = BlockLength(points.nTaps);
    std::vector<Complex> g(static_cast<std::size_t>(points.nTaps));
    for (int m = 0; m < points.nTaps; ++m) {
        points.stop.Check();
        Complex sum;
        for (std::size_t p = 0; p < points.n; ++p) {
            const double w = FoldedAngleStep(points.fs, points.F[p]);
            sum += Weighted(points, p, UnitValue(w, m, K));
        }
        g[static_cast<std::size_t>(m)] = sum;
    }
    return g;
}

std::vector<Complex> CorrelatePlain(const Points& points, const Complex* V) {
    const int K = BlockLength(points.nTaps);
    const int c = CentreTap(points.nTaps);
    std::vector<Complex> s(static_cast<std::size_t>(points.nTaps));
    for (int t = 0; t < points.nTaps; ++t) {
        points.stop.Check();
        Complex sum;
        for (std::size_t p = 0; p < points.n; ++p) {
            const double w = FoldedAngleStep(points.fs, points.F[p]);
            sum += UnitValue(w, c - t, K) * Weighted(points, p, V[p]);
        }
        s[static_cast<std::size_t>(t)] = sum;
    }
    return s;
}

std::vector<Complex> ResponsePlain(const Points& points, const Complex* x) {
    const int K = BlockLength(points.nTaps);
    const int c = CentreTap(points.nTaps);
    std::vector<Complex> R(points.n);
    for (std::size_t p = 0; p < points.n; ++p) {
        points.stop.Check();
        const double w = FoldedAngleStep(points.fs, points.F[p]);
        Complex sum;
        for (int t = 0; t < points.nTaps; ++t) {
            sum += x[t] * UnitValue(w, t - c, K);
        }
        R[p] = sum;
    }
    return R;
}

// The fast forms run over the points once, each point's row of unit values
// made once and used by every sum of the pass; the sums over the points are
// lanes across the taps, each still added in ascending order of the points.
// The responses, sums over the taps, are taken for kLanes points at a time:
// interleaved, independent sums, each in ascending order of the taps.
constexpr std::size_t kLanes = 4;

class FastPass {
public:
    FastPass(const Points& points, int last)
        : points(points),
          T(static_cast<std::size_t>(points.nTaps)),
          c(static_cast<std::size_t>(CentreTap(points.nTaps))),
          kernels(*WidestKernels()),
          rows(kLanes, UnitRow(last, BlockLength(points.nTaps), &kernels)) {}

    void Start(std::size_t p, std::size_t lane) {
        rows[lane].Fill(FoldedAngleStep(points.fs, points.F[p]));
    }

    // g[m] += W[p]·D_p(m).
    void AddToeplitz(std::size_t p, std::size_t lane, std::vector<double>& gr,
                     std::vector<double>& gi) const {
        const UnitRow& row = rows[lane];
        const bool weighted = points.W != nullptr;
        const double weight = weighted ? points.W[p] : 1.0;
        kernels.addRow(gr.data(), row.re.data(), weighted, weight, T);
        kernels.addRow(gi.data(), row.im.data(), weighted, weight, T);
    }

    // s[t] += D_p(−k(t))·(W[p]·v).
    void AddCorrelation(std::size_t p, std::size_t lane, const Complex& value,
                        std::vector<double>& sr, std::vector<double>& si) const {
        const UnitRow& row = rows[lane];
        const Complex v = Weighted(points, p, value);
        if (T == 0) {
            return;
        }
        // Taps up to the centre take D(c − t) itself, the later ones its conjugate.
        const std::size_t early = T < c + 1 ? T : c + 1;
        kernels.addProducts(sr.data(), si.data(), &row.re[c], &row.im[c], -1, 1.0, v, early);
        if (T > c + 1) {
            kernels.addProducts(&sr[c + 1], &si[c + 1], &row.re[1], &row.im[1], 1, -1.0, v,
                                T - c - 1);
        }
    }

    // out[q] = Σ_t x[t]·D(k(t)) for the points in lanes 0 … count − 1.
    template <std::size_t count>
    void Responses(const Complex* x, Complex* out) const {
        const double* re[count];
        const double* im[count];
        double sumRe[count];
        double sumIm[count];
        for (std::size_t q = 0; q < count; ++q) {
            re[q] = rows[q].re.data();
            im[q] = rows[q].im.data();
            sumRe[q] = 0.0;
            sumIm[q] = 0.0;
        }
        for (std::size_t t = 0; t < c; ++t) {
            for (std::size_t q = 0; q < count; ++q) {
                const Complex term = x[t] * Complex(re[q][c - t], -im[q][c - t]);
                sumRe[q] = sumRe[q] + term.Real();
                sumIm[q] = sumIm[q] + term.Imag();
            }
        }
        for (std::size_t t = c; t < T; ++t) {
            for (std::size_t q = 0; q < count; ++q) {
                const Complex term = x[t] * Complex(re[q][t - c], im[q][t - c]);
                sumRe[q] = sumRe[q] + term.Real();
                sumIm[q] = sumIm[q] + term.Imag();
            }
        }
        for (std::size_t q = 0; q < count; ++q) {
            out[q] = Complex(sumRe[q], sumIm[q]);
        }
    }

private:
    const Points& points;
    std::size_t T;
    std::size_t c;
    const Kernels& kernels;
    std::vector<UnitRow> rows;
};

// Calls visit(p, lane) for kLanes points at a time after their rows are made,
// then respond(first, count) to take their responses, and the rest one by one.
template <class Respond, class Visit>
void ForEachGroup(const Points& points, FastPass& pass, Respond respond, Visit visit) {
    std::size_t p = 0;
    for (; p + kLanes <= points.n; p += kLanes) {
        points.stop.Check();
        for (std::size_t q = 0; q < kLanes; ++q) {
            pass.Start(p + q, q);
        }
        respond(p, std::integral_constant<std::size_t, kLanes>());
        for (std::size_t q = 0; q < kLanes; ++q) {
            visit(p + q, q);
        }
    }
    for (; p < points.n; ++p) {
        points.stop.Check();
        pass.Start(p, 0);
        respond(p, std::integral_constant<std::size_t, 1>());
        visit(p, 0);
    }
}

std::vector<Complex> Join(const std::vector<double>& re, const std::vector<double>& im) {
    std::vector<Complex> z(re.size());
    for (std::size_t i = 0; i < re.size(); ++i) {
        z[i] = Complex(re[i], im[i]);
    }
    return z;
}

std::vector<Complex> ResponseFast(const Points& points, const Complex* x) {
    FastPass pass(points, LongestDelay(points.nTaps));
    std::vector<Complex> R(points.n);
    ForEachGroup(
        points, pass,
        [&](std::size_t first, auto count) {
            pass.Responses<decltype(count)::value>(x, &R[first]);
        },
        [](std::size_t, std::size_t) {});
    return R;
}

Sums NormalEquationsFast(const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    FastPass pass(points, points.nTaps - 1);
    std::vector<double> gr(T);
    std::vector<double> gi(T);
    std::vector<double> sr(T);
    std::vector<double> si(T);
    ForEachGroup(
        points, pass, [](std::size_t, auto) {},
        [&](std::size_t p, std::size_t lane) {
            pass.AddToeplitz(p, lane, gr, gi);
            pass.AddCorrelation(p, lane, points.H[p], sr, si);
        });
    return {Join(gr, gi), Join(sr, si)};
}

Sums RefinementFast(const Points& points, const Complex* x) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    FastPass pass(points, LongestDelay(points.nTaps));
    std::vector<Complex> R(points.n);
    std::vector<double> sr(T);
    std::vector<double> si(T);
    ForEachGroup(
        points, pass,
        [&](std::size_t first, auto count) {
            pass.Responses<decltype(count)::value>(x, &R[first]);
        },
        [&](std::size_t p, std::size_t lane) {
            pass.AddCorrelation(p, lane, points.H[p] - R[p], sr, si);
        });
    return {std::move(R), Join(sr, si)};
}

}  // namespace

int LongestDelay(int nTaps) {
    const int c = CentreTap(nTaps);
    return nTaps - 1 - c > c ? nTaps - 1 - c : c;
}

int BlockLength(int nTaps) {
    int K = 1;
    while (K * K < nTaps) {
        K *= 2;
    }
    return K;
}

Complex UnitValue(double w, int k, int K) {
    const int m = k < 0 ? -k : k;
    const int a = m / K * K;
    const Complex value = Rotation(w, a) * Rotation(w, m - a);
    return k < 0 ? value.Conjugate() : value;
}

void UnitRow::Fill(double w) {
    for (std::size_t j = 0; j < K; ++j) {
        const Complex power = Rotation(w, static_cast<int>(j));
        powerRe[j] = power.Real();
        powerIm[j] = power.Imag();
    }
    const std::size_t size = re.size();
    for (std::size_t a = 0; a < size; a += K) {
        const Complex anchor = Rotation(w, static_cast<int>(a));
        const std::size_t end = a + K < size ? a + K : size;
        if (kernels != nullptr) {
            kernels->multiply(&re[a], &im[a], powerRe.data(), powerIm.data(), anchor, end - a);
            continue;
        }
        // Independent lanes: each value is one product of two table entries.
        for (std::size_t m = a; m < end; ++m) {
            const Complex value = anchor * Complex(powerRe[m - a], powerIm[m - a]);
            re[m] = value.Real();
            im[m] = value.Imag();
        }
    }
}

std::vector<Complex> Response(FitPasses passes, const Points& points, const Complex* x) {
    return passes == FitPasses::Plain ? ResponsePlain(points, x) : ResponseFast(points, x);
}

Sums NormalEquations(FitPasses passes, const Points& points) {
    if (passes == FitPasses::Fast) {
        return NormalEquationsFast(points);
    }
    return {ToeplitzRowPlain(points), CorrelatePlain(points, points.H)};
}

Sums Refinement(FitPasses passes, const Points& points, const Complex* x) {
    if (passes == FitPasses::Fast) {
        return RefinementFast(points, x);
    }
    std::vector<Complex> R = ResponsePlain(points, x);
    std::vector<Complex> r(points.n);
    for (std::size_t p = 0; p < points.n; ++p) {
        r[p] = points.H[p] - R[p];
    }
    std::vector<Complex> s = CorrelatePlain(points, r.data());
    return {std::move(R), std::move(s)};
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
