"""Fixtures of the Python API tests: small PDFs written by scripts/pdf_writer.py."""
import os
import re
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


def packed_catalog_pdf(page_entries):
    """Catalog 1, pages 2, font 3 and page 10 stored in object stream 90 (every reader opens such
    a file), with the page's content 11 a plain object; the page dictionary's entries given."""
    from pdf_writer import xref_stream_file
    compressed = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
                  2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                  3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  10: b"<< /Type /Page /Parent 2 0 R " + page_entries + b" >>"}
    return xref_stream_file({11: stream(b"", b"BT /F1 14 Tf 72 700 Td (Page text) Tj ET")}, compressed, 1)


def stream_page_pdf():
    """A page object written as a stream (its dictionary says /Type /Page; every reader shows the
    page): an update that wrote it back as a dictionary would drop its data."""
    objects = page_tree([(b"", b"Page text")])
    objects[10] = stream(objects[10][3:-3], b"x")
    return classic_file(objects, b"/Root 1 0 R")


def file_with_an_embedded_pdf():
    """Three pages and a PDF attachment stored as it stands, whose stream's /Length is wrong: a
    scan for object headers that looks for its "endstream" stops inside the attachment, and
    takes the attachment's objects 2 to 5 (a catalog, a page tree, a page, a font) for the
    file's own. The file's own index names the right ones."""
    inner = classic_file({1: stream(b"", b"BT /F1 12 Tf 72 700 Td (Inner page) Tj ET"),
                          2: b"<< /Type /Catalog /Pages 3 0 R >>",
                          3: b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                          4: b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 1 0 R"
                             b" /Resources << /Font << /F1 5 0 R >> >> >>",
                          5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, b"/Root 2 0 R")
    objects = page_tree([(b"", b"Outer one"), (b"", b"Outer two"), (b"", b"Outer three")])
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(in.pdf) 30 0 R] >> >> >>"
    objects[30] = b"<< /Type /Filespec /F (in.pdf) /EF << /F 31 0 R >> >>"
    objects[31] = stream(b"/Type /EmbeddedFile", inner)
    data = classic_file(objects, b"/Root 1 0 R")
    length = re.search(rb"/Type /EmbeddedFile /Length (\d+)", data)
    return data[:length.start(1)] + b"5".rjust(len(length.group(1)), b"0") + data[length.end(1):]
