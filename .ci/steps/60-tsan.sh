# The concurrency tests under ThreadSanitizer, the checks on real sockets in
# network namespaces included: only what they need is built.
set -euo pipefail
cmake --workflow --preset tsan
