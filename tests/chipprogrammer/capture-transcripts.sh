#!/usr/bin/env bash
# Captures avrdude's output, byte for byte as it writes it to a pipe, for the
# output interpreter's tests: Debian's avrdude against the simulated world,
# with the arguments a programming run gives it (no -F, no -V).
# Usage: tests/chipprogrammer/capture-transcripts.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
simworld="$build/tests/simusb/simworld"
out="$here/transcripts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 512 bytes of flash (8 pages of an ATmega8), 128 bytes (2 pages), 6016
# bytes (94 pages), one of 9216 bytes, more than the chip holds, one of no
# bytes at all (only the end record) and 4 bytes of EEPROM; a flash file
# whose third line has a wrong checksum.
python3 - <<'PY'
def hexfile(name, data, bad_line=None):
    lines = []
    for a in range(0, len(data), 16):
        rec = bytes([len(data[a:a+16]), a >> 8, a & 255, 0]) + data[a:a+16]
        check = -sum(rec) & 255
        if len(lines) + 1 == bad_line:
            check ^= 8
        lines.append(':' + rec.hex().upper() + '%02X' % check)
    open(name, 'w').write('\n'.join(lines + [':00000001FF']) + '\n')
hexfile('flash.hex', bytes((i * 7 + 3) & 255 for i in range(512)))
hexfile('eeprom.hex', bytes([1, 2, 3, 4]))
hexfile('small.hex', bytes(range(128)))
hexfile('pages94.hex', bytes((i * 5 + 1) & 255 for i in range(6016)))
hexfile('huge.hex', bytes(range(256)) * 36)
hexfile('empty.hex', b'')
hexfile('bad.hex', bytes((i * 7 + 3) & 255 for i in range(512)), bad_line=3)
PY

# capture NAME PART[/TARGET] "simworld settings" avrdude operations...
# avrdude is told PART; the simulated chip is TARGET (PART when not given).
# An avrdude that would go on for hours is stopped after $limit seconds.
capture() {
    local name=$1 part=${2%%/*} target=${2#*/} settings=$3
    shift 3
    rm -f world
    "$simworld" create world "$target"
    local key value
    while read -r key value; do
        case "$key" in
            "") ;;
            fault) "$simworld" fault world $value ;;
            *) "$simworld" set world "$key" "$value" ;;
        esac
    done <<<"$settings"
    set +e
    SIMUSB_WORLD="$work/world" LD_LIBRARY_PATH="$build/tests/simusb/lib" \
        timeout "${limit:-600}" avrdude -c usbasp -p "$part" "$@" 2>&1 | cat >"$out/$name.out"
    echo "${PIPESTATUS[0]}" >"$out/$name.rc"
    set -e
}

# Runs that program the chip; avrdude reads back and verifies each memory.
capture all-memories m8 "" -U flash:w:flash.hex:a -U eeprom:w:eeprom.hex:a \
    -U lfuse:w:0xE1:m -U hfuse:w:0xD9:m -U lock:w:0x3C:m
capture three-fuses m168 "" -U lfuse:w:0xE2:m -U hfuse:w:0xDF:m -U efuse:w:0xF9:m
capture eeprom-only m8 "" -U eeprom:w:eeprom.hex:a
# The board stalls page writes, or one block read; avrdude goes on byte by byte.
capture page-writes-stall m8 "stallRequest 6" -U flash:w:flash.hex:a
capture read-back-recovers m8 "stallRequest 4
faultCount 1" -U flash:w:flash.hex:a

# One transfer fails and avrdude finishes all the same: a reply lost in the
# byte-by-byte write after stalled page writes, a failed address request
# among the block writes, a failed connect when avrdude enters programming
# mode again after the erase.
capture lost-reply-byte-by-byte m8 "stallRequest 6
fault 3 lost 600 1" -U flash:w:pages94.hex:a -U eeprom:w:eeprom.hex:a
capture address-request-fails m8 "fault 9 fail 10 1" -U flash:w:pages94.hex:a \
    -U eeprom:w:eeprom.hex:a
capture connect-fails-after-erase m8 "fault 1 fail 1 1" -U flash:w:pages94.hex:a \
    -U eeprom:w:eeprom.hex:a
# The erase instruction's own transfer fails; the blank chip verifies.
capture erase-instruction-fails m8 "fault 3 fail 3 1" -U flash:w:flash.hex:a
# Memories of no bytes: avrdude writes the verification line onto its bar.
capture end-record-only m8 "" -U flash:w:empty.hex:a -U eeprom:w:empty.hex:a

# Runs that end before the first memory.
capture no-target m8 "stopAfter 0" -U flash:w:flash.hex:a
capture signature-mismatch m8/m328p "" -U flash:w:flash.hex:a
capture missing-file m8 "" -U flash:w:missing.hex:a -U lfuse:w:0xE1:m

# avrdude erases the chip and only then reads the flash file, or finds the
# target silent: the signature is read, the fourth instruction, the erase,
# is the last one it answers.
capture bad-checksum m8 "" -U flash:w:bad.hex:a
capture image-too-large m8 "" -U flash:w:huge.hex:a
capture silent-after-erase m8 "stopAfter 4" -U flash:w:flash.hex:a

# Runs whose memories do not end as written.
capture target-stops-answering m8 "stopAfter 14" -U flash:w:flash.hex:a
capture unplugged-mid-write m8 "unplugAfter 14" -U flash:w:small.hex:a -U lfuse:w:0xE1:m
capture locked-eeprom m8 "lock 0xFC" -U eeprom:w:eeprom.hex:a
capture locked-fuses m8 "lock 0xFC" -U lfuse:w:0xE4:m -U hfuse:w:0xD1:m
capture image-differs m8 "wornFlashAddress 0x105
wornFlashBits 0xFF" -U flash:w:flash.hex:a
limit=17 capture transfers-time-out m8 "hangAfter 14" -U flash:w:flash.hex:a
