"""NPRIP through the module: the worked values of the cancellation procedure."""
import cmath
import math

import numpy
import pytest

from conftest import same_double
from vantra import NPRIP

NAN = math.nan
TWO_PI = 6.283185307179586

# (p1, p2, CalculateProbe2Phase, CalculateCancelPhase), to 12 decimals.
PHASES = [
    (0, 0, 1.047197551197, 5.235987755983),
    (-42.5, -42.5, 1.047197551197, 5.235987755983),
    (0, -10, 0.317560429292, 5.965624877888),
    (-35.5, -38.2, 0.750300355657, 5.532884951522),
    (12, 14.5, 1.459707687759, 4.823477619421),
    (0, 6, 3.003903776985, 3.279281530195),
]

# (p1, p2, p3, p4, CalculateFinalPhase, CalculateFinalPower)
FINALS = [
    (0, 0, -30, -20, 1.047197551197, -30),
    (0, 0, -20, -30, 5.235987755983, -30),
    (0, 0, -25, -25, 5.235987755983, -25),
    (0, 0, NAN, -20, 5.235987755983, -20),
    (0, 0, -20, NAN, 5.235987755983, NAN),
    (-35.5, -38.2, -61, -47.3, 0.750300355657, -61),
]


@pytest.mark.parametrize("p1, p2, phase, cancel", PHASES)
def test_probe2_and_cancel_phase_are_the_worked_values(p1, p2, phase, cancel):
    assert NPRIP.CalculateProbe2Phase(p1, p2) == pytest.approx(phase, abs=5e-13)
    assert NPRIP.CalculateCancelPhase(p1, p2) == pytest.approx(cancel, abs=5e-13)


@pytest.mark.parametrize(
    "p1, p2, phase, cancel",
    [(0, 10, math.pi, math.pi), (0, -300, 0.0, TWO_PI), (NAN, 0, NAN, NAN)],
)
def test_phases_at_the_ends_are_exact(p1, p2, phase, cancel):
    assert same_double(NPRIP.CalculateProbe2Phase(p1, p2), phase)
    assert same_double(NPRIP.CalculateCancelPhase(p1, p2), cancel)


@pytest.mark.parametrize("p1, p2, p3, p4, phase, power", FINALS)
def test_final_phase_and_power_take_the_same_side(p1, p2, p3, p4, phase, power):
    assert NPRIP.CalculateFinalPhase(p1, p2, p3, p4) == pytest.approx(phase, abs=5e-13)
    assert same_double(NPRIP.CalculateFinalPower(p1, p2, p3, p4), power)


@pytest.mark.parametrize("power", [-12.5, math.inf, -math.inf, NAN])
def test_probe1_is_the_reference(power):
    assert same_double(NPRIP.CalculateProbe1Phase(power), 0.0)
    assert same_double(NPRIP.CalculateProbe1Power(power), power)


def test_arguments_go_by_their_names():
    assert NPRIP.CalculateFinalPower(p4=-20, p3=-30, p2=0, p1=0) == -30


def readings(S, g, N0, power, phase):
    """The model's readings in dB at the settings (power -inf: the probe off)."""
    power = numpy.asarray(power, dtype=float)
    amplitude = numpy.where(numpy.isneginf(power), 0.0, 10.0 ** (power / 20))
    c = amplitude * numpy.exp(1j * numpy.asarray(phase, dtype=float))
    return 10 * numpy.log10(numpy.abs(S + g * c) ** 2 + N0)


S, G, N0 = cmath.rect(1.0, 0.7), cmath.rect(0.9, -0.4), 1e-7
NULL = -S / G
# The probe off, then on at three phases; then a round around 0.8 times the null.
SETTINGS = [
    ([-math.inf, 0.0, 0.0, 0.0], [0.0, 0.0, 2.1, 4.2]),
    (
        [20 * math.log10(abs(c)) for c in (0.8 * NULL + d for d in (0, 0.2, 0.2j, -0.2))],
        [cmath.phase(c) % TWO_PI for c in (0.8 * NULL + d for d in (0, 0.2, 0.2j, -0.2))],
    ),
]


