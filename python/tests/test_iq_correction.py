"""IPMath.CalculateImageRejection, CalculateIQCoefficient and CreateIQCorrection
through the module: the formulas, the report as arrays, the correction on a
modulator computed tone by tone, and the errors."""
import math

import numpy as np
import pytest

from conftest import same_double
from vantra import IPMath

FS = 1000.0
F = np.linspace(-0.3, 0.3, 24) * FS


def modulator_readings(F):
    """Readings (dB) of a modulator whose Q path relative to I is j*beta*exp(j*theta)
    times unequal branch responses, and its two paths' responses."""
    z = np.exp(-2j * np.pi * np.asarray(F) / FS)
    LI = 0.1 + 0.8 * z + 0.1 * z**2
    LQ = 1j * 10 ** (0.2 / 20) * np.exp(1j * math.radians(2.0)) * (0.12 + 0.8 * z + 0.08 * z**2)
    dB = lambda v: 20 * np.log10(np.abs(v))  # noqa: E731
    return dB(LI), dB(LQ), dB(LI + LQ), LI, LQ


@pytest.mark.parametrize(
    "beta, theta, rejection, w",
    [
        pytest.param(1.0, 0.0, math.inf, 0j, id="perfect"),
        pytest.param(0.0, 0.3, 0.0, -1 + 0j, id="no-q-path"),
        pytest.param(math.nan, 0.1, math.nan, complex(math.nan, math.nan), id="nan"),
    ],
)
def test_exact_pairs(beta, theta, rejection, w):
    assert same_double(IPMath.CalculateImageRejection(beta, theta), rejection)
    coefficient = IPMath.CalculateIQCoefficient(beta, theta)
    assert isinstance(coefficient, complex)
    assert same_double(coefficient.real, w.real) and same_double(coefficient.imag, w.imag)


@pytest.mark.parametrize("beta, theta", [(1.0, 0.0349), (1.0233, 0.0), (0.5, 0.2), (2.0, -0.4)])
def test_pairs_agree_with_the_formulas(beta, theta):
    c = math.cos(theta)
    expected = 10 * math.log10((1 + beta**2 + 2 * beta * c) / (1 + beta**2 - 2 * beta * c))
    assert IPMath.CalculateImageRejection(beta, theta) == pytest.approx(expected, abs=1e-9)
    g = beta * complex(math.cos(theta), math.sin(theta))
    assert IPMath.CalculateIQCoefficient(beta, theta) == pytest.approx((g - 1) / (g + 1), abs=1e-15)


@pytest.mark.parametrize("bad", [None, "1", True, 1j])
def test_pair_arguments_are_strict(bad):
    with pytest.raises(TypeError, match="beta"):
        IPMath.CalculateImageRejection(bad, 0.0)
    with pytest.raises(TypeError, match="theta"):
        IPMath.CalculateIQCoefficient(1.0, bad)


def test_report_holds_arrays_of_the_formulas_and_the_fit():
    I, Q, IQ, _, _ = modulator_readings(F)
    c = IPMath.CreateIQCorrection(FS, 9, F, I, Q, IQ)
    assert isinstance(c, IPMath.IQCorrection) and isinstance(c.Fit, IPMath.FIRFit)
    assert c.Taps.dtype == np.complex128 and c.Taps.shape == (9,)
    assert c.Wanted.dtype == np.complex128 and c.Wanted.shape == F.shape
    assert c.ImageRejection.dtype == np.float64 and c.Uncorrected.shape == F.shape
    for p in range(len(F)):
        beta = IPMath.CalculateBeta(I[p], Q[p], IQ[p])
        theta = IPMath.CalculateTheta(I[p], Q[p], IQ[p])
        assert c.Wanted[p] == IPMath.CalculateIQCoefficient(beta, theta)
        assert c.Uncorrected[p] == IPMath.CalculateImageRejection(beta, theta)
    assert np.array_equal(c.Taps, IPMath.CreateFIRFit(FS, 9, c.Wanted, F).Taps)
    assert np.array_equal(c.Taps, c.Fit.Taps)
    left = IPMath.CalculateFIRResponse(FS, c.Taps, F) - c.Wanted
    np.testing.assert_allclose(c.ImageRejection, -20 * np.log10(np.abs(left)), rtol=1e-14)
    assert c.WorstImageRejection == np.min(c.ImageRejection)


