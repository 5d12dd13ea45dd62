#!/usr/bin/env bash
# Builds the help link fuzzer with clang's libFuzzer and AddressSanitizer and
# runs it for a bounded time, seeded with the shipped help pages and the
# corpus here. Fails when the fuzzer cannot be built or reports any finding.
#   run-fuzz.sh [build dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-help-fuzz}
seconds=${2:-30}

CXX=${CXX_FUZZ:-clang++} cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# New inputs go into a scratch corpus; the seeds in the repository stay as they are.
work="$build/corpus-work"
mkdir -p "$work" "$build/findings"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/help_links_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1 -artifact_prefix="$build/findings/" \
  "$work" "$here/fuzz/corpus" "$here/../../boardtool/help"
