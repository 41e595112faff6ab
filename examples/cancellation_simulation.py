"""Cancellation of an unwanted component by a probe, simulated: the null that
NPRIP.CreateCancelSetting finds from two rounds of four readings, beside the
two-probe procedure of CalculateProbe2Phase and CalculateFinalPhase, on the
same trials.

A trial is an unwanted component S of 0 dB at a random phase, a probe path
whose gain g has a random phase and an amplitude error of up to the given dB
(the probe's amplitude is not exactly its setting), a floor N0, and readings
10*log10(|S + g*c|**2 + N0) with Gaussian noise. What is reported is the
power that is left at the setting each procedure ends with, in dB relative to
S (dBc), noise-free: the floor included.

    python3 cancellation_simulation.py [--trials N] [--seed S] [--check]

--check exits non-zero unless the least-squares procedure reaches -58 dBc in
90 % of the trials at every gain error; CI runs it so.
"""
import argparse
import math
import sys

import numpy

from vantra import NPRIP

NOISE_DB = 0.05
FLOOR_DBC = -70.0
GAIN_ERRORS_DB = (0.0, 0.1, 0.25, 0.5)
TARGET_DBC = -58.0
TWO_PI = 6.283185307179586


class Scene:
    """One trial's modulator and probe path, read with noise."""

    def __init__(self, rng, gain_error_db):
        self.rng = rng
        self.S = numpy.exp(1j * rng.uniform(0, TWO_PI))
        error = rng.choice((-1.0, 1.0)) * gain_error_db
        self.g = 10 ** (error / 20) * numpy.exp(1j * rng.uniform(0, TWO_PI))
        self.N0 = 10 ** (FLOOR_DBC / 10)

    def true_power(self, power, phase):
        c = 0.0 if power == -math.inf else 10 ** (power / 20) * numpy.exp(1j * phase)
        return abs(self.S + self.g * c) ** 2 + self.N0

    def read(self, power, phase):
        return 10 * math.log10(self.true_power(power, phase)) + self.rng.normal(0, NOISE_DB)

    def left_dbc(self, power, phase):
        return 10 * math.log10(self.true_power(power, phase))


def polar(c):
    return 20 * math.log10(abs(c)), math.atan2(c.imag, c.real) % TWO_PI


def least_squares(scene):
    """Two rounds of four readings: the probe off and on at three phases, then
    the first null and three steps around it of twice its reading's amplitude."""
    off = scene.read(-math.inf, 0.0)
    Power = [-math.inf, off, off, off]
    Phase = [0.0, 0.0, TWO_PI / 3, 2 * TWO_PI / 3]
    P = [off] + [scene.read(off, phase) for phase in Phase[1:]]
    first = NPRIP.CreateCancelSetting(Power, Phase, P)

    c1 = 10 ** (first.Power / 20) * numpy.exp(1j * first.Phase)
    at_c1 = scene.read(first.Power, first.Phase)
    # Twice the amplitude left, in the probe's own units (|g| as fitted).
    D = 2 * 10 ** ((at_c1 - first.Gain) / 20)
    settings = [c1, c1 + D, c1 + 1j * D, c1 - D]
    Power2, Phase2 = zip(*(polar(c) for c in settings))
    P2 = [at_c1] + [scene.read(p, q) for p, q in zip(Power2[1:], Phase2[1:])]
    second = NPRIP.CreateCancelSetting(Power2, Phase2, P2)
    return scene.left_dbc(second.Power, second.Phase)


def two_probe(scene):
    """The two-probe procedure: the unwanted power alone, the probe at that
    power and phase 0, then the probe at phi and at 2*pi - phi."""
    p1 = scene.read(-math.inf, 0.0)
    power = NPRIP.CalculateProbe1Power(p1)
    p2 = scene.read(power, NPRIP.CalculateProbe1Phase(p1))
    phi = NPRIP.CalculateProbe2Phase(p1, p2)
    p3 = scene.read(power, phi)
    p4 = scene.read(power, NPRIP.CalculateCancelPhase(p1, p2))
    return scene.left_dbc(power, NPRIP.CalculateFinalPhase(p1, p2, p3, p4))


def rows(trials=2000, seed=20261225):
    """Per gain error, the least-squares and two-probe procedures' median,
    90 % and worst power left (dBc), over the same trials."""
    table = {}
    for gain_error in GAIN_ERRORS_DB:
        rng = numpy.random.default_rng([seed, int(gain_error * 1000)])
        ls, tp = [], []
        for _ in range(trials):
            scene = Scene(rng, gain_error)
            # The same scene for both; each reads with its own noise.
            ls.append(least_squares(scene))
            tp.append(two_probe(scene))
        row = []
        for values in (ls, tp):
            row += [numpy.median(values), numpy.percentile(values, 90), max(values)]
        table[gain_error] = row
    return table


def figures():
    """The table's cells as the documentation quotes them: ls_90_0.25 is the
    least-squares procedure's 90 % figure at a gain error of ±0.25 dB."""
    found = {}
    for gain_error, row in rows().items():
        for k, (procedure, statistic) in enumerate(
                (p, s) for p in ("ls", "tp") for s in ("median", "90", "worst")):
            found[f"{procedure}_{statistic}_{gain_error}"] = float(row[k])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20261225)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    print(f"{args.trials} trials, {NOISE_DB} dB noise, {FLOOR_DBC} dBc floor; power left, dBc")
    print("gain error   least squares (2 x 4 readings)    two-probe procedure (4 readings)")
    print("             median    90 %     worst          median    90 %     worst")
    met = True
    for gain_error, row in rows(args.trials, args.seed).items():
        print(f"+-{gain_error:<4} dB   {row[0]:7.1f} {row[1]:7.1f} {row[2]:8.1f}"
              f"         {row[3]:7.1f} {row[4]:7.1f} {row[5]:8.1f}")
        met = met and row[1] <= TARGET_DBC
    print(f"least squares within {TARGET_DBC} dBc in 90 % of trials: {'yes' if met else 'NO'}")
    if args.check and not met:
        sys.exit(1)


if __name__ == "__main__":
    main()
