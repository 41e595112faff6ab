#!/usr/bin/python3
"""Every figure that the README and the guides quote from an example, against
what the example computes today, and each picture against the one drawn again.

A figure is marked in the markdown by a comment right after it:
``34.8<!-- figure fir_fit_plot.plain_tap_norm -->`` quotes the value
``plain_tap_norm`` of ``examples/fir_fit_plot.py``'s ``figures()``. The written
figure holds when it is the computed value rounded to as many significant
digits as it is written with, give or take one unit in its last digit (so
that "+38.5 dB" admits 38.4 to 38.6). A block marked
``<!-- output of examples/x.py --check -->`` on the line before it must be
what that command prints, to the character. A picture holds when the one drawn
again has the same pixels.

    check_figures.py [--picture COMMITTED DRAWN]...
"""
import argparse
import importlib
import math
import os
import pathlib
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # the examples stay free of __pycache__

ROOT = pathlib.Path(__file__).resolve().parents[2]
# A figure may carry the typographic minus, U+2212.
MARK = re.compile(r"([-+\u2212]?[0-9]+(?:\.[0-9]+)?(?:e[-+]?[0-9]+)?)<!-- figure (\w+)\.([\w.]+) -->")


def holds(written, value):
    written = written.replace("\u2212", "-")
    mantissa = written.lstrip("+-").split("e")[0]
    digits = len(mantissa.replace(".", "").lstrip("0")) or 1
    number = float(written)
    if number == 0 or value == 0:
        return number == value
    unit = 10 ** (math.floor(math.log10(abs(number))) - digits + 1)
    return abs(value - number) <= unit * 1.5


def outputs():
    """Each block marked "<!-- output of SCRIPT ARGS -->" on the line before
    it: (doc, line, command, the block's text)."""
    for doc in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        lines = doc.read_text().splitlines()
        for i, line in enumerate(lines):
            found = re.fullmatch(r"<!-- output of (.+) -->", line)
            if found and i + 1 < len(lines) and lines[i + 1].startswith("```"):
                end = next(k for k in range(i + 2, len(lines)) if lines[k].startswith("```"))
                yield doc, i + 1, found[1], "\n".join(lines[i + 2:end])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--picture", nargs=2, action="append", default=[],
                        metavar=("COMMITTED", "DRAWN"))
    args = parser.parse_args()
    # The module under test, not a copy installed on this machine that a
    # wrong PYTHONPATH would silently fall back to.
    import vantra
    wanted = os.environ.get("PYTHONPATH", "").split(os.pathsep)[0]
    if not wanted or not vantra.__file__.startswith(os.path.abspath(wanted) + os.sep):
        print(f"vantra comes from {vantra.__file__}, not from PYTHONPATH {wanted!r}")
        return 1
    sys.path.insert(0, str(ROOT / "examples"))
    computed = {}
    failures = checked = 0
    for doc in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        for line_number, line in enumerate(doc.read_text().splitlines(), 1):
            for written, script, name in MARK.findall(line):
                if script not in computed:
                    computed[script] = importlib.import_module(script).figures()
                value = computed[script][name]
                checked += 1
                if not holds(written, value):
                    failures += 1
                    print(f"{doc.name}:{line_number}: {written} for {script}.{name}, "
                          f"which is now {value:.6g}")
    for doc, line_number, command, block in outputs():
        checked += 1
        # -B: the examples stay free of __pycache__ here too.
        run = subprocess.run([sys.executable, "-B", *command.split()], cwd=ROOT,
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stdout.rstrip("\n") != block:
            failures += 1
            print(f"{doc.name}:{line_number}: the block is not what {command} prints now:\n"
                  f"{run.stdout}{run.stderr}")
    for committed, drawn in args.picture:
        import matplotlib.image
        old, new = matplotlib.image.imread(committed), matplotlib.image.imread(drawn)
        checked += 1
        if old.shape != new.shape or (old != new).any():
            failures += 1
            print(f"{committed} is not the picture drawn again ({drawn})")
    print(f"{checked} figures and pictures checked, {failures} no longer match")
    if checked == 0:
        print("no figure is marked")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
