# The FIR design's benchmark builds and runs, so that it cannot rot: the
# smallest size only, once. The peers (Eigen, OpenBLAS, LAPACKE) are optional
# and left out when their packages are absent; the figures themselves are
# for a quiet machine, not for CI.
set -euo pipefail
# In the tests' build, optimised as the bench preset is: its libraries are
# built already.
build=build/default
cmake --preset default -DVANTRA_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target fir_bench call_guard_bench
"$build/bench/fir_bench" --benchmark_filter='/16x64' --benchmark_min_time=0.01
"$build/bench/call_guard_bench" --benchmark_min_time=0.01
cmake --build "$build" --target fir_fit_bench
"$build/bench/fir_fit_bench" --benchmark_filter='/16x(64|128)' --benchmark_min_time=0.01

# The reachability benchmark: one call over its rack of 1000 hosts, in
# namespaces of its own; every outcome must be right.
cmake --build "$build" --target ping_bench
bash bench/rack-scene.sh "$build/bench/ping_bench" | tee "$build/ping_bench.txt"
grep -q 'wrong_outcomes=0' "$build/ping_bench.txt"
