# The README's test command: g++ build, all tests.
set -euo pipefail
cmake --workflow --preset test
