#!/usr/bin/env bash
# Fresh machine to a working build: installs the dependencies, builds (Release) and runs the
# example on the sample PDF shipped in the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$(nproc)"
cmake --install build/release
./build/release/page_info samples/sample.pdf
# The module is installed where Python 3.12 imports it from; run from another folder to show it.
(cd / && /root/.pyenv/versions/3.12.1/bin/python3 "$root/scripts/print_text.py" "$root/samples/sample.pdf")
