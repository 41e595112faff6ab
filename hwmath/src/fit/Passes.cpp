#include "Passes.h"

#include <cmath>

namespace Morvek::Vantra::Hardware::detail::fit {
namespace {

using Linalg::Complex;

// E(−(m·ω)), the angle formed as the FIR design forms its own.
Complex Rotation(double w, int m) {
    const double phi = -(static_cast<double>(m) * w);
    return {std::cos(phi), std::sin(phi)};
}

Complex Weighted(const Points& points, std::size_t p, const Complex& v) {
    if (points.W == nullptr) {
        return v;
    }
    return {points.W[p] * v.Real(), points.W[p] * v.Imag()};
}

// The larger of the delays −c and nTaps − 1 − c in magnitude.
int LongestDelay(int nTaps) {
    const int c = (nTaps - 1) / 2;
    return nTaps - 1 - c > c ? nTaps - 1 - c : c;
}

// The unit values D(0 … last) of one point, as real and imaginary rows, each
// the product that UnitValue forms.
class Row {
public:
    Row(int last, int K)
        : re(static_cast<std::size_t>(last) + 1),
          im(static_cast<std::size_t>(last) + 1),
          K(static_cast<std::size_t>(K)),
          powerRe(this->K),
          powerIm(this->K) {}

    void Fill(double w) {
        for (std::size_t j = 0; j < K; ++j) {
            const Complex power = Rotation(w, static_cast<int>(j));
            powerRe[j] = power.Real();
            powerIm[j] = power.Imag();
        }
        const std::size_t size = re.size();
        for (std::size_t a = 0; a < size; a += K) {
            const Complex anchor = Rotation(w, static_cast<int>(a));
            const double ar = anchor.Real();
            const double ai = anchor.Imag();
            const std::size_t end = a + K < size ? a + K : size;
            // Independent lanes: each value is one product of two table entries.
            for (std::size_t m = a; m < end; ++m) {
                const double pr = powerRe[m - a];
                const double pi = powerIm[m - a];
                re[m] = ar * pr - ai * pi;
                im[m] = ai * pr + ar * pi;
            }
        }
    }

    std::vector<double> re;
    std::vector<double> im;

private:
    std::size_t K;
    std::vector<double> powerRe;
    std::vector<double> powerIm;
};

std::vector<Complex> ToeplitzRowPlain(const Points& points) {
    const int K = BlockLength(points.nTaps);
    std::vector<Complex> g(static_cast<std::size_t>(points.nTaps));
    for (int m = 0; m < points.nTaps; ++m) {
        Complex sum;
        for (std::size_t p = 0; p < points.n; ++p) {
            const double w = AngleStep(points.fs, points.F[p]);
            sum += Weighted(points, p, UnitValue(w, m, K));
        }
        g[static_cast<std::size_t>(m)] = sum;
    }
    return g;
}

std::vector<Complex> CorrelatePlain(const Points& points, const Complex* V) {
    const int K = BlockLength(points.nTaps);
    const int c = (points.nTaps - 1) / 2;
    std::vector<Complex> s(static_cast<std::size_t>(points.nTaps));
    for (int t = 0; t < points.nTaps; ++t) {
        Complex sum;
        for (std::size_t p = 0; p < points.n; ++p) {
            const double w = AngleStep(points.fs, points.F[p]);
            sum += UnitValue(w, c - t, K) * Weighted(points, p, V[p]);
        }
        s[static_cast<std::size_t>(t)] = sum;
    }
    return s;
}

std::vector<Complex> ResponsePlain(const Points& points, const Complex* x) {
    const int K = BlockLength(points.nTaps);
    const int c = (points.nTaps - 1) / 2;
    std::vector<Complex> R(points.n);
    for (std::size_t p = 0; p < points.n; ++p) {
        const double w = AngleStep(points.fs, points.F[p]);
        Complex sum;
        for (int t = 0; t < points.nTaps; ++t) {
            sum += x[t] * UnitValue(w, t - c, K);
        }
        R[p] = sum;
    }
    return R;
}

// The fast forms run over the points once, each point's row of unit values
// made once; the sums over the points are lanes across the taps, each still
// added in ascending order of the points.
std::vector<Complex> ToeplitzRowFast(const Points& points) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    Row row(points.nTaps - 1, BlockLength(points.nTaps));
    std::vector<double> gr(T);
    std::vector<double> gi(T);
    for (std::size_t p = 0; p < points.n; ++p) {
        row.Fill(AngleStep(points.fs, points.F[p]));
        if (points.W == nullptr) {
            for (std::size_t m = 0; m < T; ++m) {
                gr[m] = gr[m] + row.re[m];
                gi[m] = gi[m] + row.im[m];
            }
        } else {
            const double weight = points.W[p];
            for (std::size_t m = 0; m < T; ++m) {
                gr[m] = gr[m] + weight * row.re[m];
                gi[m] = gi[m] + weight * row.im[m];
            }
        }
    }
    std::vector<Complex> g(T);
    for (std::size_t m = 0; m < T; ++m) {
        g[m] = Complex(gr[m], gi[m]);
    }
    return g;
}

std::vector<Complex> CorrelateFast(const Points& points, const Complex* V) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    const auto c = static_cast<std::size_t>((points.nTaps - 1) / 2);
    Row row(LongestDelay(points.nTaps), BlockLength(points.nTaps));
    std::vector<double> sr(T);
    std::vector<double> si(T);
    for (std::size_t p = 0; p < points.n; ++p) {
        row.Fill(AngleStep(points.fs, points.F[p]));
        const Complex v = Weighted(points, p, V[p]);
        const double vr = v.Real();
        const double vi = v.Imag();
        // Taps up to the centre take D(c − t) itself, the later ones its conjugate.
        for (std::size_t t = 0; t < T && t <= c; ++t) {
            const double dr = row.re[c - t];
            const double di = row.im[c - t];
            sr[t] = sr[t] + (dr * vr - di * vi);
            si[t] = si[t] + (di * vr + dr * vi);
        }
        for (std::size_t t = c + 1; t < T; ++t) {
            const double dr = row.re[t - c];
            const double di = -row.im[t - c];
            sr[t] = sr[t] + (dr * vr - di * vi);
            si[t] = si[t] + (di * vr + dr * vi);
        }
    }
    std::vector<Complex> s(T);
    for (std::size_t t = 0; t < T; ++t) {
        s[t] = Complex(sr[t], si[t]);
    }
    return s;
}

