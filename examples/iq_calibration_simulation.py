"""Wideband I/Q calibration of a simulated modulator: the image rejection
across the band uncorrected, with one flat coefficient, with the FIR of
IPMath.CreateIQCorrection from per-tone readings, and after one refinement
round of image readings solved by NPRIP.CreateCancelSetting.

The modulator sends y = hI(x_I) + j*b*exp(j*t)*hQ(x_Q): 5th-order Butterworth
branch filters whose cut-offs are 2 % apart, a gain imbalance b of 0.2 dB, a
phase imbalance t of 2 degrees and a 0.01-sample timing skew of the Q path.
Everything is computed tone by tone from the paths' exact responses, which for
a linear modulator is the steady state of the time-domain signal: a tone s at
f sent as x = s + w(*)conj(s) leaves its image B(f) + A(-f)*W(-f) at -f, with
A(f) = (LI(f) - j*LQ(f))/2 the wanted gain and B(f) = (LI(-f) + j*LQ(-f))/2
the image gain.

    python3 iq_calibration_simulation.py [--trials N] [--seed S] [--check] [--plot PNG]

--check exits non-zero unless every figure meets its target; CI runs it so.
--plot draws the four curves (needs python3-matplotlib).
"""
import argparse
import math
import sys

import numpy as np
from scipy import signal

from vantra import IPMath, NPRIP

FS = 1.0
TONES = np.linspace(-0.3, 0.3, 64) * FS  # readings are taken at these offsets
GRID = np.linspace(-0.3, 0.3, 1201) * FS  # and image rejection judged on this one
READING_NOISE_DB = 0.02
IMAGE_NOISE_DB = 0.1
FLOOR_DBC = -80.0
TWO_PI = 6.283185307179586


class Modulator:
    def __init__(self, cutoff=0.4, spread=0.02, gain_db=0.2, phase_deg=2.0, skew=0.01):
        self.bI, self.aI = signal.butter(5, cutoff * 2)  # cut-off in the unit of fs
        self.bQ, self.aQ = signal.butter(5, cutoff * (1 + spread) * 2)
        self.G = 1j * 10 ** (gain_db / 20) * np.exp(1j * math.radians(phase_deg))
        self.skew = skew

    @staticmethod
    def _response(b, a, f):
        _, h = signal.freqz(b, a, worN=TWO_PI * np.asarray(f) / FS)
        return h

    def paths(self, f):
        """LI, LQ: the I and Q paths' responses at the signed offsets f."""
        f = np.asarray(f, dtype=float)
        LI = self._response(self.bI, self.aI, f)
        LQ = self.G * self._response(self.bQ, self.aQ, f) * np.exp(-1j * TWO_PI * f * self.skew / FS)
        return LI, LQ

    def gains(self, f):
        """A(f), the wanted gain of a tone at f, and B(f), its image's at -f."""
        LI, LQ = self.paths(f)
        LIm, LQm = self.paths(-np.asarray(f, dtype=float))
        return (LI - 1j * LQ) / 2, (LIm + 1j * LQm) / 2

    def readings(self, f, rng=None, noise_db=0.0):
        """I, Q, IQ in dB at f: each path alone and both driven with the same tone."""
        LI, LQ = self.paths(f)
        values = [20 * np.log10(np.abs(v)) for v in (LI, LQ, LI + LQ)]
        if rng is not None:
            values = [v + rng.normal(0, noise_db, v.shape) for v in values]
        return values


def image_rejection(mod, taps, f=GRID):
    """Image rejection across f of the correction with these taps (a single
    coefficient is one tap)."""
    W = IPMath.CalculateFIRResponse(FS, taps, f)
    A_tone, B_tone = mod.gains(-f)  # the tone at -f and its image at f
    A_image, B_image = mod.gains(f)  # what the sent conj(s), at f, becomes
    wanted = A_tone + np.conj(W) * B_image
    return 20 * np.log10(np.abs(wanted) / np.abs(B_tone + A_image * W))


def least_squares_optimum(mod, n_taps):
    """The taps that minimise the image power over the dense grid, by lstsq on
    the exact nulling coefficient, each point weighted by the wanted gain."""
    A_tone, B_tone = mod.gains(-GRID)
    A_image, _ = mod.gains(GRID)
    c = (n_taps - 1) // 2
    k = np.arange(n_taps) - c
    M = A_image[:, None] * np.exp(-1j * TWO_PI * GRID[:, None] * k[None, :] / FS)
    return np.linalg.lstsq(M, -B_tone, rcond=None)[0]


def polar(c):
    return (20 * math.log10(abs(c)) if c != 0 else -math.inf), math.atan2(c.imag, c.real) % TWO_PI


