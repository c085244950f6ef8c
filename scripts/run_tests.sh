#!/usr/bin/env bash
# The whole test suite: unit tests and the Python API tests on a Release build, then the unit
# tests again in a clang build under AddressSanitizer and UndefinedBehaviorSanitizer, whose
# libFuzzer targets then run for a bounded time each.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
fuzz_seconds="${CORVANE_FUZZ_SECONDS:-60}"
stage() { echo "== $(date +%T) $*"; }

stage "Set-up"
bash scripts/setup.sh
# Real manuals from Debian documentation packages: the page JSON writer is compared with the JSON
# library's dump on every page of them, and glyph boxes with other readers' on some pages of them
# and of TeX Live's manuals in many languages (about 230 MB of packages, some 20 s to fetch).
bash scripts/fetch_bench_pdfs.sh
bash scripts/fetch_language_pdfs.sh

stage "Release build and unit tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

stage "Python API tests (pytest under CPython 3.12)"
python="${CORVANE_PYTHON:-/root/.pyenv/versions/3.12.1/bin/python3}"
# The tests are independent of one another (each builds its files in its own temporary folder):
# they run in as many worker processes as there are cores.
PYTHONPATH="$root/build/release:$root/tests/python:/usr/lib/python3/dist-packages" \
  "$python" -m pytest -q -p no:cacheprovider -n "$jobs" tests/python

stage "Sanitizer build (clang, ASan+UBSan) and unit tests"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=ON -DCORVANE_BENCH=OFF
cmake --build build/fuzz -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/fuzz --output-on-failure -j"$jobs"

stage "Fuzzing (${fuzz_seconds}s per target, under the sanitizers, ${jobs} targets at a time)"
# Each target is single-threaded: they run side by side, a batch of as many as there are cores.
targets=(build/fuzz/fuzz/*_fuzz)
failed=()
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  pids=()
  for target in "${targets[@]:first:jobs}"; do
    name="$(basename "$target")"
    work="build/fuzz/corpus-$name"
    mkdir -p "$work"
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/$name-" "$work" fuzz/corpus >"build/fuzz/$name.log" 2>&1 &
    pids+=("$!")
  done
  for i in "${!pids[@]}"; do
    target="${targets[first + i]}"
    name="$(basename "$target")"
    if ! wait "${pids[i]}"; then failed+=("$name"); fi
    echo "-- $name"
    tail -n 6 "build/fuzz/$name.log"
  done
done
if ((${#failed[@]})); then
  echo "Fuzz targets that found a fault: ${failed[*]} (logs and artifacts in build/fuzz/)"
  exit 1
fi
stage "All test stages passed."
