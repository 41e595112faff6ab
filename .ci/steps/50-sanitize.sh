# All tests again under AddressSanitizer and UndefinedBehaviorSanitizer. The
# preset leaves out UBSan's vptr check: it opens a pipe to probe memory, which
# fails in the reachability tests that leave a check one free descriptor; the
# libraries' only virtual calls are those of the system seam the tests replace.
set -euo pipefail
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake --workflow --preset sanitize
