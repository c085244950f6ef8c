#!/usr/bin/env bash
# Fresh machine to a working build: installs the dependencies, builds (Release) and runs the
# example on the sample PDF shipped in the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)"
./build/release/page_info samples/sample.pdf
