"""Real PDFs from Debian documentation packages that scripts/setup.sh installs."""
import os

LIBTASN1_MANUAL = "/usr/share/doc/libtasn1-doc/libtasn1.pdf"  # pdfTeX, 36 letter pages
MIME_INFO_SPEC = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"  # pdfTeX, 17 pages

_FETCHED = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "build",
                        "bench-data")
# Manuals that scripts/fetch_bench_pdfs.sh downloads, and TeX Live's documentation in many
# scripts that scripts/fetch_language_pdfs.sh downloads (LM Mono subsets, CID fonts, Type 3).
FETCHED_MANUALS = [os.path.join(_FETCHED, "pdfs", name) for name in ("asymptote.pdf", "gnuplot.pdf", "octave.pdf")]
LANGUAGE_MANUALS = [os.path.join(_FETCHED, "language", "pdfs", name) for name in (
    "arabi-user-guide.pdf", "bidi.pdf", "cnbook.pdf", "jlshort.pdf", "kotex-utf-doc.pdf", "lshort-fa.pdf",
    "lshort-ko.pdf", "lshort-vi.pdf", "lshort-zh-cn.pdf", "pldoc.pdf", "unicode-alphabets.pdf", "xepersian.pdf")]
# One-page checks of the same fetch: columns written vertically (a CIDFontType2 with /Identity-V,
# /DW2 and an indirect /W2 of position vectors), and CJK punctuation in an embedded CID-keyed CFF
# program with each glyph in its own marked-content span.
VERTICAL_COLUMNS = os.path.join(_FETCHED, "language", "pdfs", "xiantu.pdf")
CJK_PUNCTUATION = os.path.join(_FETCHED, "language", "pdfs", "zhlineskip.pdf")


def real_pdf(path):
    """The path, failing the test when the file is missing: set-up (scripts/run_tests.sh) gets
    every one of them, and the message names the step that gets this one."""
    if path in LANGUAGE_MANUALS:
        step = "scripts/fetch_language_pdfs.sh"
    elif path in FETCHED_MANUALS:
        step = "scripts/fetch_bench_pdfs.sh"
    else:
        step = "scripts/setup.sh"
    assert os.path.exists(path), f"{path} is missing: run {step}"
    return path
