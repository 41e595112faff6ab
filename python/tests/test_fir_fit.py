"""IPMath.CreateFIRFit and IPMath.CalculateFIRResponse through the module:
agreement with numpy.linalg.lstsq, the result object, the errors, and the GIL
left free while a fit runs."""
import math
import threading
import time

import numpy as np
import pytest

from vantra import IPMath

TWO_PI = 6.283185307179586


def design_matrix(fs, n_taps, F):
    c = (n_taps - 1) // 2
    k = np.arange(n_taps) - c
    return np.exp(-1j * (k[None, :] * ((1.0 / fs * np.asarray(F)) * TWO_PI)[:, None]))


def lstsq(fs, n_taps, H, F, W=None, Lambda=0.0):
    s = np.ones(len(F)) if W is None else np.sqrt(W)
    M = s[:, None] * design_matrix(fs, n_taps, F)
    b = s * np.asarray(H)
    if Lambda > 0:
        M = np.vstack([M, math.sqrt(Lambda) * np.eye(n_taps)])
        b = np.concatenate([b, np.zeros(n_taps)])
    return np.linalg.lstsq(M, b, rcond=None)[0], np.linalg.cond(M)


RNG = np.random.default_rng(16)
F = RNG.uniform(-500, 500, 30)
H = RNG.uniform(-1, 1, 30) + 1j * RNG.uniform(-1, 1, 30)
W = np.where(RNG.uniform(size=30) < 0.2, 0.0, RNG.uniform(0.5, 2.0, 30))


@pytest.mark.parametrize(
    "n_taps, weights, Lambda",
    [
        pytest.param(7, None, 0.0, id="plain"),
        pytest.param(8, W, 0.0, id="weighted-with-zeros"),
        pytest.param(9, None, 0.25, id="regularised"),
        pytest.param(6, W, 1e-3, id="weighted-and-regularised"),
    ],
)
def test_fit_agrees_with_numpy_least_squares(n_taps, weights, Lambda):
    fit = IPMath.CreateFIRFit(1000, n_taps, H, F, W=weights, Lambda=Lambda)
    expected, cond = lstsq(1000, n_taps, H, F, weights, Lambda)
    np.testing.assert_allclose(fit.Taps, expected, rtol=0, atol=1e-12)
    assert cond / 10 <= fit.Condition <= cond * 10
    w = np.ones(30) if weights is None else weights
    assert fit.RmsError == pytest.approx(
        math.sqrt(np.sum(w * np.abs(fit.Residual) ** 2) / np.sum(w)), rel=1e-12)
    assert fit.MaxError == pytest.approx(np.max(np.abs(fit.Residual)), rel=1e-15)


def test_result_holds_arrays_and_its_residual_is_the_response_minus_H():
    fit = IPMath.CreateFIRFit(1000, 5, H, F)
    assert isinstance(fit, IPMath.FIRFit)
    assert fit.Taps.dtype == np.complex128 and fit.Taps.shape == (5,)
    assert fit.Residual.dtype == np.complex128 and fit.Residual.shape == (30,)
    response = IPMath.CalculateFIRResponse(1000, fit.Taps, F)
    assert response.dtype == np.complex128 and response.shape == (30,)
    assert np.array_equal(fit.Residual, response - H)


def test_response_of_an_exact_design_reproduces_its_points():
    points = np.array([-375.0, -125.0, 0.0, 125.0, 375.0])
    wanted = np.exp(-1j * np.arange(5)) * (1 + np.arange(5) / 4)
    taps = IPMath.CreateFIRFilter(1000, 5, wanted, points)
    np.testing.assert_allclose(IPMath.CalculateFIRResponse(1000, taps, points), wanted,
                               rtol=0, atol=1e-12)


