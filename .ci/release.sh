#!/usr/bin/env bash
# The release packages (cmake/CorePackage.cmake), made and then used the way
# their users use them:
#  - Windows, for each of the windows (x64) and windows32 (x86) presets: the
#    ZIP archive, its file list against the expected one, its LICENSE, the
#    version resource of its core.dll; then two C hosts built against the
#    unpacked archive and run under wine beside its core.dll:
#    tests/release/msvc_host.c, compiled by clang for the MSVC target and
#    linked by lld-link against lib/core.lib, and tests/consumer/consumer.c,
#    linked by mingw-w64's gcc against lib/libcore.dll.a.
#  - Linux, the linux-release preset: the .tar.gz and the three .deb packages,
#    their file lists and control fields, the LICENSE of the .tar.gz and each
#    .deb's copyright file (usr/share/doc/<package>/copyright);
#    tests/consumer built against the unpacked .tar.gz; then the .deb packages
#    installed with dpkg, the consumer built against the system's files alone
#    (find_package and pkg-config, no paths given), core-host run from
#    /usr/bin, and the packages removed again.
# It installs into the system, so it is for CI's throwaway machine (as root),
# and refuses to run when a Core library is installed there already.
# Packages: .ci/packages-release.txt, with clang-14 from .ci/packages-clang.txt
# and mingw-w64 and wine from .ci/packages-windows.txt (installed by
# install.sh, not here).
source "$(dirname "$0")/lib.sh"
started=$SECONDS

need release lld-link llvm-dlltool clang-14 x86_64-w64-mingw32-gcc i686-w64-mingw32-gcc \
  x86_64-w64-mingw32-objdump wineserver wineboot unzip strings \
  dpkg dpkg-deb dpkg-shlibdeps pkg-config cc

version=$(sed -n 's/^project(Core VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
major=${version%%.*}
# The licence: LICENSE in every archive and install tree, and Debian's
# copyright file in every .deb (cmake/CorePackage.cmake).
[ -f LICENSE ] || fail "no LICENSE at the repository's root"

make_work
debs_installed=()
on_exit() {
  if [ "${#debs_installed[@]}" -gt 0 ]; then
    dpkg --purge "${debs_installed[@]}" >/dev/null 2>&1 || true
  fi
}

# run_logged LOG COMMAND...: the command's output to LOG, shown when it fails.
run_logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { tail -40 "$log"; fail "failed: $*"; }
}

# same_list WHAT EXPECTED ACTUAL: two sorted file lists are equal.
same_list() {
  if [ "$2" != "$3" ]; then
    echo "release: $1 differs from the expected file list (< expected, > actual):" >&2
    diff <(echo "$2") <(echo "$3") >&2 || true
    exit 1
  fi
  echo "release: $1: the expected $(wc -l <<<"$3") files"
}

# ran_through WHAT OUTPUT CLOSING: a host's last line is CLOSING (wine can exit
# 0 without having run a program, so its output is what counts).
ran_through() {
  if [ "$(tail -1 <<<"$2" | tr -d '\r')" != "$3" ]; then
    echo "$2"
    fail "$1 did not end with '$3'"
  fi
  echo "release: $1: $(grep -c '^ok ' <<<"$2") checks, all as expected"
}

# ---- Windows ------------------------------------------------------------------------

windows_files=$(sort <<EOF
LICENSE
README.md
bin/core-host.exe
docs/building.md
docs/core-host.md
docs/formats-and-limits.md
bin/core.dll
include/core.h
include/core_version.h
lib/cmake/Core/CoreConfig.cmake
lib/cmake/Core/CoreConfigVersion.cmake
lib/cmake/Core/CoreTargets-relwithdebinfo.cmake
lib/cmake/Core/CoreTargets.cmake
lib/core.def
lib/core.lib
lib/libcore.dll.a
lib/pkgconfig/core.pc
share/core/examples/catalogue.txt
share/core/examples/content.key
share/core/examples/dictionary.txt
EOF
)

# same_licence WHAT FILE: FILE is the repository's LICENSE, byte for byte.
same_licence() {
  cmp -s LICENSE "$2" || fail "$1: $2 is not the repository's LICENSE"
  echo "release: $1: carries LICENSE"
}

