#!/usr/bin/env bash
# Builds the project twice — a normal build and one with AddressSanitizer and
# UndefinedBehaviorSanitizer — and runs the whole test suite in each, with a
# bounded fuzz run of the archive reader and of the help links in between. Fails on the first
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

# The archive fuzzer, for a bounded time on the seed corpus; its own output
# goes to a log that is shown only when it finds something.
fuzz_log=build/fuzz.log
if ! bash tests/persist/run-fuzz.sh build-fuzz 60 >"$fuzz_log" 2>&1; then
  tail -n 60 "$fuzz_log"
  echo "fuzzing found a fault (full log: $fuzz_log)" >&2
  exit 1
fi
echo "fuzzing: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$fuzz_log" || true))"

# The help page's link reading, the same way, for half a minute.
help_fuzz_log=build/help-fuzz.log
if ! bash tests/boardtool/run-fuzz.sh build-help-fuzz 30 >"$help_fuzz_log" 2>&1; then
  tail -n 60 "$help_fuzz_log"
  echo "fuzzing the help links found a fault (full log: $help_fuzz_log)" >&2
  exit 1
fi
echo "help link fuzzing: no finding ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$help_fuzz_log" || true))"
LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DKORVALIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
