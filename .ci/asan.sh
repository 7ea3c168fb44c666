#!/usr/bin/env bash
# The tests under AddressSanitizer + UndefinedBehaviorSanitizer.
source "$(dirname "$0")/lib.sh"
test_preset asan
