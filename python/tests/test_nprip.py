"""NPRIP through the module: the worked values of the cancellation procedure."""
import math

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
