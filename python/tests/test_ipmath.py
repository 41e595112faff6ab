"""IPMath.CalculateBeta and CalculateTheta through the module: the worked values."""
import math

import pytest

from conftest import same_double
from vantra import IPMath

NAN = math.nan

# Values of a correctly rounded pow and asin, which glibc's are.
BETA = [
    ((-10, -10.5, 0), 0.9440608762859234),
    ((0, 1, 0), 1.1220184543019633),
    ((0, 20, 0), 10.0),
    ((0, -20, 0), 0.1),
    ((3, 3, NAN), 1.0),
    ((0, NAN, 0), NAN),
    ((0, 6200, 0), math.inf),
]

THETA = [
    ((0, 0, 0), 0.5235987755982989),
    ((0, 20, 20), 0.050020856805770016),
    ((0, 0, 10), NAN),
    ((0, 0, -10000), 1.5707963267948966),
    ((0, 0, 3.010299956639812), -2.220446049250313e-16),
    ((0, 0, NAN), NAN),
    ((0, 6200, 0), NAN),
]


@pytest.mark.parametrize("readings, expected", BETA)
def test_beta_is_the_worked_value(readings, expected):
    assert same_double(IPMath.CalculateBeta(*readings), expected)


@pytest.mark.parametrize("readings, expected", THETA)
def test_theta_is_the_worked_value(readings, expected):
    assert same_double(IPMath.CalculateTheta(*readings), expected)


@pytest.mark.parametrize(
    "readings, expected", [((-20, -21, -18), 0.11776702236557), ((0, 0, 2.553528823660938), 0.1)]
)
def test_theta_meets_the_approximate_worked_value(readings, expected):
    assert IPMath.CalculateTheta(*readings) == pytest.approx(expected, abs=1e-14)


def test_arguments_go_by_their_names():
    assert IPMath.CalculateBeta(iq=5.0, q=1.0, i=0.0) == IPMath.CalculateBeta(0.0, 1.0, 5.0)
    assert IPMath.CalculateTheta(q=20, iq=20, i=0) == 0.050020856805770016


def test_an_instance_reaches_the_static_functions():
    assert IPMath().CalculateBeta(0, 20, 0) == 10.0


def test_a_reading_that_is_no_number_is_a_type_error():
    with pytest.raises(TypeError):
        IPMath.CalculateBeta("0", 1, 0)
