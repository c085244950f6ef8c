#!/usr/bin/env bash
# Regenerates fonts/generated/glyph_shape_refs.inc from Debian packages only: libfreetype-dev,
# fonts-liberation2 and fonts-dejavu-core. The signatures depend on the font versions installed;
# a regenerated table is only committed together with a test run.
# Usage: scripts/generate_glyph_shapes.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root" $(pkg-config --cflags freetype2) \
    "$root/scripts/generate_glyph_shapes.cpp" "$root/fonts/glyph_signature.cpp" \
    -o "$work/generate_glyph_shapes" $(pkg-config --libs freetype2)
"$work/generate_glyph_shapes" "$work/glyph_shape_refs.inc"
mv "$work/glyph_shape_refs.inc" "$root/fonts/generated/glyph_shape_refs.inc"
echo "generate_glyph_shapes: wrote $root/fonts/generated/glyph_shape_refs.inc"