def test_under_determined_fit_is_the_least_norm_one():
    fit = IPMath.CreateFIRFit(1000, 10, H[:4], F[:4])
    expected, _ = lstsq(1000, 10, H[:4], F[:4])
    assert fit.Condition == math.inf
    np.testing.assert_allclose(fit.Taps, expected, rtol=0, atol=1e-12)


def test_no_taps_leave_minus_H_as_the_residual():
    fit = IPMath.CreateFIRFit(1000, 0, H, F)
    assert fit.Taps.shape == (0,)
    assert np.array_equal(fit.Residual, -H)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        pytest.param(dict(nTaps=-1), ValueError, "nTaps is negative", id="negative-taps"),
        pytest.param(dict(nTaps=40000), OverflowError, "16-bit", id="taps-beyond-16-bits"),
        pytest.param(dict(F=F[:29]), ValueError,
                     "^IPMath.CreateFIRFit: F has 29 elements and H has 30; they must be as long$",
                     id="short-F"),
        pytest.param(dict(F=np.append(F, 1.0)), ValueError, "F has 31 elements and H has 30",
                     id="long-F"),
        pytest.param(dict(W=W[:29]), ValueError, "W has 29 elements and H has 30", id="short-W"),
        pytest.param(dict(W=[]), ValueError, "W has 0 elements and H has 30", id="empty-W"),
        pytest.param(dict(W=np.where(np.arange(30) == 3, -1.0, W)), ValueError,
                     r"^IPMath.CreateFIRFit: W\[3\] is negative \(-1.0\)$", id="negative-weight"),
        pytest.param(dict(W=np.full(30, np.inf)), ValueError, r"W\[0\] is not finite \(inf\)",
                     id="infinite-weight"),
        pytest.param(dict(W=np.full(30, np.nan)), ValueError, r"W\[0\] is not finite \(nan\)",
                     id="NaN-weight"),
        pytest.param(dict(Lambda=-1.0), ValueError, "^IPMath.CreateFIRFit: Lambda",
                     id="the-library's-message-named-as-Python-names-it"),
        pytest.param(dict(Lambda=-1.0), ValueError, "Lambda", id="negative-Lambda"),
        pytest.param(dict(Lambda=math.nan), ValueError, "Lambda", id="NaN-Lambda"),
        pytest.param(dict(H=np.ones((5, 6))), ValueError, "one-dimensional", id="2-D-H"),
        pytest.param(dict(W=np.ones((30, 1))), ValueError, "one-dimensional", id="2-D-W"),
        pytest.param(dict(H=None), TypeError, "", id="H-is-None"),
        pytest.param(dict(Delay=math.inf), ValueError, "Delay", id="infinite-Delay"),
        pytest.param(dict(Delay="1"), TypeError, "Delay", id="text-Delay"),
        pytest.param(dict(RealTaps=1), TypeError, "RealTaps", id="RealTaps-not-bool"),
        pytest.param(dict(Norm=1), TypeError, "", id="Norm-not-an-FIRNorm"),
        pytest.param(dict(Norm=IPMath.FIRNorm.Max, Lambda=1e-3), ValueError, "Lambda",
                     id="Lambda-with-Max"),
    ],
)
def test_errors_carry_their_messages(kwargs, error, message):
    arguments = dict(fs=1000, nTaps=4, H=H, F=F)
    arguments.update(kwargs)
    with pytest.raises(error, match=message):
        IPMath.CreateFIRFit(**arguments)


def test_the_fit_shows_its_fields():
    fit = IPMath.CreateFIRFit(1000, 5, H, F)
    assert repr(fit) == (
        f"IPMath.FIRFit(Taps=<5 complex128>, Residual=<30 complex128>, MaxError={fit.MaxError!r}, "
        f"RmsError={fit.RmsError!r}, Condition={fit.Condition!r}, Rank=5, "
        f"TapNorm={fit.TapNorm!r}, Road={fit.Road!r}, Converged=True)")


