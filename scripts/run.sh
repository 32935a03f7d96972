#!/usr/bin/env bash
# Builds the modem program if needed and runs it in a scratch sandbox (run/), never
# against the real /boot or /etc.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
if ! command -v cmake >/dev/null || ! dpkg-query -W libgtest-dev >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/host -j "$(nproc)" --target orbinode
mkdir -p run/root
cd run
QX_ROOT="$top/run/root" exec "$top/build/host/orbinode"
