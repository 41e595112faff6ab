#!/usr/bin/python3
"""Writes fir_fit_minimax.txt: the complex minimax (equiripple) optimum of a
table of FIR designs, bracketed by a linear program, for FIRFitMinimaxTest.cpp
to check the library's minimax fit against. Run it again only to change the
designs; its output is committed. With --check FILE it solves the programs
again and fails unless FILE holds the same designs and bounds.

    /usr/bin/python3 make_fir_fit_minimax.py > fir_fit_minimax.txt
    /usr/bin/python3 make_fir_fit_minimax.py --check fir_fit_minimax.txt

The program: minimise t over the taps x (real and imaginary parts, or the
real parts alone for a design of real taps; as coordinates in an orthonormal
basis of the responses A*x, so that an ill-conditioned design stays a
well-conditioned program) and t,
subject to W[p]*Re((R(F[p]) - H[p])*exp(-i*theta)) <= t for a set of
directions theta per point. Each side is a tangent of the circle |e| = t, so
the polygon lies outside it and the program's t is a LOWER bound on the true
optimum; the largest W*|e| of the program's taps is an UPPER one. Directions
are added where the taps' error points between them until the two bounds
agree to 1e-4 relatively.
"""
import sys

import numpy as np
from scipy.optimize import linprog

TWO_PI = 6.283185307179586
AGREEMENT = 1e-4


def design_matrix(fs, n_taps, F):
    c = (n_taps - 1) // 2
    w = (1.0 / fs * F) * TWO_PI
    k = np.arange(n_taps) - c
    return np.exp(-1j * (k[None, :] * w[:, None]))


def delay(F, fs, samples):
    return np.exp(-1j * TWO_PI * F * samples / fs)


def bounds(fs, n_taps, F, H, W, real=False):
    """The program's lower bound and its taps' upper bound on the optimum;
    with real=True over real taps only."""
    keep = W > 0
    A = design_matrix(fs, n_taps, F)[keep] * W[keep, None]
    h = H[keep] * W[keep]
    # The responses A*x as (Bre + i*Bim)*y over real y, the columns of
    # [Bre; Bim] an orthonormal basis of the responses' space (its singular
    # vectors past rounding), so that the program is as well conditioned as
    # the problem, whatever the design's condition.
    if real:
        U, S, _ = np.linalg.svd(np.vstack([A.real, A.imag]), full_matrices=False)
        U = U[:, S > 1e-13 * S[0]]
        Bre, Bim = U[:len(h)], U[len(h):]
    else:
        U, S, _ = np.linalg.svd(A, full_matrices=False)
        U = U[:, S > 1e-13 * S[0]]
        Bre, Bim = np.hstack([U.real, -U.imag]), np.hstack([U.imag, U.real])
    # y as the least-squares one plus scale*d, the least-squares error's
    # largest magnitude: the program in d has entries and a solution of
    # order 1, for the solver's absolute tolerances.
    s = Bre.T @ h.real + Bim.T @ h.imag
    r = Bre @ s + 1j * (Bim @ s) - h
    scale = np.max(np.abs(r))
    h = -r / scale
    # Leaving points out relaxes the program, so that t stays a lower bound:
    # it starts from the points where the least-squares error is large.
    start = np.nonzero(np.abs(h) >= 0.5)[0]
    points = list(np.repeat(start, 8))
    angles = list(np.tile(np.arange(8) * TWO_PI / 8, len(start)))
    q = Bre.shape[1]
    cost = np.zeros(q + 1)
    cost[-1] = 1.0
    while True:
        c, s_ = np.cos(angles)[:, None], np.sin(angles)[:, None]
        rows = c * Bre[points] + s_ * Bim[points]
        target = (c[:, 0] * h[points].real + s_[:, 0] * h[points].imag)
        constraints = np.hstack([rows, -np.ones((len(points), 1))])
        result = linprog(cost, A_ub=constraints, b_ub=target,
                         bounds=[(None, None)] * q + [(0, None)], method="highs")
        assert result.status == 0, result.message
        y = result.x[:q]
        t = result.x[-1]
        e = Bre @ y + 1j * (Bim @ y) - h
        upper = np.max(np.abs(e))
        if upper <= t * (1 + AGREEMENT):
            return t * scale, upper * scale
        worse = np.nonzero(np.abs(e) > t * (1 + AGREEMENT / 2))[0]
        points.extend(worse)
        angles.extend(np.angle(e[worse]))


def designs():
    """(name, fs, nTaps, F, H, W, realTaps) of every design."""
    for design in first_designs():
        yield design + (False,)
    yield from more_designs()


