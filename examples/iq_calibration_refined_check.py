"""The refined I/Q calibration of vantra.calibration.calibrate_iq on the strong
modulator of iq_modulator_model.py, simulated in the time domain: one round of
image readings after the open loop, 11 taps from 64 tones, judged across the
band between the tones too.

The modulator: a 5th-order Chebyshev I branch (0.1 dB ripple) against a
Butterworth Q branch whose cut-off is 3 % higher, each after a DAC's hold,
0.3 dB and 3 degrees of imbalance, a 0.02-sample skew of Q and carrier leakage
at -40 dBc. The analyser reads with 0.02 dB of Gaussian noise, 0.01 dB steps
and a -80 dBc floor.

    python3 iq_calibration_refined_check.py [--trials N] [--seed S] [--check]

--check exits non-zero unless the refined correction reaches 65 dB at the
worst point of the band in 90 % of trials; CI runs it so.
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iq_modulator_model import Analyser, Modulator, snap  # noqa: E402

from vantra.calibration import calibrate_iq  # noqa: E402

FS = 1.0
N_TAPS = 11
TARGET_DB = 65.0
TONES = snap(np.linspace(-0.3, 0.3, 64))
GRID = snap(np.linspace(-0.3, 0.3, 1201))  # where the band is judged


def host(modulator, analyser, rng):
    """The host's two readings over the simulated instrument."""

    def measure_triple(f):
        return tuple(float(reading[0]) for reading in modulator.readings([f], analyser, rng))

    def measure_image(f, coefficient):
        # The tone at -f, its image read at f.
        return float(modulator.image_reading(-f, coefficient, analyser, rng)[0])

    return measure_triple, measure_image


def worst(modulator, taps):
    """The least true image rejection across the band with these taps, dB."""
    return float(np.min(modulator.rejection(taps, GRID)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--seed", type=int, default=20270103)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    modulator, analyser = Modulator.strong(), Analyser()
    rng = np.random.default_rng(args.seed)
    open_loop, refined = [], []
    for _ in range(args.trials):
        measure_triple, measure_image = host(modulator, analyser, rng)
        c = calibrate_iq(FS, N_TAPS, TONES, measure_triple, measure_image,
                         reading_noise=analyser.noise_db, reading_step=analyser.step_db, rounds=1)
        open_loop.append(worst(modulator, c.OpenLoop.Taps))
        refined.append(worst(modulator, c.Taps))

    print(f"{args.trials} trials, {len(TONES)} tones, {N_TAPS} taps; worst image rejection over "
          f"{len(GRID)} points of +-0.3 fs")
    print(f"  uncorrected {worst(modulator, []):.1f} dB")
    for name, values in (("open loop", open_loop), ("one round", refined)):
        print(f"  {name}: median {np.median(values):.1f} dB, 90 % of trials at or above "
              f"{np.percentile(values, 10):.1f} dB, worst {min(values):.1f} dB")
    reached = np.percentile(refined, 10)
    met = reached >= TARGET_DB
    print(f"one round reaches {TARGET_DB:g} dB in 90 % of trials: {'yes' if met else 'NO'}")
    if args.check and not met:
        sys.exit(1)


if __name__ == "__main__":
    main()
