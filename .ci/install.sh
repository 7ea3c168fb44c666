#!/usr/bin/env bash
# Installs the Debian packages that the build needs, and only those missing:
# when every one is installed it does nothing and prints nothing.
#
#   bash .ci/install.sh              what the README's two commands need (packages.txt)
#   bash .ci/install.sh STEP...      that, and the packages of CI steps (packages-STEP.txt,
#                                    e.g. fuzz windows release)
#   bash .ci/install.sh --all        every list: what all of CI (.ci/run) needs
#   bash .ci/install.sh --check ...  changes nothing: names the missing packages and
#                                    what it would run; exit status 1 if one is missing
#
# It runs apt-get as root, through sudo when not root; without either it says
# what to install and stops. A package of another architecture (name:arch,
# e.g. wine32:i386) has that architecture added to dpkg before apt-get update.
# CORE_PACKAGE_LISTS names another directory of lists (install_test.sh uses it).
set -euo pipefail

lists_dir=${CORE_PACKAGE_LISTS:-$(dirname "$0")}
check_only=0
all=0
steps=()
for arg in "$@"; do
  case $arg in
    --check) check_only=1 ;;
    --all) all=1 ;;
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "install.sh: unknown option $arg" >&2; exit 2 ;;
    *) steps+=("$arg") ;;
  esac
done

lists=("$lists_dir/packages.txt")
if [ "$all" = 1 ]; then
  lists=("$lists_dir"/packages*.txt)
fi
for step in "${steps[@]}"; do
  lists+=("$lists_dir/packages-$step.txt")
done
for list in "${lists[@]}"; do
  [ -f "$list" ] || { echo "install.sh: no package list $list" >&2; exit 2; }
done

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
  echo "install.sh: no dpkg-query or apt-get: this script installs Debian's packages." >&2
  echo "install.sh: install those of ${lists[*]} with your system's tools, then run the" \
       "README's command without 'bash .ci/install.sh && '" >&2
  exit 1
fi

# The lists' names, comments dropped, each once.
wanted_text=$(sed 's/#.*//' "${lists[@]}" | tr -s '[:space:]' '\n' | sed '/^$/d' | sort -u)
[ -n "$wanted_text" ] || exit 0
mapfile -t wanted <<<"$wanted_text"

# Installed means dpkg's state "ii". A plain name is the package of the
# machine's own architecture (or of "all"); name:arch that of arch.
native=$(dpkg --print-architecture)
declare -A installed=()
while IFS=$'\t' read -r name arch status; do
  [ "$status" = "ii " ] || continue
  installed["$name:$arch"]=1
  if [ "$arch" = "$native" ] || [ "$arch" = all ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Architecture}\t${db:Status-Abbrev}\n' "${wanted[@]}" 2>/dev/null || true)

missing=()
for package in "${wanted[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

# The foreign architectures that a missing package needs and dpkg lacks.
new_arches=()
for package in "${missing[@]}"; do
  case $package in
    *:*)
      arch=${package##*:}
      if [ "$arch" != "$native" ] && ! grep -qxF "$arch" <<<"$(dpkg --print-foreign-architectures)" &&
         [[ ! " ${new_arches[*]} " =~ \ $arch\  ]]; then
        new_arches+=("$arch")
      fi
      ;;
  esac
done

commands=()
for arch in "${new_arches[@]}"; do commands+=("dpkg --add-architecture $arch"); done
commands+=("apt-get update -qq")
commands+=("apt-get install -y -qq --no-install-recommends ${missing[*]}")

echo "install.sh: ${#missing[@]} packages to install: ${missing[*]}"
if [ "$check_only" = 1 ]; then
  echo "install.sh: would run, as root:"
  printf '    %s\n' "${commands[@]}"
  exit 1
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
    echo "install.sh: not root: installing with sudo"
  else
    echo "install.sh: not root, and no sudo: as root, run" >&2
    printf '    %s\n' "${commands[@]}" >&2
    echo "install.sh: then run the command again" >&2
    exit 1
  fi
fi

for command in "${commands[@]}"; do
  echo "install.sh: $command"
  # shellcheck disable=SC2086 # each command is words, split on purpose
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive $command >/dev/null
done
echo "install.sh: installed ${missing[*]}"
