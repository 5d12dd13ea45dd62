#!/usr/bin/env bash
# Builds the project twice — a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer — and runs the whole test suite in each, with
# bounded fuzz runs of the file readers in between. Fails on the first
# failing test, fuzzer finding or sanitizer report.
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

# The fuzzers, each for a bounded time on its seed corpus; a fuzzer's own
# output goes to a log that is shown only when it finds something.
run_fuzzer() {
  local name=$1 script=$2 seconds=$3
  local log="build/fuzz-${name// /-}.log"
  if ! bash "$script" "build-fuzz-${name// /-}" "$seconds" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzing the $name found a fault (full log: $log)" >&2
    exit 1
  fi
  echo "fuzzing the $name: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" || true))"
}
run_fuzzer archive tests/persist/run-fuzz.sh 60
run_fuzzer catalogue tests/translation/run-fuzz.sh 30
run_fuzzer "firmware loader" tests/firmware/run-fuzz.sh 30
run_fuzzer "help links" tests/boardtool/run-fuzz.sh 30
run_fuzzer "memory files" tests/chipprogrammer/run-fuzz.sh 30

LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DKORVALIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