@pytest.mark.parametrize("power, phase", SETTINGS)
@pytest.mark.parametrize("kind", [list, tuple, numpy.asarray])
def test_cancel_setting_gives_the_model_back(power, phase, kind):
    P = readings(S, G, N0, power, phase)
    found = NPRIP.CreateCancelSetting(kind(power), kind(phase), kind(list(P)))
    assert isinstance(found, NPRIP.CancelSetting)
    null = cmath.rect(10 ** (found.Power / 20), found.Phase)
    assert abs(null - NULL) <= 1e-9 * abs(NULL)
    assert 0 <= found.Phase < TWO_PI
    assert found.Gain == pytest.approx(20 * math.log10(abs(G)), abs=1e-9)
    assert 10 ** (found.Residual / 10) == pytest.approx(N0, abs=1e-9)
    assert found.RmsError == 0.0
    assert found.FloorBound is False
    assert repr(found).startswith("NPRIP.CancelSetting(Power=")


def test_cancel_setting_bounds_a_negative_floor():
    # Readings of |S + G*c|**2 less a floor: a free floor would fit -1e-3.
    power, phase = SETTINGS[0]
    P = [10 * math.log10(10 ** (p / 10) - 1e-3 - N0) for p in readings(S, G, N0, power, phase)]
    found = NPRIP.CreateCancelSetting(power, phase, P)
    assert found.FloorBound is True
    assert found.Residual == -math.inf
    assert found.RmsError > 0.0
    assert "FloorBound=True" in repr(found)


def test_cancel_setting_takes_its_arguments_by_name():
    power, phase = SETTINGS[0]
    P = readings(S, G, N0, power, phase)
    by_name = NPRIP.CreateCancelSetting(P=P, Phase=phase, Power=power)
    in_order = NPRIP.CreateCancelSetting(power, phase, P)
    assert same_double(by_name.Power, in_order.Power)
    assert same_double(by_name.Phase, in_order.Phase)


@pytest.mark.parametrize(
    "power, phase, P, match",
    [
        ([-math.inf, 0, 0, 3], [0, 0, 2, 4], [0, 1, 2],
         "^NPRIP.CreateCancelSetting: Power has 4 elements and P has 3; they must be as long$"),
        ([-math.inf, 0, 0], [0, 0, 2, 4], [0, 1, 2], "Phase has 4 elements and P has 3"),
        ([-math.inf, 0, 0], [0, 0, 2], [0, 1, 2], "fewer than four"),
        ([-math.inf, 0, 0, 3], [0, 0, 2, 4], [0, NAN, 2, 3],
         r"^NPRIP.CreateCancelSetting: P\[1\] is not finite \(nan\)$"),
        ([-math.inf, math.inf, 0, 3], [0, 0, 2, 4], [0, 1, 2, 3], "NaN or \\+inf"),
        ([0, 0, 0, 0, 0], [0, 1, 2, 3, 4], [0, 1, 2, 3, 4], "do not determine"),
        ([-math.inf, 0, 0, 0], [0, 0, math.pi / 2, math.pi], [0, -3.0103, -3.0103, -3.0103],
         "no probe gain"),
        ([-math.inf, 0, 0, 0, 3], [0, 0, 2.1, 4.2, 1], [7.5] * 5, "no probe gain"),
    ],
)
def test_cancel_setting_refuses_with_value_error(power, phase, P, match):
    with pytest.raises(ValueError, match=match):
        NPRIP.CreateCancelSetting(power, phase, P)


@pytest.mark.parametrize(
    "bad, name",
    [(None, "Power"), ("0 0 0 0", "Power"), ([True, False, True, True], "Power"),
     ([1j, 0, 0, 0], "Power")],
)
def test_cancel_setting_refuses_what_is_no_real_sequence(bad, name):
    with pytest.raises(TypeError, match=name):
        NPRIP.CreateCancelSetting(bad, [0, 0, 2, 4], [0, 1, 2, 3])
