"""IPMath.CreateFIRFilter through the module: worked designs, the NumPy
boundary, the errors, and agreement with numpy.linalg.lstsq."""
import numpy as np
import pytest

from vantra import IPMath


def delayed(frequencies, fs, delay):
    """The response of a pure delay (negative: an advance) at the frequencies."""
    return np.exp(-2j * np.pi * delay * np.asarray(frequencies, dtype=float) / fs)


def unit(n_taps, t):
    taps = np.zeros(n_taps, dtype=complex)
    taps[t] = 1
    return taps


F3 = [0.0, 100.0, 200.0, 300.0]
F4 = [0.0, 125.0, 250.0, 375.0]

# (fs, nTaps, H, F, taps), each part met within 1e-12.
WORKED = [
    pytest.param(1000, 3, delayed(F3, 1000, 1), F3, unit(3, 2), id="delay-1-is-tap-2"),
    pytest.param(1000, 4, np.ones(4), F4, unit(4, 1), id="delay-0-of-even-count-is-tap-1"),
    pytest.param(1000, 4, delayed(F4, 1000, 2), F4, unit(4, 3), id="delay-2-is-last-tap"),
    pytest.param(1000, 3, delayed(F3, 1000, -1), F3, unit(3, 0), id="advance-1-is-tap-0"),
]


@pytest.mark.parametrize("fs, n_taps, H, F, expected", WORKED)
def test_worked_designs(fs, n_taps, H, F, expected):
    taps = IPMath.CreateFIRFilter(fs, n_taps, H, F)
    assert taps.dtype == np.complex128 and taps.shape == (n_taps,)
    np.testing.assert_allclose(taps.real, expected.real, rtol=0, atol=1e-12)
    np.testing.assert_allclose(taps.imag, expected.imag, rtol=0, atol=1e-12)


def test_one_tap_is_exactly_the_mean_of_the_responses():
    taps = IPMath.CreateFIRFilter(8000, 1, [1 + 0j, 3 + 2j], [0, 1000])
    assert taps.tolist() == [2 + 1j]


def read_only(values):
    array = np.array(values)
    array.flags.writeable = False
    return array


# The same design, to the bit, from every form of the same numbers.
@pytest.mark.parametrize(
    "H, F",
    [
        pytest.param([1 + 0j, 3 + 2j, -1 - 1j], [0.0, 1000.0, 2500.0], id="lists"),
        pytest.param((1 + 0j, 3 + 2j, -1 - 1j), (0, 1000, 2500), id="tuples-of-int-frequencies"),
        pytest.param(np.array([1, 3 + 2j, -1 - 1j], dtype=np.complex64),
                     np.array([0, 1000, 2500], dtype=np.float32), id="single-precision"),
        pytest.param(np.array([1, 9, 3 + 2j, 9, -1 - 1j])[::2],
                     np.array([2500.0, 1000.0, 0.0])[::-1], id="strided-and-reversed-views"),
        pytest.param(read_only([1, 3 + 2j, -1 - 1j]), read_only([0.0, 1000.0, 2500.0]),
                     id="read-only"),
        pytest.param(np.array([1, 3 + 2j, -1 - 1j], dtype=">c16"),
                     np.array([0.0, 1000.0, 2500.0], dtype=">f8"), id="big-endian"),
        pytest.param(np.array([1, 3 + 2j, -1 - 1j]), np.array([0.0, 1000.0, 2500.0, 123.0]),
                     id="longer-F-ignored"),
        pytest.param([1 + 0j, 3 + 2j, -1 - 1j], [0.0, 1000.0, 2500.0, "unread", None],
                     id="elements-beyond-the-points-unread"),
        pytest.param(np.array([1, 3 + 2j, -1 - 1j]), np.array([0, 1000, 2500], dtype=np.uint16),
                     id="unsigned-frequencies"),
    ],
)
def test_every_form_of_the_numbers_gives_the_same_bits(H, F):
    reference = IPMath.CreateFIRFilter(8000, 2, np.array([1, 3 + 2j, -1 - 1j]),
                                       np.array([0.0, 1000.0, 2500.0]))
    assert IPMath.CreateFIRFilter(8000, 2, H, F).tobytes() == reference.tobytes()


def test_real_responses_are_complex_with_zero_imaginary_part():
    assert np.array_equal(IPMath.CreateFIRFilter(8000, 1, [1.0, 3.0], [0, 1000]),
                          IPMath.CreateFIRFilter(8000, 1, [1 + 0j, 3 + 0j], [0, 1000]))


