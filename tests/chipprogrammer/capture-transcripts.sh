#!/usr/bin/env bash
# Captures avrdude's output, byte for byte as it writes it to a pipe, for the
# output interpreter's tests: Debian's avrdude against the simulated world.
# Usage: tests/chipprogrammer/capture-transcripts.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
simworld="$build/tests/simusb/simworld"
out="$here/transcripts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 512 bytes of flash (8 pages of an ATmega8), 128 bytes (2 pages) and 4 bytes of EEPROM.
python3 - <<'PY'
def hexfile(name, data):
    lines = []
    for a in range(0, len(data), 16):
        rec = bytes([len(data[a:a+16]), a >> 8, a & 255, 0]) + data[a:a+16]
        lines.append(':' + rec.hex().upper() + '%02X' % (-sum(rec) & 255))
    open(name, 'w').write('\n'.join(lines + [':00000001FF']) + '\n')
hexfile('flash.hex', bytes((i * 7 + 3) & 255 for i in range(512)))
hexfile('eeprom.hex', bytes([1, 2, 3, 4]))
hexfile('small.hex', bytes(range(128)))
PY

# capture NAME PART "simworld settings" avrdude operations...
capture() {
    local name=$1 part=$2 settings=$3
    shift 3
    rm -f world
    "$simworld" create world "$part"
    local key value
    while read -r key value; do
        [ -n "$key" ] && "$simworld" set world "$key" "$value"
    done <<<"$settings"
    set +e
    SIMUSB_WORLD="$work/world" LD_LIBRARY_PATH="$build/tests/simusb/lib" \
        avrdude -c usbasp -F -V -p "$part" "$@" 2>&1 | cat >"$out/$name.out"
    echo "${PIPESTATUS[0]}" >"$out/$name.rc"
    set -e
}

capture all-memories m8 "" -U flash:w:flash.hex:a -U eeprom:w:eeprom.hex:a \
    -U lfuse:w:0xE1:m -U hfuse:w:0xD9:m -U lock:w:0xFF:m
capture three-fuses m168 "" -U lfuse:w:0xE2:m -U hfuse:w:0xDF:m -U efuse:w:0xF9:m
capture eeprom-only m8 "" -U eeprom:w:eeprom.hex:a
capture no-target m8 "stopAfter 0" -U flash:w:flash.hex:a
capture target-stops-answering m8 "stopAfter 1" -U flash:w:flash.hex:a
capture page-writes-stall m8 "stallRequest 6" -U flash:w:flash.hex:a
capture unplugged-mid-write m8 "unplugAfter 14" -U flash:w:small.hex:a -U lfuse:w:0xE1:m
