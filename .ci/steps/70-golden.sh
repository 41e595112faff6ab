# The golden results with g++ and clang, each at -O0 and at -O3: neither the
# compiler nor the optimiser may change a bit. The same four builds check that
# no fused multiply-add reached the x86-64 libraries. Only what those tests
# need is built.
set -euo pipefail
for compiler in g++ clang++; do
  for level in O0 O3; do
    build="build/repro-golden-${compiler%++}-$level"
    echo "-- $compiler -$level"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_CXX_FLAGS="-$level" -DCMAKE_COMPILE_WARNING_AS_ERROR="${VANTRA_WERROR:-OFF}" \
      -DVANTRA_EXAMPLES=OFF > /dev/null
    cmake --build "$build" --target vantra_golden_tests hwmath cancelmath linalg hwmath_core \
      cancelmath_core
    ctest --test-dir "$build" --output-on-failure --no-tests=error \
      -R '^GoldenFile|_has_no_fused_multiply_add$'
  done
done
