"""What the module refuses to read, rather than read as something else: each
refusal names the argument, and errors that are not about the argument (no
memory) come through as they are."""
import datetime
import pathlib

import numpy as np
import pytest

from vantra import IPMath, IPUtilities, NPRIP

DESIGN = dict(fs=1000, nTaps=1, H=[1j, 2.0], F=[0.0, 100.0])


def design(**changes):
    return IPMath.CreateFIRFilter(**{**DESIGN, **changes})


# (argument, value, error, the start of the message after "IPMath.CreateFIRFilter: ")
REFUSED = [
    ("H", None, TypeError, "H must be a sequence of numbers, not None"),
    ("F", None, TypeError, "F must be a sequence of numbers, not None"),
    ("H", [1j, None], TypeError, "H must hold numbers, not Python objects"),
    ("F", [0.0, None], TypeError, "F must hold numbers, not Python objects"),
    ("H", ["1", "2"], TypeError, "H must hold numbers, not strings"),
    ("F", ["a", 1], TypeError, "F must hold numbers, not strings"),
    ("H", "12", TypeError, "H must be a sequence of numbers, not str"),
    ("F", b"12", TypeError, "F must be a sequence of numbers, not bytes"),
    ("H", [True, False], TypeError, "H must hold numbers, not booleans"),
    ("H", [object(), object()], TypeError, "H must hold numbers, not Python objects"),
    ("H", [2**70, 1], TypeError, "H must hold numbers, not Python objects"),
    ("F", np.array(["2026-01-01", "2026-01-02"], dtype="datetime64[D]"), TypeError,
     "F must hold numbers, not dates or times"),
    ("F", np.array([1, 2], dtype="timedelta64[s]"), TypeError,
     "F must hold numbers, not dates or times"),
    ("F", [datetime.date(2026, 1, 1), datetime.date(2026, 1, 2)], TypeError,
     "F must hold numbers, not Python objects"),
    ("H", np.ma.array([1j, 2.0], mask=[False, True]), TypeError, "H is a masked array"),
    ("F", np.ma.array([0.0, 100.0]), TypeError, "F is a masked array"),
    ("F", [0.0, 100.0 + 1j], TypeError, "F must hold real numbers, not complex ones"),
    ("F", np.array([0.0, 100.0], dtype=complex), TypeError,
     "F must hold real numbers, not complex ones"),
    ("H", [[1j], [2.0, 3.0]], ValueError, "H must be one-dimensional: H[0] is a list, not a number"),
    ("F", (0.0, np.zeros(3)), ValueError, "F must be one-dimensional: F[1] is a ndarray"),
    ("H", np.ones((2, 1)), ValueError, "H must be one-dimensional, not 2-dimensional"),
    ("nTaps", True, TypeError, "nTaps must be an integer, not bool"),
    ("nTaps", np.bool_(True), TypeError, "nTaps must be an integer, not bool"),
    ("nTaps", 1.0, TypeError, "nTaps must be an integer, not float"),
    ("nTaps", "1", TypeError, "nTaps must be an integer, not str"),
    ("nTaps", None, TypeError, "nTaps must be an integer, not NoneType"),
    ("nTaps", 2**63, OverflowError,
     "nTaps (9223372036854775808) does not fit a signed 64-bit integer"),
    ("nTaps", -2**15 - 1, OverflowError, "nTaps (-32769) does not fit a signed 16-bit count"),
    ("fs", True, TypeError, "fs must be a real number, not bool"),
    ("fs", "1000", TypeError, "fs must be a real number, not str"),
    ("fs", 1000j, TypeError, "fs must be a real number, not complex"),
    ("fs", np.complex128(1000), TypeError, "fs must be a real number, not complex128"),
]


@pytest.mark.parametrize("name, value, error, message", REFUSED)
def test_refused_input_names_the_argument(name, value, error, message):
    with pytest.raises(error) as raised:
        design(**{name: value})
    assert str(raised.value).startswith("IPMath.CreateFIRFilter: " + message)


# Integers and reals of every kind that mean what they say.
@pytest.mark.parametrize(
    "changes",
    [dict(nTaps=np.int16(1)), dict(nTaps=np.uint8(1)), dict(fs=np.float32(1000)),
     dict(fs=1000.0), dict(fs=np.int64(1000))],
    ids=["numpy-int16-nTaps", "numpy-uint8-nTaps", "float32-fs", "float-fs", "int64-fs"])
def test_numpy_scalars_are_the_numbers_they_hold(changes):
    assert design(**changes).tobytes() == design().tobytes()


