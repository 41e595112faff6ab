# Each fuzzer for a bounded time, starting from its committed seeds, on a core
# of its own: as many at once as there are cores, each as long as when they ran
# in turn. Any finding fails the step and leaves its input in
# build/fuzz/findings.
set -euo pipefail
seconds="${VANTRA_FUZZ_SECONDS:-60}"
cmake --preset fuzz
cmake --build --preset fuzz

findings=build/fuzz/findings
rm -rf "$findings" build/fuzz/corpus
mkdir -p "$findings"
fuzz() {  # one target; its log in $findings, and a .failed file beside it on a finding
  local target=$1
  # New inputs go to the first directory, so the committed seeds stay as they are.
  mkdir -p "build/fuzz/corpus/$target"
  build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$findings/$target.log" 2>&1 ||
    touch "$findings/$target.failed"
}

targets=(fir_blocks fir fit matrix reply address)
cores=$(nproc)
echo "-- ${#targets[@]} fuzzers for ${seconds} s each, at most $cores at once"
running=0
for target in "${targets[@]}"; do
  if ((running >= cores)); then
    wait -n
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  echo "-- fuzz_$target"
  if [[ -e "$findings/$target.failed" ]]; then
    cat "$findings/$target.log"
    echo "fuzz_$target found a fault; the input that shows it is in $findings"
    failed=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$findings/$target.log"
  fi
done
exit "$failed"
