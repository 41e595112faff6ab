"""vantra.calibration.calibrate_iq on a simulated modulator: the open loop and
the refinement rounds, the readings it asks for, and what it does with
readings that show nothing."""
import math

import numpy as np
import pytest

from vantra import IPMath, NPRIP
from vantra.calibration import IQCalibration, calibrate_iq

FS = 1.0
F = np.linspace(-0.3, 0.3, 32) * FS
GRID = np.linspace(-0.3, 0.3, 601) * FS


class Modulator:
    """Branch filters of unlike poles, 0.3 dB, 3 degrees and a 0.02-sample
    skew: the Q path relative to I is j*b*exp(j*t) times their ratio. An
    analyser reads with Gaussian noise of `noise` dB over a -80 dBc floor."""

    def __init__(self, rng=None, noise=0.0):
        self.g = 10 ** (0.3 / 20) * np.exp(1j * math.radians(3.0))
        self.rng = rng
        self.noise = noise
        self.calls = {"triple": [], "image": []}

    def paths(self, f):
        f = np.asarray(f, dtype=float)
        LI = 1 / (1 + 1j * f / 0.45)
        LQ = 1j * self.g * np.exp(-2j * np.pi * f * 0.02) / (1 + 1j * f / 0.47)
        return LI, LQ

    def gains(self, f):
        """A(f), the wanted gain of a tone at f, and B(f), its image's at -f."""
        LI, LQ = self.paths(f)
        LIm, LQm = self.paths(-np.asarray(f, dtype=float))
        return (LI - 1j * LQ) / 2, (LIm + 1j * LQm) / 2

    def read(self, dB):
        return float(dB + (self.rng.normal(0, self.noise) if self.rng else 0.0))

    def measure_triple(self, f):
        self.calls["triple"].append(f)
        LI, LQ = self.paths(f)
        return tuple(self.read(20 * math.log10(abs(v))) for v in (LI, LQ, LI + LQ))

    def measure_image(self, f, coefficient):
        """The tone at -f sent as s + coefficient*conj(s): its image at f,
        relative to the wanted tone."""
        self.calls["image"].append((f, coefficient))
        A_tone, B_tone = self.gains(-f)
        A_image, _ = self.gains(f)
        left = abs(B_tone + A_image * coefficient) ** 2 / abs(A_tone) ** 2 + 1e-8
        return self.read(10 * math.log10(left))

    def null(self, f):
        """The flat coefficient that nulls the image landing at f."""
        _, B_tone = self.gains(-f)
        A_image, _ = self.gains(f)
        return -B_tone / A_image

    def worst_rejection(self, taps):
        """The least image rejection of these taps over the band, between the tones too."""
        W = IPMath.CalculateFIRResponse(FS, taps, GRID)
        A_tone, B_tone = self.gains(-GRID)
        A_image, B_image = self.gains(GRID)
        return (20 * np.log10(np.abs(A_tone + np.conj(W) * B_image)
                              / np.abs(B_tone + A_image * W))).min()


def test_one_round_refines_the_open_loop_of_noisy_readings():
    mod = Modulator(np.random.default_rng(7), noise=0.02)
    c = calibrate_iq(FS, 11, F, mod.measure_triple, mod.measure_image, reading_noise=0.02)
    assert isinstance(c, IQCalibration)
    open_loop = mod.worst_rejection(c.OpenLoop.Taps)
    refined = mod.worst_rejection(c.Taps)
    assert open_loop < 60
    assert refined > open_loop + 20
    assert refined > 70
    assert c.Taps.shape == (11,)
    # The report is the fit to the refined nulls, which lie near the true ones.
    assert c.WorstImageRejection == pytest.approx(c.ImageRejection.min())
    assert np.abs(c.Wanted - mod.null(F)).max() < 10 ** (-70 / 20)
    assert np.array_equal(c.Uncorrected, c.OpenLoop.Uncorrected)


