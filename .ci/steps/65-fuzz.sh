# Each fuzzer for a bounded time, starting from its committed seeds, on one
# core; any finding fails the step and leaves its input in build/fuzz/findings.
set -euo pipefail
seconds="${VANTRA_FUZZ_SECONDS:-60}"
cmake --preset fuzz
cmake --build --preset fuzz

findings=build/fuzz/findings
rm -rf "$findings" build/fuzz/corpus
mkdir -p "$findings"
for target in matrix fir fir_blocks fit reply address; do
  echo "-- fuzz_$target for ${seconds} s"
  log="$findings/$target.log"
  # New inputs go to the first directory, so the committed seeds stay as they are.
  mkdir -p "build/fuzz/corpus/$target"
  if ! build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz_$target found a fault; the input that shows it is in $findings"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
done
