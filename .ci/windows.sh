#!/usr/bin/env bash
# The Windows DLLs: cross-builds the 64-bit and the 32-bit preset with
# mingw-w64, checks both DLLs' export and import tables, and runs the 64-bit
# tests under wine64 (the 32-bit ones under 32-bit wine when it is installed).
# Packages: .ci/packages-windows.txt (installed by install.sh, not here).
#
# Wine gets a prefix and a TMPDIR of its own for this run, and its server is
# started (and the prefix booted) before anything runs under it: a server that
# a test starts inherits CTest's output pipes and keeps CTest waiting. A wine
# that cannot run a program may still exit 0, silently, so the tests are
# judged by what the runners print last, not only by exit codes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "windows: $*" >&2
  exit 1
}

for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix \
            x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump wineserver wineboot; do
  command -v "$tool" >/dev/null || fail "$tool is missing (see .ci/packages-windows.txt)"
done
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "GoogleTest sources are missing (package googletest)"

work=$(mktemp -d)
export TMPDIR="$work/tmp" WINEPREFIX="$work/prefix"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$TMPDIR" "$WINEPREFIX"
cleanup() {
  # Stop this prefix's server (and its programs), and wait until it is gone.
  wineserver -k >/dev/null 2>&1 || true
  timeout 30 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# ---- exports and imports ------------------------------------------------------

# check_dll OBJDUMP DLL: the export name table is exactly api/exports.list
# (undecorated: no leading '_', no @N), every export has a name, and the DLL
# imports from KERNEL32 and msvcrt only.
check_dll() {
  local objdump=$1 dll=$2 table expected
  [ -f "$dll" ] || fail "$dll was not built"
  table=$("$objdump" -p "$dll")
  expected=$(sed 's/\r$//; /^[[:space:]]*$/d' api/exports.list | sort)
  local names
  names=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
               on && /^[[:space:]]*$/ {exit}
               on {print $NF}' <<<"$table" | sort)
  if [ "$names" != "$expected" ]; then
    echo "windows: $dll exports differ from api/exports.list (< list, > DLL):" >&2
    diff <(echo "$expected") <(echo "$names") >&2 || true
    exit 1
  fi
  if grep -E '@|^_' <<<"$names" >/dev/null; then fail "$dll has decorated export names"; fi
  local count functions
  count=$(wc -l <<<"$names")
  functions=$(awk '/Export Address Table[[:space:]]+[0-9a-fA-F]+$/ {print $NF; exit}' <<<"$table")
  [ "$count" -eq 66 ] || fail "$dll exports $count names, not 66"
  [ "$((16#${functions:-0}))" -eq 66 ] || fail "$dll has $((16#${functions:-0})) exports, not 66"
  local imports
  imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$table" | sort -u | xargs)
  [ "$imports" = "kernel32.dll msvcrt.dll" ] || fail "$dll imports from: $imports"
  echo "windows: $dll: 66 undecorated exports, the export list exactly; imports: $imports"
}

# ---- tests under wine -----------------------------------------------------------

# run_tests PRESET LOADER: every GoogleTest program (tests/**/*_test.exe,
# *_tests.exe) run once whole under wine (its last summary line must say
# PASSED), then CTest over every test, each on its own (its closing line must
# say 100% and count at least as many tests as the programs ran).
run_tests() {
  local preset=$1 loader=$2 dir="$root/build/$1" gtest_total=0 log
  [ -x "$loader" ] || fail "$preset: no wine loader found at configure time (CORE_WINE)"
  log="$work/$preset-tests.log"
  while IFS= read -r exe; do
    local out passed
    out=$(cd "$(dirname "$exe")" && timeout 300 "$loader" "$exe" 2>&1) || {
      echo "$out" | tail -40
      fail "$(basename "$exe") failed under wine"
    }
    # The last summary line is the program's own (host_test's children print
    # theirs before it).
    passed=$(grep -E '^\[  (PASSED|FAILED)  \]' <<<"$out" | tail -1 || true)
    if ! [[ "$passed" =~ ^\[\ \ PASSED\ \ \]\ ([0-9]+)\ test ]] || grep -q '^\[  FAILED  \]' <<<"$out"; then
      echo "$out" | tail -40
      fail "$(basename "$exe"): no passing summary under wine (last: '${passed}')"
    fi
    echo "windows: $(basename "$exe"): ${BASH_REMATCH[1]} tests passed under wine"
    gtest_total=$((gtest_total + BASH_REMATCH[1]))
  done < <(find "$dir/tests" -name CMakeFiles -prune -o \( -name '*_test.exe' -o -name '*_tests.exe' \) -print | sort)
  [ "$gtest_total" -gt 0 ] || fail "no test program ran under wine"

  ctest --preset "$preset" -j "$(nproc)" --timeout 300 </dev/null >"$log" 2>&1 || {
    tail -60 "$log"
    fail "ctest --preset $preset failed"
  }
  local closing
  closing=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1 || true)
  echo "windows: ctest --preset $preset: $closing"
  sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' "$log" |
    sed -n 's/^[[:space:]]\+/windows: not run: /p'
  [[ "$closing" =~ ^100%\ tests\ passed,\ 0\ tests\ failed\ out\ of\ ([0-9]+)$ ]] ||
    fail "ctest --preset $preset: unexpected closing line '$closing'"
  [ "${BASH_REMATCH[1]}" -ge "$gtest_total" ] ||
    fail "ctest ran ${BASH_REMATCH[1]} tests, fewer than the $gtest_total the programs hold"
}

# ---- the run ------------------------------------------------------------------------

echo "windows: starting wine in a fresh prefix"
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log"
  fail "wineboot -i failed"
}

cmake --preset windows >/dev/null
cmake --build --preset windows
check_dll x86_64-w64-mingw32-objdump build/windows/core.dll
wine64=$(grep -E '^CORE_WINE:' build/windows/CMakeCache.txt | cut -d= -f2)
run_tests windows "$wine64"
# The shipped pair: core-host.exe loading core.dll beside it, on the sample.
if [ -f build/windows/tools/core-host.exe ]; then
  out=$(cd build/windows/tools && timeout 120 "$wine64" core-host.exe check "$root/examples/catalogue.txt" 2>&1 </dev/null) ||
    { echo "$out"; fail "core-host.exe check failed under wine"; }
  # core-host writes LF line ends on every platform: a CR here is a fault.
  [ "$(tail -1 <<<"$out")" = "no problems found" ] || { echo "$out"; fail "core-host.exe: unexpected output"; }
  echo "windows: core-host.exe check of the sample catalogue under wine: no problems found"
fi

cmake --preset windows32 >/dev/null
cmake --build --preset windows32
check_dll i686-w64-mingw32-objdump build/windows32/core.dll
wine32=$(grep -E '^CORE_WINE:' build/windows32/CMakeCache.txt | cut -d= -f2)
if [ -x "$wine32" ]; then
  run_tests windows32 "$wine32"
else
  echo "windows: 32-bit wine (wine32:i386) is not installed: the 32-bit tests are built, not run"
fi
echo "windows: all checks passed"
