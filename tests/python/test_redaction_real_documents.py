"""Redaction of every real document the set-up fetches: the first words of the first page go,
and for other readers the result is the input less those words (pdftotext reads every other
word of the page where it was; qpdf --check finds nothing the input did not have)."""
import glob
import hashlib
import os

import pytest

import corvane_core
from real_documents import FETCHED_MANUALS, LIBTASN1_MANUAL, MIME_INFO_SPEC, real_pdf
from redaction_checks import (centre_inside, check_qpdf_accepts, check_words_outside_kept, page_count_elsewhere,
                              pdftotext_words, qpdf_warnings, raw_chars)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def digest_of(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).digest()


def real_documents():
    """The documents the set-up and the benchmark fetch provide (each is required: a missing one
    fails its cases, naming the step that gets it), then any other PDF in the data folders that
    is not a copy of one already listed."""
    required = [LIBTASN1_MANUAL, MIME_INFO_SPEC] + FETCHED_MANUALS
    seen = {digest_of(path) for path in required if os.path.exists(path)}
    extra = []
    for pattern in ("build/test-data/*.pdf", "build/test-data/pdfs/*.pdf", "build/bench-data/pdfs/*.pdf"):
        for path in sorted(glob.glob(os.path.join(ROOT, pattern))):
            digest = digest_of(path)
            if digest not in seen:
                seen.add(digest)
                extra.append(path)
    return required + extra


def first_word_rects(document, page, count=3):
    """Rectangles (view space) over the first `count` words of the page, each a band around the
    middle of its characters' line so that neighbouring lines stay clear. A word ends at a space
    and where the next character starts a new line (left of the last one, or off its middle)."""
    rects, word = [], []

    def new_line(bbox):
        last = word[-1]
        return bbox[0] < last[0] or abs((bbox[1] + bbox[3]) - (last[1] + last[3])) > last[3] - last[1]
    for c, _, bbox in raw_chars(document, page) + [(" ", None, None)]:
        if word and (bbox is None or c.isspace() or new_line(bbox)):
            x0, x1 = min(b[0] for b in word), max(b[2] for b in word)
            y0, y1 = min(b[1] for b in word), max(b[3] for b in word)
            middle, half = (y0 + y1) / 2, (y1 - y0) / 6
            rects.append((x0 + 0.5, middle - half, x1 - 0.5, middle + half))
            word = []
        if len(rects) == count:
            break
        if not c.isspace() and bbox[2] > bbox[0]:
            word.append(bbox)
    return rects


def check_words_inside_gone(before_pdf, after_pdf, page, rects):
    """pdftotext read a word over the middle of each rectangle before, and reads none there now."""
    before, after = pdftotext_words(before_pdf, page), pdftotext_words(after_pdf, page)
    for rect in rects:
        assert [word for word in before if centre_inside(rect, word[1:])], (rect, "no word read there before")
        assert not [word for word in after if centre_inside(rect, word[1:])], (rect, "still read")


@pytest.mark.parametrize("path", real_documents(), ids=os.path.basename)
def test_first_words_of_the_first_page(path):
    with open(real_pdf(path), "rb") as handle:
        pdf = handle.read()
    document = corvane_core.Document(pdf)
    page = next(p for p in range(document.page_count()) if document.get_text_plain(p).split())
    rects = first_word_rects(document, page)
    assert rects
    out = document.redact_pages_bytes({page: rects})
    result = corvane_core.Document(out)
    assert result.page_count() == document.page_count()
    check_words_outside_kept(pdf, out, page, rects)
    check_words_inside_gone(pdf, out, page, rects)
    check_qpdf_accepts(pdf, out)


@pytest.mark.parametrize("path", real_documents(), ids=os.path.basename)
def test_first_words_of_the_first_page_when_startxref_is_wrong(path):
    """The document's "startxref" made to point at its header: the reader repairs the file, and
    the update indexes every object anew, so that every reader finds every page again."""
    with open(real_pdf(path), "rb") as handle:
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
    check_words_inside_gone(intact, out, page, rects)
    assert qpdf_warnings(out) == []
