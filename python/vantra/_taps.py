"""Applying taps to samples, in the convention of IPMath.CalculateFIRResponse:
tap t delays by t - delay samples, delay by default the centre tap
c = (len(taps) - 1) // 2, so that the output lines up with the input."""
from typing import Optional

import numpy
import numpy.typing


def apply_fir(
    taps: numpy.typing.ArrayLike,
    x: numpy.typing.ArrayLike,
    delay: Optional[int] = None,
) -> numpy.typing.NDArray[numpy.complex128]:
    """y[n] = sum over t of taps[t] * x[n + delay - t], x zero outside its
    samples; as long as x. Its response is CalculateFIRResponse(fs, taps, f,
    delay); numpy.convolve(x, taps)[c:c + len(x)] for the default delay c."""
    h = numpy.asarray(taps, dtype=numpy.complex128)
    samples = numpy.asarray(x, dtype=numpy.complex128)
    if h.ndim != 1 or samples.ndim != 1:
        raise ValueError("apply_fir: taps and x must be one-dimensional")
    if delay is None:
        delay = (len(h) - 1) // 2 if len(h) else 0
    if int(delay) != delay:
        raise ValueError(f"apply_fir: delay {delay} is not a whole number of samples")
    d = int(delay)
    full = numpy.convolve(samples, h) if len(h) and len(samples) else numpy.zeros(0, complex)
    y = numpy.zeros(len(samples), dtype=numpy.complex128)
    lo, hi = max(d, 0), min(d + len(samples), len(full))
    if lo < hi:
        y[lo - d:hi - d] = full[lo:hi]
    return y


def apply_iq_correction(
    taps: numpy.typing.ArrayLike, s: numpy.typing.ArrayLike
) -> numpy.typing.NDArray[numpy.complex128]:
    """x = s + w ⊛ conj(s) with w the IQCorrection's taps, centred as
    apply_fir centres them: the samples to send so that the modulator's image
    cancels."""
    samples = numpy.asarray(s, dtype=numpy.complex128)
    return samples + apply_fir(taps, numpy.conj(samples))
