# The README's use of the installed libraries, followed literally: install the
# g++ build, then build and run a consumer with CMake and one with pkg-config.
set -euo pipefail
tests/consumer/readme.sh build/readme-consumers
