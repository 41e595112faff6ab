"""IPUtilities through the module: the outcome enumeration, and checks that
send traffic only to loopback, here and in a network namespace of their own."""
import collections.abc
import errno
import math
import os
import socket
import subprocess
import sys
import threading
import time

import pytest

from vantra import IPMath, IPUtilities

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
        IPUtilities.Report(address)


@pytest.mark.parametrize("addresses", [None, 127, [127], ["127.0.0.1", None]])
def test_a_list_that_is_not_of_texts_is_a_type_error(addresses):
    with pytest.raises(TypeError):
        IPUtilities.CheckReachability(addresses)


def test_many_hosts_give_a_report_each_in_order():
    reports = IPUtilities.CheckReachability(["127.0.0.1", "127.0.0.2", "127.0.0.1\0"])
    assert len(reports) == 3
    if reports[0].Outcome == Outcome.CheckNotPossible:
        assert not PRIVILEGED
        return
    for report, destination in zip(reports[:2], ["127.0.0.1", "127.0.0.2"]):
        assert report.Outcome == Outcome.Reachable
        assert report.Destination == destination
        assert report.Requests == 1
        assert 0 <= report.RoundTrip < 1
        assert report.LastError is None and report.SendError == 0
    assert reports[2].Outcome == Outcome.AddressNotFound
    assert math.isnan(reports[2].RoundTrip) and reports[2].Destination == ""
    assert IPUtilities.CheckReachability([]) == []


def test_report_of_a_check_whose_requests_cannot_leave():
    # A new network namespace's loopback is down: every send is refused.
    require_privileges()
    script = ("import vantra; r = vantra.IPUtilities.Report('127.0.0.1'); "
              "print(r.Outcome.name, r.Requests, r.SendError, r.RoundTrip, r.Destination)")
    result = subprocess.run(["unshare", "--net", sys.executable, "-c", script],
                            capture_output=True, text=True, timeout=60, check=True)
    assert result.stdout.split() == [
        "NoReply", "0", str(errno.ENETUNREACH), "nan", "127.0.0.1"]


Service = IPUtilities.ServiceOutcome


def test_service_outcomes_are_the_cpp_enumerators_in_order():
    assert list(Service.__members__) == [
        "Open", "Refused", "NoAnswer", "AddressNotFound", "CheckNotPossible"]
    assert [int(outcome) for outcome in Service.__members__.values()] == [0, 1, 2, 3, 4]


class Listener:
    """A listening socket on loopback; with `fill`, its accept queue is full
    first, so that further connects get no answer."""

    def __init__(self, family=socket.AF_INET, fill=False):
        host = "127.0.0.1" if family == socket.AF_INET else "::1"
        self.socket = socket.socket(family, socket.SOCK_STREAM)
        self.socket.bind((host, 0))
        self.socket.listen(0 if fill else 16)
        self.port = self.socket.getsockname()[1]
        self.clients = []
        if fill:
            for _ in range(3):
                client = socket.socket(family, socket.SOCK_STREAM)
                client.setblocking(False)
                client.connect_ex((host, self.port))
                self.clients.append(client)
            time.sleep(0.05)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for client in self.clients:
            client.close()
        self.socket.close()


def test_service_on_loopback_open_then_refused():
    with Listener() as listener:
        reports = IPUtilities.CheckService(["127.0.0.1", b"127.1", "no such host\0"],
                                           listener.port)
    assert [r.Outcome for r in reports] == [Service.Open, Service.Open, Service.AddressNotFound]
    assert reports[0].Destination == "127.0.0.1"
    assert reports[0].LastError == 0
    assert 0 <= reports[0].ConnectTime < 1
    assert reports[0].Stopped is False
    assert math.isnan(reports[2].ConnectTime)
    refused = IPUtilities.CheckService(("127.0.0.1",), listener.port, timeout=1)
    assert refused[0].Outcome == Service.Refused
    assert refused[0].LastError == errno.ECONNREFUSED


def test_service_on_ipv6_loopback():
    with Listener(socket.AF_INET6) as listener:
        [report] = IPUtilities.CheckService(["::1"], port=listener.port)
    assert report.Outcome == Service.Open
    assert report.Destination == "::1"