# deb_copyright DEB: the package's usr/share/doc/PACKAGE/copyright is Debian's
# machine-readable form of LICENSE: its holders, License: Expat, and the text
# of LICENSE as the field's body (" ." for an empty line).
deb_copyright() {
  local deb=$1 package
  package=$(dpkg-deb -f "$deb" Package)
  local text
  text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright") ||
    fail "$deb: no usr/share/doc/$package/copyright"
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$text" ||
    fail "$deb: copyright file without its Format line"
  grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" <<<"$text" ||
    fail "$deb: copyright file without LICENSE's holders"
  [ "$(sed -n '/^License: Expat$/,$p' <<<"$text" | tail -n +2)" = "$(sed 's/^/ /; s/^ $/ ./' LICENSE)" ] ||
    fail "$deb: copyright file's licence text is not LICENSE's"
  echo "release: $deb: usr/share/doc/$package/copyright holds LICENSE (Expat)"
}

# windows_archive PRESET SYSTEM TRIPLE CLANG_TARGET DLLTOOL_MACHINE KERNEL32_NAMES...
windows_archive() {
  local preset=$1 system=$2 triple=$3 clang_target=$4 dlltool_machine=$5
  shift 5
  local dir="$work/$preset" name="core-$version-$system"
  local zip="build/$preset/$name.zip" tree="$work/$preset/$name"
  mkdir -p "$dir"

  echo "release: $preset: building and packing"
  run_logged "$dir/configure.log" cmake --preset "$preset"
  run_logged "$dir/build.log" cmake --build --preset "$preset"
  rm -f "$zip"
  run_logged "$dir/cpack.log" cpack --preset "$preset"
  [ -f "$zip" ] || fail "$preset: cpack made no $zip"

  local entries
  entries=$(unzip -Z1 "$zip")
  if grep -v "^$name/" <<<"$entries" >/dev/null; then fail "$zip: entries outside $name/"; fi
  same_list "$zip" "$windows_files" "$(grep -v '/$' <<<"$entries" | sed "s|^$name/||" | sort)"
  unzip -q "$zip" -d "$dir"
  same_licence "$zip" "$tree/LICENSE"

  # The version resource survived the packaging (its full test is
  # tests/api/version_resource_test.cpp, run by windows.sh).
  local resource
  resource=$(strings -el "$tree/bin/core.dll")
  for text in OriginalFilename core.dll ProductVersion "$version"; do
    grep -qxF "$text" <<<"$resource" || fail "$zip: bin/core.dll's version resource lacks '$text'"
  done
  echo "release: $zip: bin/core.dll carries its version resource ($version)"

  local loader
  loader=$(cache_value "build/$preset" CORE_WINE)

  # The MSVC-style host: KERNEL32's import library made from the three names
  # the host calls (mingw's own is not SafeSEH-compatible, and lld-link keeps
  # MSVC's default /safeseh for x86), core.lib from the archive.
  printf 'LIBRARY kernel32.dll\nEXPORTS\n' >"$dir/kernel32.def"
  printf '    %s\n' "$@" >>"$dir/kernel32.def"
  llvm-dlltool -k -m "$dlltool_machine" -d "$dir/kernel32.def" -l "$dir/kernel32.lib"
  clang-14 --target="$clang_target" -ffreestanding -O2 -Wall -Wextra -Werror \
    -I "$tree/include" -c tests/release/msvc_host.c -o "$dir/msvc_host.obj"
  lld-link /nologo /nodefaultlib /entry:host_main /subsystem:console "$dir/msvc_host.obj" \
    "$tree/lib/core.lib" "$dir/kernel32.lib" /out:"$tree/bin/msvc_host.exe"
  # The mingw-w64 host: the consumer of the installed library, as is.
  "$triple-gcc" -std=c99 -Wall -Wextra -Werror tests/consumer/consumer.c \
    -I "$tree/include" -L "$tree/lib" -lcore -o "$tree/bin/consumer.exe"
  for exe in msvc_host.exe consumer.exe; do
    grep -q 'DLL Name: core.dll' <<<"$("$triple-objdump" -p "$tree/bin/$exe")" ||
      fail "$preset: $exe does not import core.dll"
  done
  echo "release: $preset: msvc_host.exe linked by lld-link against lib/core.lib," \
       "consumer.exe by $triple-gcc against lib/libcore.dll.a"

  if [ ! -x "$loader" ]; then
    echo "release: $preset: no wine for it (CORE_WINE): the hosts are built, not run"
    return
  fi
  # The archive's own core-host.exe, run from elsewhere: it finds core.dll
  # beside itself and the sample in ../share/core/examples.
  local out
  out=$(cd "$dir" && timeout 120 "$loader" "$tree/bin/core-host.exe" search love --limit 1 2>&1 </dev/null) ||
    { echo "$out"; fail "$preset: the archive's core-host.exe failed under wine"; }
  grep -q 'results for "love" in 3000 records' <<<"$out" ||
    { echo "$out"; fail "$preset: the archive's core-host.exe did not search its sample"; }
  echo "release: $preset: the archive's core-host.exe searches its sample under wine"
  out=$(cd "$tree/bin" && timeout 120 "$loader" msvc_host.exe 2>&1 </dev/null) ||
    { echo "$out"; fail "$preset: msvc_host.exe failed under wine"; }
  ran_through "$preset: msvc_host.exe (lld-link, core.lib) under wine" "$out" \
    "msvc_host: all checks as expected"
  mkdir "$dir/run"
  out=$(cd "$tree/bin" && timeout 120 "$loader" consumer.exe "$dir/run" 2>&1 </dev/null) ||
    { echo "$out"; fail "$preset: consumer.exe failed under wine"; }
  ran_through "$preset: consumer.exe (mingw-w64, libcore.dll.a) under wine" "$out" \
    "consumer: all answers as expected"
}

