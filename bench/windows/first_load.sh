#!/usr/bin/env bash
# The first load of the x64 DLL in a fresh wine process against a fresh-process
# fread + fwrite of the same file by the same C runtime, interleaved: each
# round runs the copy, ff1 on 4 sections and ff1 on 64 sections once, to each
# write folder in turn, the file of the child before removed first (untimed).
# Prints median, 90th percentile and range (ms) and the ratios of the goals.
# A proxy for Windows: Linux's file layer below, the DLL's compiler, C runtime
# and allocator above it.
#
#   bench/windows/first_load.sh [--dll=build/windows/core.dll] [--data-dir=DIR]
#       [--records=1000000] [--samples=11] [--write-dir=/dev/shm] [--disk-write-dir=DIR]
#
# DIR holds core-bench's catalogues (n1000000-s4/, n1000000-s64/,
# dictionary-1000000.txt; core-bench --data-dir=DIR makes them). The DLL is the
# windows preset's (cmake --preset windows && cmake --build --preset windows
# --target core). Needs x86_64-w64-mingw32-gcc and wine64 (.ci/packages-windows.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dll=$root/build/windows/core.dll data=$root/build/bench/bench/data records=1000000 samples=11
places=(/dev/shm)
for arg in "$@"; do
  case $arg in
    --dll=*) dll=$(realpath "${arg#*=}") ;;
    --data-dir=*) data=$(realpath "${arg#*=}") ;;
    --records=*) records=${arg#*=} ;;
    --samples=*) samples=${arg#*=} ;;
    --write-dir=*) places[0]=$(realpath "${arg#*=}") ;;
    --disk-write-dir=*) places+=("$(realpath "${arg#*=}")") ;;
    *) echo "first_load.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done
[ -f "$dll" ] || { echo "first_load.sh: no DLL at $dll" >&2; exit 1; }
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || { echo "first_load.sh: wine64 not found" >&2; exit 1; }

work=$(mktemp -d)
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TMPDIR=$work/tmp
mkdir -p "$WINEPREFIX" "$TMPDIR"
trap '{ wineserver -k; timeout 30 wineserver -w; } >/dev/null 2>&1 || true; rm -rf "$work" "${written[@]}"' EXIT
written=()
# A server of its own, kept running, and the prefix booted before the first
# sample: neither is part of any timed span, but both would slow the first ones.
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }

x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -std=c11 -o "$work/first_load.exe" "$root/bench/windows/first_load.c"
cp "$dll" "$work/core.dll"
# Windows paths of the same files: wine's drive Z: is the Linux root.
win() { echo "Z:${1//\//\\}"; }
run() { "$wine" "$work/first_load.exe" "$@" </dev/null | tr -d '\r'; }

for ((i = 0; i < samples; i++)); do
  for p in "${!places[@]}"; do
    copy=${places[$p]}/wine-copy-$$.txt export=${places[$p]}/wine-export-$$.txt
    written=("$copy" "$export")
    rm -f "$copy"
    run copy "$(win "$data/n$records-s4/catalogue.txt")" "$(win "$copy")" >>"$work/$p-copy"
    cmp -s "$copy" "$data/n$records-s4/catalogue.txt" || { echo "first_load.sh: the copy differs" >&2; exit 1; }
    rm -f "$copy"
    for s in 4 64; do
      rm -f "$export"
      # shellcheck disable=SC2046 # the section lengths, one argument each
      run load "$(win "$work/core.dll")" "$(win "$data/n$records-s$s/catalogue.txt")" "$(win "$export")" \
        "$(win "$data/dictionary-$records.txt")" "$records" $(cat "$data/n$records-s$s/sections.txt") >>"$work/$p-s$s"
      [ -s "$export" ] || { echo "first_load.sh: ff1 wrote no export list" >&2; exit 1; }
      rm -f "$export"
    done
  done
done

# stats FILE: "median p90 min max" in ms (the 90th percentile by nearest rank).
stats() {
  sort -g "$1" | awk '{v[NR] = $1 * 1000} END {n = NR; if (n == 0) exit 1
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; r = int(0.9 * n + 0.999)
    printf "%.1f %.1f %.1f %.1f\n", m, v[r < 1 ? 1 : r], v[1], v[n]}'
}
goal() { # goal WHAT A B BOUND (BOUND -: no goal at this size, the ratio for reference)
  awk -v w="$1" -v a="$2" -v b="$3" -v g="$4" 'BEGIN {r = a / b
    printf "  %-46s %7.1f / %7.1f ms = %.2f", w, a, b, r
    if (g == "-") print ""; else printf "  (goal <= %s: %s)\n", g, r <= g ? "met" : "MISSED"}'
}
# The goals: at 1M records the median and the 90th percentile of 4 sections,
# at 16.7M (10M or more) the median of either layout; 64 against 4 at both.
if [ "$records" -ge 10000000 ]; then bound4=1.5 bound90=- bound64=1.5; else bound4=1.3 bound90=1.6 bound64=-; fi
echo "x64 DLL under wine ($($wine --version)), $records records, $samples samples each, interleaved"
declare -A med p90
for p in "${!places[@]}"; do
  echo "${places[$p]}:"
  for what in copy s4 s64; do
    read -r m q lo hi < <(stats "$work/$p-$what")
    printf "  %-18s median %7.1f  p90 %7.1f  range %7.1f to %7.1f ms\n" "$what" "$m" "$q" "$lo" "$hi"
    med[$what]=$m p90[$what]=$q
  done
  goal "first ff1, 4 sections, median / copy" "${med[s4]}" "${med[copy]}" $bound4
  goal "first ff1, 4 sections, 90th percentile / copy" "${p90[s4]}" "${med[copy]}" $bound90
  goal "first ff1, 64 sections, median / copy" "${med[s64]}" "${med[copy]}" $bound64
  goal "first ff1, 64 sections, 90th percentile / copy" "${p90[s64]}" "${med[copy]}" -
  goal "first ff1, 64 sections / 4 sections, medians" "${med[s64]}" "${med[s4]}" 1.1
  for what in copy s4 s64; do
    echo "  $what in run order (ms): $(awk '{printf " %.0f", $1 * 1000}' "$work/$p-$what")"
  done
done