def test_correction_nulls_the_modulators_image_tone_by_tone():
    """A tone s at -f sent as s + w(*)conj(s) leaves the image A(f)*(W(f) - Wanted(f)) at f,
    A(f) = (LI(f) - j*LQ(f))/2 the wanted path's gain; the prediction is close to it."""
    I, Q, IQ, LI, LQ = modulator_readings(F)
    c = IPMath.CreateIQCorrection(FS, 9, F, I, Q, IQ)
    W = IPMath.CalculateFIRResponse(FS, c.Taps, F)
    A = (LI - 1j * LQ) / 2
    B = (LI + 1j * LQ) / 2  # image gain: a tone at -f lands on f as B(f)
    image = B + A * W
    wanted = A[::-1]
    measured = 20 * np.log10(np.abs(wanted) / np.abs(image))
    assert np.min(measured) >= 60
    np.testing.assert_allclose(c.ImageRejection, measured, atol=0.5)
    assert np.min(IPMath.CreateIQCorrection(FS, 1, F, I, Q, IQ).ImageRejection) < 40


def test_a_point_of_weight_zero_takes_no_part():
    I, Q, IQ, _, _ = modulator_readings(F)
    I, W = I.copy(), np.ones(len(F))
    I[4], W[4] = math.nan, 0.0
    c = IPMath.CreateIQCorrection(FS, 7, F, I, Q, IQ, W=W)
    assert math.isnan(c.ImageRejection[4]) and math.isfinite(c.WorstImageRejection)
    keep = np.arange(len(F)) != 4
    d = IPMath.CreateIQCorrection(FS, 7, F[keep], I[keep], Q[keep], IQ[keep])
    np.testing.assert_allclose(c.Taps, d.Taps, rtol=0, atol=1e-13)


@pytest.mark.parametrize(
    "change, error, match",
    [
        pytest.param(dict(I=[0.0] * 23), ValueError, "F, I, Q and IQ", id="lengths"),
        pytest.param(dict(point3=True), ValueError, "point 3 fit no angle", id="no-angle"),
        pytest.param(dict(nTaps=-1), ValueError, "nTaps", id="negative-taps"),
        pytest.param(dict(nTaps=40000), OverflowError, "nTaps", id="taps-beyond-16-bits"),
        pytest.param(dict(W=[1.0] * 5), ValueError, "W has 5 weights", id="weights"),
        pytest.param(dict(W=[-1.0] * 24), ValueError, "weight 0", id="negative-weight"),
        pytest.param(dict(Lambda=-1.0), ValueError, "Lambda", id="lambda"),
        pytest.param(dict(ReadingNoise=-0.1), ValueError, "ReadingNoise", id="reading-noise"),
        pytest.param(dict(ReadingStep=math.inf), ValueError, "ReadingStep", id="reading-step"),
        pytest.param(dict(ReadingNoise="0.1"), TypeError, "ReadingNoise", id="noise-string"),
        pytest.param(dict(Q="loud"), TypeError, "Q", id="string"),
        pytest.param(dict(IQ=None), TypeError, "IQ", id="none"),
    ],
)
def test_errors(change, error, match):
    I, Q, IQ, _, _ = modulator_readings(F)
    args = dict(fs=FS, nTaps=5, F=F, I=I, Q=Q, IQ=IQ.copy())
    if change.pop("point3", False):
        args["IQ"][3] = args["I"][3] + 10.0
    args.update(change)
    with pytest.raises(error, match=match):
        IPMath.CreateIQCorrection(**args)