start_wine

windows_archive windows win64 x86_64-w64-mingw32 x86_64-pc-windows-msvc i386:x86-64 \
  ExitProcess GetStdHandle WriteFile
# x86: KERNEL32's functions are __stdcall, their symbols decorated with the
# argument bytes (llvm-dlltool -k imports them by the plain names).
windows_archive windows32 win32 i686-w64-mingw32 i686-pc-windows-msvc i386 \
  ExitProcess@4 GetStdHandle@4 WriteFile@20

# ---- Linux --------------------------------------------------------------------------

echo "release: linux-release: building and packing"
dir="$work/linux"
mkdir -p "$dir"
run_logged "$dir/configure.log" cmake --preset linux-release
run_logged "$dir/build.log" cmake --build --preset linux-release
rm -f build/linux-release/*.deb build/linux-release/*.tar.gz
run_logged "$dir/cpack.log" cpack --preset linux-release
libdir=$(cache_value build/linux-release CMAKE_INSTALL_LIBDIR)
arch=$(dpkg --print-architecture)
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in build/linux-release"

runtime_files="$libdir/libcore.so.$major
$libdir/libcore.so.$version
share/doc/core/LICENSE
share/doc/core/README.md
share/doc/core/docs/building.md
share/doc/core/docs/core-host.md
share/doc/core/docs/formats-and-limits.md"
development_files="include/core.h
include/core_version.h
$libdir/cmake/Core/CoreConfig.cmake
$libdir/cmake/Core/CoreConfigVersion.cmake
$libdir/cmake/Core/CoreTargets-relwithdebinfo.cmake
$libdir/cmake/Core/CoreTargets.cmake
$libdir/libcore.so
$libdir/pkgconfig/core.pc"
tools_files="bin/core-host
share/core/examples/catalogue.txt
share/core/examples/content.key
share/core/examples/dictionary.txt"

# The .tar.gz: the whole install tree under one top directory.
name="core-$version-Linux-$(uname -m)"
tgz="build/linux-release/$name.tar.gz"
[ -f "$tgz" ] || fail "cpack made no $tgz"
entries=$(tar tzf "$tgz")
if grep -v "^$name/" <<<"$entries" >/dev/null; then fail "$tgz: entries outside $name/"; fi
same_list "$tgz" "$(sort <<<"$runtime_files
$development_files
$tools_files")" "$(grep -v '/$' <<<"$entries" | sed "s|^$name/||" | sort)"

# deb_check PACKAGE FILES DEPENDS_PATTERN: the file list (FILES and the
# package's copyright file) and control fields.
deb_check() {
  local package=$1 files=$2 depends=$3
  local deb="build/linux-release/${package}_${version}_$arch.deb"
  [ -f "$deb" ] || fail "cpack made no $deb"
  same_list "$deb" "$(sed 's|^|usr/|' <<<"$files
share/doc/$package/copyright" | sort)" \
    "$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$' | sort)"
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$deb: wrong Package field"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: Version is not $version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: Architecture is not $arch"
  [[ "$(dpkg-deb -f "$deb" Maintainer)" =~ ^[^\<]+\ \<[^\>]+@[^\>]+\>$ ]] ||
    fail "$deb: no 'Name <address>' maintainer"
  [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "$deb: no section"
  local got
  got=$(dpkg-deb -f "$deb" Depends)
  [[ "$got" =~ $depends ]] || fail "$deb: Depends '$got' does not match '$depends'"
  echo "release: $deb: Depends: $got"
  deb_copyright "$deb"
}
runtime=libcore$major
deb_check "$runtime" "$runtime_files" "^libc6 \(>= [0-9.]+\)"
deb_check libcore-dev "$development_files" "^$runtime \(= $version\)$"
deb_check core-tools "$tools_files" "(^|, )$runtime \(= $version\)(,|$)"
shlibs=$(dpkg-deb --ctrl-tarfile "build/linux-release/${runtime}_${version}_$arch.deb" | tar -xO ./shlibs)
[ "$shlibs" = "libcore $major $runtime (>= $version)" ] || fail "$runtime: shlibs file is '$shlibs'"

# consumer_builds WHERE CMAKE_ARGS...: tests/consumer through find_package(Core),
# its Core_DIR WHERE's; returns its build directory in $consumer_dir.
consumer_builds() {
  local where=$1
  shift
  consumer_dir=$(mktemp -d "$work/consumer.XXXX")
  run_logged "$consumer_dir.log" cmake -S tests/consumer -B "$consumer_dir" -G Ninja "$@"
  local found
  found=$(cache_value "$consumer_dir" Core_DIR)
  [ "$found" = "$where/$libdir/cmake/Core" ] || fail "find_package(Core) found '$found'"
  run_logged "$consumer_dir.log" cmake --build "$consumer_dir"
}
# consumer_runs WHAT EXE: the consumer answers as expected.
consumer_runs() {
  local run out
  run=$(mktemp -d "$work/run.XXXX")
  out=$("$2" "$run" 2>&1) || { echo "$out"; fail "$1 failed"; }
  ran_through "$1" "$out" "consumer: all answers as expected"
}

tree="$dir/$name"
tar xzf "$tgz" -C "$dir"
same_licence "$tgz" "$tree/share/doc/core/LICENSE"
consumer_builds "$tree" -DCMAKE_PREFIX_PATH="$tree"
consumer_runs "consumer (find_package, unpacked $name.tar.gz)" "$consumer_dir/consumer"
(
  export PKG_CONFIG_PATH="$tree/$libdir/pkgconfig"
  consumer_by_pkg_config "$dir/consumer-pc" -Wl,-rpath,"$(pkg-config --variable=libdir core)"
)
consumer_runs "consumer (pkg-config, unpacked $name.tar.gz)" "$dir/consumer-pc"
run_logged "$dir/host.log" "$tree/bin/core-host" search love --limit 3
run_logged "$dir/host.log" "$tree/bin/core-host" check "$tree/share/core/examples/catalogue.txt"
echo "release: the unpacked $name/bin/core-host searches and checks its sample"

# The .deb packages, installed into the system.
for package in "$runtime" libcore-dev core-tools; do
  if dpkg -s "$package" >/dev/null 2>&1; then fail "$package is installed already: not touching it"; fi
done
for file in /usr/include/core.h "/usr/$libdir/libcore.so.$major" /usr/bin/core-host; do
  [ ! -e "$file" ] || fail "$file exists already: not overwriting it"
done
debs_installed=(core-tools libcore-dev "$runtime")
run_logged "$dir/dpkg.log" dpkg -i \
  "build/linux-release/${runtime}_${version}_$arch.deb" \
  "build/linux-release/libcore-dev_${version}_$arch.deb" \
  "build/linux-release/core-tools_${version}_$arch.deb"
# (On a merged /usr, ldconfig and ldd may name /lib for /usr/lib.)
grep -Eq "libcore\.so\.$major .*=> (/usr)?/$libdir/libcore\.so\.$major\$" <<<"$(ldconfig -p)" ||
  fail "ldconfig does not know /usr/$libdir/libcore.so.$major"
echo "release: $runtime, libcore-dev and core-tools installed"

consumer_builds /usr
consumer_runs "consumer (find_package, installed packages)" "$consumer_dir/consumer"
env -u PKG_CONFIG_PATH pkg-config --exists --print-errors "core = $version"
(unset PKG_CONFIG_PATH; consumer_by_pkg_config "$dir/consumer-system")
grep -Eq "libcore\.so\.$major => (/usr)?/$libdir/libcore\.so\.$major " <<<"$(ldd "$dir/consumer-system")" ||
  fail "the pkg-config consumer does not load /usr/$libdir/libcore.so.$major"
consumer_runs "consumer (pkg-config, installed packages)" "$dir/consumer-system"
run_logged "$dir/host.log" /usr/bin/core-host search love --limit 3
run_logged "$dir/host.log" /usr/bin/core-host check /usr/share/core/examples/catalogue.txt
echo "release: /usr/bin/core-host searches and checks /usr/share/core/examples"

run_logged "$dir/dpkg.log" dpkg --purge "${debs_installed[@]}"
debs_installed=()
for file in /usr/include/core.h "/usr/$libdir/libcore.so.$major" /usr/bin/core-host \
            "/usr/$libdir/cmake/Core"; do
  [ ! -e "$file" ] || fail "$file is still there after the packages' removal"
done
echo "release: the packages removed again"

echo "release: all checks passed in $((SECONDS - started)) s"
