#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine: the host
# toolchain and libraries, and their 32-bit ARM twins for the cross-build run under qemu.
set -euo pipefail

HOST_PKGS=(build-essential cmake libgtest-dev libgmock-dev libbenchmark-dev wpasupplicant iproute2
           libiw-dev libwpa-client-dev libusb-1.0-0-dev zlib1g-dev clang libclang-rt-dev gpsd gpsd-clients)
ARM_PKGS=(crossbuild-essential-armhf qemu-user
          libgtest-dev:armhf libgmock-dev:armhf libiw-dev:armhf libwpa-client-dev:armhf libusb-1.0-0-dev:armhf
          zlib1g-dev:armhf)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
  missing+=(armhf)
fi
for p in "${HOST_PKGS[@]}" "${ARM_PKGS[@]}"; do
  name=${p%%:*}; arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  if [ -n "$arch" ]; then q="$name:$arch"; else q="$name"; fi
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${HOST_PKGS[@]}" "${ARM_PKGS[@]}"
