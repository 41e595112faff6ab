// Writes the golden file, to the path given or to standard output: fixed, seeded inputs for every
// operation of the core and for the FIR design, with the results that this
// build gives. Run once on the reference platform (x86-64, glibc) with the
// plain algorithm, by the target write-golden-file; the checker then compares
// every other build with it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "GoldenFile.h"
#include "Operations.h"

namespace {

using Morvek::Vantra::Golden::Record;

constexpr std::uint64_t kSeed = 0x5eed0f900d5ULL;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// splitmix64: the inputs are written into the file, so only the file needs to
// be reproducible, but a fixed generator makes rewriting it give the same file.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t Bits() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    int Below(int n) { return static_cast<int>(Bits() % static_cast<std::uint64_t>(n)); }
    // Uniform in [-1, 1) with every bit of the significand random.
    double Uniform() { return std::ldexp(static_cast<double>(Bits() >> 11), -52) - 1.0; }
    // Random significand and sign over a wide range of exponents, so that sums
    // depend on their order.
    double Wide() {
        // Two statements, so that every compiler draws in the same order.
        const int exponent = Below(61) - 30;
        return std::ldexp(Uniform(), exponent);
    }
    double SmallInt() { return Below(9) - 4; }

private:
    std::uint64_t state;
};

// Special values of IEEE arithmetic, and values whose squares leave the range.
constexpr double kSpecials[] = {0.0,    -0.0,  1.0,    -1.0,      3.0,     7.0,   0.1,
                                kInf,   -kInf, kNaN,   1e-160,    -1e-160, 1e160, -1e160,
                                5e-324, 1e308, -1e308, 0x1p-1022, 2.5,     -0.5};
constexpr int kSpecialCount = sizeof kSpecials / sizeof kSpecials[0];

// Complex values of magnitude exactly 5, so that pivot searches meet ties.
constexpr double kFives[][2] = {{3, 4},   {4, 3},  {-5, 0}, {0, 5},
                                {-3, -4}, {4, -3}, {0, -5}, {5, 0}};

enum class Fill { Uniform, Wide, SmallInt, Fives, Specials };

void Push(std::vector<double>& in, Random& rng, Fill fill) {
    switch (fill) {
        case Fill::Uniform:
            in.push_back(rng.Uniform());
            in.push_back(rng.Uniform());
            return;
        case Fill::Wide:
            in.push_back(rng.Wide());
            in.push_back(rng.Wide());
            return;
        case Fill::SmallInt:
            in.push_back(rng.SmallInt());
            in.push_back(rng.Below(3) == 0 ? rng.SmallInt() : 0.0);
            return;
        case Fill::Fives: {
            const auto& v = kFives[rng.Below(8)];
            in.push_back(v[0]);
            in.push_back(v[1]);
            return;
        }
        case Fill::Specials:
            // Mostly ordinary values with a special one here and there.
            in.push_back(rng.Below(6) == 0 ? kSpecials[rng.Below(kSpecialCount)] : rng.Uniform());
            in.push_back(rng.Below(6) == 0 ? kSpecials[rng.Below(kSpecialCount)] : rng.Uniform());
            return;
    }
}

void PushMatrix(std::vector<double>& in, Random& rng, int rows, int cols, Fill fill) {
    for (int k = 0; k < rows * cols; ++k) {
        Push(in, rng, fill);
    }
}

class Writer {
public:
    explicit Writer(std::ostream& to) : os(to) {}

    void Add(Record inputs) {
        const Record r =
            Morvek::Vantra::Golden::Evaluate(inputs, Morvek::Vantra::Golden::kPlainKernelSet);
        if (r.kind == "fir" &&
            !Morvek::Vantra::Golden::SameBits(
                r.out, Morvek::Vantra::Golden::TapsFromDesignMatrix(r, r.libm))) {
            std::fprintf(stderr, "FIR taps differ from those of their design matrix\n");
            std::exit(1);
        }
        Morvek::Vantra::Golden::Write(os, r);
        ++count;
    }
    int Count() const { return count; }

private:
    std::ostream& os;
    int count = 0;
};

