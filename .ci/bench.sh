#!/usr/bin/env bash
# The benchmarks, as a smoke run: core-bench builds, runs every benchmark on a
# small catalogue, prints its ratio tables, and its search results agree with
# SQLite's (it fails when they differ); the search on its worst input (runs
# of one letter 10k to 100k long) runs too. The figures of a small run mean
# nothing; bench/README.md holds those of a full run. Large catalogues (16.7M
# records, 2 GiB) only by hand: --sizes=...,16700000.
source "$(dirname "$0")/lib.sh"
make_work

build_preset bench
./build/bench/bench/core-bench --sizes=3000 --data-dir="$work/data" --results-dir="$work/results" \
  --write-dir="$work/written" --disk-write-dir="$work/disk" --benchmark_min_time=0.05 --fresh-samples=3 \
  >"$work/log" 2>&1 || {
  tail -n 80 "$work/log"
  fail "core-bench failed"
}
sed -n '/^SQLite agreement/,$p' "$work/log"
grep -q 'SQLite agreement (the ranked' "$work/log" || fail "core-bench ran without its SQLite peer"
grep -q '^search/worst/100k/core/' "$work/log" || fail "core-bench ran without the worst-case search"
grep -q '^| disk | first ff1, 64 sections |' "$work/log" || fail "core-bench gave no fresh-process figures on disk"
