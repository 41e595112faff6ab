import math


def same_double(actual, expected):
    """True when both are NaN or both are the same double (+0.0 and -0.0 differ)."""
    if math.isnan(expected):
        return math.isnan(actual)
    return actual == expected and math.copysign(1.0, actual) == math.copysign(1.0, expected)
