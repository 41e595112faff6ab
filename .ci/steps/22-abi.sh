# The ABI of each library of the g++ build against its baseline in abi/: any
# removed, changed or added symbol or type fails. A deliberate change commits
# the new baseline with it: cmake --build build/default --target abi-baseline
set -euo pipefail
cmake --build build/default --target abi-check