def test_response_errors():
    with pytest.raises(ValueError, match="at most 32767"):
        IPMath.CalculateFIRResponse(1000, np.zeros(40000, dtype=complex), F)
    with pytest.raises(ValueError, match="one-dimensional"):
        IPMath.CalculateFIRResponse(1000, np.zeros((2, 2), dtype=complex), F)


def test_other_threads_run_while_a_fit_is_computed():
    points = np.linspace(-500, 500, 4096, endpoint=False)
    wanted = np.exp(-1j * TWO_PI * points * 3.3 / 1000)
    worker = threading.Thread(target=IPMath.CreateFIRFit, args=(1000, 1024, wanted, points))
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    # With the GIL held for the whole fit, this thread would wake once or twice.
    assert ticks >= 10


def test_more_points_than_CreateFIRFilter_takes():
    points = np.linspace(-450, 450, 40000)
    wanted = np.exp(-1j * TWO_PI * points / 1000 * 1.0)
    fit = IPMath.CreateFIRFit(1000, 4, wanted, points)
    assert fit.Road == IPMath.FIRFitRoad.Toeplitz
    np.testing.assert_allclose(fit.Taps, [0, 0, 1, 0], rtol=0, atol=1e-12)


def test_report_names_its_rank_norm_and_road():
    fit = IPMath.CreateFIRFit(1000, 5, H, F)
    assert fit.Rank == 5 and fit.Road == IPMath.FIRFitRoad.Toeplitz and fit.Converged
    assert fit.TapNorm == pytest.approx(np.linalg.norm(fit.Taps), rel=1e-15)
    # One frequency twice, three taps: rank 1, the least-norm answer, finite.
    repeated = IPMath.CreateFIRFit(1.0, 3, [1, 2], [0.2, 0.2])
    assert repeated.Rank == 1 and repeated.Road == IPMath.FIRFitRoad.SVD
    expected, _ = lstsq(1.0, 3, np.array([1, 2]), [0.2, 0.2])
    np.testing.assert_allclose(repeated.Taps, expected, rtol=0, atol=1e-12)
    assert isinstance(IPMath.FIRFitRoad.QR, IPMath.FIRFitRoad)
    assert [n.name for n in IPMath.FIRNorm.__members__.values()] == ["LeastSquares", "Max"]


def test_delay_and_real_taps_against_numpy():
    delay = 1.75
    fit = IPMath.CreateFIRFit(1000, 6, H, F, W=W, Delay=delay)
    rotated = H * np.exp(1j * TWO_PI * F / 1000 * ((6 - 1) // 2 - delay))
    expected, _ = lstsq(1000, 6, rotated, F, W)
    np.testing.assert_allclose(fit.Taps, expected, rtol=0, atol=1e-12)
    assert np.array_equal(fit.Residual,
                          IPMath.CalculateFIRResponse(1000, fit.Taps, F, Delay=delay) - H)
    real = IPMath.CreateFIRFit(1000, 6, H, F, W=W, RealTaps=True)
    s = np.sqrt(W)
    A = s[:, None] * design_matrix(1000, 6, F)
    M = np.vstack([A.real, A.imag])
    b = np.concatenate([(s * H).real, (s * H).imag])
    np.testing.assert_allclose(real.Taps.real, np.linalg.lstsq(M, b, rcond=None)[0],
                               rtol=0, atol=1e-12)
    assert np.all(real.Taps.imag == 0) and not np.any(np.signbit(real.Taps.imag))


def test_max_norm_lowers_the_largest_weighted_error():
    squares = IPMath.CreateFIRFit(1000, 8, H, F, W=W)
    fit = IPMath.CreateFIRFit(1000, 8, H, F, W=W, Norm=IPMath.FIRNorm.Max)
    assert fit.Converged
    assert fit.MaxError == pytest.approx(np.max(W * np.abs(fit.Residual)), rel=1e-12)
    assert fit.MaxError < np.max(W * np.abs(squares.Residual))
