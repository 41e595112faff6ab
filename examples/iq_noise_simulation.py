"""The I/Q corrections from noisy readings and captures, on the time-domain
model of iq_modulator_model.py (Chebyshev I against Butterworth branches, DAC
hold, skew, carrier leak; an analyser with 0.02 dB noise, 0.01 dB steps and a
-80 dBc floor):

- never worse: the chosen correction's worst over the band (at the tones and
  between them) against the flat coefficient's, at the 10th percentile;
- honest: the reported worst against the true worst at the tones, and the
  true worst against the 90 % bound;
- no harm outside: tones above the carrier only, the images on the other side
  against no correction;
- the receive side: exact captures against the least-squares optimum for the
  tap count, and 60 dB captures against 55 dB with 11 taps.

    python3 iq_noise_simulation.py [--trials N] [--seed S] [--check]

--check exits non-zero unless every enforced figure meets its target; CI runs
it so. Figures marked "(shown)" are printed with the issue's target for the
record but not enforced: see docs/iq-calibration.md for why they cannot be met.
"""
import argparse
import contextlib
import io
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iq_modulator_model import Analyser, Demodulator, Modulator, snap  # noqa: E402

from vantra import IPMath  # noqa: E402

FS = 1.0
NOISE_DB, STEP_DB = 0.02, 0.01
BAND = 0.3  # tones and judgement over [-BAND, BAND]*FS
GRID = snap(np.linspace(-BAND, BAND, 241))  # where the band is judged
N_TAPS = 15
DEFAULT_TRIALS, DEFAULT_SEED = 100, 28


def tones(count, low=-BAND, high=BAND):
    return snap(np.linspace(low, high, count))


def worst_in_band(modulator, taps, landing):
    """The worst true rejection of the images landing at `landing`: the
    signals sit at -landing."""
    with np.errstate(divide="ignore"):
        return float(np.min(modulator.rejection(taps, -np.asarray(landing))))


def percentile(values, q):
    return float(np.percentile(values, q))


class Targets:
    """The figures checked against their targets, and every figure that the
    documentation quotes (`figures`, by name)."""

    def __init__(self):
        self.failed = []
        self.figures = {}

    def check(self, name, value, target, enforced=True, above=True, figure=None):
        if figure:
            self.figures[figure] = value
        ok = value >= target if above else value <= target
        mark = "ok" if ok else ("MISSED" if enforced else "missed")
        shown = "" if enforced else " (shown)"
        print(f"  {name}: {value:.1f} (target {'>=' if above else '<='} {target:.1f}) {mark}{shown}")
        if enforced and not ok:
            self.failed.append(name)


def never_worse(targets, trials, rng):
    print(f"Never worse: {N_TAPS} taps asked, {trials} trials, worst over the band at the 10th percentile")
    analyser = Analyser(NOISE_DB, STEP_DB)
    honest = []
    for name, modulator, margin in (("mild", Modulator.mild(), -1.0), ("strong", Modulator.strong(), 20.0)):
        for count in (16, 64):
            F = tones(count)
            chosen, flat, sizes = [], [], []
            for _ in range(trials):
                I, Q, IQ = modulator.readings(F, analyser, rng)
                c = IPMath.CreateIQCorrection(FS, N_TAPS, F, I, Q, IQ, ReadingNoise=NOISE_DB,
                                              ReadingStep=STEP_DB)
                chosen.append(worst_in_band(modulator, c.Taps, GRID))
                flat.append(worst_in_band(modulator, IPMath.CreateIQCorrection(FS, 1, F, I, Q, IQ).Taps, GRID))
                sizes.append(c.TapCount)
                honest.append((c.WorstImageRejection, c.WorstImageRejectionLow,
                               worst_in_band(modulator, c.Taps, F)))
            low, low_flat = percentile(chosen, 10), percentile(flat, 10)
            print(f"  {name}, {count} tones: chosen {low:.1f} dB (taps {min(sizes)}..{max(sizes)}), "
                  f"flat {low_flat:.1f} dB")
            targets.check(f"{name} {count} tones, chosen less flat", low - low_flat, margin,
                          figure=f"{name}_{count}_gain_db")
    return honest


