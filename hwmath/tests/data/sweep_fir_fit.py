#!/usr/bin/python3
"""Writes a sweep of random least-squares designs, each with lstsq's answer on
the folded matrix, in the fixture format of make_fir_fit_lstsq.py, for
FIRFitTest.cpp to hold the fit to its figures against lstsq (the documented
allowance included). Not run by CI: a design it finds failing goes into
fir_fit_hard.txt (make_fir_fit_lstsq.py's sweep_failures()).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 sweep_fir_fit.py \\
        [SEED [COUNT [MOST_TAPS MOST_POINTS]]] > /tmp/sweep.txt
    VANTRA_FIR_FIT_SWEEP=/tmp/sweep.txt build/default/hwmath/hwmath_fir_fit_tests \\
        --gtest_filter='File/Sweep*' --gtest_brief=1

One BLAS thread keeps lstsq's answers the same from run to run; with more,
their last bits (and the condition of singular designs) vary.

Grids: spread over the circle, narrow bands down to 1e-4 fs, clusters down to
1e-7 fs wide, repeated points, and aliases F + k*fs with |k| up to 1e6 (of
sample rates whose multiples round). Weights: none, of one scale anywhere
from 1e-300 to 1e300, or spanning 1e-300 ... 1e300 within the design, zeros
among them. Now and then Lambda, real taps and a delay. Sizes from 1 to 64
taps and 4 to 400 points unless MOST_TAPS and MOST_POINTS say otherwise.
"""
import sys

import numpy as np

from make_fir_fit_lstsq import case, delay

KINDS = ("spread", "narrow band", "cluster", "repeated", "aliased")
WEIGHTS = ("none", "one scale", "spanning 1e-300 to 1e300")


def design(rng, i, out, most_taps=64, most_points=400):
    fs = float(rng.choice([1000.0, 0.7, 48000.0, 1.0, 3.3e9]))
    n_taps = int(rng.integers(1, most_taps + 1))
    n = int(rng.integers(4, most_points + 1))
    kind = int(rng.integers(0, len(KINDS)))
    if kind == 0:
        F = rng.uniform(-0.5, 0.5, n) * fs
    elif kind == 1:
        F = rng.uniform(0, 10 ** rng.uniform(-4, -0.5), n) * fs
    elif kind == 2:
        F = (rng.uniform(-0.5, 0.5) + rng.uniform(-1, 1, n) * 10 ** rng.uniform(-7, -2)) * fs
    else:
        distinct = rng.uniform(-0.5, 0.5, int(rng.integers(1, n_taps + 4))) * fs
        F = rng.choice(distinct, n)
        if kind == 4:
            reach = 10 ** rng.uniform(0, 6)
            turns = np.round(rng.uniform(-reach, reach, n))
            turns[rng.uniform(size=n) < 0.3] = 0
            F = F + turns * fs
    if rng.uniform() < 0.5:
        H = rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)
    else:
        H = delay(F, fs, rng.uniform(-3, 3)) + 10 ** rng.uniform(-12, -1) * (
            rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n))
    weighting = int(rng.integers(0, len(WEIGHTS)))
    W = None
    if weighting == 1:
        W = rng.uniform(0, 3, n) * 10 ** rng.uniform(-300, 300)
    elif weighting == 2:
        W = 10 ** rng.uniform(-300, 300, n)
    if W is not None:
        W[rng.uniform(size=n) < 0.1] = 0.0
    lam = 0.0
    if rng.uniform() < 0.2:
        lam = 10 ** rng.uniform(-14, 0) * (1.0 if W is None else W.max())
    real = bool(rng.uniform() < 0.3)
    samples = None
    if rng.uniform() < 0.3:
        samples = float(rng.uniform(-2, n_taps + 2))
    name = (f"sweep {i}: {KINDS[kind]}, weights {WEIGHTS[weighting]}"
            f"{', real' if real else ''}{', delayed' if samples is not None else ''}"
            f"{', Lambda' if lam > 0 else ''}")
    case(name, fs, n_taps, F, H, W, lam, real, samples, out)


def sweep(seed, count, only=None, out=sys.stdout, most_taps=64, most_points=400):
    """The designs of one seed, or only those of the numbers in `only`."""
    rng = np.random.default_rng(seed)
    sink = open("/dev/null", "w")
    for i in range(count):
        design(rng, i, out if only is None or i in only else sink, most_taps, most_points)


def weight_spans(seed, count, only=None, out=sys.stdout):
    """Real taps on narrow bands whose weights span 1e-300 ... 1e300 point by
    point, conditions of 1e7 and beyond: the QR and rank-revealing roads lost
    the misfit there by up to 5 % until their rows were sorted heaviest
    first."""
    rng = np.random.default_rng(seed)
    sink = open("/dev/null", "w")
    for i in range(count):
        fs = 1000.0
        n_taps = int(rng.integers(4, 33))
        n = int(rng.integers(n_taps, 200))
        F = rng.uniform(0, 10 ** rng.uniform(-1.5, -0.3), n) * fs
        H = delay(F, fs, rng.uniform(-3, 3)) + 10 ** rng.uniform(-12, -1) * (
            rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n))
        if rng.uniform() < 0.5:
            H = rng.uniform(-1, 1, n) + 1j * rng.uniform(-1, 1, n)
        W = 10 ** rng.uniform(-300, 300, n)
        case(f"weight span {i} of seed {seed}: real, narrow band", fs, n_taps, F, H, W, 0.0, True,
             None, out if only is None or i in only else sink)


if __name__ == "__main__":
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 20270103
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    most_taps = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    most_points = int(sys.argv[4]) if len(sys.argv) > 4 else 400
    sweep(seed, count, None, sys.stdout, most_taps, most_points)