def refine(mod, correction, rng):
    """One round: per tone, the image read at the current coefficient c0 and at
    c0 + D, c0 + jD, c0 - D (D twice the residual expected there), solved for
    the null by CreateCancelSetting; the refined taps fit those nulls at F."""
    c0 = IPMath.CalculateFIRResponse(FS, correction.Taps, TONES)
    A_tone, B_tone = mod.gains(-TONES)
    A_image, _ = mod.gains(TONES)
    # What 0.02 dB of noise on each reading leaves in w, beside the fit's own residual.
    expected = np.hypot(np.abs(correction.Fit.Residual), READING_NOISE_DB * math.log(10) / 20)
    nulls = np.empty(len(TONES), dtype=complex)
    for p in range(len(TONES)):
        D = 2 * expected[p]
        offsets = [0, D, 1j * D, -D]
        Power, Phase = zip(*(polar(d) for d in offsets))
        left = np.abs(B_tone[p] + A_image[p] * (c0[p] + np.array(offsets))) ** 2
        P = 10 * np.log10(left / np.abs(A_tone[p]) ** 2 + 10 ** (FLOOR_DBC / 10))
        P = P + rng.normal(0, IMAGE_NOISE_DB, 4)
        s = NPRIP.CreateCancelSetting(Power, Phase, P)
        nulls[p] = c0[p] + 10 ** (s.Power / 20) * np.exp(1j * s.Phase)
    return IPMath.CreateFIRFit(FS, len(correction.Taps), nulls, TONES).Taps


def open_loop(mod, n_taps):
    I, Q, IQ = mod.readings(TONES)
    return IPMath.CreateIQCorrection(FS, n_taps, TONES, I, Q, IQ)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20261225)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--plot", metavar="PNG")
    args = parser.parse_args()
    mod = Modulator()
    met = True

    def judge(text, value, target):
        nonlocal met
        ok = value >= target
        met = met and ok
        print(f"  {text}: {value:.1f} dB (target {target:g} dB) {'ok' if ok else 'MISSED'}")

    uncorrected = image_rejection(mod, [0j])
    flat = open_loop(mod, 1)
    print(f"Modulator: 5th-order branch filters, cut-offs 2 % apart, 0.2 dB, 2 deg, 0.01-sample "
          f"skew; {len(TONES)} tones over +-0.3 fs, judged on {len(GRID)} points")
    print(f"  uncorrected: worst {uncorrected.min():.1f} dB")
    print(f"  flat (one coefficient): worst {image_rejection(mod, flat.Taps).min():.1f} dB")

    print("Open loop, noise-free readings: worst over the grid, against lstsq's optimum")
    gap = 0.0
    for n_taps in (5, 7, 9, 11):
        correction = open_loop(mod, n_taps)
        ours = image_rejection(mod, correction.Taps).min()
        best = image_rejection(mod, least_squares_optimum(mod, n_taps)).min()
        judge(f"{n_taps:2d} taps: {ours:.1f} dB, lstsq optimum {best:.1f} dB; margin to 3 dB "
              "below it", ours - best + 3.0, 0.0)
        if n_taps == 9:
            judge(" 9 taps", ours, 60.0)
        predicted = correction.ImageRejection
        gap = max(gap, np.abs(predicted - image_rejection(mod, correction.Taps, TONES)).max())
    print(f"  ImageRejection against the modulator's own at the tones: within {gap:.3f} dB")

    print(f"{READING_NOISE_DB} dB reading noise, then one round of image readings "
          f"({IMAGE_NOISE_DB} dB noise, {FLOOR_DBC:g} dBc floor), {args.trials} trials")
    figures = {}
    for n_taps, target in ((9, 60.0), (11, 68.0)):
        rng = np.random.default_rng([args.seed, n_taps])
        before, after = [], []
        for _ in range(args.trials):
            I, Q, IQ = mod.readings(TONES, rng, READING_NOISE_DB)
            correction = IPMath.CreateIQCorrection(FS, n_taps, TONES, I, Q, IQ)
            before.append(image_rejection(mod, correction.Taps).min())
            after.append(image_rejection(mod, refine(mod, correction, rng)).min())
        figures[n_taps] = (before, after)
        print(f"  {n_taps} taps: open loop median {np.median(before):.1f} dB, 10 % below "
              f"{np.percentile(before, 10):.1f} dB; refined median {np.median(after):.1f} dB")
        judge(f"{n_taps} taps refined, reached in 90 % of trials", np.percentile(after, 10), target)

    print(f"all targets met: {'yes' if met else 'NO'}")
    if args.plot:
        plot(args.plot, mod, args.seed)
    if args.check and not met:
        sys.exit(1)


def plot(path, mod, seed):
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed (python3-matplotlib): no picture")
        return
    rng = np.random.default_rng([seed, 0])
    I, Q, IQ = mod.readings(TONES, rng, READING_NOISE_DB)
    noisy = IPMath.CreateIQCorrection(FS, 11, TONES, I, Q, IQ)
    curves = [
        ("uncorrected", [0j]),
        ("flat coefficient", open_loop(mod, 1).Taps),
        ("11-tap FIR, 0.02 dB reading noise", noisy.Taps),
        ("refined by one round of image readings", refine(mod, noisy, rng)),
    ]
    fig, ax = plt.subplots(figsize=(8, 5), constrained_layout=True)
    for label, taps in curves:
        ax.plot(GRID / FS, image_rejection(mod, taps), label=label)
    ax.set_xlabel("tone offset from the carrier (f / fs)")
    ax.set_ylabel("image rejection (dB)")
    ax.set_title("Simulated modulator: branch filters 2 % apart, 0.2 dB, 2°, 0.01-sample skew")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2)
    fig.savefig(path, dpi=100)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
