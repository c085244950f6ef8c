#!/usr/bin/env bash
# Real-world PDFs for the benchmarks: manuals from Debian documentation packages, downloaded
# (not installed) into build/bench-data/pdfs. They are not part of the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/build/bench-data"
mkdir -p "$dest/pdfs"
[ -f "$dest/pdfs/octave.pdf" ] && exit 0
cd "$dest"
apt-get download octave-doc gnuplot-doc asymptote-doc >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" extracted; done
for name in octave/octave.pdf gnuplot/gnuplot.pdf asymptote/asymptote.pdf; do
  cp "extracted/usr/share/doc/$name" pdfs/
done
ls -la pdfs
