#!/usr/bin/env bash
# The README's test command (its "Build and test" section), taken from the
# README and run as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
command=$(bash .ci/readme-command "Build and test")
echo "README: $command"
bash -c "$command"
