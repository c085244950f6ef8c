#!/usr/bin/env bash
# Many-page documents in many scripts for the single-core benchmark: TeX Live language
# documentation from Debian packages, downloaded (not installed) into
# build/bench-data/language/pdfs. Korean, Chinese and Japanese CID and split Type 1 fonts,
# Persian and Arabic (Type 3 among them), a multiscript specimen and Vietnamese Latin text; and
# two Chinese pages for the redaction checks: columns written vertically (/W2 metrics) and CJK
# punctuation set in its own marked-content spans. Not part of the repository; the test runner
# fetches them for the glyph box and redaction checks.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$root/build/bench-data/language"
mkdir -p "$dest/pdfs"
files=(
  latex/kotex-utf/kotex-utf-doc.pdf
  latex/lshort-korean/lshort-ko.pdf
  latex/lshort-chinese/lshort-zh-cn.pdf
  plain/impatient-cn/cnbook.pdf
  platex/base/pldoc.pdf
  latex/lshort-japanese/jlshort.pdf
  latex/lshort-persian/lshort.pdf
  xelatex/xepersian/xepersian.pdf
  latex/arabi/user_guide.pdf
  xelatex/bidi/bidi.pdf
  latex/unicode-alphabets/specimen.pdf
  latex/lshort-vietnamese/lshort-vi.pdf
  latex/zhlineskip/zhlineskip.pdf
  support/asymptote-by-example-zh-cn/src/xiantu.pdf
)
# The copies are named after their folders where the file name alone says little.
# The guard below tests the last file of the list: new files go last, so that a machine that
# fetched an older list fetches again.
name_of() {
  case "$1" in
    latex/lshort-persian/lshort.pdf) echo lshort-fa.pdf ;;
    latex/arabi/user_guide.pdf) echo arabi-user-guide.pdf ;;
    latex/unicode-alphabets/specimen.pdf) echo unicode-alphabets.pdf ;;
    *) basename "$1" ;;
  esac
}
[ -f "$dest/pdfs/$(name_of "${files[-1]}")" ] && exit 0
cd "$dest"
apt-get download texlive-lang-korean texlive-lang-chinese texlive-lang-japanese texlive-lang-arabic \
  texlive-lang-other >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" extracted; done
for file in "${files[@]}"; do
  cp "extracted/usr/share/doc/texlive-doc/$file" "pdfs/$(name_of "$file")"
done
rm -rf extracted ./*.deb
ls -la pdfs
