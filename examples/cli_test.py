"""The example program as fping is: its exit status (0 all answered, 1 some
did not, 2 a name not found, 3 a usage error), --version, --demo, --, the
options and their errors, the reasons given for text that is no host, and the
service check's attempts, against
listening sockets of this script on loopback. No name is looked up: the one
unknown host holds spaces, which the resolver refuses without asking.

    python3 cli_test.py MEASUREMENT_HOST
"""
import socket
import subprocess
import sys
import time

PROGRAM = sys.argv[1]
failures = []


def run(*arguments):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=60)


def check(name, result, status, stdout=(), stderr=(), absent=()):
    problems = []
    if result.returncode != status:
        problems.append(f"exit status {result.returncode}, not {status}")
    problems += [f"no {text!r} in the output" for text in stdout if text not in result.stdout]
    problems += [f"no {text!r} in the errors" for text in stderr if text not in result.stderr]
    problems += [f"{text!r} in the output" for text in absent if text in result.stdout]
    if problems:
        failures.append(f"{name}: {'; '.join(problems)}\n{result.stdout}{result.stderr}")


def listener(backlog=16):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(backlog)
    return server, server.getsockname()[1]


check("version", run("--version"), 0, stdout=["hwmath", "cancelmath"])
check("help", run("--help"), 0, stdout=["usage:", "--port"])
for name, arguments in [
        ("unknown option", ["--bogus", "127.0.0.1"]),
        ("port without a value", ["--port"]),
        ("port too large", ["--port", "70000"]),
        ("port no number", ["--port=50x"]),
        ("no attempts", ["--port", "1", "--attempts", "0"]),
        ("negative timeout", ["--port", "1", "--timeout", "-1"]),
        ("echo timeout of 0", ["--timeout", "0", "127.0.0.1"])]:
    check(name, run(*arguments), 3, stderr=["measurement_host:", "usage:"],
          absent=["IQ calibration"])

server, port = listener()
with server:
    check("open", run("--port", str(port), "127.0.0.1"), 0,
          stdout=["open"], absent=["IQ calibration"])
    check("with the demonstrations", run("--demo", f"--port={port}", "--", "127.0.0.1"), 0,
          stdout=["IQ calibration", "Equaliser", "a block of 256 samples", "open"])
    check("open and unknown", run("--port", str(port), "127.0.0.1", "no such host"),
          2, stdout=["not found", "no address for this name"])
    # What is wrong with text that leads nowhere, said of the text itself, by
    # either check.
    texts = ["", "300.1.1.1", "127.0.0.1:8765", "[::1]", "[::1]:8765", "1.2.3.4.5", "2001::2::1",
             "fe80::1%no-such-interface"]
    for arguments in [["--port", str(port), "--"], ["--"]]:
        result = run(*arguments, *texts)
        check(f"reasons {arguments[:-1]}", result, 2, stdout=[
            "empty address text", "300 is out of range (0 to 255)",
            "an address with a port", "an address in brackets", "more than four dotted parts",
            "not an IPv6 address", 'no interface "no-such-interface"'],
            absent=["no IPv4 address"])
        reasons = [line for line in result.stdout.splitlines() if "not found" in line]
        if len(reasons) != len(texts) or any(line.rstrip().endswith("not found")
                                             for line in reasons):
            failures.append(f"reasons: a host not found without its reason\n{result.stdout}")
check("refused", run("--port", str(port), "127.0.0.1"), 1, stdout=["refused"])
check("after --", run("--port", str(port), "--", "--no such option"), 2,
      stdout=["--no such option", "not found"])

# A full accept queue drops the SYNs: three attempts of 0.2 s, no answer.
server, port = listener(0)
clients = []
for _ in range(3):
    client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    client.setblocking(False)
    client.connect_ex(("127.0.0.1", port))
    clients.append(client)
time.sleep(0.05)
started = time.monotonic()
result = run("--port", str(port), "--attempts", "3", "--timeout", "0.2",
             "127.0.0.1")
elapsed = time.monotonic() - started
check("three attempts", result, 1, stdout=["no answer", " 3 "])
if not 0.6 <= elapsed < 3:
    failures.append(f"three attempts of 0.2 s took {elapsed:.3f} s")
for client in clients:
    client.close()
server.close()

# The echo check takes --timeout and --attempts too (what they do to a silent
# host, the library's tests show; here only loopback is checked).
check("echo attempts", run("--attempts", "2", "--timeout", "0.2", "127.0.0.1"), 0,
      stdout=["up to 2 attempt(s) of 0.200 s", "reachable"])

for failure in failures:
    print("FAILED", failure)
print(f"{len(failures)} failure(s)")
sys.exit(1 if failures else 0)
