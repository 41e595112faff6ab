# clang-tidy's conservative checks on every source file of the libraries.
set -euo pipefail
git ls-files -z 'linalg/*.cpp' 'hwmath/*.cpp' 'cancelmath/*.cpp' |
  xargs -0 -r -n 8 -P "$(nproc)" clang-tidy -p build/clang --quiet --warnings-as-errors='*'
