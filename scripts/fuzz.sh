#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/<name>_fuzz.cpp) with clang and runs them all in
# parallel for the given seconds (default 20), each on a copy of its seed corpus
# fuzz/corpus/<name>/ so the committed corpus never changes. Fails when a target finds
# a crash; the input that caused it is kept under build/fuzz/artifacts/<name>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQX_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work"
pids=()
names=()
for src in fuzz/*_fuzz.cpp; do
  [ -e "$src" ] || continue
  prog=$(basename "$src" .cpp)
  name=${prog%_fuzz}
  corpus="$work/$name/corpus"
  artifacts="build/fuzz/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$corpus/"; fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/$prog" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" >"$work/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]}: no crash ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${names[$i]}.log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz: ${names[$i]}: FAILED, see $work/${names[$i]}.log and build/fuzz/artifacts/${names[$i]}/"
    tail -n 40 "$work/${names[$i]}.log"
    failed=1
  fi
done
exit $failed