def test_w_of_another_length_is_refused_and_the_report_prints_its_fields():
    with pytest.raises(ValueError, match="W has 0 weights"):
        IPMath.CreateIQCorrection(1.0, 3, [0.1, 0.2], [0, 0], [0, 0], [6, 6], W=[])
    shown = repr(IPMath.CreateIQCorrection(1.0, 3, [0.1, 0.2], [0, 0], [0.1, 0.1], [6, 6]))
    assert shown.startswith("IPMath.IQCorrection(Taps=<3 complex128>, Wanted=<2 complex128>")
    assert "Fit=IPMath.FIRFit(" in shown


def test_noisy_readings_choose_the_size_and_report_the_band():
    """Noisy readings of a modulator above the carrier only: a variance per
    point, a chosen size no larger than asked, and a report that knows its side."""
    above = F[F > 0]
    I, Q, IQ, _, _ = modulator_readings(above)
    exact = IPMath.CreateIQCorrection(FS, 9, above, I, Q, IQ)
    assert exact.TapCount == 9 and exact.WorstImageRejectionLow == exact.WorstImageRejection
    assert np.all(exact.Variance == 0.0)
    c = IPMath.CreateIQCorrection(FS, 9, above, I, Q, IQ, ReadingNoise=0.02, ReadingStep=0.01)
    assert c.Variance.dtype == np.float64 and np.all(c.Variance > 0.0)
    assert c.TapCount in (0, 1, 3, 5, 7, 9) and len(c.Taps) == c.TapCount
    assert c.WorstImageRejectionLow <= c.WorstImageRejection
    assert c.Band == (above[0], above[-1]) and c.OneSided
    assert "TapCount=" in repr(c)


def demodulator_outputs(F):
    """A demodulator r = a (*) s + b (*) conj(s) of unlike branches: its output at
    +F (A(F)) and at -F (B(-F)) for a tone at each F."""
    z = lambda f: np.exp(-2j * np.pi * np.asarray(f) / FS)  # noqa: E731
    hI = lambda f: 0.1 + 0.8 * z(f) + 0.1 * z(f) ** 2  # noqa: E731
    g = 10 ** (0.2 / 20) * np.exp(1j * math.radians(2.0))
    hQ = lambda f: g * (0.13 + 0.78 * z(f) + 0.09 * z(f) ** 2)  # noqa: E731
    # r = hI*Re(s) + j*hQ*Im(s): a = (hI + hQ)/2, b = (hI - hQ)/2 per branch.
    A = (hI(F) + hQ(F)) / 2
    B = (hI(-F) - hQ(-F)) / 2
    return A, B


def test_receive_correction_fits_at_minus_f_and_nulls_the_image():
    A, B = demodulator_outputs(F)
    c = IPMath.CreateIQReceiveCorrection(FS, 9, F, A, B)
    assert isinstance(c, IPMath.IQCorrection) and c.TapCount == 9
    np.testing.assert_allclose(c.Wanted, -B / np.conj(A), rtol=0, atol=1e-15)
    np.testing.assert_allclose(c.Uncorrected, 20 * np.log10(np.abs(A) / np.abs(B)), atol=1e-9)
    V = np.asarray(IPMath.CalculateFIRResponse(FS, c.Taps, -F))
    after = B + V * np.conj(A)  # the image of each tone after z = r + v (*) conj(r)
    assert np.max(np.abs(after) / np.abs(A)) < 10 ** (-60 / 20)
    noisy = IPMath.CreateIQReceiveCorrection(FS, 9, F, A, B, CaptureSNR=60.0)
    assert np.all(noisy.Variance > 0.0) and noisy.TapCount <= 9
    with pytest.raises(ValueError, match="CaptureSNR"):
        IPMath.CreateIQReceiveCorrection(FS, 9, F, A, B, CaptureSNR=math.nan)
    with pytest.raises(ValueError, match="point 2 give no coefficient"):
        IPMath.CreateIQReceiveCorrection(FS, 9, F, np.where(np.arange(24) == 2, 0, A), B)