Record Make(const char* kind, std::vector<std::int32_t> sizes, std::vector<double> in) {
    Record r;
    r.kind = kind;
    r.sizes = std::move(sizes);
    r.in = std::move(in);
    return r;
}

void ComplexCases(Writer& w, Random& rng) {
    // Every pair of special values, then pairs of each kind of ordinary value.
    for (int i = 0; i < kSpecialCount; i += 2) {
        for (int j = 1; j < kSpecialCount; j += 3) {
            w.Add(Make("complex", {}, {kSpecials[i], kSpecials[j], kSpecials[j], kSpecials[i]}));
        }
    }
    for (const double z : {0.0, -0.0}) {
        w.Add(Make("complex", {}, {1.0, 0.0, z, z}));
        w.Add(Make("complex", {}, {z, z, z, z}));
        w.Add(Make("complex", {}, {7.0, z, 7.0, z}));
        w.Add(Make("complex", {}, {z, 1.0, -1.0, z}));
    }
    for (const Fill fill :
         {Fill::Uniform, Fill::Wide, Fill::SmallInt, Fill::Fives, Fill::Specials}) {
        for (int k = 0; k < 16; ++k) {
            std::vector<double> in;
            PushMatrix(in, rng, 1, 2, fill);
            w.Add(Make("complex", {}, in));
        }
    }
}

void ProductCases(Writer& w, Random& rng) {
    const int shapes[][3] = {{0, 0, 0},  {3, 0, 2},   {0, 4, 3},  {2, 3, 0},  {1, 1, 1},
                             {2, 2, 1},  {4, 4, 4},   {5, 7, 3},  {1, 24, 1}, {24, 1, 24},
                             {8, 16, 8}, {24, 24, 2}, {3, 17, 5}, {13, 9, 11}};
    int fill = 0;
    for (const auto& s : shapes) {
        for (int k = 0; k < 3; ++k, ++fill) {
            const Fill f = static_cast<Fill>(fill % 5);
            std::vector<double> in;
            PushMatrix(in, rng, s[0], s[1], f);
            PushMatrix(in, rng, s[1], s[2], f);
            w.Add(Make("product", {s[0], s[1], s[2]}, in));
        }
    }
    // A lone -0 term added to the (0, 0) start gives +0.
    w.Add(Make("product", {1, 1, 1}, {-1.0, 0.0, 0.0, 0.0}));
}

void TransposeCases(Writer& w, Random& rng) {
    const int shapes[][2] = {{0, 0}, {3, 0}, {0, 5}, {1, 1}, {2, 3}, {7, 4}, {24, 24}, {1, 19}};
    int fill = 0;
    for (const auto& s : shapes) {
        for (const Fill f : {Fill::SmallInt, static_cast<Fill>(fill++ % 5)}) {
            std::vector<double> in;
            PushMatrix(in, rng, s[0], s[1], f);
            w.Add(Make("transpose", {s[0], s[1]}, in));
        }
    }
}

