#!/usr/bin/env bash
# Builds one of the project's libFuzzer targets with clang, AddressSanitizer
# and UBSan, and runs it for a bounded time on its seed corpora. Fails when
# the fuzzer cannot be built or reports any finding.
#   run-fuzzer.sh <project dir> <fuzzer> <build dir> <seconds> <max input length> <seed dir>...
# A project dir holding lsan.supp has its leak suppressions applied; they
# match by function, so allocation stacks are then unwound fully.
set -euo pipefail
project=$1 fuzzer=$2 build=$3 seconds=$4 max_len=$5
shift 5

CXX=${CXX_FUZZ:-clang++} cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# New inputs go into a scratch corpus; the seeds in the repository stay as they are.
work="$build/corpus-work"
mkdir -p "$work" "$build/findings"
asan=detect_leaks=1:abort_on_error=1
if [ -f "$project/lsan.supp" ]; then
  export LSAN_OPTIONS=suppressions=$project/lsan.supp
  asan=$asan:fast_unwind_on_malloc=0
fi
ASAN_OPTIONS=$asan UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/findings/" "$work" "$@"
