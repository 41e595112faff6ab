"""A time-domain I/Q modulator, a demodulator and a spectrum analyser, to check
I/Q calibrations against hardware that no calibration here was written for.

Each branch is simulated sample by sample at four times the baseband rate: the
DAC holds each sample (a zero-order hold), an analogue filter (Chebyshev I or
Butterworth, by the bilinear transform at the fine rate) shapes it, and the Q
branch is delayed by a fractional number of samples. The branch responses are
read from the steady state of a periodic impulse train through that chain, on
a grid of PERIOD bins of fs/PERIOD: every frequency below is snapped to it
(`snap`). A linear chain driven by a tone gives exactly that response at the
tone, so readings and images computed from it are those of the time-domain
signal. The modulator also leaks its carrier (-40 dBc at offset 0).

API (frequencies are signed offsets from the carrier, in the unit of fs = 1):

    Modulator.mild(), Modulator.strong(), Modulator(**parameters)
      .readings(F, analyser, rng)      -> I, Q, IQ: the three readings in dB
      .image_reading(f, w, analyser, rng)
                                       -> dB: the image of a tone at f sent as
                                          s + w*conj(s), read at -f
      .rejection(taps, f)              -> dB: the true image rejection of a
                                          signal at f sent through
                                          x = s + w(*)conj(s), w of `taps`
                                          (CreateFIRFilter's conventions)
      .coefficient(f)                  -> the exact coefficient W(f) that
                                          nulls the image landing at f
    Demodulator.strong(), Demodulator(**parameters)
      .captures(F, snr_db, rng)        -> Wanted, Image: complex FFT bins at
                                          +F and -F for a tone at F
      .rejection(taps, f)              -> dB after z = r + v(*)conj(r)
      .coefficient(f)                  -> the exact V(f)
    Analyser(noise_db=0.02, step_db=0.01, floor_dbc=-80.0)
      .read(power, reference, rng)     -> dB: a noisy, quantised reading of a
                                          power, with a floor below `reference`
"""
import math

import numpy as np
from scipy import signal

PERIOD = 4096  # baseband samples in one period of the simulation
OVERSAMPLE = 4  # fine samples per baseband sample
SETTLE = 3  # periods run before the one that is read


def snap(f):
    """Frequencies moved to the simulation's grid of 1/PERIOD."""
    return np.round(np.asarray(f, dtype=float) * PERIOD) / PERIOD


def _bins(f):
    return np.round(np.asarray(f, dtype=float) * PERIOD).astype(int)


