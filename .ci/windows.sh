#!/usr/bin/env bash
# The Windows DLLs: cross-builds the 64-bit and the 32-bit preset with
# mingw-w64, checks both DLLs' export and import tables, runs the 64-bit tests
# under wine64 and the 32-bit ones under 32-bit wine (wine32:i386), and checks
# that every export of the 32-bit DLL is cdecl - by its symbol and by calling
# it - with a self-test of that check on a DLL that is wrong on purpose.
# Packages: .ci/packages-windows.txt (installed by install.sh, not here).
# The tests run under wine (started by start_wine, .ci/lib.sh) are judged by
# what the runners print last, not only by exit codes.
source "$(dirname "$0")/lib.sh"

need windows x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix \
  x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump wineserver wineboot
[ -f /usr/src/googletest/CMakeLists.txt ] || fail "GoogleTest sources are missing (package googletest)"
make_work

# ---- exports and imports ------------------------------------------------------

export_names() { sed 's/\r$//; /^[[:space:]]*$/d' api/exports.list; }

# check_dll OBJDUMP DLL: the export name table is exactly api/exports.list
# (undecorated: no leading '_', no @N), every export has a name, and the DLL
# imports from KERNEL32 and msvcrt only.
check_dll() {
  local objdump=$1 dll=$2 table expected
  [ -f "$dll" ] || fail "$dll was not built"
  table=$("$objdump" -p "$dll")
  expected=$(export_names | sort)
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

# ---- the calling convention of the 32-bit DLL -------------------------------------

# check_cdecl_symbols FILE...: in the i686 objects or archives FILE, every
# export of the list is the cdecl function _NAME: defined under that name and
# never as _NAME@N (a __stdcall function's name), and returning with a plain
# "ret", never "ret $N" (the callee removing its arguments, which is also what
# -mrtd makes of a function without decorating its name). The body check
# cannot see an export without arguments (its "ret" is plain either way) nor
# one that ends in a tail call (its "ret" is the callee's); the call check
# below sees the second. Prints each fault, one line per export and kind;
# returns 1 if there is one.
check_cdecl_symbols() {
  local symbols popping faults
  symbols=$(i686-w64-mingw32-nm --defined-only "$@" | awk '$2 == "T" {print $3}' | sort -u)
  # The function of each "ret $N": the symbol of the block it is in.
  popping=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$@" |
    awk '/^[0-9a-f]+ <.+>:$/ {name = substr($2, 2, length($2) - 3); next}
         /\tret +\$/ {print name}' | sort -u)
  faults=$(export_names | while read -r name; do
    if ! grep -qxF "_$name" <<<"$symbols"; then echo "$name: no cdecl symbol _$name"; fi
    grep -E "^_$name@[0-9]+$" <<<"$symbols" | sed "s/^/$name: __stdcall symbol /"
    if grep -qE "^_$name(@[0-9]+)?$" <<<"$popping"; then echo "$name: returns with ret \$N (callee pops)"; fi
  done)
  [ -z "$faults" ] && return 0
  # shellcheck disable=SC2001 # one prefix for every line
  sed 's/^/windows: /' <<<"$faults"
  return 1
}

# cdecl_calls LIBRARY: host_test's CallingConvention test on LIBRARY under
# 32-bit wine, which calls every export through a cdecl pointer and compares
# the stack pointer before and after. Prints the test's output (its lines
# end in CR LF under wine: the CRs are dropped).
cdecl_calls() {
  (cd build/windows32/tests/api &&
    CORE_HOST_TEST_LIBRARY=$1 timeout 120 "$wine32" host_test.exe \
      --gtest_filter='CallingConvention.*' </dev/null 2>&1) | tr -d '\r' || true
}

# The names whose call moved the stack pointer, in the output of cdecl_calls.
stack_movers() { sed -n 's/^\([a-z]*[0-9]*\) moved the stack pointer by [0-9]* bytes.*/\1/p' | sort -u; }

check_cdecl() {
  local dir=build/windows32 out probe_objects
  check_cdecl_symbols "$dir/libcore_static.a" || fail "$dir/libcore_static.a: exports that are not cdecl"
  out=$(cdecl_calls "$root/$dir/core.dll")
  # The last summary line is the program's own (the child's comes before it).
  if [ "$(grep -E '^\[  (PASSED|FAILED)  \] ' <<<"$out" | tail -1)" != '[  PASSED  ] 1 test.' ] ||
     [ -n "$(stack_movers <<<"$out")" ]; then
    echo "$out" | tail -40
    fail "$dir/core.dll: an export called through a cdecl pointer moved the stack pointer"
  fi
  echo "windows: $dir/core.dll: all 66 exports cdecl (symbols _NAME, plain ret; stack pointer kept by each call)"

  # Self-test: the stdcall probe (tests/api/stdcall_probe.cpp) must fail both
  # checks, for every one of its 66 exports.
  probe_objects=$(find "$dir/tests/api/CMakeFiles/stdcall_probe.dir" -name '*.obj')
  if [ -z "$probe_objects" ] || [ ! -f "$dir/tests/api/stdcall_probe.dll" ]; then
    fail "the stdcall probe was not built"
  fi
  # shellcheck disable=SC2086
  if out=$(check_cdecl_symbols $probe_objects); then fail "the symbol check passed the stdcall probe"; fi
  local decorated popping
  decorated=$(sed -n 's/^windows: \([^:]*\): __stdcall symbol .*/\1/p' <<<"$out" | sort -u | wc -l)
  popping=$(grep -c 'callee pops' <<<"$out" || true)
  if [ "$decorated" -ne 66 ] || [ "$popping" -ne 66 ]; then
    echo "$out"
    fail "the symbol check saw $decorated decorated and $popping popping of the probe's 66 stdcall exports"
  fi
  out=$(cdecl_calls "$root/$dir/tests/api/stdcall_probe.dll")
  if [ "$(stack_movers <<<"$out" | wc -l)" -ne 66 ] || ! grep -qxF '[  FAILED  ] 1 test, listed below:' <<<"$out"; then
    echo "$out" | tail -40
    fail "the call check did not catch all 66 stdcall exports of the probe"
  fi
  echo "windows: self-test: the stdcall probe fails both checks for all 66 exports"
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

  # Every test program passed whole just above. Under wine, one of the many
  # processes that a parallel ctest starts at once now and then dies before
  # its first line (no output, exit status 1: seen once, for a test that
  # passed alone); a test that fails so is run once more.
  ctest --preset "$preset" -j "$(nproc)" --timeout 300 --repeat until-pass:2 </dev/null >"$log" 2>&1 || {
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

# lap WHAT: the seconds WHAT took (since the last lap), for the log.
lap_start=$SECONDS
lap() {
  echo "windows: [time] $1: $((SECONDS - lap_start)) s"
  lap_start=$SECONDS
}

start_wine
lap "wine prefix"

build_preset windows
check_dll x86_64-w64-mingw32-objdump build/windows/core.dll
wine64=$(cache_value build/windows CORE_WINE)
lap "windows build"
run_tests windows "$wine64"
# The shipped pair: core-host.exe loading core.dll beside it, on the sample.
if [ -f build/windows/tools/core-host.exe ]; then
  host_exe() { (cd build/windows/tools && timeout 120 "$wine64" core-host.exe "$@" 2>&1 </dev/null); }
  out=$(host_exe check "$root/examples/catalogue.txt") ||
    { echo "$out"; fail "core-host.exe check failed under wine"; }
  # core-host writes LF line ends on every platform: a CR here is a fault.
  [ "$(tail -1 <<<"$out")" = "no problems found" ] || { echo "$out"; fail "core-host.exe: unexpected output"; }
  echo "windows: core-host.exe check of the sample catalogue under wine: no problems found"

  # fix: a clean file's copy is the file itself; a damaged copy of the sample
  # (lines reversed, CR LF line ends, no final line end, a line short of its
  # last TAB), sorted as one section, comes back with every record, and check
  # passes it.
  out=$(host_exe fix "$root/examples/catalogue.txt" -o "$work/catalogue.txt" --sections 1890,690,420 \
    --dictionary "$root/examples/dictionary.txt") || { echo "$out"; fail "core-host.exe fix of the sample failed under wine"; }
  if ! cmp -s "$work/catalogue.txt" examples/catalogue.txt || ! cmp -s "$work/dictionary.txt" examples/dictionary.txt; then
    echo "$out"
    fail "core-host.exe fix changed the clean sample"
  fi
  tac examples/catalogue.txt | sed '5s/\t$//; s/$/\r/' | head -c -1 >"$work/damaged.txt"
  mkdir "$work/fixed"
  out=$(host_exe fix "$work/damaged.txt" -o "$work/fixed/catalogue.txt" --sections 3000) ||
    { echo "$out"; fail "core-host.exe fix of a damaged sample failed under wine"; }
  grep -qxF "$work/fixed/catalogue.txt: 3000 records written, sections 3000 (the lengths for the host and --sections)" <<<"$out" ||
    { echo "$out"; fail "core-host.exe fix: unexpected report"; }
  [ "$(LC_ALL=C sort "$work/fixed/catalogue.txt")" = "$(LC_ALL=C sort examples/catalogue.txt)" ] ||
    fail "core-host.exe fix lost or changed records of the damaged sample"
  out=$(host_exe check "$work/fixed/catalogue.txt") || { echo "$out"; fail "core-host.exe check of the fixed copy failed"; }
  [ "$(tail -1 <<<"$out")" = "no problems found" ] || { echo "$out"; fail "core-host.exe: the fixed copy has problems"; }
  echo "windows: core-host.exe fix under wine: the sample copied unchanged; a damaged copy repaired, every record kept, check passes it"
fi
lap "windows tests under $wine64"

cmake --preset windows32 >/dev/null
# The loader configure found for the 32-bit programs must be Debian's 32-bit
# one (/usr/lib/wine/wine, from wine32:i386): wine64 cannot run them.
wine32=$(cache_value build/windows32 CORE_WINE)
[ -x "$wine32" ] ||
  fail "windows32: no 32-bit wine loader (CORE_WINE is '$wine32'): install wine32:i386 (.ci/packages-windows.txt)"
grep -q 'ELF 32-bit.*80386' <<<"$(file -L "$wine32")" ||
  fail "windows32: CORE_WINE $wine32 is not the 32-bit wine loader: $(file -L "$wine32")"
echo "windows: windows32 runs under $wine32 ($(file -bL "$wine32" | cut -d, -f1,2))"
cmake --build --preset windows32
check_dll i686-w64-mingw32-objdump build/windows32/core.dll
lap "windows32 build"
run_tests windows32 "$wine32"
lap "windows32 tests under $wine32"
check_cdecl
lap "windows32 calling-convention checks and their self-test"
echo "windows: all checks passed"
