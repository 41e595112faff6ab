"""The I/Q calibration loop, written once: the open-loop correction from three
readings per tone, then rounds of image readings that refine it.

The host passes two callables. ``measure_triple(f)`` reads the tone at the
signed offset ``f`` and gives ``(I, Q, IQ)`` in dB, the readings of
``IPMath.CreateIQCorrection``. ``measure_image(f, coefficient)`` sends the
test tone whose image lands at ``f`` (the tone at ``-f``) as
``s + coefficient * conj(s)``, one flat complex coefficient in place of the
correction, and gives the reading of that image at ``f`` in dB.
"""
from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Optional, SupportsFloat

import numpy as np
import numpy.typing as npt

from vantra import IPMath, NPRIP

# No step below this, in the coefficient's units (-100 dB): where the
# predicted residual is smaller, the steps would vanish in the floor.
LEAST_STEP = 1e-5
# The steps are this many times the predicted residual, so that the readings
# around the null rise clearly above what is left at it.
STEP_OVER_RESIDUAL = 2.0


@dataclass(frozen=True)
class ToneRound:
    """One refinement round at one tone."""

    #: The coefficient the round started from: the current taps' response at the tone.
    start: complex
    #: The step D: the image was read at start + d for d = 0, D, jD and -D.
    step: float
    #: Those four image readings, dB.
    readings: tuple[float, float, float, float]
    #: What NPRIP.CreateCancelSetting found from them; None where it found no
    #: probe gain (the readings did not follow the steps), and the tone kept ``start``.
    setting: Optional[NPRIP.CancelSetting]
    #: The coefficient that nulls the image, as the round found it.
    refined: complex


@dataclass(frozen=True)
class IQCalibration:
    """The refined correction, with the fields of IPMath.IQCorrection, and how it came about."""

    #: The taps w to send x = s + w (*) conj(s) with, tap 0 first.
    Taps: npt.NDArray[np.complex128]
    #: The refined coefficient at each tone, which the taps are fitted to.
    Wanted: npt.NDArray[np.complex128]
    #: Predicted after correction, dB: -20*log10|R(F[p]) - Wanted[p]|.
    ImageRejection: npt.NDArray[np.float64]
    #: The modulator's own image rejection at each tone, from its readings.
    Uncorrected: npt.NDArray[np.float64]
    #: The least ImageRejection.
    WorstImageRejection: float
    #: IPMath.CreateFIRFit's report on the fit of Wanted.
    Fit: IPMath.FIRFit
    #: The open-loop correction from the three readings per tone.
    OpenLoop: IPMath.IQCorrection
    #: History[p][r]: round r at tone p.
    History: list[list[ToneRound]]


def _noise_in_coefficient(reading_noise: float, reading_step: float) -> float:
    """What readings of so many dB rms noise, shown in steps of so many dB,
    leave in a coefficient: its relative amplitude, ln(10)/20 per dB, a step
    counting as noise of step/sqrt(12) as CreateIQCorrection counts it."""
    return math.hypot(reading_noise, reading_step / math.sqrt(12)) * math.log(10) / 20


def _refine_tone(
    f: float,
    start: complex,
    step: float,
    measure_image: Callable[[float, complex], SupportsFloat],
) -> ToneRound:
    offsets = (0.0, step, 1j * step, -step)
    power = [-math.inf] + [20 * math.log10(step)] * 3
    phase = [0.0, 0.0, math.pi / 2, math.pi]
    at_start, at_plus, at_j, at_minus = (float(measure_image(f, start + d)) for d in offsets)
    readings = (at_start, at_plus, at_j, at_minus)
    if not all(math.isfinite(r) for r in readings):
        raise ValueError(f"calibrate_iq: measure_image gave the readings {readings} at {f}, "
                         "not all finite")
    try:
        setting = NPRIP.CreateCancelSetting(power, phase, readings)
    except ValueError:
        # No probe gain: the readings did not follow the steps.
        return ToneRound(start, step, readings, None, start)
    refined = start + 10 ** (setting.Power / 20) * complex(math.cos(setting.Phase),
                                                           math.sin(setting.Phase))
    return ToneRound(start, step, readings, setting, refined)


