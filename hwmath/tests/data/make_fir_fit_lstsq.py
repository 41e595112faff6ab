#!/usr/bin/python3
"""Writes fir_fit_lstsq.txt: weighted, regularised FIR fits solved once by
numpy.linalg.lstsq on the sqrt(W)-scaled design matrix, with sqrt(Lambda)*I
below it when Lambda > 0, for FIRFitLstsqTest.cpp to check the library's fit
against. Run it again only to change the designs; its output is committed.

    /usr/bin/python3 make_fir_fit_lstsq.py > fir_fit_lstsq.txt
    /usr/bin/python3 make_fir_fit_lstsq.py hard > fir_fit_hard.txt

The wide designs at the end of fir_fit_hard.txt were appended alone
(make_fir_fit_lstsq.py wide >> fir_fit_hard.txt).

The designs before those of failures() came from an earlier numpy; a run of
today's may differ from them in the last bits of a few numbers.
"""
import sys

import numpy as np

TWO_PI = 6.283185307179586


def design_matrix(fs, n_taps, F):
    """The design's matrix with F folded exactly into [-fs/2, fs/2], as the
    fit folds it: aliases are the same point, and on unfolded angles lstsq
    would fit the rounding that tells their rows apart with taps up to 1e13."""
    c = (n_taps - 1) // 2 if n_taps > 0 else 0
    r = np.fmod(F, fs)
    r = np.where(r > fs / 2, r - fs, np.where(r < -fs / 2, r + fs, r))
    F = np.where(np.abs(F) > fs / 2, r, F)
    w = (1.0 / fs * F) * TWO_PI
    k = np.arange(n_taps) - c
    return np.exp(-1j * (k[None, :] * w[:, None]))


def delay(F, fs, samples):
    return np.exp(-1j * TWO_PI * F * samples / fs)


def case(name, fs, n_taps, F, H, W=None, lam=0.0, real=False, samples=None, out=sys.stdout):
    """Writes one design with lstsq's answer. Real taps solve the stacked real
    and imaginary parts; a delay of `samples` rotates H into the centre tap's
    convention by E(w*(c - samples)), w at F as given."""
    A = design_matrix(fs, n_taps, F)
    s = np.ones(len(F)) if W is None else np.sqrt(W)
    c = (n_taps - 1) // 2 if n_taps > 0 else 0
    b = H if samples is None else H * np.exp(1j * ((1.0 / fs * F) * TWO_PI) * (c - samples))
    M = s[:, None] * A
    b = s * b
    if real:
        M = np.vstack([M.real, M.imag])
        b = np.concatenate([b.real, b.imag])
    if lam > 0:
        M = np.vstack([M, np.sqrt(lam) * np.eye(n_taps)])
        b = np.concatenate([b, np.zeros(n_taps)])
    x = np.linalg.lstsq(M, b, rcond=None)[0]
    rho = np.linalg.norm(M @ x - b)
    positive = len(F) if W is None else int(np.count_nonzero(W))
    under = lam == 0 and (2 * positive < n_taps if real else positive < n_taps)
    cond = np.inf if under else np.linalg.cond(M)
    x = x.astype(complex)
    print("case", name, file=out)
    print("fs", float(fs).hex(), file=out)
    print("nTaps", n_taps, file=out)
    print("lambda", float(lam).hex(), file=out)
    if real:
        print("real 1", file=out)
    if samples is not None:
        print("delay", float(samples).hex(), file=out)
    print("cond", float(cond).hex(), file=out)
    print("rho", float(rho).hex(), file=out)
    print("weighted", 0 if W is None else 1, file=out)
    print("points", len(F), file=out)
    for p in range(len(F)):
        weight = 1.0 if W is None else W[p]
        print(float(F[p]).hex(), float(H[p].real).hex(), float(H[p].imag).hex(),
              float(weight).hex(), file=out)
    print("taps", n_taps, file=out)
    for t in range(n_taps):
        print(float(x[t].real).hex(), float(x[t].imag).hex(), file=out)
    print("end", file=out)


