#!/usr/bin/env bash
# The README's test command.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default && cmake --build --preset default && ctest --preset default