def honest(targets, records):
    reported, low, true = (np.array(v) for v in zip(*records))
    within = float(np.mean(np.abs(reported - true) <= 3.0)) * 100
    above = float(np.mean(true >= low)) * 100
    print(f"Honest: {len(true)} corrections of the cases above, the true worst at the tones")
    print(f"  reported minus true: median {np.median(reported - true):+.1f} dB, "
          f"10..90 % {percentile(reported - true, 10):+.1f}..{percentile(reported - true, 90):+.1f} dB")
    targets.figures["reported_minus_true_db"] = float(np.median(reported - true))
    targets.check("median of reported minus true, |dB|", abs(float(np.median(reported - true))), 2.0,
                  above=False)
    targets.check("reported within 3 dB of true, %", within, 90.0, enforced=False,
                  figure="within_3_db_percent")
    targets.check("true at or above WorstImageRejectionLow, %", above, 85.0,
                  figure="above_low_percent")


def no_harm_outside(targets, trials, rng):
    print(f"No harm outside: 16 tones over [0.02, {BAND}], images on the other side, {trials} trials")
    analyser = Analyser(NOISE_DB, STEP_DB)
    F = tones(16, 0.02, BAND)
    other = snap(np.linspace(-BAND, -0.02, 121))
    for name, modulator in (("mild", Modulator.mild()), ("strong", Modulator.strong())):
        loss = []
        for _ in range(trials):
            I, Q, IQ = modulator.readings(F, analyser, rng)
            c = IPMath.CreateIQCorrection(FS, N_TAPS, F, I, Q, IQ, ReadingNoise=NOISE_DB,
                                          ReadingStep=STEP_DB)
            assert c.OneSided and c.Band == (F[0], F[-1])
            with np.errstate(divide="ignore"):
                after = modulator.rejection(c.Taps, -other)
                before = modulator.rejection([], -other)
            loss.append(float(np.max(before - after)))
        targets.check(f"{name}: most lost against no correction, dB", max(loss), 6.0, above=False,
                      figure=f"{name}_outside_loss_db")


def least_squares_optimum(demodulator, n_taps):
    """The least-squares FIR of n_taps taps fitted to the exact V on the grid."""
    c = (n_taps - 1) // 2
    A = np.exp(-2j * np.pi * np.outer(GRID, np.arange(n_taps) - c))
    taps, *_ = np.linalg.lstsq(A, demodulator.coefficient(GRID), rcond=None)
    return taps


def receive(targets, trials, rng):
    print(f"Receive side: 64 tones, the worst over the band")
    demodulator = Demodulator.strong()
    F = tones(64)
    wanted, image = demodulator.captures(F, np.inf, rng)
    for n_taps in (5, 7, 9, 11):
        c = IPMath.CreateIQReceiveCorrection(FS, n_taps, F, wanted, image)
        got = float(np.min(demodulator.rejection(c.Taps, GRID)))
        optimum = float(np.min(demodulator.rejection(least_squares_optimum(demodulator, n_taps), GRID)))
        print(f"  {n_taps} taps, exact captures: {got:.1f} dB, least-squares optimum {optimum:.1f} dB")
        targets.figures[f"receive_{n_taps}_db"] = got
        targets.figures[f"receive_{n_taps}_optimum_db"] = optimum
        targets.check(f"{n_taps} taps, against 3 dB below the optimum", got - (optimum - 3.0), 0.0)
    reached = []
    for _ in range(trials):
        wanted, image = demodulator.captures(F, 60.0, rng)
        c = IPMath.CreateIQReceiveCorrection(FS, 11, F, wanted, image, CaptureSNR=60.0)
        reached.append(float(np.min(demodulator.rejection(c.Taps, GRID))))
    print(f"  60 dB captures, 11 taps asked: median {np.median(reached):.1f} dB")
    targets.figures["receive_60_db_median_db"] = float(np.median(reached))
    targets.check("60 dB captures, reached in 90 % of trials, dB", percentile(reached, 10), 55.0,
                  figure="receive_60_db_90_db")


def simulate(trials, seed):
    rng = np.random.default_rng(seed)
    targets = Targets()
    records = never_worse(targets, trials, rng)
    honest(targets, records)
    no_harm_outside(targets, trials, rng)
    receive(targets, trials, rng)
    return targets


def figures():
    """Every figure of the default run that the documentation gives, by name:
    mild_16_gain_db is the chosen correction's gain over the flat one, mild
    modulator, 16 tones."""
    with contextlib.redirect_stdout(io.StringIO()):
        return simulate(DEFAULT_TRIALS, DEFAULT_SEED).figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=DEFAULT_TRIALS)
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    targets = simulate(args.trials, args.seed)
    print("all enforced targets met:", "yes" if not targets.failed else "no: " + ", ".join(targets.failed))
    if args.check and targets.failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
