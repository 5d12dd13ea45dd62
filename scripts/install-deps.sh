#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the Korvalis tools need.
# Safe to run again: it only asks apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6serialport6-dev qt6-qpa-plugins qt6-translations-l10n
  libusb-dev libusb-0.1-4
  avrdude
  libpugixml-dev libgettextpo-dev libudev-dev libglib2.0-dev libgumbo-dev
  gcc-avr avr-libc binutils-avr
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils
  gettext
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root to install: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