def test_service_waits_without_the_gil():
    # A full accept queue drops the SYN: the check waits its timeout, while
    # this thread counts.
    counted = []
    with Listener(fill=True) as listener:
        done = threading.Event()

        def count():
            while not done.is_set():
                counted.append(1)
                time.sleep(0.01)

        counter = threading.Thread(target=count)
        counter.start()
        started = time.monotonic()
        [report] = IPUtilities.CheckService(["127.0.0.1"], listener.port, timeout=0.5)
        elapsed = time.monotonic() - started
        done.set()
        counter.join()
    assert report.Outcome == Service.NoAnswer
    assert report.LastError == errno.ETIMEDOUT
    assert 0.5 <= elapsed < 1.5
    assert len(counted) >= 10


def test_service_hands_each_report_over_as_soon_as_it_is_final():
    told = []
    with Listener() as listener:
        # Open, not found, refused (nothing listens on 127.0.0.2).
        reports = IPUtilities.CheckService(
            ["127.0.0.1", "no such host\0", "127.0.0.2"], listener.port,
            on_report=lambda index, report: told.append((index, report.Outcome)))
    assert sorted(index for index, _ in told) == [0, 1, 2]
    assert told[0] == (1, Service.AddressNotFound)
    assert dict(told) == {i: r.Outcome for i, r in enumerate(reports)}


def test_service_callback_that_raises_ends_the_check_with_its_exception():
    class Enough(Exception):
        pass

    def stop_at_once(index, report):
        raise Enough(index)

    with Listener() as listener:
        with pytest.raises(Enough):
            IPUtilities.CheckService(["127.0.0.1", "127.0.0.2"], listener.port,
                                     on_report=stop_at_once)
        # Its sockets were released: the next check is as any other.
        [report] = IPUtilities.CheckService(["127.0.0.1"], listener.port)
    assert report.Outcome == Service.Open


def test_reachability_hands_each_report_over():
    told = []
    reports = IPUtilities.CheckReachability(
        ["no such host\0", b"no such host either\0"],
        on_report=lambda index, report: told.append((index, report)))
    assert sorted(index for index, _ in told) == [0, 1]
    assert all(report.Outcome == reports[index].Outcome for index, report in told)


@pytest.mark.parametrize("call", [
    lambda: IPUtilities.CheckService(["127.0.0.1"], 5025, on_report=1),
    lambda: IPUtilities.CheckReachability(["127.0.0.1"], on_report="print"),
    lambda: IPUtilities.CheckReachability("127.0.0.1", on_report=print),
], ids=["service-not-callable", "reachability-not-callable", "one-address"])
def test_on_report_must_be_a_callable_for_a_sequence(call):
    with pytest.raises(TypeError, match="on_report"):
        call()


@pytest.mark.parametrize("arguments, error", [
    (("127.0.0.1", 5025), TypeError),
    ((["127.0.0.1", 1], 5025), TypeError),
    ((None, 5025), TypeError),
    ((["127.0.0.1"], True), TypeError),
    ((["127.0.0.1"], 5025.0), TypeError),
    ((["127.0.0.1"], "5025"), TypeError),
    ((["127.0.0.1"], 65536), OverflowError),
    ((["127.0.0.1"], -1), OverflowError),
    ((["127.0.0.1"], 5025, -0.001), ValueError),
    ((["127.0.0.1"], 5025, float("nan")), ValueError),
    ((["127.0.0.1"], 5025, 3600.5), ValueError),
    ((["127.0.0.1"], 5025, "1"), TypeError),
    ((["127.0.0.1"], 5025, None), TypeError),
], ids=["one-string", "element-not-text", "none", "bool-port", "float-port", "text-port",
        "port-too-big", "negative-port", "negative-timeout", "nan-timeout", "long-timeout",
        "text-timeout", "none-timeout"])
def test_service_refuses_arguments_that_change_meaning(arguments, error):
    with pytest.raises(error, match="IPUtilities.CheckService"):
        IPUtilities.CheckService(*arguments)
class Hosts(collections.abc.Sequence):
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *hosts):
        self.hosts = hosts

    def __len__(self):
        return len(self.hosts)

    def __getitem__(self, index):
        return self.hosts[index]


def test_any_sequence_of_texts_is_a_list_of_hosts_and_reports_show_their_fields():
    reports = IPUtilities.CheckReachability(Hosts("127.0.0.1", b"127.0.0.2"))
    assert len(reports) == 2
    for report in reports:
        assert repr(report) == (
            f"IPUtilities.PingReport(Outcome=IPUtilities.PingOutcome.{report.Outcome.name}, "
            f"RoundTrip={report.RoundTrip!r}, Destination={report.Destination!r}, "
            f"Requests={report.Requests}, LastError=None, SendError=0, Stopped=False)")


