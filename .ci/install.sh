#!/usr/bin/env bash
# Installs the build's packages. Steps that need more list them in
# .ci/packages-*.txt; all are installed in one apt-get call, after the one
# apt-get update of the run. A package of another architecture (name:arch,
# e.g. wine32:i386) has that architecture added to dpkg before the update.
set -euo pipefail
cd "$(dirname "$0")"
packages=$(cat packages*.txt | sed 's/#.*//' | xargs -n1 | sort -u | xargs)
native=$(dpkg --print-architecture)
for arch in $(xargs -n1 <<<"$packages" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  [ "$arch" = "$native" ] || dpkg --add-architecture "$arch"
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $packages >/dev/null
