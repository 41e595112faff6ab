"""IPUtilities through the module: the outcome enumeration, and checks that
send traffic only to loopback, here and in a network namespace of their own."""
import os
import subprocess
import sys

import pytest

from vantra import IPUtilities

Outcome = IPUtilities.PingOutcome
PRIVILEGED = os.geteuid() == 0


def require_privileges():
    """Root sends ICMP echo on any system and may make network namespaces."""
    if PRIVILEGED:
        return
    message = "needs root: ICMP echo sockets and network namespaces"
    if os.environ.get("VANTRA_REQUIRE_PRIVILEGED_TESTS") == "1":
        pytest.fail(message)
    pytest.skip(message)


def test_outcomes_are_the_cpp_enumerators_in_order():
    assert list(Outcome.__members__) == [
        "Reachable", "NoReply", "AddressNotFound", "CheckNotPossible"]
    assert [int(outcome) for outcome in Outcome.__members__.values()] == [0, 1, 2, 3]
    assert Outcome.NoReply.name == "NoReply"


@pytest.mark.parametrize("address", ["127.0.0.1", b"127.0.0.1", "127.1"],
                         ids=["text", "bytes", "short-form"])
def test_loopback_answers(address):
    outcome = IPUtilities.CheckReachability(address)
    if PRIVILEGED:
        assert outcome == Outcome.Reachable
    else:
        assert outcome in (Outcome.Reachable, Outcome.CheckNotPossible)
    assert IPUtilities.Ping(address) is True
    assert IPUtilities().Ping(address=address) is True


def test_text_with_a_nul_character_is_no_address():
    require_privileges()
    assert IPUtilities.CheckReachability("127.0.0.1\0") == Outcome.AddressNotFound
    assert IPUtilities.Ping("127.0.0.1\0") is False


def test_loopback_that_is_down_gives_no_reply():
    # A new network namespace has its own loopback, and it is down.
    require_privileges()
    script = ("import vantra; u = vantra.IPUtilities; "
              "print(u.CheckReachability('127.0.0.1').name, u.Ping('127.0.0.1'))")
    result = subprocess.run(["unshare", "--net", sys.executable, "-c", script],
                            capture_output=True, text=True, timeout=60, check=True)
    assert result.stdout.split() == ["NoReply", "False"]


@pytest.mark.parametrize("address", [None, 127, ["127.0.0.1"]])
def test_an_address_that_is_no_text_is_a_type_error(address):
    with pytest.raises(TypeError):
        IPUtilities.Ping(address)
    with pytest.raises(TypeError):
        IPUtilities.CheckReachability(address)