def main():
    rng = np.random.default_rng(20261223)

    def noise(n):
        return rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)

    # Points spread over the whole circle: well conditioned.
    fs = 1000.0
    F = rng.uniform(-fs / 2, fs / 2, 40)
    case("circle, random responses", fs, 8, F, noise(40))
    F = np.linspace(-fs / 2, fs / 2, 256, endpoint=False) + 0.7
    case("circle, 64 taps, a tilted delay", fs, 64, F,
         delay(F, fs, 3.3) * (1 + F / (2 * fs)) + 1e-3 * noise(256))
    # Narrow bands: the equaliser's designs, from mild to hopeless.
    for taps, points, band, samples in ((6, 48, 0.35, 1.3), (8, 64, 0.2, 1.3),
                                        (10, 64, 0.15, 2.7), (16, 64, 0.1, 1.3)):
        F = np.linspace(0.0, band * fs, points)
        H = delay(F, fs, samples)
        case(f"{taps} taps, {points} points in {band} fs, {samples}-sample delay", fs, taps, F, H)
        case(f"{taps} taps, {points} points in {band} fs, noisy", fs, taps, F,
             H + 1e-2 * noise(points))
    # Weights, zeros among them.
    fs = 48000.0
    F = rng.uniform(-fs / 2, fs / 2, 50)
    W = rng.uniform(0.0, 3.0, 50)
    W[rng.choice(50, 12, replace=False)] = 0.0
    case("weighted, twelve zero weights", fs, 12, F, noise(50), W)
    F = np.linspace(-0.1 * fs, 0.3 * fs, 80)
    W = np.where(F < 0, 0.0, np.where(F > 0.25 * fs, 10.0, 1.0))
    case("weighted band with a stop region of zero weight", fs, 14, F,
         delay(F, fs, 4.2) * (np.abs(F) < 0.2 * fs), W)
    # Regularised.
    F = np.linspace(0.0, 0.1 * 1000.0, 64)
    H = delay(F, 1000.0, 1.3)
    for lam in (1e-12, 1e-6, 1e-2):
        case(f"16 taps in 0.1 fs, Lambda {lam}", 1000.0, 16, F, H, None, lam)
    F = rng.uniform(-500, 500, 30)
    case("circle, weighted and regularised", 1000.0, 9, F, noise(30), rng.uniform(0.1, 2, 30), 0.5)
    case("fewer points than taps, regularised", 1000.0, 12, F[:5], noise(5), None, 1e-3)
    # Under-determined: the least-norm answer.
    F = rng.uniform(-500, 500, 6)
    case("six points, ten taps", 1000.0, 10, F, noise(6))
    F = rng.uniform(-500, 500, 12)
    W = np.array([1.0, 0, 2.0, 0, 0.5, 0, 1.0, 0, 3.0, 0, 1.5, 0])
    case("twelve points, six of positive weight, eight taps", 1000.0, 8, F, noise(12), W)
    failures()


def failures():
    """Designs that once broke the fit: repeated and aliased frequencies,
    fewer distinct points than taps, clustered grids past a condition of 1e12
    and weights scaled to the extremes. Their own generator leaves the designs
    above as they were."""
    rng = np.random.default_rng(20261225)

    def noise(n):
        return rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)

    case("repeated: two points at one frequency, three taps", 1.0, 3, np.array([0.2, 0.2]),
         np.array([1.0 + 0j, 2.0 + 0j]))
    F = np.repeat(rng.uniform(-500, 500, 3), 3)
    case("repeated: nine taps, three frequencies each measured thrice", 1000.0, 9, F, noise(9))
    F = rng.uniform(-500, 500, 4)
    F = np.concatenate([F, F + 1000.0, F - 1000.0, F + 3000.0])
    case("aliased: four frequencies and their aliases, eight taps", 1000.0, 8, F, noise(16))
    F = np.concatenate([F[:4], F[:4] + 1000.0])
    W = np.array([1.0, 2.0, 0.5, 1.0, 3.0, 0.0, 1.0, 2.0])
    case("aliased and weighted: five taps on four distinct points", 1000.0, 5, F, noise(8), W)
    F = 0.2 * 1000.0 + rng.uniform(-1e-5, 1e-5, 24)
    case("clustered: 6 taps, 24 points within 1e-5 of 0.2 fs", 1000.0, 6, F, noise(24))
    F = 0.2 * 1000.0 + rng.uniform(-1e-5, 1e-5, 24)
    case("clustered: 6 taps, a smooth response within 1e-5 of 0.2 fs", 1000.0, 6, F,
         delay(F, 1000.0, 1.3) + 1e-6 * noise(24))
    F = np.linspace(0.0, 0.1 * 1000.0, 64)
    case("clustered: 16 taps, 64 points in 0.1 fs, random responses", 1000.0, 16, F, noise(64))
    F = np.linspace(0.0, 0.02 * 1000.0, 200)
    case("clustered: 24 taps, 200 points in 0.02 fs, a delay", 1000.0, 24, F,
         delay(F, 1000.0, 2.7) + 1e-9 * noise(200))
    F = rng.uniform(-500, 500, 40)
    H = noise(40)
    W = rng.uniform(0.5, 2.0, 40)
    for scale in (1e-300, 2.0 ** -1074 * 2000, 1e300):
        case(f"scaled weights: every weight times {scale:g}", 1000.0, 8, F, H, W * scale)
    W = rng.uniform(0.5, 2.0, 64)
    F = np.linspace(0.0, 0.1 * 1000.0, 64)
    case("scaled weights: clustered, every weight about 1e-200", 1000.0, 16, F, noise(64),
         W * 1e-200)