// Square matrices whose pivot searches meet ties, exact zero pivots, NaN and
// infinities, besides ordinary ones.
void InverseCases(Writer& w, Random& rng) {
    const Fill fills[] = {Fill::Uniform, Fill::SmallInt, Fill::Fives};
    for (int n = 0; n <= 24; ++n) {
        // Every kind up to 12, one kind in turn beyond, to keep the file small.
        for (int k = 0; k < 3; ++k) {
            if (n <= 12 || k == n % 3) {
                std::vector<double> in;
                PushMatrix(in, rng, n, n, fills[k]);
                w.Add(Make("inverse", {n}, in));
            }
        }
    }
    for (const int n : {1, 2, 3, 5, 8, 12, 16, 24}) {
        for (const Fill f : {Fill::Wide, Fill::Specials}) {
            std::vector<double> in;
            PushMatrix(in, rng, n, n, f);
            w.Add(Make("inverse", {n}, in));
        }
        // A repeated row: elimination leaves an exactly zero row, whose pivot
        // turns everything into NaN.
        std::vector<double> in;
        PushMatrix(in, rng, n, n, Fill::SmallInt);
        if (n > 1) {
            const int from = rng.Below(n), to = (from + 1 + rng.Below(n - 1)) % n;
            for (int j = 0; j < 2 * n; ++j) {
                in[2 * n * to + j] = in[2 * n * from + j];
            }
        }
        w.Add(Make("inverse", {n}, in));
        // A zero column: the first step's pivot is (0, 0).
        std::vector<double> zero;
        PushMatrix(zero, rng, n, n, Fill::Uniform);
        for (int i = 0; i < n; ++i) {
            zero[2 * n * i] = zero[2 * n * i + 1] = 0.0;
        }
        w.Add(Make("inverse", {n}, zero));
        // A permutation matrix, and one with signed zeros and a NaN or an infinity.
        std::vector<double> perm(2 * n * n, 0.0);
        for (int i = 0; i < n; ++i) {
            perm[2 * (n * i + (i * 5 + 3) % n)] = 1.0;
        }
        w.Add(Make("inverse", {n}, perm));
        std::vector<double> odd;
        PushMatrix(odd, rng, n, n, Fill::Uniform);
        for (int i = 0; i < n; ++i) {
            odd[2 * (n * i + i) + 1] = -0.0;
        }
        odd[rng.Below(2 * n * n)] = n % 2 ? kNaN : -kInf;
        w.Add(Make("inverse", {n}, odd));
    }
    // Ties that decide the pivot by the strict less-than.
    w.Add(Make("inverse", {2}, {1, 0, 1, 0, -1, 0, 2, 0}));
    w.Add(Make("inverse", {2}, {0, 1, 1, 0, 1, 0, 1, 0}));
    w.Add(Make("inverse", {3}, {-1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0}));
    w.Add(Make("inverse", {2}, {1, 0, 2, 0, 2, 0, 4, 0}));
}

void PseudoInverseCases(Writer& w, Random& rng) {
    const int shapes[][2] = {{0, 0}, {4, 0},  {0, 3},  {1, 1},   {3, 2},   {2, 3},  {6, 3},
                             {9, 9}, {12, 5}, {24, 6}, {24, 24}, {17, 12}, {5, 24}, {20, 1}};
    int fill = 0;
    for (const auto& s : shapes) {
        for (int k = 0; k < 3; ++k) {
            const Fill f = static_cast<Fill>(fill++ % 5);
            std::vector<double> in;
            PushMatrix(in, rng, s[0], s[1], f);
            w.Add(Make("pinv", {s[0], s[1]}, in));
        }
    }
    w.Add(Make("pinv", {3, 2}, {1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0}));
    w.Add(Make("pinv", {3, 2}, {1, 0, 0, 1, 1, 0, -1, 0, 0, 0, 1, 0}));
}

// One FIR record: fs, nTaps, n points at frequencies spread over the band,
// and extra frequencies after them that must be ignored.
void AddFIR(Writer& w, Random& rng, double fs, int nTaps, int n, Fill fill, double band) {
    const int extra = rng.Below(3);
    std::vector<double> in{fs};
    PushMatrix(in, rng, n, 1, fill);
    for (int p = 0; p < n + extra; ++p) {
        in.push_back(band * rng.Uniform());
    }
    w.Add(Make("fir", {nTaps, n, n + extra}, in));
}

