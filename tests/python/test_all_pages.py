"""The all-pages methods: equal to the single-page results, and safe from several threads."""
import json
import threading

import corvane_core
from conftest import simple_pdf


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
