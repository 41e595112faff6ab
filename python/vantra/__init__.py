"""Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.

The classes live in the compiled module vantra._vantra, which calls the shared
libraries; this package re-exports them and carries their types (py.typed).
vantra.calibration runs the I/Q calibration loop (calibrate_iq) over them.
"""
from vantra._vantra import (  # noqa: F401 (the package's names)
    IPMath,
    IPUtilities,
    NPRIP,
    __version__,
    cancelmath_version,
    hwmath_version,
)
