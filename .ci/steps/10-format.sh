# Every C++ file is formatted as .clang-format says.
set -euo pipefail
git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
