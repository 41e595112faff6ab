"""Instrument measurement math: IPMath and IPUtilities of hwmath, NPRIP of cancelmath.

The classes live in the compiled module vantra._vantra, which calls the shared
libraries; this package re-exports them and carries their types (py.typed).
vantra.calibration runs the I/Q calibration loop (calibrate_iq) over them.
apply_fir and apply_iq_correction apply taps to samples, in NumPy.
"""
import signal as _signal
import threading as _threading


def _import_numpy() -> None:
    """NumPy, which the module reads arrays with, imported now and whole.

    Imported at the first call instead, a Ctrl-C that fell in that import left
    a half-made numpy (without numpy.dtype) for the rest of the process. A
    SIGINT during it is held back, and delivered once NumPy is in.
    """
    handler = _signal.getsignal(_signal.SIGINT)
    if _threading.current_thread() is not _threading.main_thread() or handler is None:
        import numpy  # noqa: F401 (Python delivers no signal here to hold back)
        return
    held = []
    _signal.signal(_signal.SIGINT, lambda number, frame: held.append(number))
    try:
        import numpy  # noqa: F401,F811
    finally:
        _signal.signal(_signal.SIGINT, handler)
    if held:
        _signal.raise_signal(_signal.SIGINT)


_import_numpy()
del _import_numpy

from vantra._vantra import (  # noqa: E402,F401 (the package's names)
    IPMath,
    IPUtilities,
    NPRIP,
    __version__,
    cancelmath_version,
    hwmath_version,
)
from vantra._taps import apply_fir, apply_iq_correction  # noqa: F401