def lowpass(fs, taps, points, samples, stop_weight, band=0.15, stop=0.22):
    F = np.linspace(-fs / 2, fs / 2, points, endpoint=False)
    passband = np.abs(F) <= band * fs
    W = np.where(passband, 1.0, np.where(np.abs(F) >= stop * fs, stop_weight, 0.0))
    return F, np.where(passband, delay(F, fs, samples), 0), W


def bandpass(fs, points, samples):
    F = np.linspace(-fs / 2, fs / 2, points, endpoint=False)
    passband = (F >= 0.1 * fs) & (F <= 0.25 * fs)
    W = np.where(passband, 1.0, np.where((F <= 0.05 * fs) | (F >= 0.3 * fs), 3.0, 0.0))
    return F, np.where(passband, delay(F, fs, samples), 0), W


def channel_inverse(fs, points, low, band, echo):
    F = np.linspace(low * fs, band * fs, points)
    channel = (1 + echo * delay(F, fs, 2.2)) * (1 + 0.5 * F / fs)
    W = np.where(F > 0.8 * band * fs, 0.25, 1.0)
    return F, delay(F, fs, 3.0) / channel, W


def multiband(fs, points, samples, symmetric=True):
    """Pass 0 ... 0.08, stop 0.12 ... 0.2 (weight 5), pass 0.25 ... 0.33 at half
    gain, stop from 0.38 (weight 2), transitions of weight 0: over both signs
    of frequency when symmetric (a real response), else over positive ones."""
    F = np.linspace(-fs / 2, fs / 2, points, endpoint=False)
    x = np.abs(F) / fs if symmetric else F / fs
    gain = np.select([x <= 0.08, (x >= 0.25) & (x <= 0.33)], [1.0, 0.5], 0.0)
    W = np.select([x <= 0.08, (x >= 0.12) & (x <= 0.2), (x >= 0.25) & (x <= 0.33), x >= 0.38],
                  [1.0, 5.0, 1.0, 2.0], 0.0)
    if not symmetric:
        W = np.where(F < 0, 2.0, W)
    return F, gain * delay(F, fs, samples), W


def more_designs():
    """The designs beyond the first eight: more sizes of each kind, grids up to
    1024 points, real taps, a real multiband design at several grid
    densities, and a narrow band whose fits are ill-conditioned."""
    rng = np.random.default_rng(20270103)
    fs = 1000.0
    for taps, points, samples in ((16, 128, 4.0), (48, 768, 20.0), (64, 1024, 25.0), (8, 1024, 2.0)):
        yield (f"lowpass {taps}x{points}", fs, taps) + lowpass(fs, taps, points, samples, 10.0) + (
            False,)
    for taps, points in ((32, 256), (48, 512), (64, 1024)):
        yield (f"complex bandpass {taps}x{points}", fs, taps) + bandpass(fs, points, 0.2 * taps) + (
            False,)
    # Echoes strong enough that the inverse's error stays well above rounding.
    for taps, points, low, band, echo in ((24, 192, 0.0, 0.4, 0.8), (48, 512, -0.4, 0.4, 0.9),
                                          (64, 1024, -0.45, 0.45, 0.92)):
        yield (f"channel inverse {taps}x{points}", fs, taps) + channel_inverse(
            fs, points, low, band, echo) + (False,)
    for taps, points in ((8, 64), (24, 256), (32, 512)):
        F = rng.uniform(-fs / 2, fs / 2, points)
        H = rng.uniform(-1, 1, points) + 1j * rng.uniform(-1, 1, points)
        yield f"random {taps}x{points}", fs, taps, F, H, rng.uniform(0.2, 2.0, points), False
    # Real taps: a lowpass at the centre tap (a real response), a channel
    # inverse and a bandpass whose best taps are not real.
    for taps, points in ((17, 128), (33, 512), (63, 1024)):
        yield (f"real lowpass {taps}x{points}", fs, taps) + lowpass(fs, taps, points, 0.0, 10.0) + (
            True,)
    yield (f"real channel inverse 32x256", fs, 32) + channel_inverse(fs, 256, -0.4, 0.4, 0.85) + (
        True,)
    yield (f"real bandpass 24x256", fs, 24) + bandpass(fs, 256, 4.0) + (True,)
    # A real multiband design at grid densities of 4, 8 and 16 points a tap,
    # and complex multiband over positive frequencies.
    for points in (192, 384, 768):
        yield (f"real multiband 47x{points}", fs, 47) + multiband(fs, points, 0.0) + (True,)
    yield (f"real multiband 64x1024", fs, 64) + multiband(fs, 1024, 0.0) + (True,)
    yield (f"complex multiband 32x512", fs, 32) + multiband(fs, 512, 6.5, False) + (False,)
    # The narrow-band equaliser: 16 taps over 0 ... 0.1 fs, condition past 1e12.
    p = np.arange(64)
    F = 0.1 * fs * p / 63
    H = np.exp(-1j * TWO_PI * F * 1.3 / fs) + 1e-2 * np.cos(2.1 * p)
    yield "narrow band 16x64", fs, 16, F, H, np.where(p < 48, 1.0, 0.5), False


