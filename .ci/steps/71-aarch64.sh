# Cross build for aarch64 at -O3, where the vectoriser does most, its tests
# run under qemu: the unit tests,
# the golden results, and the check that no fused multiply-add reached the
# libraries (aarch64 compilers fuse by default where the flags let them).
set -euo pipefail
build=build/repro-aarch64
cmake -S . -B "$build" -G Ninja --toolchain cmake/toolchains/aarch64-linux-gnu.cmake \
  -DVANTRA_GTEST_SOURCE_DIR=/usr/src/googletest -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${VANTRA_WERROR:-OFF}" -DVANTRA_EXAMPLES=OFF
cmake --build "$build"
# The namespace tests start their probe program inside network namespaces,
# where no emulator runs it; they test the Linux network stack rather than
# arithmetic, and the native builds run them.
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" -LE namespace
# The FIR taps and the fits pass through the platform's sin and cos: say how
# far aarch64's differ from the golden file's.
ctest --test-dir "$build" -R '^GoldenFile/FIRKernelSets\.(Fits)?MatchWhereTheSinesAndCosinesDo/' -V |
  sed -n 's/^[0-9]*: \([A-Za-z0-9]*: \(sines and cosines\|FIR records\|fit records\)\)/aarch64 \1/p'
