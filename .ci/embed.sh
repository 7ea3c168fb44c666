#!/usr/bin/env bash
# The library embedded in a parent project, as a host's own build takes its
# sources: tests/consumer configured once with add_subdirectory and once with
# FetchContent (SOURCE_DIR: this checkout, nothing downloaded). Each time the
# configure checks that the parent's settings are untouched and that the
# library defines its own targets only (tests/consumer/embedding_checks.cmake);
# here the consumer builds against Core::core and runs on the build tree's
# library, the build holds no test, tool or test archive of the library, no
# test is registered, and neither install rules nor CPack come along.
source "$(dirname "$0")/lib.sh"
make_work

for way in subdirectory fetchcontent; do
  dir="$work/$way"
  cmake -S tests/consumer -B "$dir" -G Ninja -DCORE_CONSUMER_FROM="$way" \
    -DCORE_SOURCE_DIR="$root" >"$work/$way-configure.log" 2>&1 ||
    { cat "$work/$way-configure.log"; fail "$way: the parent project did not configure"; }
  grep '^-- Embedded' "$work/$way-configure.log" | sed 's/^-- /embed: /'
  cmake --build "$dir" >"$work/$way-build.log" 2>&1 ||
    { tail -40 "$work/$way-build.log"; fail "$way: the parent project did not build"; }

  # Nothing of the tests, tools, benchmarks or fuzz targets in the build: in
  # its primary targets (the help target's list) nor in any of its outputs.
  targets=$(cmake --build "$dir" --target help && ninja -C "$dir" -t targets all)
  strays=$(grep -E '(_tests?|core-host|make-sample|core-soak|core-bench|fuzz_|gtest|core_static|core_faults_static)\b' <<<"$targets" || true)
  [ -z "$strays" ] || { echo "$strays"; fail "$way: the build holds more than the library"; }
  grep -q '^consumer: C_EXECUTABLE_LINKER' <<<"$targets" || fail "$way: no consumer in the build"
  library=$(find "$dir" -name 'libcore.so.1.0.0' -print -quit)
  [ -n "$library" ] || fail "$way: libcore.so.1.0.0 was not built"
  tests=$(ctest --test-dir "$dir" -N)
  grep -qx 'Total Tests: 0' <<<"$tests" || { echo "$tests"; fail "$way: tests are registered"; }
  [ ! -e "$dir/CPackConfig.cmake" ] || fail "$way: the library brought CPack into the parent"
  cmake --install "$dir" --prefix "$work/$way-prefix" >/dev/null
  if [ -d "$work/$way-prefix" ] && [ -n "$(find "$work/$way-prefix" -type f)" ]; then
    find "$work/$way-prefix" -type f
    fail "$way: installing the parent installs the library's files (CORE_INSTALL is off)"
  fi
  echo "embed: $way: the library alone built ($(realpath --relative-to="$dir" "$library")), no tests, no install rules, no CPack"

  # The consumer runs on the build tree's library, through its RUNPATH.
  grep -qF "libcore.so.1 => $(dirname "$library")/libcore.so.1 " <<<"$(ldd "$dir/consumer")" ||
    { ldd "$dir/consumer"; fail "$way: the consumer does not load the build tree's library"; }
  mkdir "$work/$way-run"
  out=$("$dir/consumer" "$work/$way-run" 2>&1) || { echo "$out"; fail "$way: the consumer failed"; }
  [ "$(tail -1 <<<"$out")" = "consumer: all answers as expected" ] || { echo "$out"; fail "$way: unexpected output"; }
  echo "embed: $way: consumer linked to Core::core: $(grep -c '^ok ' <<<"$out") checks, all as expected"
done
echo "embed: both ways passed"
