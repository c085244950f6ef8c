#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as root).
# Safe to run again: apt skips what is installed, the pybind11 step skips when present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  zlib1g-dev libfreetype-dev libharfbuzz-dev nlohmann-json3-dev
  libmupdf-dev libjpeg-dev libopenjp2-7-dev libjbig2dec0-dev libmujs-dev libgumbo-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3-pytest python3-pytest-xdist python3-fonttools
  fonts-urw-base35 fonts-dejavu-core fonts-liberation2 fonts-droid-fallback
  qpdf poppler-utils mupdf-tools locales
  # Adobe's CMap resources: scripts/generate_predefined_cmaps.py reads the predefined CMaps from
  # them, and pdftotext needs them to read composite fonts on those CMaps.
  poppler-data
  # Inputs of scripts/generate_symbol_encodings.py (the Symbol and ZapfDingbats encodings).
  xfonts-encodings unicode-data
  # Real PDFs (pdfTeX manuals) that the Python tests render and edit.
  libtasn1-doc shared-mime-info
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A locale whose decimal separator is a comma, so the tests can show that number parsing and
# formatting do not depend on the process locale.
locale -a 2>/dev/null | grep -qi '^de_DE.utf8$' || localedef -i de_DE -f UTF-8 de_DE.UTF-8

"$here/scripts/fetch_pybind11.sh"
# The real document of the end-to-end redaction tests (downloaded, never committed).
"$here/scripts/fetch_test_pdfs.sh"
# Substitute fonts in bare CFF form, cut out of the URW base fonts (generated, never committed).
/usr/bin/python3 "$here/scripts/extract_urw_cff.py"

# Text insertion's built-in font folder (corvane/fonts in the source tree): links to Debian's
# TrueType fonts for Latin, Greek, Cyrillic, Hebrew and Arabic (DejaVu, Liberation) and CJK
# (Droid Sans Fallback). Made at set-up, never committed.
fonts_dir="$here/corvane/fonts"
mkdir -p "$fonts_dir"
for font in \
  /usr/share/fonts/truetype/dejavu/DejaVuSans{,-Bold,-Oblique,-BoldOblique}.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSerif{,-Bold,-Italic,-BoldItalic}.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono{,-Bold,-Oblique,-BoldOblique}.ttf \
  /usr/share/fonts/truetype/liberation2/Liberation{Sans,Serif,Mono}-{Regular,Bold,Italic,BoldItalic}.ttf \
  /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf; do
  ln -sfn "$font" "$fonts_dir/$(basename "$font")"
done

# A small real document for the end-to-end tests (17 pages, pdfTeX), taken from Debian's
# shared-mime-info package into build/test-data; never committed.
test_data="$here/build/test-data"
if [ ! -f "$test_data/shared-mime-info-spec.pdf" ]; then
  mkdir -p "$test_data"
  work="$(mktemp -d)"
  (cd "$work" && apt-get download shared-mime-info >/dev/null && dpkg-deb -x shared-mime-info_*.deb extracted)
  cp "$work/extracted/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf" "$test_data/"
  rm -rf "$work"
fi
