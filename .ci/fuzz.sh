#!/usr/bin/env bash
# Reliability: each libFuzzer target for a fixed time (CORE_FUZZ_SECONDS, 60 by
# default) from its seed corpus, failing on any finding; the allocation-failure
# and damaged-input tests under AddressSanitizer and LeakSanitizer; the soak
# figure (resident memory over 10,000 load cycles); valgrind's memcheck on the
# host test and the corpus replays. Builds what it needs, so it runs on its own.
source "$(dirname "$0")/lib.sh"
fuzz_seconds=${CORE_FUZZ_SECONDS:-60}
make_work

step() { echo "--- $* ($(date -u +%H:%M:%S))"; }

step "fuzz targets: build"
build_preset fuzz

# The targets write their files in scratch directories of their own; the
# corpus copies and any finding stay in $work, so the checkout is untouched.
declare -A max_len=([catalogue]=8192 [scrambler]=4096 [blob_store]=16384 [merge_index]=8192)
for target in catalogue scrambler blob_store merge_index; do
  step "fuzz_$target: ${fuzz_seconds}s"
  cp -r "fuzz/corpus/$target" "$work/corpus-$target"
  mkdir "$work/findings-$target"
  if ! (cd "$work" && "$root/build/fuzz/fuzz/fuzz_$target" \
          -max_total_time="$fuzz_seconds" -max_len="${max_len[$target]}" -timeout=10 \
          -print_final_stats=1 -artifact_prefix="$work/findings-$target/" \
          "$work/corpus-$target" >"$work/log-$target" 2>&1); then
    tail -n 60 "$work/log-$target"
    for finding in "$work/findings-$target"/*; do
      [ -f "$finding" ] || continue
      echo "finding $(basename "$finding") ($(stat -c %s "$finding") bytes), base64:"
      base64 -w 0 "$finding" | head -c 20000
      echo
    done
    echo "fuzz_$target found a fault: keep the input as fuzz/corpus/$target/regression-<name>"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/log-$target" || true
  grep -E 'DONE|Done' "$work/log-$target" | tail -n 2
done

step "allocation failures and damaged input under AddressSanitizer + LeakSanitizer"
build_preset asan
ctest --preset asan -R 'AllocationFailure|MalformedInput|fuzz_corpus'

step "soak: resident memory over 10,000 cycles of ff1 + search + ff11"
build_preset default
build/default/tools/core-soak --cycles 10000

step "valgrind memcheck: the host test and the corpus replays"
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite)
(cd build/default/tests/api && "${memcheck[@]}" ./host_test)
for target in catalogue scrambler blob_store merge_index; do
  "${memcheck[@]}" "build/default/tests/fuzz/replay_$target" "fuzz/corpus/$target" >/dev/null
  echo "replay_$target: no memcheck error"
done
step "reliability checks passed"