def test_inputs_are_left_as_they_were():
    H = delayed(F3, 1000, 1)
    F = np.array(F3)
    H_before, F_before = H.copy(), F.copy()
    taps = IPMath.CreateFIRFilter(1000, 3, H, F)
    assert np.array_equal(H, H_before) and np.array_equal(F, F_before)
    taps[0] = 99  # the result is the caller's own array
    assert np.array_equal(H, H_before)


def test_no_taps_give_an_empty_array():
    taps = IPMath.CreateFIRFilter(1000, 0, [1 + 0j], [0.0])
    assert taps.dtype == np.complex128 and taps.shape == (0,)


def test_no_points_give_zero_taps_and_leave_F_unread():
    taps = IPMath.CreateFIRFilter(1000, 3, [], [])
    assert taps.dtype == np.complex128 and taps.tolist() == [0j, 0j, 0j]


def test_fewer_points_than_taps_are_not_an_error():
    taps = IPMath.CreateFIRFilter(1000, 2, [1 + 0j], [0.0])
    assert np.isnan(taps.real).all() and np.isnan(taps.imag).all()


# The C++ errors with their messages, and the module's own for what C++ cannot take.
@pytest.mark.parametrize(
    "n_taps, H, F, error, message",
    [
        pytest.param(3, [1j, 2j, 3j], [0.0, 1.0], ValueError,
                     "IPMath.CreateFIRFilter: F has 2 elements and H has 3; they must be as long",
                     id="short-F"),
        pytest.param(0, [1j], [], ValueError,
                     "IPMath.CreateFIRFilter: F has 0 elements and H has 1; they must be as long",
                     id="short-F-without-taps"),
        pytest.param(-1, [1j], [0.0], ValueError,
                     "IPMath.CreateFIRFilter: nTaps is negative (-1)", id="negative-nTaps"),
        pytest.param(1, np.ones(32768), np.zeros(32768), ValueError,
                     "IPMath.CreateFIRFilter: H has 32768 elements, at most 32767",
                     id="too-many-points"),
        pytest.param(32768, [1j], [0.0], OverflowError,
                     "IPMath.CreateFIRFilter: nTaps (32768) does not fit a signed 16-bit count",
                     id="nTaps-beyond-16-bits"),
        pytest.param(1, [[1j]], [0.0], ValueError,
                     "IPMath.CreateFIRFilter: H must be one-dimensional: H[0] is a list, not a number",
                     id="two-dimensional-H"),
        pytest.param(1, np.ones((1, 1)), [0.0], ValueError,
                     "IPMath.CreateFIRFilter: H must be one-dimensional, not 2-dimensional",
                     id="two-dimensional-H-array"),
        pytest.param(1, [1j], 0.0, ValueError,
                     "IPMath.CreateFIRFilter: F must be one-dimensional, not 0-dimensional",
                     id="scalar-F"),
    ],
)
def test_errors_carry_their_messages(n_taps, H, F, error, message):
    with pytest.raises(error) as raised:
        IPMath.CreateFIRFilter(1000, n_taps, H, F)
    assert str(raised.value) == message


def test_many_points_at_most_32767_are_designed():
    n = 32767
    F = np.linspace(-500, 500, n, endpoint=False)
    taps = IPMath.CreateFIRFilter(1000, 1, np.full(n, 2 + 1j), F)
    np.testing.assert_allclose(taps, [2 + 1j], rtol=0, atol=1e-12)


@pytest.mark.parametrize("n_taps", [1, 8, 9, 21])
def test_design_agrees_with_numpy_least_squares(n_taps):
    # Points spread over the whole circle, -fs/2 to fs/2, keep the Gram matrix
    # close to a multiple of the identity, so the normal equations lose nothing.
    seed = 20261222 + n_taps
    rng = np.random.default_rng(seed)
    fs, n = 48000.0, 96
    F = np.arange(n) * (fs / n) - fs / 2
    H = rng.standard_normal(n) + 1j * rng.standard_normal(n)
    delays = np.arange(n_taps) - (n_taps - 1) // 2
    A = np.exp(-2j * np.pi * np.outer(F, delays) / fs)
    expected = np.linalg.lstsq(A, H, rcond=None)[0]

    taps = IPMath.CreateFIRFilter(fs, n_taps, H, F)
    assert np.abs(taps.real - expected.real).max() <= 1e-12, f"seed {seed}"
    assert np.abs(taps.imag - expected.imag).max() <= 1e-12, f"seed {seed}"