INTERRUPTED = """
import os, signal, threading, time, vantra
u = vantra.IPUtilities
sent = []
def interrupt():
    time.sleep(0.5)
    sent.append(time.monotonic())
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt).start()
start = time.monotonic()
try:
    CALL
    print("returned", time.monotonic() - start)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - sent[0])
"""


CHECKS = [
    "u.CheckReachability('127.0.0.1')",
    "u.CheckReachability(['127.0.0.1', '127.0.0.2'])",
    "u.Report('127.0.0.1')",
    "u.Ping('127.0.0.1')",
    "u.CheckReachability(['127.0.0.1', '127.0.0.2'], on_report=lambda i, r: None)",
]


def run_silent(script):
    """`script` in a network namespace of its own whose loopback is up and
    ignores every echo request: each check would wait 10 s."""
    require_privileges()
    shell = ("ip link set lo up && echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all && "
             'exec "$0" -c "$1"')
    result = subprocess.run(["unshare", "--net", "sh", "-c", shell, sys.executable, script],
                            capture_output=True, text=True, timeout=60, check=True)
    return result.stdout.split()


@pytest.mark.parametrize("call", CHECKS)
def test_ctrl_c_stops_a_check_within_100_ms(call):
    what, seconds = run_silent(INTERRUPTED.replace("CALL", call))
    assert what == "interrupted", what
    assert float(seconds) < 0.1


# SIGUSR1, whose handler returns, at 0.2 s and a timer every 0.1 s leave the
# check waiting: only the SIGINT at 0.5 s ends it.
UNDISTURBED = INTERRUPTED.replace("import os, signal, threading, time, vantra", """
import os, signal, threading, time, vantra
signal.signal(signal.SIGUSR1, lambda number, frame: None)
signal.signal(signal.SIGALRM, lambda number, frame: None)
signal.setitimer(signal.ITIMER_REAL, 0.1, 0.1)
threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGUSR1)).start()""")


@pytest.mark.parametrize("call", CHECKS)
def test_a_signal_whose_handler_returns_leaves_a_check_running(call):
    what, seconds = run_silent(UNDISTURBED.replace("CALL", call))
    assert what == "interrupted", f"{call} returned after {seconds} s"


@pytest.mark.parametrize(
    "value, shown",
    [
        (IPUtilities.PingOutcome.NoReply, "IPUtilities.PingOutcome.NoReply"),
        (IPUtilities.ServiceOutcome.Refused, "IPUtilities.ServiceOutcome.Refused"),
        (IPMath.FIRFitRoad.QR, "IPMath.FIRFitRoad.QR"),
        (IPMath.FIRNorm.Max, "IPMath.FIRNorm.Max"),
    ],
)
def test_every_enum_shows_its_qualified_name(value, shown):
    assert repr(value) == shown


def test_the_service_report_shows_its_outcome_as_the_enum_does():
    report = IPUtilities.CheckService(["127.0.0.1"], 1, 0.5)[0]
    assert repr(report).startswith(
        f"IPUtilities.ServiceReport(Outcome=IPUtilities.ServiceOutcome.{report.Outcome.name}, ")


def test_the_attempts_and_their_timeout_are_options_of_either_form():
    assert (IPUtilities.CheckReachability("127.0.0.1", attempts=1, timeout=0.5)
            == IPUtilities.PingOutcome.Reachable)
    [report] = IPUtilities.CheckReachability(["127.0.0.1"], attempts=100, timeout=0.001)
    assert report.Outcome == IPUtilities.PingOutcome.Reachable and report.Requests == 1


@pytest.mark.parametrize(
    "options, error, message",
    [
        (dict(attempts=0), ValueError, "^IPUtilities.CheckReachability: Attempts must be 1 to 100"),
        (dict(attempts=101), ValueError, "Attempts must be 1 to 100, not 101"),
        (dict(timeout=0.0), ValueError, "timeout must be 0.001 to 3600 seconds"),
        (dict(timeout=math.nan), ValueError, "timeout must be"),
        (dict(attempts="4"), TypeError, "attempts"),
        (dict(attempts=True), TypeError, "attempts"),
        (dict(timeout="1"), TypeError, "timeout"),
    ],
)
def test_options_out_of_range_or_of_another_type_are_refused(options, error, message):
    with pytest.raises(error, match=message):
        IPUtilities.CheckReachability(["127.0.0.1"], **options)
