#!/usr/bin/env bash
# The 32-bit Linux library (-m32): the optimised preset and the one under
# AddressSanitizer + UndefinedBehaviorSanitizer, each configured, built and
# tested whole, GoogleTest built for 32 bits from its sources. The large-file
# tests (label large_files) run too where the disk has room for them.
# Packages: .ci/packages-linux32.txt (installed by install.sh, not here).
source "$(dirname "$0")/lib.sh"
for preset in linux32 linux32-asan; do
  echo "linux32: $preset ($(date -u +%H:%M:%S))"
  test_preset "$preset" -j2
done
