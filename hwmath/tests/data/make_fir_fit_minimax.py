#!/usr/bin/python3
"""Writes fir_fit_minimax.txt: the complex minimax (equiripple) optimum of a
table of FIR designs, bracketed by a linear program, for FIRFitMinimaxTest.cpp
to check the library's minimax fit against. Run it again only to change the
designs; its output is committed. With --check FILE it solves the programs
again and fails unless FILE holds the same designs and bounds.

    /usr/bin/python3 make_fir_fit_minimax.py > fir_fit_minimax.txt
    /usr/bin/python3 make_fir_fit_minimax.py --check fir_fit_minimax.txt

The program: minimise t over the taps x (real and imaginary parts) and t,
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


def bounds(fs, n_taps, F, H, W):
    """The program's lower bound and its taps' upper bound on the optimum."""
    keep = W > 0
    A = design_matrix(fs, n_taps, F)[keep] * W[keep, None]
    h = H[keep] * W[keep]
    # The taps as the least-squares ones s plus scale*d, the least-squares
    # error's largest magnitude: the program in d has entries and a solution
    # of order 1, for the solver's absolute tolerances.
    s = np.linalg.lstsq(A, h, rcond=None)[0]
    r = A @ s - h
    scale = np.max(np.abs(r))
    h = -r / scale
    # Leaving points out relaxes the program, so that t stays a lower bound:
    # it starts from the points where the least-squares error is large.
    start = np.nonzero(np.abs(h) >= 0.5)[0]
    points = list(np.repeat(start, 8))
    angles = list(np.tile(np.arange(8) * TWO_PI / 8, len(start)))
    cost = np.zeros(2 * n_taps + 1)
    cost[-1] = 1.0
    while True:
        rotation = np.exp(-1j * np.array(angles))
        rows = A[points] * rotation[:, None]
        constraints = np.hstack([rows.real, -rows.imag, -np.ones((len(points), 1))])
        result = linprog(cost, A_ub=constraints, b_ub=(h[points] * rotation).real,
                         bounds=[(None, None)] * (2 * n_taps) + [(0, None)], method="highs")
        assert result.status == 0, result.message
        x = result.x[:n_taps] + 1j * result.x[n_taps:2 * n_taps]
        t = result.x[-1]
        e = A @ x - h
        upper = np.max(np.abs(e))
        if upper <= t * (1 + AGREEMENT):
            return t * scale, upper * scale
        worse = np.nonzero(np.abs(e) > t * (1 + AGREEMENT / 2))[0]
        points.extend(worse)
        angles.extend(np.angle(e[worse]))


def designs():
    """(name, fs, nTaps, F, H, W) of every design."""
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
    for name, fs, n_taps, F, H, W in designs():
        lower, upper = bounds(fs, n_taps, F, H, W)
        print("case", name, file=out)
        print("fs", float(fs).hex(), file=out)
        print("nTaps", n_taps, file=out)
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