def hard(seed=20261226, count=120, only=None, taps=(1, 40), points=(1, 120), label="hard"):
    """Random designs of every kind that breaks a solver: narrow bands down to
    1e-4 fs, clusters, repeated and aliased frequencies, weights of any scale
    with zeros among them, now and then Lambda. Many are far past a condition
    of 1e12; they are held only to the figures that hold at every condition.
    With `only`, just the designs of those numbers are written."""
    rng = np.random.default_rng(seed)
    fs = 1000.0

    def noise(n):
        return rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)

    kinds = ("narrow band", "cluster", "repeated", "aliased", "spread", "spread")
    for i in range(count):
        n_taps = int(rng.integers(*taps))
        kind = int(rng.integers(0, 6))
        n = int(rng.integers(*points))
        if kind == 0:
            F = rng.uniform(0, 10 ** rng.uniform(-4, -0.5) * fs, n)
        elif kind == 1:
            F = rng.uniform(-500, 500) + rng.uniform(-1, 1, n) * 10 ** rng.uniform(-7, -2)
        elif kind in (2, 3):
            distinct = rng.uniform(-500, 500, int(rng.integers(1, n_taps + 3)))
            F = rng.choice(distinct, n)
            if kind == 3:
                F = F + fs * rng.integers(-3, 4, n)
        else:
            F = rng.uniform(-500, 500, n)
        if rng.uniform() < 0.5:
            H = noise(n)
        else:
            H = delay(F, fs, rng.uniform(-3, 3)) + 10 ** rng.uniform(-12, -1) * noise(n)
        W = None
        if rng.uniform() < 0.5:
            W = rng.uniform(0, 3, n) * 10 ** rng.uniform(-300, 300)
            W[rng.uniform(size=n) < 0.2] = 0.0
        lam = 0.0
        if rng.uniform() < 0.2:
            lam = 10 ** rng.uniform(-14, 0) * (1.0 if W is None else W.max())
        if only is None or i in only:
            name = f"{label} {i}" if only is None else f"{label} {i} of seed {seed}"
            case(f"{name}: {kinds[kind]}", fs, n_taps, F, H, W, lam)


def hard_failures():
    """Random hard designs of other seeds that once broke the fit."""
    # Aliases up to 3·fs away: on unfolded angles the rank-revealing road kept
    # the rounding that tells their rows apart (taps of norm 5e13 for lstsq's
    # 0.59), and lstsq itself fitted it in the second (1e13 for the folded
    # matrix's 160).
    hard(seed=31337, count=110, only=(5, 109))
    # A singular value 1 % above lstsq's threshold, which lstsq dropped: kept,
    # it cost taps ten times the norm for a misfit 3.5e-10 of β lower.
    hard(seed=4242, count=539, only=(538,))
    sweep_failures()


def sweep_failures():
    """Designs of sweep_fir_fit.py that once broke the fit."""
    import sweep_fir_fit

    # Weights spanning 1e-300 ... 1e300 on real taps: the rows in the points'
    # order lost the QR road 2.5 % of the misfit (condition 1e8) and the
    # rank-revealing road up to 60 %.
    sweep_fir_fit.weight_spans(seed=1, count=1443, only=(542, 928, 1442))
    # The same with Lambda: sorted point rows with sqrt(Lambda)*I after all
    # of them, lighter rows among them, still lost the QR road 7e-5 of it.
    sweep_fir_fit.sweep(seed=13, count=710, only=(709,))


def wide():
    """Hard designs of 32 to 95 taps, many of whose ranks are far below their
    taps: the rank-revealing road then pivots the stored matrix itself. Then
    bands of 0.05 to 0.3 fs, where that rank is a fifth to a half of the
    taps and lstsq's taps are small enough for the comparison to bind."""
    hard(seed=777, count=40, taps=(32, 96), points=(1, 300), label="wide")
    rng = np.random.default_rng(778)
    fs = 1000.0
    for i in range(30):
        n_taps = int(rng.integers(32, 130))
        n = int(rng.integers(2 * n_taps, 4 * n_taps))
        F = rng.uniform(0, rng.uniform(0.05, 0.3) * fs, n)
        H = delay(F, fs, rng.uniform(-3, 3)) * (1 + F / (2 * fs))
        H = H + 10 ** rng.uniform(-12, -2) * (rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n))
        W = None if rng.uniform() < 0.5 else rng.uniform(0.5, 2, n)
        case(f"band {i}", fs, n_taps, F, H, W)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "hard":
        hard()
        hard_failures()
        wide()
    elif len(sys.argv) > 1 and sys.argv[1] == "wide":
        wide()
    else:
        main()
