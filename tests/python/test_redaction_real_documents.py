"""Redaction of every real document the set-up fetches: the first words of the first page go,
and for other readers the result is the input less those words (pdftotext reads every other
word of the page where it was; qpdf --check finds nothing the input did not have)."""
import glob
import hashlib
import os

import pytest

import corvane_core
from real_documents import LIBTASN1_MANUAL, MIME_INFO_SPEC
from redaction_checks import check_words_outside_kept, page_count_elsewhere, pdftotext, qpdf_warnings, raw_chars

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def real_documents():
    """The documents of the set-up, and of the benchmarks when they were fetched; each once."""
    paths = [LIBTASN1_MANUAL, MIME_INFO_SPEC]
    for pattern in ("build/test-data/*.pdf", "build/test-data/pdfs/*.pdf", "build/bench-data/pdfs/*.pdf"):
        paths += sorted(glob.glob(os.path.join(ROOT, pattern)))
    seen, unique = set(), []
    for path in paths:
        if not os.path.exists(path):
            continue
        with open(path, "rb") as handle:
            digest = hashlib.sha256(handle.read()).digest()
        if digest not in seen:
            seen.add(digest)
            unique.append(path)
    return unique


def first_word_rects(document, page, count=3):
    """Rectangles (view space) over the first `count` words of the page, each a band around the
    middle of its characters' line so that neighbouring lines stay clear."""
    rects, word = [], []
    for c, _, bbox in raw_chars(document, page) + [(" ", None, None)]:
        if not c.isspace() and bbox[2] > bbox[0]:
            word.append(bbox)
            continue
        if word:
            x0, x1 = min(b[0] for b in word), max(b[2] for b in word)
            y0, y1 = min(b[1] for b in word), max(b[3] for b in word)
            middle, half = (y0 + y1) / 2, (y1 - y0) / 6
            rects.append((x0 + 0.5, middle - half, x1 - 0.5, middle + half))
            word = []
        if len(rects) == count:
            break
    return rects


@pytest.mark.parametrize("path", real_documents(), ids=os.path.basename)
def test_first_words_of_the_first_page(path):
    with open(path, "rb") as handle:
        pdf = handle.read()
    document = corvane_core.Document(pdf)
    page = next(p for p in range(document.page_count()) if document.get_text_plain(p).split())
    rects = first_word_rects(document, page)
    assert rects
    out = document.redact_pages_bytes({page: rects})
    result = corvane_core.Document(out)
    assert result.page_count() == document.page_count()
    check_words_outside_kept(pdf, out, page, rects)
    assert pdftotext(out, page).split() != pdftotext(pdf, page).split()
    before = qpdf_warnings(pdf)
    assert [line for line in qpdf_warnings(out) if line not in before] == []


@pytest.mark.parametrize("path", real_documents(), ids=os.path.basename)
def test_first_words_of_the_first_page_when_startxref_is_wrong(path):
    """The document's "startxref" made to point at its header: the reader repairs the file, and
    the update indexes every object anew, so that every reader finds every page again."""
    with open(path, "rb") as handle:
        intact = handle.read()
    pdf = intact[:intact.rindex(b"startxref")] + b"startxref\n3\n%%EOF\n"
    document = corvane_core.Document(pdf)
    assert document.page_count() == corvane_core.Document(intact).page_count()
    page = next(p for p in range(document.page_count()) if document.get_text_plain(p).split())
    rects = first_word_rects(document, page)
    out = document.redact_pages_bytes({page: rects})
    assert b"/Prev" not in out[len(pdf):]
    assert corvane_core.Document(out).page_count() == document.page_count()
    assert page_count_elsewhere(out) == [document.page_count()] * 2
    check_words_outside_kept(intact, out, page, rects)
    assert qpdf_warnings(out) == []
