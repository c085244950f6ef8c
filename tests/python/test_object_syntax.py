"""Where a dictionary and an object end, read as every peer reads them: ">>", "<<" and "endobj"
inside strings and comments end nothing. Each fixture is a small file that pdftotext, mutool and
qpdf --check all read without a warning; we must read the same pages and text, and a redaction
over the secret must leave it to none of them while the rest of the file stays as it was."""
import subprocess
import tempfile
import zlib

import pytest

import corvane_core
from conftest import classic_file, stream
from redaction_checks import (check_qpdf_accepts, check_words_outside_kept, page_count_elsewhere, pdftotext,
                              pdftotext_words, qpdf_warnings)

SECRET = "SECRET42"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
SHOW = b"BT /F1 14 Tf 72 700 Td (SECRET42 stays hidden) Tj 0 -20 Td (Visible line) Tj ET"
RESOURCES = b"/Resources << /Font << /F1 3 0 R >> >>"


def pages_file(page_entries, catalog_entries=b"", extra=None, trailer=b"/Root 1 0 R"):
    """Catalog 1, pages 2, font 3; one page per entry of `page_entries` (objects 10, 12, ...), each
    drawing content 11 unless its entries name other content."""
    kids = [b"%d 0 R" % (10 + 2 * i) for i in range(len(page_entries))]
    objects = {
        1: b"<< /Type /Catalog " + catalog_entries + b" /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>" % len(kids),
        3: FONT,
        11: stream(b"/Filter /FlateDecode", zlib.compress(SHOW)),
    }
    for i, entries in enumerate(page_entries):
        objects[10 + 2 * i] = b"<< /Type /Page /Parent 2 0 R " + entries + b" >>"
    objects.update(extra or {})
    return classic_file(objects, trailer)


def drawn_page(before_contents=b""):
    return before_contents + b" " + RESOURCES + b" /Contents 11 0 R"


FORM_PAGE = pages_file(
    [RESOURCES[:-3] + b" /XObject << /X0 5 0 R >> >> /Contents 6 0 R"],
    extra={5: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Note (step << 2) /Filter /FlateDecode " +
                     RESOURCES, zlib.compress(SHOW)),
           6: stream(b"", b"q /X0 Do Q")})

# name: (file, page holding the secret, the page count every reader gives)
FIXTURES = {
    "form dictionary with a string holding <<": (FORM_PAGE, 0, 1),
    "catalog script holding <<": (pages_file(
        [drawn_page()], catalog_entries=b"/OpenAction << /S /JavaScript /JS (if (a << 2) app.alert(1);) >>"), 0, 1),
    "inline annotation holding >> before /Contents": (pages_file(
        [drawn_page(b"/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (a >> b) >>]")]), 0, 1),
    "piece info string holding <<": (pages_file(
        [drawn_page(b"/PieceInfo << /App << /Private (x << y) >> >>")]), 0, 1),
    # Both pages draw content 11: the first page's "endobj" in a string or a comment cuts nothing.
    "string holding endobj before /Contents": (pages_file(
        [drawn_page(b"/Note (draft endobj)"), drawn_page()]), 1, 2),
    "comment holding endobj before /Contents": (pages_file(
        [drawn_page(b"% endobj\n"), drawn_page()]), 1, 2),
}


def mutool_text(pdf, page):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", handle.name, str(page + 1)],
                                capture_output=True)
    return result.stdout.decode("utf-8", "replace")


@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_pages_and_text_as_every_reader_reads_them(name):
    pdf, page, pages = FIXTURES[name]
    # The peers agree on the fixture.
    assert qpdf_warnings(pdf) == []
    assert page_count_elsewhere(pdf) == [pages, pages]
    assert SECRET in pdftotext(pdf, page) and SECRET in mutool_text(pdf, page)
    document = corvane_core.Document(pdf)
    assert document.page_count() == pages
    for index in range(pages):
        assert document.get_text_plain(index) == "SECRET42 stays hidden\nVisible line\n"


@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_redaction_leaves_the_secret_to_no_reader(name):
    pdf, page, pages = FIXTURES[name]
    word = next(w for w in pdftotext_words(pdf, page) if w[0] == SECRET)
    rect = (word[1] - 1, word[2] + 2, word[3] + 1, word[4] - 2)
    out = corvane_core.Document(pdf).redact_pages_bytes({page: [rect]})
    check_qpdf_accepts(pdf, out)
    assert page_count_elsewhere(out) == [pages, pages]
    assert SECRET not in pdftotext(out, page) and SECRET not in mutool_text(out, page)
    assert SECRET not in corvane_core.Document(out).get_text_plain(page)
    check_words_outside_kept(pdf, out, page, [rect])
    # A page that was not redacted keeps every word, though it draws the stream the redacted
    # page drew.
    for other in range(pages):
        if other != page:
            assert pdftotext(out, other) == pdftotext(pdf, other)
            assert mutool_text(out, other) == mutool_text(pdf, other)


def qpdf_trailer(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = subprocess.run(["qpdf", "--show-object=trailer", handle.name], capture_output=True)
    return result.stdout.decode("latin-1")


def test_update_keeps_a_trailer_id_string_holding_a_closing_bracket():
    pdf = pages_file([drawn_page()], extra={5: b"<< /Title (Minutes) >>"},
                     trailer=b"/Root 1 0 R /ID [(a>>b) (c>>d)] /Info 5 0 R")
    assert qpdf_warnings(pdf) == []
    before = qpdf_trailer(pdf)
    assert "/Info 5 0 R" in before and "/ID" in before
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [(0, 0, 612, 120)]})
    check_qpdf_accepts(pdf, out)
    after = qpdf_trailer(out)
    assert "/Info 5 0 R" in after
    assert after[after.index("/ID"):].split("]")[0] == before[before.index("/ID"):].split("]")[0]