void FIRCases(Writer& w, Random& rng) {
    // Odd and even tap counts, fewer points than taps, as many, and more.
    for (int nTaps = 0; nTaps <= 24; ++nTaps) {
        const double fs = nTaps % 3 == 0 ? 1000.0 : nTaps % 3 == 1 ? 48000.0 : 1.0;
        for (const int n : {nTaps / 2, nTaps, nTaps + 1 + nTaps % 5}) {
            AddFIR(w, rng, fs, nTaps, n, nTaps % 2 ? Fill::Uniform : Fill::Wide, 0.5 * fs);
        }
        if (nTaps % 4 == 1) {
            AddFIR(w, rng, fs, nTaps, 24, Fill::Uniform, 0.5 * fs);
        }
    }
    // Frequencies beyond the band and negative, special responses, and a
    // sample rate that is zero, negative, infinite or NaN.
    for (const double fs : {0.0, -8000.0, kInf, kNaN, 3e-300, 1e300}) {
        AddFIR(w, rng, fs, 5, 9, Fill::Uniform, 1000.0);
    }
    for (int k = 0; k < 8; ++k) {
        AddFIR(w, rng, 8000.0, 3 + k, 12, Fill::Specials, 6000.0);
    }
    // The same frequency twice, a NaN frequency, and the delay examples.
    w.Add(Make("fir", {3, 4, 4}, {1000.0, 1, 0, 0.5, 0.5, 1, 0, 0, 1, 100, 200, 100, 300}));
    w.Add(Make("fir", {3, 3, 3}, {1000.0, 1, 0, 1, 0, 1, 0, 0, kNaN, 200}));
    w.Add(Make("fir", {1, 2, 2}, {8000.0, 1, 0, 3, 2, 0, 1000}));
    w.Add(Make("fir", {2, 1, 1}, {1000.0, 1, 0, 0}));
    for (const int delay : {-1, 1, 2}) {
        std::vector<double> in{1000.0};
        const double F[] = {0, 125, 250, 375};
        for (const double f : F) {
            const double phi = -2 * 3.141592653589793 * f * delay / 1000.0;
            in.push_back(std::cos(phi));
            in.push_back(std::sin(phi));
        }
        in.insert(in.end(), std::begin(F), std::end(F));
        w.Add(Make("fir", {4, 4, 4}, in));
    }
}

// One fit record: fs, Lambda, n responses, n frequencies in the band (or
// within `narrow`·fs of 0 when it is positive), and weights when `weighted`,
// a quarter of them zero.
struct FitCase {
    int nTaps;
    int n;
    double fs;
    double lambda;
    bool weighted;
    double narrow;
    Fill fill;
};

void AddFit(Writer& w, Random& rng, const FitCase& c) {
    std::vector<double> in{c.fs, c.lambda};
    PushMatrix(in, rng, c.n, 1, c.fill);
    for (int p = 0; p < c.n; ++p) {
        in.push_back(c.narrow > 0 ? c.narrow * c.fs * (0.5 + 0.5 * rng.Uniform())
                                  : 0.5 * c.fs * rng.Uniform());
    }
    for (int p = 0; c.weighted && p < c.n; ++p) {
        in.push_back(rng.Below(4) == 0 ? 0.0 : 2.0 + 2.0 * rng.Uniform());
    }
    w.Add(Make("fit", {c.nTaps, c.n, c.weighted ? 1 : 0}, in));
}

