#!/usr/bin/env bash
# Regenerates fonts/generated/{builtin_cmaps,cmap_*,glyph_list,standard_encodings}.inc from
# Debian packages only: libmupdf-dev (its CMap tables and standard encodings, read at generation
# time; the engine never links MuPDF for them) and python3-fonttools (Adobe Glyph List 2.0 and
# TrueType's standard Macintosh glyph order). Usage: scripts/generate_font_tables.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

gcc -std=c11 -O1 -Wall -Wextra -Werror "$root/scripts/generate_font_tables_dump.c" \
    -o "$work/dump" $(pkg-config --cflags mupdf) $(pkg-config --libs --static mupdf) -lpthread
"$work/dump" > "$work/dump.txt"
# Debian's own interpreter: it is the one that sees python3-fonttools.
/usr/bin/python3 "$root/scripts/generate_font_tables.py" "$work/dump.txt" "$root/fonts/generated"
