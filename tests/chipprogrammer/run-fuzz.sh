#!/usr/bin/env bash
# Builds the memory file fuzzer with clang's libFuzzer and AddressSanitizer
# and runs it for a bounded time on the seed corpus. Fails when the fuzzer
# cannot be built or reports any finding.
#   run-fuzz.sh [build dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../fuzz/run-fuzzer.sh" "$here/fuzz" memory_file_fuzzer "${1:-$here/../../build-memoryfile-fuzz}" "${2:-30}" 8192 "$here/fuzz/corpus"
