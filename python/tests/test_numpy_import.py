"""Ctrl-C at any moment of the module's import and first call leaves the
module working: NumPy comes in with the module, and a SIGINT during that
import is held back until NumPy is whole, so that no half-made numpy (one
without numpy.dtype) stays behind for every later call."""
import subprocess
import sys

import pytest

SCRIPT = """
import os, signal, sys, threading, time
interrupted = False
try:
    threading.Timer(float(sys.argv[1]), os.kill, (os.getpid(), signal.SIGINT)).start()
    import vantra
    vantra.IPMath.CreateFIRFilter(1000.0, 4, [1.0, 1.0], [0.0, 100.0])
    time.sleep(5)
except KeyboardInterrupt:
    interrupted = True
import numpy as np
import vantra
taps = vantra.IPMath.CreateFIRFilter(1000.0, 4, np.ones(2), np.array([0.0, 100.0]))
print("interrupted" if interrupted else "missed", taps.dtype, len(taps))
"""


# The first import of NumPy takes about 50 ms here: the signal falls before,
# in and after it.
@pytest.mark.parametrize("delay_ms", range(0, 100, 3))
def test_ctrl_c_during_the_first_import_and_call_leaves_the_module_working(delay_ms):
    result = subprocess.run([sys.executable, "-c", SCRIPT, str(delay_ms / 1000.0)],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["interrupted", "complex128", "4"]