class Counted:
    """A sequence that claims a length and counts the elements read from it."""

    def __init__(self, length):
        self.length, self.reads = length, 0

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[k] for k in range(*index.indices(self.length))]
        if not 0 <= index < self.length:
            raise IndexError(index)
        self.reads += 1
        return 0.0


def test_too_long_a_sequence_is_refused_before_any_element_is_read():
    H = Counted(30_000_000)
    with pytest.raises(ValueError, match="H has 30000000 elements, at most 32767$"):
        design(H=H)
    assert H.reads == 0


def test_a_sequence_inside_a_list_is_refused_before_any_element_is_read():
    inner = Counted(30_000_000)
    with pytest.raises(ValueError, match="H must be one-dimensional: H.0. is a Counted"):
        design(H=[inner])
    assert inner.reads == 0


def test_only_the_frequencies_of_the_points_are_read():
    F = Counted(30_000_000)
    assert design(F=F).tolist() == design(F=[0.0, 0.0]).tolist()
    assert F.reads == 2


class NoMemory:
    """Array-like input whose conversion runs out of memory."""

    def __array__(self, dtype=None):
        raise MemoryError("no memory for the array")


@pytest.mark.parametrize("name", ["H", "F"])
def test_running_out_of_memory_is_a_memory_error(name):
    with pytest.raises(MemoryError, match="no memory for the array"):
        design(**{name: NoMemory()})


# Every function of real readings names the reading it refuses.
READINGS = [
    (IPMath.CalculateBeta, "IPMath.CalculateBeta", ["i", "q", "iq"]),
    (IPMath.CalculateTheta, "IPMath.CalculateTheta", ["i", "q", "iq"]),
    (NPRIP.CalculateProbe1Phase, "NPRIP.CalculateProbe1Phase", ["power"]),
    (NPRIP.CalculateProbe1Power, "NPRIP.CalculateProbe1Power", ["power"]),
    (NPRIP.CalculateProbe2Phase, "NPRIP.CalculateProbe2Phase", ["p1", "p2"]),
    (NPRIP.CalculateCancelPhase, "NPRIP.CalculateCancelPhase", ["p1", "p2"]),
    (NPRIP.CalculateFinalPhase, "NPRIP.CalculateFinalPhase", ["p1", "p2", "p3", "p4"]),
    (NPRIP.CalculateFinalPower, "NPRIP.CalculateFinalPower", ["p1", "p2", "p3", "p4"]),
]


@pytest.mark.parametrize("function, qualified, names", READINGS, ids=[r[1] for r in READINGS])
@pytest.mark.parametrize("value, shown", [("0", "str"), (None, "NoneType"), (True, "bool"),
                                          (1j, "complex"), ([0.0], "list")])
def test_a_reading_that_is_no_real_number_is_named(function, qualified, names, value, shown):
    for refused in names:
        readings = {name: value if name == refused else 0.0 for name in names}
        with pytest.raises(TypeError) as raised:
            function(**readings)
        assert str(raised.value) == f"{qualified}: {refused} must be a real number, not {shown}"


@pytest.mark.parametrize("function", [IPUtilities.Ping, IPUtilities.Report,
                                      IPUtilities.CheckReachability])
def test_an_address_is_named_when_refused(function):
    qualified = "IPUtilities." + function.__name__
    # CheckReachability takes a sequence of them too, and says so.
    with pytest.raises(TypeError,
                       match=f"^{qualified}: address must be (a sequence of )?str or bytes, not int$"):
        function(127)
    with pytest.raises(ValueError, match=f"^{qualified}: address is no valid text: .*surrogates"):
        function("\udc80")


def test_an_element_of_the_addresses_is_named_when_refused():
    with pytest.raises(ValueError, match=r"^IPUtilities.CheckReachability: address\[1\] is no valid"):
        IPUtilities.CheckReachability(["127.0.0.1", "\udc80"])
    with pytest.raises(TypeError, match=r"address\[0\] must be str or bytes, not NoneType$"):
        IPUtilities.CheckReachability((None,))
    with pytest.raises(TypeError, match="address must be a sequence of str or bytes, not set$"):
        IPUtilities.CheckReachability({"127.0.0.1"})


MISUSE = pathlib.Path(__file__).resolve().parent / "typed_misuse.py"


@pytest.mark.parametrize(
    "call", [line.split("  #")[0] for line in MISUSE.read_text().splitlines()
             if line.endswith("# refused")])
def test_what_mypy_refuses_the_module_refuses_with_type_error(call):
    with pytest.raises(TypeError):
        eval(call, {"IPMath": IPMath, "IPUtilities": IPUtilities})
