#!/usr/bin/env bash
# The first load's peer candidates in fresh processes, interleaved: each round
# runs every way once, to each write folder in turn, the copy of the child
# before removed first (untimed). Prints median, 90th percentile and range, ms.
#
#   bench/peer/copy_candidates.sh CATALOGUE SAMPLES WRITE_DIR... [-- CORE_BENCH...]
#
# With CORE_BENCH (core-bench binaries) their own --file-copy child runs too,
# as core-bench-1, -2..., to show what a child that is the whole benchmark
# binary costs. WAYS (environment) picks the small program's ways.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
from=$1 samples=$2
shift 2
dirs=() benches=()
while [ $# -gt 0 ]; do
  if [ "$1" = -- ]; then shift; benches=("$@"); break; fi
  dirs+=("$1"); shift
done
bin=$(mktemp -d)
cleanup() {
  local d
  rm -rf "$bin"
  for d in "${dirs[@]}"; do rm -f "$d/candidate-$$.txt"; done
}
trap cleanup EXIT
cc -O2 -Wall -Wextra -o "$bin/copy" "$here/copy_candidates.c"
read -r -a ways <<<"${WAYS:-fread rw fadvise huge populate chunked}"
for b in "${!benches[@]}"; do ways+=("core-bench-$((b + 1))"); done
for ((i = 0; i < samples; i++)); do
  for dir in "${dirs[@]}"; do
    for way in "${ways[@]}"; do
      to=$dir/candidate-$$.txt
      rm -f "$to"
      if [[ $way == core-bench-* ]]; then
        "${benches[${way#core-bench-} - 1]}" --file-copy "$from" "$to" >>"$bin/$(basename "$dir")-$way"
      else
        "$bin/copy" "$way" "$from" "$to" >>"$bin/$(basename "$dir")-$way"
      fi || { echo "copy_candidates.sh: $way to $dir failed (round $((i + 1)))" >&2; exit 1; }
      rm -f "$to"
    done
  done
done
for dir in "${dirs[@]}"; do
  echo "$dir:"
  for way in "${ways[@]}"; do
    sort -g "$bin/$(basename "$dir")-$way" | awk -v w="$way" '{v[NR] = $1 * 1000}
      END {n = NR; m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; p = v[int(0.9 * n + 0.999)]
           printf "  %-12s median %6.1f  p90 %6.1f  range %6.1f to %6.1f  (n=%d)\n", w, m, p, v[1], v[n], n}'
  done
done