def test_asks_for_three_readings_per_tone_and_four_images_per_round():
    mod = Modulator()
    c = calibrate_iq(FS, 7, F, mod.measure_triple, mod.measure_image, rounds=2)
    assert mod.calls["triple"] == pytest.approx(list(F))
    assert len(mod.calls["image"]) == 2 * 4 * len(F)
    assert [len(rounds) for rounds in c.History] == [2] * len(F)
    first = c.History[5][0]
    # Each round starts at the taps' response at the tone, and steps by D around it.
    assert first.start == pytest.approx(IPMath.CalculateFIRResponse(FS, c.OpenLoop.Taps, F)[5])
    images = [coefficient for f, coefficient in mod.calls["image"] if f == F[5]][:4]
    assert images == pytest.approx([first.start + d * first.step for d in (0, 1, 1j, -1)])
    assert isinstance(first.setting, NPRIP.CancelSetting)
    assert first.readings[0] == pytest.approx(mod.measure_image(F[5], first.start))
    # The second round starts from the first's refit, and steps by twice what
    # the first predicts is left: the fit's misfit, and the floor over the gain.
    second = c.History[5][1]
    refit = IPMath.CreateFIRFit(FS, 7, [rounds[0].refined for rounds in c.History], F)
    assert second.start == pytest.approx(IPMath.CalculateFIRResponse(FS, refit.Taps, F)[5])
    floor = 10 ** ((first.setting.Residual - first.setting.Gain) / 20)
    assert second.step == pytest.approx(2 * math.hypot(abs(refit.Residual[5]), floor))


def test_passes_the_readings_noise_and_step_to_the_open_loop_and_its_steps():
    mod = Modulator()
    c = calibrate_iq(FS, 11, F, mod.measure_triple, mod.measure_image,
                     reading_noise=0.02, reading_step=0.05)
    I, Q, IQ = zip(*(mod.measure_triple(f) for f in F))
    direct = IPMath.CreateIQCorrection(FS, 11, F, I, Q, IQ, ReadingNoise=0.02, ReadingStep=0.05)
    assert np.array_equal(c.OpenLoop.Variance, direct.Variance)
    assert np.array_equal(c.OpenLoop.Taps, direct.Taps)
    # The first step: twice the open loop's misfit together with what noise
    # and steps leave in the coefficient, a step counting as step/sqrt(12).
    left = math.hypot(0.02, 0.05 / math.sqrt(12)) * math.log(10) / 20
    for p in (0, 5):
        assert c.History[p][0].step == pytest.approx(
            2 * math.hypot(abs(direct.Fit.Residual[p]), left))


def test_exact_readings_reach_what_the_taps_can():
    mod = Modulator()
    c = calibrate_iq(FS, 11, F, mod.measure_triple, mod.measure_image)
    exact = IPMath.CreateFIRFit(FS, 11, mod.null(F), F).Taps
    assert mod.worst_rejection(c.Taps) > mod.worst_rejection(exact) - 1.0


def test_readings_that_ignore_the_coefficient_keep_it():
    mod = Modulator()
    c = calibrate_iq(FS, 5, F, mod.measure_triple, lambda f, coefficient: -40.0)
    for rounds in c.History:
        assert rounds[0].setting is None
        assert rounds[0].refined == rounds[0].start
    assert np.allclose(c.Taps, c.OpenLoop.Taps, atol=1e-12)


@pytest.mark.parametrize("rounds", [0, -1])
def test_refuses_no_rounds(rounds):
    mod = Modulator()
    with pytest.raises(ValueError, match="rounds"):
        calibrate_iq(FS, 5, F, mod.measure_triple, mod.measure_image, rounds=rounds)


@pytest.mark.parametrize("option, name", [(dict(reading_noise=-0.01), "ReadingNoise"),
                                          (dict(reading_step=math.nan), "ReadingStep")])
def test_refuses_what_the_open_loop_refuses(option, name):
    mod = Modulator()
    with pytest.raises(ValueError, match=name):
        calibrate_iq(FS, 5, F, mod.measure_triple, mod.measure_image, **option)


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_refuses_image_readings_that_are_not_finite(bad):
    mod = Modulator()

    def measure_image(f, coefficient):
        return bad if f == F[3] else mod.measure_image(f, coefficient)

    with pytest.raises(ValueError, match="not all finite"):
        calibrate_iq(FS, 5, F, mod.measure_triple, measure_image)