def _left_after(setting: Optional[NPRIP.CancelSetting]) -> float:
    """What a round predicts is left at its null, in the coefficient's units:
    the floor's amplitude relative to the probe path's gain; 0 where the floor
    is at its bound or the round found nothing."""
    if setting is None or setting.FloorBound:
        return 0.0
    return float(10 ** ((setting.Residual - setting.Gain) / 20))


def calibrate_iq(
    fs: float,
    nTaps: int,
    F: Sequence[float],
    measure_triple: Callable[[float], tuple[SupportsFloat, SupportsFloat, SupportsFloat]],
    measure_image: Callable[[float, complex], SupportsFloat],
    reading_noise: float = 0.0,
    reading_step: float = 0.0,
    rounds: int = 1,
) -> IQCalibration:
    """Calibrates a modulator's I/Q imbalance across the tones F (signed
    offsets from the carrier, in the unit of fs) with an nTaps FIR.

    The open loop reads (I, Q, IQ) at every tone and fits
    IPMath.CreateIQCorrection with ReadingNoise=reading_noise, the rms noise
    of one reading in dB, and ReadingStep=reading_step, the analyser's
    display step in dB (0 and 0: exact readings). Each round then reads, per tone,
    the image at the current taps' coefficient c0 and at c0 + D, c0 + jD and
    c0 - D, with D twice the residual predicted there, finds the null with
    NPRIP.CreateCancelSetting, and fits nTaps taps through the nulls with
    IPMath.CreateFIRFit.

    Raises ValueError for rounds < 1, image readings that are not finite, and
    what CreateIQCorrection or CreateFIRFit refuse.
    """
    if rounds < 1:
        raise ValueError(f"calibrate_iq: rounds must be at least 1, not {rounds}")
    tones = [float(f) for f in F]
    triples = [measure_triple(f) for f in tones]
    I, Q, IQ = ([float(t[k]) for t in triples] for k in range(3))
    open_loop = IPMath.CreateIQCorrection(fs, nTaps, tones, I, Q, IQ,
                                          ReadingNoise=reading_noise, ReadingStep=reading_step)

    # The residual predicted at each tone: the fit's misfit and what the
    # readings' noise and steps leave in the coefficient.
    predicted = np.hypot(np.abs(open_loop.Fit.Residual),
                         _noise_in_coefficient(reading_noise, reading_step))
    taps = open_loop.Taps
    history: list[list[ToneRound]] = [[] for _ in tones]
    fit: Optional[IPMath.FIRFit] = None
    for _ in range(rounds):
        start = IPMath.CalculateFIRResponse(fs, taps, tones)
        nulls = np.empty(len(tones), dtype=np.complex128)
        for p, f in enumerate(tones):
            step = max(STEP_OVER_RESIDUAL * float(predicted[p]), LEAST_STEP)
            done = _refine_tone(f, complex(start[p]), step, measure_image)
            history[p].append(done)
            nulls[p] = done.refined
        fit = IPMath.CreateFIRFit(fs, nTaps, nulls, tones)
        taps = fit.Taps
        predicted = np.hypot(np.abs(fit.Residual),
                             [_left_after(tone[-1].setting) for tone in history])
    assert fit is not None
    misfit = np.abs(fit.Residual)
    with np.errstate(divide="ignore"):
        rejection = -20 * np.log10(misfit)
    return IQCalibration(
        Taps=fit.Taps,
        Wanted=np.array([tone[-1].refined for tone in history], dtype=np.complex128),
        ImageRejection=rejection,
        Uncorrected=open_loop.Uncorrected,
        WorstImageRejection=float(rejection.min()),
        Fit=fit,
        OpenLoop=open_loop,
        History=history,
    )
