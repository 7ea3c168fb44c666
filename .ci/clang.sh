#!/usr/bin/env bash
# The tests built with clang, and run: the other steps build them with g++
# only, and each compiler warns of things that the other lets pass.
source "$(dirname "$0")/lib.sh"
test_preset clang
