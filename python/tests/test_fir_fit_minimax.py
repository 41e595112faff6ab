"""IPMath.CreateFIRFit with Norm=IPMath.FIRNorm.Max through the module: converged
within 0.2 % of each design's minimax optimum, which linear programs bracketed once
(hwmath/tests/data/make_fir_fit_minimax.py wrote fir_fit_minimax.txt), with
real taps and weights of any scale."""
import pathlib

import numpy as np
import pytest

from vantra import IPMath

FIXTURE = (pathlib.Path(__file__).resolve().parents[2] / "hwmath" / "tests" / "data" /
           "fir_fit_minimax.txt")


def designs():
    """Each design of the fixture: name, fs, nTaps, whether its taps are
    real, the program's lower and upper bounds on the optimum, F, H, W."""
    found = []
    lines = iter(FIXTURE.read_text().splitlines())
    for line in lines:
        name = line.split(" ", 1)[1]
        keys = {}
        while not (words := next(lines).split())[0] == "points":
            keys[words[0]] = words[1]
        rows = [[float.fromhex(v) for v in next(lines).split()] for _ in range(int(words[1]))]
        assert next(lines) == "end"
        F, re, im, W = (np.array(column) for column in zip(*rows))
        found.append(pytest.param(float.fromhex(keys["fs"]), int(keys["nTaps"]),
                                  keys.get("realTaps") == "1", float.fromhex(keys["lower"]),
                                  float.fromhex(keys["upper"]), F, re + 1j * im, W, id=name))
    return found


DESIGNS = designs()


def weighted_max(fit, W):
    keep = W > 0
    return np.max(W[keep] * np.abs(fit.Residual[keep]))


def test_fixture_holds_the_designs():
    # A fixture that failed to read would pass every case below vacuously.
    assert len(DESIGNS) >= 30


@pytest.mark.parametrize("fs,n_taps,real,lower,upper,F,H,W", DESIGNS)
def test_within_two_tenths_of_a_percent_of_the_optimum(fs, n_taps, real, lower, upper, F, H, W):
    fit = IPMath.CreateFIRFit(fs, n_taps, H, F, W=W, Norm=IPMath.FIRNorm.Max, RealTaps=real)
    assert fit.Converged
    assert lower * (1 - 1e-9) <= fit.MaxError <= 1.002 * lower
    assert fit.MaxError == pytest.approx(weighted_max(fit, W), rel=1e-12)
    np.testing.assert_array_equal(fit.Residual, IPMath.CalculateFIRResponse(fs, fit.Taps, F) - H)
    # Only the weights' ratios matter.
    scaled = IPMath.CreateFIRFit(fs, n_taps, H, F, W=W * 1e-300, Norm=IPMath.FIRNorm.Max,
                                 RealTaps=real)
    assert scaled.Converged
    assert scaled.MaxError * 1e300 == pytest.approx(fit.MaxError, rel=1e-6)


@pytest.mark.parametrize("fs,n_taps,real,lower,upper,F,H,W", DESIGNS[:3])
def test_real_taps_never_beat_the_complex_optimum(fs, n_taps, real, lower, upper, F, H, W):
    # Real taps are a constraint: the program's bound on the complex optimum
    # holds for them too, and the iteration still certifies its answer.
    fit = IPMath.CreateFIRFit(fs, n_taps, H, F, W=W, Norm=IPMath.FIRNorm.Max, RealTaps=True)
    assert np.all(fit.Taps.imag == 0) and not np.any(np.signbit(fit.Taps.imag))
    assert fit.MaxError >= lower * (1 - 1e-9)
    assert fit.Converged
    squares = IPMath.CreateFIRFit(fs, n_taps, H, F, W=W, RealTaps=True)
    assert fit.MaxError < weighted_max(squares, W)