// The fit's options: a delay, real taps, the minimax norm, alone and
// together, on well-spread, narrow, repeated and under-determined points.
// Their own generator, after every other record, leaves those as they were.
void FitOptionCases(Writer& w) {
    Random rng(kSeed + 2);
    struct Case {
        int nTaps;
        int n;
        bool weighted;
        double narrow;  // as FitCase's
        double delay;
        int flags;  // 1 delayed, 2 real taps, 4 minimax
    };
    const Case cases[] = {
        {8, 40, false, 0.0, 2.25, 1},  {8, 40, true, 0.0, -3.5, 1},  {9, 30, false, 0.0, 0.0, 2},
        {12, 64, false, 0.1, 0.0, 2},  {12, 5, false, 0.0, 0.0, 2},  {10, 48, true, 0.0, 0.0, 4},
        {10, 48, false, 0.0, 4.75, 7}, {16, 64, false, 0.1, 7.5, 3},
    };
    for (const Case& c : cases) {
        std::vector<double> in{1000.0, 0.0, c.delay};
        PushMatrix(in, rng, c.n, 1, Fill::Uniform);
        for (int p = 0; p < c.n; ++p) {
            in.push_back(c.narrow > 0 ? c.narrow * 1000.0 * (0.5 + 0.5 * rng.Uniform())
                                      : 500.0 * rng.Uniform());
        }
        for (int p = 0; c.weighted && p < c.n; ++p) {
            in.push_back(rng.Below(4) == 0 ? 0.0 : 2.0 + 2.0 * rng.Uniform());
        }
        w.Add(Make("fit-options", {c.nTaps, c.n, c.weighted ? 1 : 0, c.flags}, in));
    }
    // One frequency three times, real taps and a delay: the rank-revealing road.
    w.Add(Make("fit-options", {5, 3, 0, 3},
               {1000.0, 0.0, 1.5, 1, 0, 0.5, 0.5, -1, 0.25, 100, 100, 100}));
}

// Both solvers of the fit (the Toeplitz one and QR), the least-norm answer,
// weights, regularisation and special values. They come after every other
// record and draw from their own generator, so that the records before them
// stay as they were.
void FitCases(Writer& w) {
    Random rng(kSeed + 1);
    const FitCase cases[] = {
        {0, 3, 1000.0, 0.0, false, 0.0, Fill::Uniform},
        {1, 1, 1000.0, 0.0, false, 0.0, Fill::Uniform},
        {2, 0, 1000.0, 0.0, false, 0.0, Fill::Uniform},
        {3, 5, 8000.0, 0.0, false, 0.0, Fill::Uniform},
        {4, 4, 48000.0, 0.0, true, 0.0, Fill::Uniform},
        {5, 12, 1.0, 0.0, false, 0.0, Fill::Wide},
        {8, 20, 1000.0, 0.0, true, 0.0, Fill::Uniform},
        {9, 30, 1000.0, 0.5, true, 0.0, Fill::Uniform},
        {17, 40, 1000.0, 0.0, false, 0.0, Fill::Uniform},
        {12, 6, 1000.0, 0.0, false, 0.0, Fill::Uniform},
        {12, 6, 1000.0, 1e-3, false, 0.0, Fill::Uniform},
        {8, 12, 1000.0, 0.0, true, 0.0, Fill::SmallInt},
        {10, 64, 1000.0, 0.0, false, 0.15, Fill::Uniform},
        {16, 64, 1000.0, 0.0, false, 0.1, Fill::Uniform},
        {16, 64, 1000.0, 1e-6, false, 0.1, Fill::Uniform},
        {6, 24, 1000.0, 0.0, false, 0.0, Fill::Specials},
        {6, 24, 1000.0, 0.0, true, 0.0, Fill::Specials},
    };
    for (const FitCase& c : cases) {
        AddFit(w, rng, c);
    }
    for (const double fs : {0.0, -8000.0, kInf, kNaN}) {
        AddFit(w, rng, {5, 9, fs, 0.0, false, 0.0, Fill::Uniform});
    }
    // The same frequency over and over: fewer distinct points than taps.
    w.Add(Make("fit", {3, 4, 0}, {1000.0, 0.0, 1, 0, 0.5, 0.5, 1, 0, 0, 1, 100, 100, 100, 100}));
    // A NaN frequency, and all weights zero.
    w.Add(Make("fit", {3, 3, 0}, {1000.0, 0.0, 1, 0, 1, 0, 1, 0, 0, kNaN, 200}));
    w.Add(Make("fit", {2, 3, 1}, {1000.0, 0.5, 1, 0, 1, 0, 1, 0, 0, 100, 200, 0, 0, 0}));
}

