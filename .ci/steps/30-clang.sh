# The same build and tests with clang.
set -euo pipefail
cmake --workflow --preset clang
