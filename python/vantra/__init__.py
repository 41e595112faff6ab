"""Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.

The classes live in the compiled module vantra._vantra, which calls the shared
libraries; this package re-exports them and carries their types (py.typed).
apply_fir and apply_iq_correction apply taps to samples, in NumPy.
"""
from vantra._vantra import (  # noqa: F401 (the package's names)
    IPMath,
    IPUtilities,
    NPRIP,
    __version__,
    cancelmath_version,
    hwmath_version,
)
from vantra._taps import apply_fir, apply_iq_correction  # noqa: F401