std::vector<Complex> ResponseFast(const Points& points, const Complex* x) {
    const auto T = static_cast<std::size_t>(points.nTaps);
    const auto c = static_cast<std::size_t>((points.nTaps - 1) / 2);
    Row row(LongestDelay(points.nTaps), BlockLength(points.nTaps));
    std::vector<Complex> R(points.n);
    for (std::size_t p = 0; p < points.n; ++p) {
        row.Fill(AngleStep(points.fs, points.F[p]));
        double sumRe = 0.0;
        double sumIm = 0.0;
        for (std::size_t t = 0; t < c; ++t) {
            const double dr = row.re[c - t];
            const double di = -row.im[c - t];
            const double xr = x[t].Real();
            const double xi = x[t].Imag();
            sumRe = sumRe + (xr * dr - xi * di);
            sumIm = sumIm + (xi * dr + xr * di);
        }
        for (std::size_t t = c; t < T; ++t) {
            const double dr = row.re[t - c];
            const double di = row.im[t - c];
            const double xr = x[t].Real();
            const double xi = x[t].Imag();
            sumRe = sumRe + (xr * dr - xi * di);
            sumIm = sumIm + (xi * dr + xr * di);
        }
        R[p] = Complex(sumRe, sumIm);
    }
    return R;
}

}  // namespace

int BlockLength(int nTaps) {
    int K = 1;
    while (K * K < nTaps) {
        K *= 2;
    }
    return K;
}

double AngleStep(double fs, double f) {
    const double r = 1.0 / fs;
    return (r * f) * 6.283185307179586;
}

Complex UnitValue(double w, int k, int K) {
    const int m = k < 0 ? -k : k;
    const int a = m / K * K;
    const Complex value = Rotation(w, a) * Rotation(w, m - a);
    return k < 0 ? value.Conjugate() : value;
}

std::vector<Complex> ToeplitzRow(FitRoad road, const Points& points) {
    return road == FitRoad::Plain ? ToeplitzRowPlain(points) : ToeplitzRowFast(points);
}

std::vector<Complex> Correlate(FitRoad road, const Points& points, const Complex* V) {
    return road == FitRoad::Plain ? CorrelatePlain(points, V) : CorrelateFast(points, V);
}

std::vector<Complex> Response(FitRoad road, const Points& points, const Complex* x) {
    return road == FitRoad::Plain ? ResponsePlain(points, x) : ResponseFast(points, x);
}

}  // namespace Morvek::Vantra::Hardware::detail::fit
