#!/usr/bin/env bash
# Builds the help link fuzzer with clang's libFuzzer and AddressSanitizer and
# runs it for a bounded time, seeded with the shipped help pages and the
# corpus here. Fails when the fuzzer cannot be built or reports any finding.
#   run-fuzz.sh [build dir] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec bash "$here/../fuzz/run-fuzzer.sh" "$here/fuzz" help_links_fuzzer "${1:-$here/../../build-help-fuzz}" "${2:-30}" 8192 "$here/fuzz/corpus" "$here/../../boardtool/help"
