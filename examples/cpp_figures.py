"""The figures that the C++ programs print, read from their output, for the
documentation's figure check: the programs of the build whose vantra module
is imported, built with their targets `iq_refinement`, `measurement_host`,
`hwmath_iq_receive_tests` and `hwmath_fir_fit_minimax_tests`.

    python3 cpp_figures.py
"""
import pathlib
import re
import subprocess

import vantra

# vantra is BUILD/python/package/vantra/__init__.py
BUILD = pathlib.Path(vantra.__file__).resolve().parents[3]
MINIMAX_FIXTURE = (pathlib.Path(__file__).resolve().parents[1] / "hwmath" / "tests" / "data" /
                   "fir_fit_minimax.txt")


def run(program, *arguments):
    # Only the printed figures count: the host's exit status is the echo
    # check's, which a machine without ICMP permission fails.
    return subprocess.run([str(BUILD / program), *arguments], capture_output=True,
                          text=True).stdout


def number(pattern, text):
    return float(re.search(pattern, text)[1])


def minimax(found):
    """Per design of the linear programs' fixture, named as lowpass_8x64:
    the program's optimum (its lower bound), and the test's fits, Newton
    steps and MaxError over that optimum."""
    lower = dict(re.findall(r"^case (.+)\n(?:(?!points).*\n)*?lower (\S+)$",
                            MINIMAX_FIXTURE.read_text(), re.MULTILINE))
    printed = run("hwmath/hwmath_fir_fit_minimax_tests", "--gtest_filter=*AgainstLinearProgram*")
    for name, fits, steps, ratio in re.findall(
            r"^(\S.*?) +(\d+) fits +(\d+) steps, ([0-9.]+) of the optimum", printed, re.MULTILINE):
        key = name.replace(" ", "_")
        found[f"optimum_{key}"] = float.fromhex(lower[name])
        found[f"fits_{key}"] = float(fits)
        found[f"steps_{key}"] = float(steps)
        found[f"ratio_{key}"] = float(ratio)


def receive_conventions(found):
    """receive_NAME: the receive test's worst image rejection, dB, of each
    convention (AsMade, ConjugatedTaps ...) on its time-domain demodulator."""
    printed = run("hwmath/hwmath_iq_receive_tests", "--gtest_filter=*ReceiveConvention*")
    for name, value in re.findall(r"^(\w+): worst image rejection ([-0-9.]+) dB", printed,
                                  re.MULTILINE):
        found[f"receive_{name}"] = float(value)


def figures():
    """refinement_*: iq_refinement's worst image rejection, dB; host_*: the
    wideband calibration of measurement_host --demo, dB; the receive
    conventions (`receive_conventions`) and the minimax table's columns
    (`minimax`)."""
    refinement = run("examples/iq_refinement")
    # The demonstrations need no network: the one host is the loopback.
    host = run("examples/measurement_host", "--demo", "--attempts", "1", "127.0.0.1")
    found = {
        "refinement_uncorrected_db": number(r"uncorrected ([-0-9.]+) dB", refinement),
        "refinement_open_loop_db": number(r"open loop ([-0-9.]+) dB", refinement),
        "refinement_one_round_db": number(r"after one round ([-0-9.]+) dB", refinement),
        "host_uncorrected_db": number(r"([-0-9.]+) dB uncorrected", host),
        "host_taps_db": number(r"([-0-9.]+) dB with the taps", host),
        "host_one_round_db": number(r"image readings: ([-0-9.]+) dB", host),
    }
    receive_conventions(found)
    minimax(found)
    return found


if __name__ == "__main__":
    for name, value in figures().items():
        print(f"{name} {value:.6g}")
