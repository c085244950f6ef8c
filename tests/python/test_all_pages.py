"""The all-pages methods: equal to the single-page results, and safe from several threads."""
import json
import threading

import pytest

import corvane_core
from conftest import classic_file, page_tree, simple_pdf, stream


def test_all_text_joins_pages_with_form_feeds(many_pages):
    document = corvane_core.Document(many_pages)
    pages = [document.get_text_plain(i) for i in range(document.page_count())]
    assert document.get_all_text() == "\f".join(pages)
    assert pages[7] == "Page number 7\nSecond line of 7\n"


def test_all_json_is_the_array_of_page_json(many_pages):
    document = corvane_core.Document(many_pages)
    for include_chars in (False, True):
        expected = "[" + ",".join(document.get_json(i, include_chars) for i in range(document.page_count())) + "]"
        assert document.get_all_dicts_json(include_chars=include_chars) == expected
    assert len(json.loads(document.get_all_dicts_json())) == 40


def test_documents_without_pages():
    document = corvane_core.Document(b"")
    assert document.get_all_text() == ""
    assert document.get_all_dicts_json() == "[]"


def test_concurrent_calls_on_one_document(many_pages):
    document = corvane_core.Document(many_pages)
    expected_text = corvane_core.Document(many_pages).get_all_text()
    expected_json = corvane_core.Document(many_pages).get_all_dicts_json(True)
    failures = []

    def run(index):
        for _ in range(3):
            if index % 2:
                ok = document.get_all_text() == expected_text
            else:
                ok = document.get_all_dicts_json(True) == expected_json
            if not ok:
                failures.append(index)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_single_page_documents():
    document = corvane_core.Document(simple_pdf([(b"", b"Only")]))
    assert document.get_all_text() == "Only\n"


def document_of_widths(kinds):
    """One page per entry: ASCII text, Latin-1 text (e acute), text needing two bytes per
    character (a bullet) or four (a character beyond the BMP, through a ToUnicode map)."""
    texts = {"ascii": b"plain", "latin1": b"caf\\351", "ucs2": b"\\225 item", "ucs4": b"x"}
    fonts = b"<< /F1 3 0 R /F2 5 0 R >>"
    objects = page_tree([(b"", texts[kind]) for kind in kinds], fonts=fonts)
    objects[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>"
    objects[6] = stream(b"", b"begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
                        b"1 beginbfchar <78> <D83DDE00> endbfchar endcmap")
    for i, kind in enumerate(kinds):
        if kind == "ucs4":
            objects[11 + 2 * i] = stream(b"", b"BT /F2 14 Tf 72 720 Td (x) Tj ET")
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("kinds", [
    ["ascii", "ascii"],
    ["ascii", "latin1"],
    ["latin1", "ucs2", "ascii"],
    ["ucs4", "ascii"],
    ["ascii", "latin1", "ucs2", "ucs4"],
])
def test_all_pages_text_of_every_character_width(kinds):
    document = corvane_core.Document(document_of_widths(kinds))
    pages = [document.get_text_plain(i) for i in range(document.page_count())]
    widest = {"ascii": "plain", "latin1": "caf\u00e9", "ucs2": "\u2022 item", "ucs4": "\U0001F600"}
    assert [page.strip() for page in pages] == [widest[kind] for kind in kinds]
    # Equality of str also compares the storage width, which must be the narrowest that fits.
    assert document.get_all_text() == "\f".join(pages)
    for include_chars in (False, True):
        expected = "[" + ",".join(document.get_json(i, include_chars) for i in range(len(kinds))) + "]"
        assert document.get_all_dicts_json(include_chars=include_chars) == expected
