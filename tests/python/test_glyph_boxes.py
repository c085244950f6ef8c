"""Glyphs are where other readers put them: on real documents (the fetched manuals, the LaTeX
manuals of many languages among them), every word that pdftotext and mutool place alike is
covered by as many characters of get_rawdict, with the same left and right edges."""
import os

import pytest

import corvane_core
from peer_boxes import disagreements
from real_documents import FETCHED_MANUALS, LANGUAGE_MANUALS, real_pdf


@pytest.mark.parametrize("path", FETCHED_MANUALS + LANGUAGE_MANUALS, ids=os.path.basename)
def test_character_boxes_agree_with_other_readers(path):
    document = corvane_core.Document(real_pdf(path))
    count = document.page_count()
    # A few pages of each: the second (past title pages), and from a third and a half of the way.
    pages = sorted({min(count - 1, page) for page in (1, count // 3, count // 2)})
    agreed = 0
    for page in pages:
        wrong, page_agreed = disagreements(document, path, page)
        agreed += page_agreed
        assert not wrong, (page, wrong[:5])
    # The readers agree on most words of a manual; a check that agreed on none would check nothing.
    assert agreed > 30
