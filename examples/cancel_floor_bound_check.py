"""The bounded floor of NPRIP.CreateCancelSetting against scipy: on random
rounds of noisy readings, its null agrees with a bounded least squares
(scipy.optimize.least_squares, N0 >= 0) of the same misfit.

A trial is an unwanted component S of 0 dB at a random phase, a probe path of
random gain g, a floor N0 of -80 to -60 dBc, and a round of 4 to 8 readings
around a point a few per cent off the null, read with 0.02 dB of Gaussian
noise and quantised to 0.01 dB. Both fits minimise the sum over the readings
of (model/reading - 1)**2, the model |S + g*c|**2 + N0 with N0 >= 0.

What is compared is the residual each fit predicts: the power left at its
null, dBc (the trial's own power there, noise-free, floor included); and
whether the floor is at its bound. Beside it, the power left at the null of
the same fit with a free floor, where the floor came out negative.

    python3 cancel_floor_bound_check.py [--trials N] [--seed S] [--check]

--check exits non-zero unless the residuals agree to 0.05 dB, and the floor is
bound in both or neither, in 99 % of the trials; CI runs it so.
"""
import argparse
import math
import sys

import numpy
from scipy.optimize import least_squares

from vantra import NPRIP

NOISE_DB = 0.02
STEP_DB = 0.01
AGREEMENT_DB = 0.05
TARGET_SHARE = 0.99
TWO_PI = 6.283185307179586
DEFAULT_TRIALS, DEFAULT_SEED = 1000, 20270103


class Scene:
    """One trial's unwanted component, probe path and floor, and its readings."""

    def __init__(self, rng):
        self.rng = rng
        self.S = numpy.exp(1j * rng.uniform(0, TWO_PI))
        self.g = 10 ** (rng.uniform(-3, 3) / 20) * numpy.exp(1j * rng.uniform(0, TWO_PI))
        self.N0 = 10 ** (rng.uniform(-80, -60) / 10)

    def left(self, c):
        return abs(self.S + self.g * c) ** 2 + self.N0

    def read(self, c):
        noisy = 10 * math.log10(self.left(c)) + self.rng.normal(0, NOISE_DB)
        return STEP_DB * round(noisy / STEP_DB)


def round_of_settings(rng, scene):
    """c0 a few per cent off the null, then 3 to 7 steps of D around it."""
    null = -scene.S / scene.g
    c0 = null * (1 + rng.uniform(0.005, 0.05) * numpy.exp(1j * rng.uniform(0, TWO_PI)))
    D = abs(c0 - null) * rng.uniform(1, 4)
    steps = int(rng.integers(3, 8))
    turn = rng.uniform(0, TWO_PI)
    return [c0] + [c0 + D * numpy.exp(1j * (turn + TWO_PI * k / steps)) for k in range(steps)]


def polar(c):
    return 20 * math.log10(abs(c)), math.atan2(c.imag, c.real) % TWO_PI


def bounded_reference(settings, y):
    """scipy's bounded least squares of the model b*|c - u|**2 + N0, N0 >= 0,
    from a few starts; the best of them."""
    c = numpy.array(settings)

    def misfit(x):
        return (x[0] * numpy.abs(c - (x[1] + 1j * x[2])) ** 2 + x[3]) / y - 1

    best = None
    # Starts at the least reading's setting and at the opposite side of it.
    lowest = c[numpy.argmin(y)]
    spread = numpy.max(numpy.abs(c - c.mean()))
    for u in (lowest, c.mean(), lowest + (lowest - c.mean())):
        b = (numpy.max(y) - numpy.min(y)) / spread ** 2
        x0 = [b, u.real, u.imag, numpy.min(y) / 2]
        fit = least_squares(misfit, x0, bounds=([0, -numpy.inf, -numpy.inf, 0], numpy.inf),
                            method="trf", x_scale="jac", ftol=1e-15, xtol=1e-15, gtol=1e-15,
                            max_nfev=2000)
        if best is None or fit.cost < best.cost:
            best = fit
    return best.x


def free_floor_null(settings, y):
    """The linear fit with a free floor, as numpy's lstsq solves it."""
    c = numpy.array(settings)
    rows = numpy.column_stack([numpy.ones(len(c)), numpy.abs(c) ** 2, 2 * c.real, -2 * c.imag])
    A, B, Cre, Cim = numpy.linalg.lstsq(rows / y[:, None], numpy.ones(len(c)), rcond=None)[0]
    return -(Cre - 1j * Cim) / B


def compare(trials, seed):
    """The trials' residual differences from scipy's (dB), how many agreed,
    how many put the floor at its bound, and by how much those nulls are
    deeper than the free floor's (dB)."""
    rng = numpy.random.default_rng(seed)
    differences, agreed, bound, deeper = [], 0, 0, []
    for _ in range(trials):
        scene = Scene(rng)
        settings = round_of_settings(rng, scene)
        P = [scene.read(c) for c in settings]
        Power, Phase = zip(*(polar(c) for c in settings))
        found = NPRIP.CreateCancelSetting(Power, Phase, P)
        ours = 10 ** (found.Power / 20) * numpy.exp(1j * found.Phase)

        y = 10 ** (numpy.array(P) / 10)
        b, ure, uim, N0 = bounded_reference(settings, y)
        # scipy's floor is at its bound when it is no more than a millionth
        # of the least reading: the model's prediction there is the same.
        reference_bound = N0 <= 1e-6 * numpy.min(y)
        difference = abs(10 * math.log10(scene.left(ours))
                         - 10 * math.log10(scene.left(ure + 1j * uim)))
        differences.append(difference)
        agreed += difference <= AGREEMENT_DB and found.FloorBound == reference_bound
        if found.FloorBound:
            bound += 1
            free = free_floor_null(settings, y)
            deeper.append(10 * math.log10(scene.left(free) / scene.left(ours)))
    return differences, agreed, bound, deeper


def figures():
    """The figures of the default run that the documentation gives: the
    share of trials whose floor is at its bound and of those that agree, %,
    and the worst difference from scipy's residual, dB. (The median
    difference, rounding noise, varies with the BLAS's threads.)"""
    differences, agreed, bound, _ = compare(DEFAULT_TRIALS, DEFAULT_SEED)
    return {"bound_percent": 100 * bound / DEFAULT_TRIALS,
            "agreed_percent": 100 * agreed / DEFAULT_TRIALS,
            "worst_difference_db": max(differences)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=DEFAULT_TRIALS)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    differences, agreed, bound, deeper = compare(args.trials, args.seed)

    share = agreed / args.trials
    print(f"{args.trials} trials, {NOISE_DB} dB noise, {STEP_DB} dB steps: "
          f"floor bound in {100 * bound / args.trials:.1f} %")
    print(f"|difference| of the residual from scipy's bounded fit, dB: median "
          f"{numpy.median(differences):.2g}, 99 % {numpy.percentile(differences, 99):.2g}, "
          f"worst {max(differences):.2g}")
    if deeper:
        print(f"where bound, the null deeper than the free floor's by: median "
              f"{numpy.median(deeper):.2f} dB, 10 % {numpy.percentile(deeper, 10):.2f} dB")
    met = share >= TARGET_SHARE
    print(f"within {AGREEMENT_DB} dB and the same bound in {100 * share:.1f} % of trials "
          f"(target {100 * TARGET_SHARE:.0f} %): {'yes' if met else 'NO'}")
    if args.check and not met:
        sys.exit(1)


if __name__ == "__main__":
    main()
