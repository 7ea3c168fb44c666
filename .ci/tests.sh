#!/usr/bin/env bash
# The README's test command (its "Build and test" section), taken from the
# README and run as it stands.
source "$(dirname "$0")/lib.sh"
command=$(bash .ci/readme-command "Build and test")
echo "README: $command"
bash -c "$command"
