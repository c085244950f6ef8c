#!/usr/bin/env bash
# A real-world PDF for the end-to-end tests: the manual of a Debian documentation package,
# downloaded (not installed) into build/test-data/pdfs. It is not part of the repository.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/build/test-data"
[ -f "$dest/pdfs/libtasn1.pdf" ] && exit 0
mkdir -p "$dest/pdfs"
cd "$dest"
apt-get download libtasn1-doc >/dev/null 2>&1 || { apt-get update -qq && apt-get download libtasn1-doc >/dev/null; }
dpkg-deb -x libtasn1-doc_*.deb extracted
cp extracted/usr/share/doc/libtasn1-doc/libtasn1.pdf pdfs/
rm -rf extracted libtasn1-doc_*.deb
