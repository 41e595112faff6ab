# The Python module as the README builds it, and every documented command
# that uses it, in a fresh copy of the tree: the README's block (the python
# preset for Debian's python3, optimised, with its tests, its stub check and
# CI's one mypy --strict run through CTest, then installed into a scratch
# prefix and imported from there), then each guide's marked commands. The
# figures that the docs quote must be what the examples compute, and the
# pictures that the commands drew again those committed (tests/docs/).
set -euo pipefail
fresh="$PWD/build/fresh"
rm -rf "$fresh"
mkdir -p "$fresh"
git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$fresh"
tests/docs/run-blocks.sh "$fresh"

build="$fresh/build/python"
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$build/CMakeCache.txt" || {
  echo "the Python build is not optimised: $(grep CMAKE_BUILD_TYPE: "$build/CMakeCache.txt")" >&2
  exit 1
}
(cd / && env -i PYTHONPATH="$fresh/opt-vantra/lib/python3/dist-packages" /usr/bin/python3 -c "
import vantra
assert vantra.__file__.startswith('$fresh/opt-vantra/'), vantra.__file__
assert vantra.IPMath.CalculateBeta(0, 20, 0) == 10.0
print('-- the installed module imports from', vantra.__file__)")

# The C++ programs whose printed figures the guides quote
# (examples/cpp_figures.py), on the libraries already built.
cmake --build "$build" --target iq_refinement measurement_host hwmath_iq_receive_tests \
  hwmath_fir_fit_minimax_tests

pictures=()
for picture in docs/*.png; do
  pictures+=(--picture "$picture" "$fresh/$picture")
done
env -i PYTHONPATH="$build/python/package" /usr/bin/python3 tests/docs/check_figures.py \
  "${pictures[@]}"
