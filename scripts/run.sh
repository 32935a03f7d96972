#!/usr/bin/env bash
# Builds what is needed, starts the simulated motherboard with a default configuration
# and runs the modem program against it in a scratch folder (run/: its "settings.bin"
# and "sys_options" there, every absolute path under run/root), never against the real
# /boot or /etc. Ctrl+C once toggles the debug output; twice within a second stops the
# modem program (status 0), then the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
if ! command -v cmake >/dev/null || ! dpkg-query -W libgtest-dev >/dev/null 2>&1; then
  bash scripts/install-deps.sh
fi
build="$top/build/host"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target orbinode qx_mbsim qx_mbctl

run="$top/run"
mkdir -p "$run/root"
spi="$run/mb.spi"
ctl="$run/mb.ctl"

# The simulator runs in a session of its own, so that Ctrl+C reaches only the modem
# program; it is stopped when this script ends, however it ends.
setsid "$build/qx_mbsim" "$spi" "$ctl" >"$run/mbsim.log" 2>&1 &
sim_pid=$!
stop_sim() {
  if kill -0 "$sim_pid" 2>/dev/null; then
    "$build/qx_mbctl" "$ctl" quit >/dev/null 2>&1 || kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT

# Radio address 1, band 1, profile 2, channel 0, no FEC, chip type 2, 38400 bit/s;
# motherboard v2.5.1 with a CPU id; 3.3 V.
"$build/qx_mbctl" "$ctl" \
  "set radio 01010200000200960000000000000000000000000000" \
  "set versions 050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000" \
  "set voltage 3300" >/dev/null

echo "simulated motherboard: $spi (control: $ctl, log: $run/mbsim.log)"
echo "orbinode in $run; Ctrl+C toggles debug output, twice within a second stops it"

# Ctrl+C reaches the whole foreground group: this script and the line converter ignore
# it (the converter must outlive the program to show its closing line); orbinode sets
# its own handlers. Console lines end in "\r": shown one per line, blank ones dropped.
trap '' INT QUIT
set +e
(cd "$run" && QX_ROOT="$run/root" QX_MBSIM_SOCKET="$spi" exec "$build/orbinode") | tr -s '\r\n' '\n'
status=${PIPESTATUS[0]}
set -e
echo "orbinode ended with status $status"
exit "$status"
