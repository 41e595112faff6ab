#!/usr/bin/env bash
# Runs the README's instructions for using the installed libraries, as a user
# would type them, with /opt/vantra replaced by a scratch prefix: the install,
# the CMake consumer and the pkg-config consumer, each in a clean environment
# with no flags beyond those the README shows. The README marks each block
# with an "<!-- consumer: NAME -->" line just before it.
#   tests/consumer/readme.sh [work-directory]
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(realpath -m "${1:-$source_dir/build/readme-consumers}")"
prefix="$work/prefix"
app="$work/app"

block() {  # the fenced block after the marker line, /opt/vantra replaced
  awk -v marker="<!-- consumer: $1 -->" '
    $0 == marker {found = 1; next}
    found && /^```/ {if (inside) exit; inside = 1; next}
    inside {print}' "$source_dir/README.md" | sed "s|/opt/vantra|$prefix|g"
}

run() {  # a block as a shell script, in a clean environment, from $2
  local script
  script="$(block "$1")"
  [[ -n "$script" ]] || { echo "README.md has no block marked consumer: $1" >&2; exit 1; }
  echo "-- README, $1:"
  echo "$script" | sed 's/^/   /'
  # VANTRA_WERROR passes, so that the install reuses a CI build as it is.
  (cd "$2" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" \
    ${VANTRA_WERROR:+VANTRA_WERROR="$VANTRA_WERROR"} bash -euo pipefail -c "$script")
}

rm -rf "$work"
mkdir -p "$app"
run install "$source_dir"
cp "$source_dir/tests/consumer/main.cpp" "$app/app.cpp"
block cmake-lists > "$app/CMakeLists.txt"
run cmake "$app"
run pkg-config "$app"
# Each program must have loaded the libraries of the scratch prefix. grep reads
# all of ldd's output: with -q it may stop first, and pipefail then fails the
# check when ldd is killed by SIGPIPE.
for program in "$app/build/app" "$app/app"; do
  for library in libhwmath.so.1 libcancelmath.so.1; do
    env -i ldd "$program" | grep "$library => $prefix/" >/dev/null || {
      echo "$program does not load $library from $prefix" >&2
      env -i ldd "$program" >&2
      exit 1
    }
  done
done
echo "-- the README's consumers built and ran against $prefix"