// Readings of the cancellation model 10^(P/10) = |S + g·c|² + N0 with noise of
// about `noise` dB, at the settings given; they come after the fits and draw
// from their own generator.
void AddCancel(Writer& w, Random& rng, const std::vector<double>& Power,
               const std::vector<double>& Phase, double noise) {
    const double Sre = rng.Uniform(), Sim = rng.Uniform();
    const double gre = 0.5 + 0.5 * rng.Uniform(), gim = 0.5 * rng.Uniform();
    const double N0 = 1e-7 * (1.5 + rng.Uniform());
    std::vector<double> in = Power;
    in.insert(in.end(), Phase.begin(), Phase.end());
    for (std::size_t k = 0; k < Power.size(); ++k) {
        const bool off = Power[k] == -kInf;
        const double a = off ? 0.0 : std::pow(10.0, Power[k] / 20);
        const double cre = off ? 0.0 : a * std::cos(Phase[k]);
        const double cim = off ? 0.0 : a * std::sin(Phase[k]);
        const double re = Sre + gre * cre - gim * cim, im = Sim + gre * cim + gim * cre;
        in.push_back(10 * std::log10(re * re + im * im + N0) + noise * rng.Uniform());
    }
    w.Add(Make("cancel", {static_cast<std::int32_t>(Power.size())}, in));
}

void CancelCases(Writer& w) {
    Random rng(kSeed + 2);
    // The probe off, then on at three phases (the first with no phase to read).
    AddCancel(w, rng, {-kInf, 0, 0, 0}, {kNaN, 0, 2.1, 4.2}, 0.0);
    AddCancel(w, rng, {-kInf, -3, 1, 2}, {0, 0.5, 2.5, 4.5}, 0.05);
    // Rounds of four around a point, and eight or twenty settings anywhere.
    for (const double step : {0.3, 1e-2, 1e-4}) {
        std::vector<double> Power, Phase;
        const double steps[][2] = {{0, 0}, {step, 0}, {0, step}, {-step, 0}};
        for (const auto& d : steps) {
            const double re = 0.7 + d[0], im = -0.4 + d[1];
            Power.push_back(10 * std::log10(re * re + im * im));
            Phase.push_back(std::atan2(im, re) + 6.283185307179586);
        }
        AddCancel(w, rng, Power, Phase, 0.0);
        // |g|² shows in the readings as |g·step|²: noise must stay below that.
        if (step > 0.1) {
            AddCancel(w, rng, Power, Phase, 0.05);
        }
    }
    for (const int n : {5, 8, 20}) {
        std::vector<double> Power, Phase;
        for (int k = 0; k < n; ++k) {
            Power.push_back(k == 0 ? -kInf : 6 * rng.Uniform());
            Phase.push_back(3.2 * (1 + rng.Uniform()));
        }
        AddCancel(w, rng, Power, Phase, 0.05);
    }
}

// One pair record per (β, θ): special values, exact cases and random pairs
// near a real modulator's.
void PairCases(Writer& w, Random& rng) {
    const double pairs[][2] = {{1.0, 0.0},
                               {1.0, -0.0},
                               {0.0, 0.3},
                               {1.0, 3.141592653589793},
                               {kNaN, 0.1},
                               {1.0, kNaN},
                               {1.0, kInf},
                               {kInf, 0.0},
                               {2.0, 0.0},
                               {0.5, 0.2},
                               {1.0, 1e-9},
                               {1.0 + 1e-9, 0.0},
                               {1.0, 1.5707963267948966},
                               {3.0, -1.0},
                               {1e-300, 0.5}};
    for (const auto& p : pairs) {
        w.Add(Make("iqpair", {}, {p[0], p[1]}));
    }
    for (int k = 0; k < 24; ++k) {
        const double beta = 1.0 + 0.05 * rng.Uniform();
        w.Add(Make("iqpair", {}, {beta, 0.1 * rng.Uniform()}));
    }
}

