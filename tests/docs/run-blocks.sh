#!/usr/bin/env bash
# Runs every shell block of the README and the guides that is marked
# "<!-- run -->" on the line before it, as a user would type it, in a fresh
# copy of the tree: in order, README first, each from the copy's top, in a
# clean environment. /opt/vantra becomes a scratch prefix in the copy; lines
# that install Debian packages are left out (CI installs .ci/packages first),
# and so is sudo (CI runs as root).
#   tests/docs/run-blocks.sh FRESH-COPY
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fresh="$(realpath "$1")"
prefix="$fresh/opt-vantra"

blocks() {  # each marked block of $1, separated by a line "--"
  awk '
    $0 == "<!-- run -->" {marked = 1; next}
    marked && /^```/ {if (inside) {print "--"; marked = 0; inside = 0} else inside = 1; next}
    marked && inside {print}' "$1"
}

ran=0
for doc in README.md docs/*.md; do
  script=
  while IFS= read -r line; do
    if [[ "$line" != "--" ]]; then
      [[ "$line" =~ ^(sudo\ )?apt(-get)?\ (update|install) ]] || script+="${line#sudo }"$'\n'
      continue
    fi
    script="${script//\/opt\/vantra/$prefix}"
    echo "-- $doc:"
    echo -n "$script" | sed 's/^/   /'
    (cd "$fresh" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$fresh" \
      ${VANTRA_WERROR:+VANTRA_WERROR="$VANTRA_WERROR"} \
      ${CTEST_PARALLEL_LEVEL:+CTEST_PARALLEL_LEVEL="$CTEST_PARALLEL_LEVEL"} \
      bash -euo pipefail -c "$script")
    ran=$((ran + 1))
    script=
  done < <(blocks "$source_dir/$doc")
done
((ran > 0)) || { echo "no block is marked <!-- run -->" >&2; exit 1; }
echo "-- $ran blocks of the documentation ran in $fresh"
