#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three ways:
#   1. x86_64 with warnings as errors (unit, end-to-end);
#   2. the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. a cross-build for 32-bit ARM with the unit tests run under qemu-arm;
#   4. every libFuzzer target for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

section() { printf '\n===== %s =====\n' "$1"; }

section "x86_64 build (warnings are errors)"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=ON >/dev/null
cmake --build build/host -j "$jobs"
section "x86_64 tests"
ctest --test-dir build/host -j "$jobs" --output-on-failure --timeout 300

section "sanitizer build (ASan + UBSan)"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs" --target unit_tests
section "sanitizer unit tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -L unit -j "$jobs" --output-on-failure --timeout 300

section "thread sanitizer build (robot, Android link, camera and UDP API threads)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DQX_TSAN=ON -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target unit_tests
section "thread sanitizer robot reader, Android link, camera and UDP API tests"
TSAN_OPTIONS=halt_on_error=1 build/tsan/unit_tests --gtest_filter='Nimbet*:UdpApi*:UdpRestart*:AndroidLinkTest.Thread*:RealsenseTest.Thread*'

section "32-bit ARM cross-build"
cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build/armhf -j "$jobs"
section "32-bit ARM unit tests under qemu-arm"
readelf -h build/armhf/orbinode | grep -E 'Class|Machine'
ctest --test-dir build/armhf -L unit -j "$jobs" --output-on-failure --timeout 600

section "fuzz targets (libFuzzer, briefly)"
bash scripts/fuzz.sh 20
