# The Python module, built for Debian's python3 (not another python3 that may
# come first on PATH) as the README shows it, its tests and stub check through
# CTest, and the module installed into a scratch prefix, imported from there.
set -euo pipefail
build=build/python
prefix="$PWD/$build/prefix"
cmake -S . -B "$build" -G Ninja -DVANTRA_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 \
  "-DCMAKE_COMPILE_WARNING_AS_ERROR=${VANTRA_WERROR:-OFF}"
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" || {
  echo "the Python build is not optimised: $(grep CMAKE_BUILD_TYPE: "$build/CMakeCache.txt")" >&2
  exit 1
}
cmake --build "$build" --target vantra_python
ctest --test-dir "$build" --label-regex '^python$' --output-on-failure --no-tests=error

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"
(cd / && env -i PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -c "
import vantra
assert vantra.__file__.startswith('$prefix/'), vantra.__file__
assert vantra.IPMath.CalculateBeta(0, 20, 0) == 10.0
print('-- the installed module imports from', vantra.__file__)")
