#!/usr/bin/env bash
# The tests built with clang, and run: the other steps build them with g++
# only, and each compiler warns of things that the other lets pass.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset clang && cmake --build --preset clang && ctest --preset clang
