# The concurrency tests under ThreadSanitizer: only what they need is built.
set -euo pipefail
cmake --workflow --preset tsan
