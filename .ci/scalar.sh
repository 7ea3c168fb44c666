#!/usr/bin/env bash
# The whole test suite again with the scalar implementation of the vector
# primitives (CORE_NO_SIMD), the code a target without SSE2 runs.
source "$(dirname "$0")/lib.sh"
test_preset scalar
