"""Fixtures of the Python API tests: small PDFs written by scripts/pdf_writer.py."""
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))

from pdf_writer import classic_file, obj, page_tree, stream  # noqa: E402,F401


def simple_pdf(pages, trailer=b"/Root 1 0 R", fonts=b"<< /F1 3 0 R >>"):
    """A PDF whose pages show the given texts (one entry per page: (box entries, text))."""
    return classic_file(page_tree(pages, fonts=fonts), trailer)


@pytest.fixture
def three_pages():
    return simple_pdf([
        (b"", b"First page line one\nFirst page line two"),
        (b"/MediaBox [0 0 595 842]", b"Second page"),
        (b"/Rotate 90", b"Third page"),
    ])


@pytest.fixture
def many_pages():
    return simple_pdf([(b"", b"Page number %d\nSecond line of %d" % (i, i)) for i in range(40)])
