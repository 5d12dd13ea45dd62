#!/usr/bin/env bash
# Builds the firmware loader fuzzer with clang's libFuzzer and
# AddressSanitizer and runs it for a bounded time on the seed corpus.
# Fails when the fuzzer cannot be built or reports any finding.
#   run-fuzz.sh [build dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../fuzz/run-fuzzer.sh" "$here/fuzz" firmware_load_fuzzer "${1:-$here/../../build-firmware-fuzz}" "${2:-30}" 8192 "$here/fuzz/corpus"