class _Branch:
    """One branch: hold, analogue filter and delay, simulated in time."""

    def __init__(self, kind, cutoff, delay):
        wn = cutoff / (OVERSAMPLE / 2)  # the cut-off against the fine Nyquist
        if kind == "chebyshev":
            self.b, self.a = signal.cheby1(5, 0.1, wn)
        else:
            self.b, self.a = signal.butter(5, wn)
        self.delay = delay  # baseband samples

    def response(self):
        """The branch's response at every bin of the period, from its steady
        state driven by a periodic unit impulse."""
        fine = PERIOD * OVERSAMPLE
        impulses = np.zeros(fine * (SETTLE + 1))
        impulses[::fine] = 1.0
        held = np.convolve(impulses, np.ones(OVERSAMPLE) / OVERSAMPLE)[: impulses.size]
        out = signal.lfilter(self.b, self.a, held)[-fine:]
        spectrum = np.fft.fft(out)
        k = np.fft.fftfreq(fine, d=1.0 / fine)  # signed fine bins
        # The fractional delay, exact on a periodic signal.
        spectrum *= np.exp(-2j * np.pi * k * self.delay / PERIOD)
        # Baseband bins: the fine spectrum's bins below the baseband Nyquist.
        return np.concatenate([spectrum[: PERIOD // 2], spectrum[fine - PERIOD // 2 :]])


class _Paths:
    """LI and LQ of an I/Q pair on the grid: the Q path relative to I is
    j*g*HQ/HI with g from the gain and phase error."""

    def __init__(self, i_kind, q_kind, cutoff, spread, gain_db, phase_deg, skew):
        self.LI = _Branch(i_kind, cutoff, 0.0).response()
        HQ = _Branch(q_kind, cutoff * (1 + spread), skew).response()
        self.LQ = 1j * 10 ** (gain_db / 20) * np.exp(1j * math.radians(phase_deg)) * HQ

    def at(self, f):
        k = _bins(f) % PERIOD
        return self.LI[k], self.LQ[k]


def _fir_response(taps, f):
    """W(f) = sum taps[t]*exp(-2j*pi*f*(t - c)), c = (nTaps - 1)//2."""
    taps = np.asarray(taps, dtype=complex)
    c = (len(taps) - 1) // 2
    t = np.arange(len(taps)) - c
    return np.exp(-2j * np.pi * np.outer(np.asarray(f, dtype=float), t)) @ taps


class Analyser:
    """Readings in dB with Gaussian noise, quantised to a step, above a floor
    floor_dbc below a reference power."""

    def __init__(self, noise_db=0.02, step_db=0.01, floor_dbc=-80.0):
        self.noise_db, self.step_db, self.floor_dbc = noise_db, step_db, floor_dbc

    def read(self, power, reference, rng):
        power = np.asarray(power, dtype=float) + reference * 10 ** (self.floor_dbc / 10)
        dB = 10 * np.log10(power) + rng.normal(0.0, self.noise_db, np.shape(power))
        return np.round(dB / self.step_db) * self.step_db if self.step_db > 0 else dB


class Modulator:
    """y = LI(x_I) + LQ(x_Q) + the carrier's leak."""

    def __init__(self, i_kind="chebyshev", q_kind="butterworth", cutoff=0.42, spread=0.03,
                 gain_db=0.3, phase_deg=3.0, skew=0.02, leakage_dbc=-40.0):
        self.paths = _Paths(i_kind, q_kind, cutoff, spread, gain_db, phase_deg, skew)
        self.leakage_dbc = leakage_dbc

    @classmethod
    def mild(cls):
        """Matched branch filters, 0.05 dB, 0.5 degrees, no skew."""
        return cls("butterworth", "butterworth", 0.42, 0.0, 0.05, 0.5, 0.0)

    @classmethod
    def strong(cls):
        """Chebyshev I against Butterworth 3 % off, 0.3 dB, 3 degrees, 0.02-sample skew."""
        return cls()

    def _outputs(self, f, a, c):
        """What leaves at +f and -f for x = a*e^{j f} + c*e^{-j f}."""
        LI, LQ = self.paths.at(f)
        LIm, LQm = self.paths.at(-np.asarray(f, dtype=float))
        up = LI * (a + np.conj(c)) / 2 + LQ * (a - np.conj(c)) / 2j
        down = LIm * (c + np.conj(a)) / 2 + LQm * (c - np.conj(a)) / 2j
        return up, down

    def readings(self, F, analyser, rng):
        """The three readings at each F: I alone, Q alone, both, read at +F.
        The carrier's leak falls at offset 0, which no reading reads."""
        LI, LQ = self.paths.at(F)
        ref = np.abs(LI / 2) ** 2
        return tuple(analyser.read(np.abs(v / 2) ** 2, ref, rng) for v in (LI, LQ, LI + LQ))

    def image_reading(self, f, w, analyser, rng):
        """The reading at -f of a tone at f sent as s + w*conj(s), a flat w."""
        up, down = self._outputs(np.atleast_1d(f), 1.0, w)
        return analyser.read(np.abs(down) ** 2, np.abs(up) ** 2, rng)

    def rejection(self, taps, f):
        """The true image rejection (dB) of a signal at each f through the
        correction: x = s + W(-f)*conj(s)."""
        f = np.asarray(f, dtype=float)
        W = _fir_response(taps, -f) if len(taps) else np.zeros(f.shape, complex)
        up, down = self._outputs(f, 1.0, W)
        return 20 * np.log10(np.abs(up) / np.abs(down))

    def coefficient(self, f):
        """W(f) that nulls the image landing at f, from the exact paths."""
        LI, LQ = self.paths.at(f)
        g = LQ / (1j * LI)
        return (g - 1) / (g + 1)


class Demodulator:
    """r = LI(Re s) + LQ(Im s), LQ relative to LI as on the modulator: a
    demodulator r = a(*)s + b(*)conj(s) with a = (LI - j*LQ)/2 and
    b = (LI + j*LQ)/2 in the frequency domain of each branch."""

    def __init__(self, i_kind="chebyshev", q_kind="butterworth", cutoff=0.42, spread=0.03,
                 gain_db=0.3, phase_deg=3.0, skew=0.02):
        self.paths = _Paths(i_kind, q_kind, cutoff, spread, gain_db, phase_deg, skew)

    @classmethod
    def strong(cls):
        return cls()

    def _ab(self, f):
        """A(f) and B(f) of r = a(*)s + b(*)conj(s)."""
        LI, LQ = self.paths.at(f)
        return (LI - 1j * LQ) / 2, (LI + 1j * LQ) / 2

    def captures(self, F, snr_db, rng):
        """Wanted = A(F) and Image = B(-F), each with complex noise snr_db
        below |Wanted|**2 (none for an infinite snr_db)."""
        F = np.asarray(F, dtype=float)
        A, _ = self._ab(F)
        _, B = self._ab(-F)
        if math.isinf(snr_db):
            return A, B
        sigma = np.abs(A) * 10 ** (-snr_db / 20) / math.sqrt(2)
        noise = lambda: sigma * (rng.normal(size=F.shape) + 1j * rng.normal(size=F.shape))  # noqa: E731
        return A + noise(), B + noise()

    def rejection(self, taps, f):
        """The true image rejection (dB) of a tone at each f after
        z = r + v(*)conj(r): wanted A(f) + V(f)conj(B(-f)), image
        B(-f) + V(-f)conj(A(f))."""
        f = np.asarray(f, dtype=float)
        A, _ = self._ab(f)
        _, B = self._ab(-f)
        Vp = _fir_response(taps, f) if len(taps) else 0
        Vm = _fir_response(taps, -f) if len(taps) else 0
        return 20 * np.log10(np.abs(A + Vp * np.conj(B)) / np.abs(B + Vm * np.conj(A)))

    def coefficient(self, f):
        """V(f) that nulls the image landing at f: -B(f)/conj(A(-f))."""
        f = np.asarray(f, dtype=float)
        _, B = self._ab(f)
        A, _ = self._ab(-f)
        return -B / np.conj(A)
