#!/usr/bin/env bash
# The whole test suite again with the scalar implementation of the vector
# primitives (CORE_NO_SIMD), the code a target without SSE2 runs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset scalar && cmake --build --preset scalar && ctest --preset scalar
