"""vantra.apply_fir and apply_iq_correction: the samples they give against
CalculateFIRResponse on tones, against numpy.convolve, and their errors."""
import numpy as np
import pytest

import vantra
from vantra import IPMath

FS = 1000.0
RNG = np.random.default_rng(20270103)


def tone(f, n=400):
    return np.exp(2j * np.pi * f * np.arange(n) / FS)


@pytest.mark.parametrize("n_taps", [1, 2, 5, 8])
@pytest.mark.parametrize("delay", [None, 0, 3])
def test_a_tone_comes_out_scaled_by_the_response(n_taps, delay):
    taps = RNG.normal(size=n_taps) + 1j * RNG.normal(size=n_taps)
    f = 87.5
    x = tone(f)
    y = vantra.apply_fir(taps, x, delay)
    assert y.shape == x.shape
    response = IPMath.CalculateFIRResponse(FS, taps, [f], Delay=delay)[0]
    # Away from the ends, where the filter reads samples before or after x.
    inner = slice(n_taps + 3, len(x) - n_taps - 3)
    np.testing.assert_allclose(y[inner], response * x[inner], rtol=0, atol=1e-12)


def test_the_default_delay_is_the_centre_tap_of_numpy_convolve():
    taps = RNG.normal(size=7) + 1j * RNG.normal(size=7)
    x = RNG.normal(size=50) + 1j * RNG.normal(size=50)
    np.testing.assert_array_equal(vantra.apply_fir(taps, x), np.convolve(x, taps)[3:53])
    # Delay 0 is lfilter's causal filter: numpy.convolve's first samples.
    np.testing.assert_array_equal(vantra.apply_fir(taps, x, 0), np.convolve(x, taps)[:50])


def test_a_delay_beyond_the_taps_shifts_in_zeros():
    y = vantra.apply_fir([1.0], [1.0, 2.0, 3.0], delay=-2)
    np.testing.assert_array_equal(y, [0, 0, 1])
    np.testing.assert_array_equal(vantra.apply_fir([1.0], [1.0, 2.0, 3.0], delay=5), [0, 0, 0])
    assert vantra.apply_fir([], [1.0, 2.0]).tolist() == [0, 0]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: vantra.apply_fir([1.0], [1.0], 0.5), "not a whole number"),
        (lambda: vantra.apply_fir([[1.0]], [1.0]), "one-dimensional"),
    ],
)
def test_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_the_iq_correction_puts_its_response_at_the_image():
    w = RNG.normal(size=5) + 1j * RNG.normal(size=5)
    f = 120.0
    s = tone(f)
    x = vantra.apply_iq_correction(w, s)
    image = IPMath.CalculateFIRResponse(FS, w, [-f])[0]
    inner = slice(10, len(s) - 10)
    np.testing.assert_allclose(x[inner], s[inner] + image * np.conj(s[inner]), rtol=0, atol=1e-12)
