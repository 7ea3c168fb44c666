#!/usr/bin/env bash
# The README's first command (its "Try it" section: core-host searching the
# bundled sample), taken from the README and run as it stands; then
# the install: the installed tree's layout, a consumer built against it once
# through find_package(Core) and once through pkg-config, and the installed
# core-host finding its own library and sample.
source "$(dirname "$0")/lib.sh"

command=$(bash .ci/readme-command "Try it")
echo "--- README command 1: $command"
bash -c "$command"

make_work
prefix="$work/prefix"

echo "--- install into $prefix"
cmake --install build/default --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name 'libcore.so.1.0.0' -print -quit)")
test -f "$libdir/libcore.so.1.0.0"
test "$(readlink "$libdir/libcore.so.1")" = libcore.so.1.0.0
test "$(readlink "$libdir/libcore.so")" = libcore.so.1
grep -Eq '^ *SONAME +libcore\.so\.1$' <<<"$(objdump -p "$libdir/libcore.so.1.0.0")"
test -f "$prefix/include/core.h"
test -f "$prefix/include/core_version.h"
test -f "$libdir/cmake/Core/CoreConfig.cmake"
test -f "$libdir/cmake/Core/CoreConfigVersion.cmake"
test -f "$libdir/pkgconfig/core.pc"
cmp LICENSE "$prefix/share/doc/core/LICENSE"
echo "layout, SONAME, package files and LICENSE in place"

echo "--- consumer through find_package(Core)"
cmake -S tests/consumer -B "$work/consumer-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/consumer-cmake"
mkdir "$work/run-cmake"
"$work/consumer-cmake/consumer" "$work/run-cmake"

echo "--- consumer through pkg-config"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pkg-config --exists --print-errors 'core >= 1.0'
consumer_by_pkg_config "$work/consumer-pc" -Wl,-rpath,"$(pkg-config --variable=libdir core)"
mkdir "$work/run-pc"
"$work/consumer-pc" "$work/run-pc"

echo "--- installed core-host"
"$prefix/bin/core-host" info | tee "$work/info.txt"
# Each file with the reason it was taken: the install layout, from bin/.
libfrom=$(realpath --relative-to="$prefix/bin" "$libdir")
test "$(grep -A1 '^library ' "$work/info.txt")" = "$(printf '%s\n%s' \
  "library    $libdir/libcore.so.1" \
  "  via      the install layout ($libfrom/libcore.so.1 from the executable)")"
test "$(grep -A1 '^sample ' "$work/info.txt")" = "$(printf '%s\n%s' \
  "sample     $prefix/share/core/examples/catalogue.txt" \
  "  via      the install layout (../share/core/examples/catalogue.txt from the executable)")"
"$prefix/bin/core-host" search love --limit 3
"$prefix/bin/core-host" check "$prefix/share/core/examples/catalogue.txt"
echo "--- package checks passed"
