"""Ctrl-C during a long CreateFIRFilter, CreateFIRFit or CreateIQCorrection:
the design stops and KeyboardInterrupt is raised at once; a signal whose
handler raises nothing leaves the design running, and its result as it would
be without it; a handler that raises ends the design with its exception."""
import subprocess
import sys

import pytest

# Points over `band` of the whole band around 0 with the response of a
# fractional delay: the whole band solves the fit's normal equations, a
# narrow one takes QR of the stored matrix, fewer points than taps the
# least-norm QR. Each design takes seconds.
COMMON = """
import os, signal, threading, time
import numpy as np
from vantra import IPMath
def design(taps, points, band):
    F = 1000.0 * band * (np.arange(points) / points - 0.5)
    return 1000.0, taps, np.exp(-2j * np.pi * F * 3.3 / 1000.0), F
def readings(taps, points):
    # The Q path j*beta*exp(j*theta) relative to the I path, in dB.
    F = 1000.0 * (np.arange(points) / points - 0.5)
    beta = 1.02 + 0.01 * np.sin(F / 97.0)
    theta = 0.03 * F / 1000.0
    IQ = 20.0 * np.log10(np.abs(1.0 + 1j * beta * np.exp(1j * theta)))
    return 1000.0, taps, F, np.zeros(points), 20.0 * np.log10(beta), IQ
def signal_after(seconds, number):
    def send():
        time.sleep(seconds)
        sent.append(time.monotonic())
        os.kill(os.getpid(), number)
    threading.Thread(target=send).start()
sent = []
"""

INTERRUPTED = COMMON + """
signal_after(0.3, signal.SIGINT)
try:
    CALL
    print("returned", 0)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - sent[0])
"""


@pytest.mark.parametrize("call", [
    "IPMath.CreateFIRFilter(*design(2048, 8192, 0.8))",
    "IPMath.CreateFIRFit(*design(4096, 16384, 1.0))",
    "IPMath.CreateFIRFit(*design(1024, 8192, 0.3), Lambda=1e-12)",
    "IPMath.CreateFIRFit(*design(8192, 1024, 0.8), W=np.ones(1024))",
    "IPMath.CreateIQCorrection(*readings(4096, 16384))",
])
def test_ctrl_c_raises_keyboard_interrupt_at_once(call):
    result = subprocess.run([sys.executable, "-c", INTERRUPTED.replace("CALL", call)],
                            capture_output=True, text=True, timeout=120, check=True)
    what, seconds = result.stdout.split()
    assert what == "interrupted", "the design ended before the signal: " + result.stdout
    print(f"{call}: KeyboardInterrupt {float(seconds) * 1e3:.1f} ms after SIGINT")
    # The design itself stops within 50 ms; the bound leaves room for a loaded
    # machine.
    assert float(seconds) < 1.0


# The design goes on through a signal whose handler returns, and gives what
# it gives without the signal.
IGNORED = COMMON + """
signal.signal(signal.SIGUSR1, lambda number, frame: None)
args = design(512, 4096, 0.8)
expected = IPMath.CALL(*args)
signal_after(0.05, signal.SIGUSR1)
result = IPMath.CALL(*args)
same = np.array_equal(np.asarray(TAPS(result)).view(np.uint64), np.asarray(TAPS(expected)).view(np.uint64))
print("same" if same else "different")
"""


@pytest.mark.parametrize("call, taps", [
    ("CreateFIRFilter", "lambda r: r"),
    ("CreateFIRFit", "lambda r: r.Taps"),
])
def test_a_signal_whose_handler_raises_nothing_changes_nothing(call, taps):
    script = IGNORED.replace("CALL", call).replace("TAPS", "(" + taps + ")")
    result = subprocess.run([sys.executable, "-c", script],
                            capture_output=True, text=True, timeout=120, check=True)
    assert result.stdout.split() == ["same"]


# A timer every 0.2 s whose handler returns: the design is neither stopped nor
# started again, and takes about the time it takes alone.
PERIODIC = COMMON + """
signal.signal(signal.SIGALRM, lambda number, frame: None)
args = ARGS
start = time.monotonic()
expected = IPMath.CALL(*args)
alone = time.monotonic() - start
signal.setitimer(signal.ITIMER_REAL, 0.2, 0.2)
start = time.monotonic()
result = IPMath.CALL(*args)
timed = time.monotonic() - start
signal.setitimer(signal.ITIMER_REAL, 0)
same = np.array_equal(np.asarray(TAPS(result)).view(np.uint64), np.asarray(TAPS(expected)).view(np.uint64))
print("same" if same else "different", alone, timed)
"""


@pytest.mark.parametrize("call, args, taps", [
    ("CreateFIRFilter", "design(768, 8192, 0.8)", "lambda r: r"),
    ("CreateIQCorrection", "readings(4096, 16384)", "lambda r: r.Taps"),
])
def test_a_periodic_timer_whose_handler_returns_lets_the_design_finish(call, args, taps):
    script = (PERIODIC.replace("CALL", call).replace("ARGS", args)
              .replace("TAPS", "(" + taps + ")"))
    result = subprocess.run([sys.executable, "-c", script],
                            capture_output=True, text=True, timeout=60, check=True)
    same, alone, timed = result.stdout.split()
    print(f"{call}: {float(alone):.2f} s alone, {float(timed):.2f} s under the timer")
    assert same == "same"
    assert float(alone) > 0.3, "the design is too short to meet the timer"
    assert float(timed) < 2 * float(alone) + 0.5


# A handler that raises ends the design with its own exception, at once.
RAISING = COMMON + """
class Stop(Exception):
    pass
def stop(number, frame):
    raise Stop()
signal.signal(signal.SIGUSR1, stop)
signal_after(0.3, signal.SIGUSR1)
try:
    IPMath.CreateFIRFilter(*design(2048, 8192, 0.8))
    print("returned", 0)
except Stop:
    print("raised", time.monotonic() - sent[0])
"""


def test_a_handler_that_raises_ends_the_design_with_its_exception():
    result = subprocess.run([sys.executable, "-c", RAISING],
                            capture_output=True, text=True, timeout=120, check=True)
    what, seconds = result.stdout.split()
    assert what == "raised", "the design ended before the signal: " + result.stdout
    assert float(seconds) < 1.0
