#!/usr/bin/env bash
# Installs the build's packages. Steps that need more list them in
# .ci/packages-*.txt; all are installed in one apt-get call.
set -euo pipefail
cd "$(dirname "$0")"
packages=$(cat packages*.txt | sed 's/#.*//' | xargs)
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $packages >/dev/null
