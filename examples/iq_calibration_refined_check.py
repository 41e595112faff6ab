"""The refined I/Q calibration of vantra.calibration.calibrate_iq on a strong
modulator simulated in the time domain: one round of image readings after the
open loop, 11 taps from 64 tones, judged across the band between the tones too.

The modulator (below, apart from the check) drives its I and Q branches, each
a DAC's hold and an analog filter, with the real and imaginary parts of a
periodic capture: a 5th-order Chebyshev I branch (0.1 dB ripple) and a
Butterworth Q branch whose cut-off is 3 % higher, 0.3 dB and 3 degrees of
imbalance, a 0.02-sample skew of Q and LO leakage at -40 dBc. An analyser
reads the power at a tone's bin of the output's FFT with 0.02 dB of Gaussian
noise, 0.01 dB steps and a -80 dBc floor.

    python3 iq_calibration_refined_check.py [--trials N] [--seed S] [--check]

--check exits non-zero unless the refined correction reaches 65 dB at the
worst point of the band in 90 % of trials; CI runs it so.
"""
import argparse
import math
import sys

import numpy as np
from scipy import signal

from vantra import IPMath
from vantra.calibration import calibrate_iq

FS = 1.0
N_TAPS = 11
TARGET_DB = 65.0
READING_NOISE_DB = 0.02

# ---- The modulator model: this check's own, a periodic capture through ----
# ---- the branches, read from its FFT.                                  ----

CAPTURE = 1024  # samples; every tone lies on a bin
TONES = np.round(np.linspace(-0.3, 0.3, 64) * CAPTURE) / CAPTURE * FS
GRID = np.linspace(-0.3, 0.3, 1201) * FS


class Modulator:
    """x_I, x_Q -> y = LI(*)x_I + LQ(*)x_Q + leakage, LQ carrying j*b*exp(j*t)."""

    def __init__(self):
        self.I_filter = signal.cheby1(5, 0.1, 2 * np.pi * 0.4 * FS, analog=True)
        self.Q_filter = signal.butter(5, 2 * np.pi * 0.4 * 1.03 * FS, analog=True)
        self.imbalance = 1j * 10 ** (0.3 / 20) * np.exp(1j * math.radians(3.0))
        self.skew = 0.02 / FS
        self.leakage = 10 ** (-40 / 20)

    @staticmethod
    def _hold(f):
        # A DAC's zero-order hold over one sample, its delay of half a sample included.
        return np.sinc(f / FS) * np.exp(-1j * np.pi * f / FS)

    def paths(self, f):
        """LI, LQ: the I and Q branches' responses at the signed offsets f."""
        f = np.asarray(f, dtype=float)
        w = 2 * np.pi * f
        LI = self._hold(f) * signal.freqs(*self.I_filter, worN=w)[1]
        LQ = (self.imbalance * self._hold(f) * signal.freqs(*self.Q_filter, worN=w)[1]
              * np.exp(-2j * np.pi * f * self.skew))
        return LI, LQ

    def gains(self, f):
        """A(f), the wanted gain of a tone at f, and B(f), its image's at -f."""
        LI, LQ = self.paths(f)
        LIm, LQm = self.paths(-np.asarray(f, dtype=float))
        return (LI - 1j * LQ) / 2, (LIm + 1j * LQm) / 2

    def output(self, x_I, x_Q):
        """The output capture for periodic branch inputs: each branch's
        response applied bin by bin, which is its steady state."""
        f = np.fft.fftfreq(CAPTURE, 1 / FS)
        LI, LQ = self.paths(f)
        y = np.fft.ifft(LI * np.fft.fft(x_I) + LQ * np.fft.fft(x_Q))
        return y + self.leakage


class Analyser:
    """The power at a tone's bin of the capture, dB, read with noise over a floor."""

    def __init__(self, rng, noise_db=READING_NOISE_DB, step_db=0.01, floor_dbc=-80.0):
        self.rng, self.noise_db, self.step_db = rng, noise_db, step_db
        # Below the wanted tone of an image reading, whose power |A|^2 is about 1.
        self.floor = 10 ** (floor_dbc / 10)

    def read(self, y, f):
        k = int(round(f / FS * CAPTURE)) % CAPTURE
        power = abs(np.fft.fft(y)[k] / CAPTURE) ** 2 + self.floor
        dB = 10 * math.log10(power) + self.rng.normal(0, self.noise_db)
        return self.step_db * round(dB / self.step_db)


def host(modulator, analyser):
    """The host's two readings over the simulated instrument."""
    n = np.arange(CAPTURE)

    def measure_triple(f):
        tone = np.cos(2 * np.pi * f * n / FS)
        zero = np.zeros(CAPTURE)
        return tuple(analyser.read(modulator.output(x_I, x_Q), f)
                     for x_I, x_Q in ((tone, zero), (zero, tone), (tone, tone)))

    def measure_image(f, coefficient):
        s = np.exp(-2j * np.pi * f * n / FS)  # the tone at -f, its image at f
        x = s + coefficient * np.conj(s)
        return analyser.read(modulator.output(x.real, x.imag), f)

    return measure_triple, measure_image


def image_rejection(modulator, taps, f=GRID):
    """Image rejection across f with these taps, from the branches' responses."""
    W = IPMath.CalculateFIRResponse(FS, taps, f)
    A_tone, B_tone = modulator.gains(-f)
    A_image, B_image = modulator.gains(f)
    wanted = A_tone + np.conj(W) * B_image
    return 20 * np.log10(np.abs(wanted) / np.abs(B_tone + A_image * W))

# ---- The check -------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--seed", type=int, default=20270103)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    modulator = Modulator()
    rng = np.random.default_rng(args.seed)
    open_loop, refined = [], []
    for _ in range(args.trials):
        measure_triple, measure_image = host(modulator, Analyser(rng))
        c = calibrate_iq(FS, N_TAPS, TONES, measure_triple, measure_image,
                         reading_noise=READING_NOISE_DB, rounds=1)
        open_loop.append(image_rejection(modulator, c.OpenLoop.Taps).min())
        refined.append(image_rejection(modulator, c.Taps).min())

    print(f"{args.trials} trials, {len(TONES)} tones, {N_TAPS} taps; worst image rejection over "
          f"{len(GRID)} points of +-0.3 fs")
    print(f"  uncorrected {image_rejection(modulator, [0j]).min():.1f} dB")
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
