#!/usr/bin/env bash
# The whole test suite: the unit tests in a Release build and again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then a bounded libFuzzer run of every fuzz target.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc)"
fuzz_seconds="${CORVANE_FUZZ_SECONDS:-60}"

bash scripts/setup.sh

echo "== Release build and unit tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== Python API tests (pytest under CPython 3.12)"
python="${CORVANE_PYTHON:-/root/.pyenv/versions/3.12.1/bin/python3}"
PYTHONPATH="$root/build/release:$root/tests/python:/usr/lib/python3/dist-packages" \
  "$python" -m pytest -q -p no:cacheprovider tests/python

echo "== Sanitizer build (ASan+UBSan) and unit tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON
cmake --build build/sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

echo "== Fuzzing (${fuzz_seconds}s per target, under the sanitizers)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  -DCORVANE_TESTS=OFF -DCORVANE_BENCH=OFF
cmake --build build/fuzz -j"$jobs"
for target in build/fuzz/fuzz/*_fuzz; do
  name="$(basename "$target")"
  work="build/fuzz/corpus-$name"
  mkdir -p "$work"
  "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    "$work" fuzz/corpus 2>&1 | tail -n 15
done
echo "All test stages passed."
