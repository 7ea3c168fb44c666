# shellcheck shell=bash
# What the CI steps share, sourced first by each: strict mode, the checkout's
# root as working directory ($root), and the step's name ($ci_step) for fail.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2034 # the steps use it
root=$PWD
ci_step=$(basename "$0" .sh)

# fail MESSAGE: MESSAGE under the step's name, and the step fails.
fail() { echo "$ci_step: $*" >&2; exit 1; }

# need LIST TOOL...: each TOOL is on PATH, or fail naming .ci/packages-LIST.txt.
need() {
  local list=$1 tool
  for tool in "${@:2}"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (see .ci/packages-$list.txt)"
  done
}

# build_preset NAME: configure (quietly) and build preset NAME.
# test_preset NAME [CTEST_ARG...]: configure, build and test it.
build_preset() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1"; }
test_preset() { cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$@"; }

# cache_value DIR NAME: NAME's value in build folder DIR's CMakeCache.txt.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# make_work: $work, a fresh temporary folder. At exit the step's on_exit runs
# (if it has one), then wine's server stops (if start_wine started it) and
# waits until it is gone, then $work is removed.
make_work() {
  work=$(mktemp -d)
  trap 'declare -F on_exit >/dev/null && on_exit
        [ -z "${ci_wine:-}" ] || { wineserver -k; timeout 30 wineserver -w; } >/dev/null 2>&1 || true
        rm -rf "$work"' EXIT
}

# start_wine: wine with a prefix and a TMPDIR of its own in $work, its server
# started and the prefix booted before anything runs under it (a server that
# a test starts inherits CTest's output pipes and keeps CTest waiting). A wine
# that cannot run a program may still exit 0, silently: what runs under it is
# judged by what it prints, not only by exit codes.
start_wine() {
  export TMPDIR="$work/tmp" WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$TMPDIR" "$WINEPREFIX"
  ci_wine=1
  echo "$ci_step: starting wine in a fresh prefix"
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; fail "wineboot -i failed"; }
}

# consumer_by_pkg_config EXE [OPTION...]: tests/consumer/consumer.c built by cc
# into EXE against the core.pc that pkg-config finds.
consumer_by_pkg_config() {
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror tests/consumer/consumer.c -o "$1" $(pkg-config --cflags --libs core) "${@:2}"
}