def first_designs():
    """(name, fs, nTaps, F, H, W) of the first eight designs."""
    rng = np.random.default_rng(20261225)
    fs = 1000.0
    # Lowpass with a delay off the centre tap, so that the taps are complex;
    # the transition band's points have weight 0.
    for taps, points, samples, stop_weight in ((8, 64, 2.0, 1.0), (32, 256, 9.0, 10.0),
                                               (64, 512, 12.0, 10.0)):
        F = np.linspace(-fs / 2, fs / 2, points, endpoint=False)
        passband = np.abs(F) <= 0.15 * fs
        W = np.where(passband, 1.0, np.where(np.abs(F) >= 0.22 * fs, stop_weight, 0.0))
        yield (f"lowpass {taps}x{points}", fs, taps, F, np.where(passband, delay(F, fs, samples), 0),
               W)
    # Bandpass over positive frequencies only: a complex filter.
    for taps, points in ((24, 200), (64, 512)):
        F = np.linspace(-fs / 2, fs / 2, points, endpoint=False)
        passband = (F >= 0.1 * fs) & (F <= 0.25 * fs)
        W = np.where(passband, 1.0, np.where((F <= 0.05 * fs) | (F >= 0.3 * fs), 3.0, 0.0))
        yield (f"complex bandpass {taps}x{points}", fs, taps, F,
               np.where(passband, delay(F, fs, 2.3), 0), W)
    # Channel inverses: an echo and a gain slope, the top of the band weighed less.
    for taps, points, low, band, echo in ((16, 128, 0.0, 0.4, 0.45), (32, 256, -0.4, 0.4, 0.5)):
        F = np.linspace(low * fs, band * fs, points)
        channel = (1 + echo * delay(F, fs, 2.2)) * (1 + 0.5 * F / fs)
        W = np.where(F > 0.8 * band * fs, 0.25, 1.0)
        yield (f"channel inverse {taps}x{points}", fs, taps, F, delay(F, fs, 3.0) / channel, W)
    # Random responses and weights at random points.
    F = rng.uniform(-fs / 2, fs / 2, 96)
    H = rng.uniform(-1, 1, 96) + 1j * rng.uniform(-1, 1, 96)
    yield "random 12x96", fs, 12, F, H, rng.uniform(0.2, 2.0, 96)


def write(out):
    for name, fs, n_taps, F, H, W, real in designs():
        lower, upper = bounds(fs, n_taps, F, H, W, real)
        print("case", name, file=out)
        print("fs", float(fs).hex(), file=out)
        print("nTaps", n_taps, file=out)
        if real:
            print("realTaps 1", file=out)
        print("lower", float(lower).hex(), file=out)
        print("upper", float(upper).hex(), file=out)
        print("points", len(F), file=out)
        for p in range(len(F)):
            print(float(F[p]).hex(), float(H[p].real).hex(), float(H[p].imag).hex(),
                  float(W[p]).hex(), file=out)
        print("end", file=out)


def check(path):
    """Solves the programs again; the committed bounds must bracket the new ones'
    optimum as tightly (the solver's last digits may differ between versions)."""
    import io
    fresh = io.StringIO()
    write(fresh)
    ours = fresh.getvalue().split("\n")
    theirs = open(path).read().split("\n")
    assert len(ours) == len(theirs), f"{path}: {len(theirs)} lines, expected {len(ours)}"
    failures = 0
    for mine, committed in zip(ours, theirs):
        a, b = mine.split(" "), committed.split(" ")
        if a[0] in ("lower", "upper"):
            x, y = float.fromhex(a[1]), float.fromhex(b[1])
            if abs(x - y) > 2 * AGREEMENT * y:
                print(f"{a[0]}: {y!r} committed, {x!r} now", file=sys.stderr)
                failures += 1
        elif mine != committed:
            print(f"differs: {committed!r}, expected {mine!r}", file=sys.stderr)
            failures += 1
    if failures:
        sys.exit(f"{path} does not match its designs' linear programs")
    print(f"{path}: every design's bounds reproduced")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
    else:
        write(sys.stdout)
