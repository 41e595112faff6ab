# The ABI of each library of the g++ build against its baseline in abi/: any
# removed, changed or added symbol or type fails, and so does a version or a
# set of public headers other than the baseline's (abi/*.version), or a
# version without its CHANGELOG.md section. A deliberate change raises the
# version and commits the new baseline with it:
# cmake --build build/default --target abi-baseline
set -euo pipefail
cmake --build build/default --target abi-check
