#!/usr/bin/env bash
# Builds and runs the benchmarks against the simulated board world.
set -euo pipefail
cd "$(dirname "$0")/.."
# The programs under test keep their settings in a folder of this run only.
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target flash_benchmark programming_benchmark i2c_benchmark help_benchmark startup_benchmark firmwareload_benchmark simusb_all
LD_LIBRARY_PATH=$PWD/build/tests/simusb/lib QT_QPA_PLATFORM=offscreen build/tests/benchmarks/flash_benchmark "$@"
LD_LIBRARY_PATH=$PWD/build/tests/simusb/lib QT_QPA_PLATFORM=offscreen build/tests/benchmarks/programming_benchmark "$@"
LD_LIBRARY_PATH=$PWD/build/tests/simusb/lib QT_QPA_PLATFORM=offscreen build/tests/benchmarks/i2c_benchmark "$@"
# Opening help pages: refused ones and the costliest that the limits let through.
QT_QPA_PLATFORM=offscreen build/tests/benchmarks/help_benchmark "$@"
# Loading firmware files of growing size, from disk.
build/tests/benchmarks/firmwareload_benchmark "$@"
# Start-up: process start to first board list and to the main window shown.
LD_LIBRARY_PATH=$PWD/build/tests/simusb/lib QT_QPA_PLATFORM=offscreen build/tests/benchmarks/startup_benchmark
