"""One mypy --strict run over a user's typed code and a file of calls it must
refuse: typed_use.py must pass as it is, and typed_misuse.py must have an
error on each line marked "# refused" and on no other.

    python3 check_types.py    (with the package on PYTHONPATH)
"""
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
USE, MISUSE = HERE / "typed_use.py", HERE / "typed_misuse.py"

result = subprocess.run(
    [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--no-error-summary",
     "--show-absolute-path", str(USE), str(MISUSE)],
    capture_output=True, text=True)
errors = {}
for line in result.stdout.splitlines():
    found = re.match(r"(.+?):(\d+): error: ", line)
    if found:
        errors.setdefault(pathlib.Path(found[1]).resolve(), set()).add(int(found[2]))
marked = {number for number, text in enumerate(MISUSE.read_text().splitlines(), 1)
          if text.endswith("# refused")}
problems = []
if errors.get(USE):
    problems.append(f"{USE.name} has errors on lines {sorted(errors[USE])}")
if errors.get(MISUSE, set()) != marked:
    missed = sorted(marked - errors.get(MISUSE, set()))
    extra = sorted(errors.get(MISUSE, set()) - marked)
    problems.append(f"{MISUSE.name}: accepted though marked {missed}, refused unmarked {extra}")
if result.returncode not in (0, 1) or set(errors) - {USE, MISUSE}:
    problems.append("mypy did not check the two files alone")
for problem in problems:
    print(problem)
if problems:
    print(result.stdout, result.stderr, sep="\n")
    sys.exit(1)
print(f"mypy --strict: {USE.name} passes, each of the {len(marked)} calls of {MISUSE.name} refused")
