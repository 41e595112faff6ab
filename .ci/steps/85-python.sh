# The Python module, built for Debian's python3 (not another python3 that may
# come first on PATH), and its tests through CTest.
set -euo pipefail
build=build/python
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTRA_PYTHON=ON \
  -DPython3_EXECUTABLE=/usr/bin/python3 "-DCMAKE_COMPILE_WARNING_AS_ERROR=${VANTRA_WERROR:-OFF}"
cmake --build "$build" --target vantra_python
ctest --test-dir "$build" --label-regex '^python$' --output-on-failure --no-tests=error
