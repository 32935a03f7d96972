#!/usr/bin/env bash
# Builds what is needed, starts the simulated motherboard with a default configuration
# and the simulated wpa_supplicant (reporting the address 127.0.0.1), and runs the modem program against it in a scratch folder (run/: its "settings.bin"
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
cmake --build "$build" -j "$(nproc)" --target orbinode qx_mbsim qx_mbctl qx_wpasim qx_host

run="$top/run"
mkdir -p "$run/root/boot"
# The network comes up on loopback, streaming to 127.0.0.1:49300 with the UDP API on
# 49301; files already there are left as they are.
[ -e "$run/root/boot/network_options" ] ||
  printf 'wifi_network=lab\nwifi_password=secret99\nwifi_connect=1\n' >"$run/root/boot/network_options"
[ -e "$run/root/boot/stream_options" ] ||
  printf 'udp_destination_ip=127.0.0.1\nudp_destination_port=49300\nudp_api_port=49301\n' >"$run/root/boot/stream_options"
spi="$run/mb.spi"
ctl="$run/mb.ctl"
wpa_ctl="$run/wpa.ctl"

# The simulator runs in a session of its own, so that Ctrl+C reaches only the modem
# program; it is stopped when this script ends, however it ends.
setsid "$build/qx_mbsim" "$spi" "$ctl" --world "$top/sim/worlds/default.world" >"$run/mbsim.log" 2>&1 &
sim_pid=$!
setsid "$build/qx_wpasim" "$run/root/var/run/wpa_supplicant/wlan0" "$wpa_ctl" >"$run/wpasim.log" 2>&1 &
wpa_pid=$!
stop_one() {  # <pid> <control socket>
  if kill -0 "$1" 2>/dev/null; then
    "$build/qx_mbctl" "$2" quit >/dev/null 2>&1 || kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
stop_sim() {
  stop_one "$sim_pid" "$ctl"
  stop_one "$wpa_pid" "$wpa_ctl"
}
trap stop_sim EXIT

# Radio address 1, band 1, profile 2, channel 0, no FEC, chip type 2, 500 kbit/s;
# motherboard v2.5.1 with a CPU id; 3.3 V.
"$build/qx_mbctl" "$ctl" \
  "set radio 01010200000220a10700000000000000000000000000" \
  "set versions 050201000000a1b2c3d4e5f60718293a4b5c0000000000000000000000000000" \
  "set voltage 3300" >/dev/null
"$build/qx_mbctl" "$wpa_ctl" "set ip 127.0.0.1" >/dev/null

echo "simulated motherboard: $spi (control: $ctl, log: $run/mbsim.log)"
echo "default world: sim/worlds/default.world (the mobile 20 walks; see README: watch the positions)"
echo "simulated wpa_supplicant: control $wpa_ctl (log: $run/wpasim.log)"
echo "orbinode in $run; Ctrl+C toggles debug output, twice within a second stops it"
echo "UDP API on 127.0.0.1:49301 ($build/qx_host udp:127.0.0.1:49301 read 255 0xFE00), stream to port 49300"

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
