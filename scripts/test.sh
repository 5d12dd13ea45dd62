#!/usr/bin/env bash
# Builds the project twice — a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer — and runs the whole test suite in each.
# Fails on the first failing test or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

run_suite build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DKORVALIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
