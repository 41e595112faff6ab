# The Python module as the README builds it: the python preset, for Debian's
# python3 (not another python3 that may come first on PATH), optimised, with
# its tests, its stub check and the one mypy --strict run of CI through CTest;
# then installed into a scratch prefix and imported from there.
set -euo pipefail
build=build/python
prefix="$PWD/$build/prefix"
cmake --workflow --preset python
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" || {
  echo "the Python build is not optimised: $(grep CMAKE_BUILD_TYPE: "$build/CMakeCache.txt")" >&2
  exit 1
}

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"
(cd / && env -i PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c "
import vantra
assert vantra.__file__.startswith('$prefix/'), vantra.__file__
assert vantra.IPMath.CalculateBeta(0, 20, 0) == 10.0
print('-- the installed module imports from', vantra.__file__)")