// One correction record: n readings of a smooth imbalance over ±0.3·fs, with
// weights (a quarter zero, one of them over readings that fit no angle) when
// `weighted`.
struct CorrectionCase {
    int nTaps;
    int n;
    double fs;
    double lambda;
    bool weighted;
};

void AddCorrection(Writer& w, Random& rng, const CorrectionCase& c) {
    std::vector<double> F, I, Q, IQ, W;
    for (int p = 0; p < c.n; ++p) {
        const double f = c.n > 1 ? (-0.3 + 0.6 * p / (c.n - 1)) * c.fs : 0.1 * c.fs;
        const double x = f / c.fs;
        const double beta = 1.0 + 0.02 * x + 0.01 * x * x + 1e-4 * rng.Uniform();
        const double theta = 0.03 + 0.1 * x + 1e-4 * rng.Uniform();
        const double i = 3.0 * rng.Uniform();
        F.push_back(f);
        I.push_back(i);
        Q.push_back(i + 20.0 * std::log10(beta));
        IQ.push_back(i + 10.0 * std::log10(1.0 + beta * beta - 2.0 * beta * std::sin(theta)));
        W.push_back(rng.Below(4) == 0 ? 0.0 : 1.0 + rng.Uniform());
    }
    if (c.weighted && c.n > 2) {
        W[1] = 0.0;
        IQ[1] = I[1] + 10.0;
    }
    std::vector<double> in{c.fs, c.lambda};
    for (const auto* values : {&F, &I, &Q, &IQ}) {
        in.insert(in.end(), values->begin(), values->end());
    }
    if (c.weighted) {
        in.insert(in.end(), W.begin(), W.end());
    }
    w.Add(Make("iqcorr", {c.nTaps, c.n, c.weighted ? 1 : 0}, in));
}

// The I/Q calibration's records come last, from their own generator, so that
// the records before them stay as they were.
void IQCases(Writer& w) {
    Random rng(kSeed + 3);
    PairCases(w, rng);
    const CorrectionCase cases[] = {
        {0, 8, 1000.0, 0.0, false},  {1, 16, 1000.0, 0.0, false}, {5, 16, 1.0, 0.0, false},
        {9, 64, 1000.0, 0.0, false}, {11, 64, 1.0, 0.0, true},    {9, 32, 48000.0, 1e-6, true},
        {12, 6, 1000.0, 0.0, false}, {7, 0, 1000.0, 0.0, false},
    };
    for (const CorrectionCase& c : cases) {
        AddCorrection(w, rng, c);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::ofstream file;
        if (argc > 1) {
            file.open(argv[1]);
            if (!file) {
                throw std::runtime_error(std::string("cannot write ") + argv[1]);
            }
        }
        std::ostream& os = argc > 1 ? file : std::cout;
        Random rng(kSeed);
        Writer w(os);
        os << "# Golden results of the complex linear-algebra core and the FIR design,\n"
              "# written by WriteGolden.cpp (seed "
           << kSeed
           << ") with the plain algorithm on x86-64, glibc.\n"
              "# Doubles are hex floats; any NaN matches any NaN. 'libm' and 'marked'\n"
              "# values passed through the platform's sin/cos, 'out' values are fixed\n"
              "# to the bit by the arithmetic alone. Layout: GoldenFile.h, Operations.h.\n";
        ComplexCases(w, rng);
        ProductCases(w, rng);
        TransposeCases(w, rng);
        InverseCases(w, rng);
        PseudoInverseCases(w, rng);
        FIRCases(w, rng);
        FitCases(w);
        CancelCases(w);
        IQCases(w);
        FitOptionCases(w);
        os << "# " << w.Count() << " records\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write-golden-file: %s\n", e.what());
        return 1;
    }
    return 0;
}
