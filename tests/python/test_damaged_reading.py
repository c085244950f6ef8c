"""Damaged streams and page trees read as the peers read them. Each fixture is a small file built
here; pdfinfo and mutool say how many pages it has, pdftotext and mutool what each page shows, and
we must read the same."""
import re
import subprocess
import tempfile
import zlib

import pytest

import corvane_core
from conftest import classic_file, file_with_an_embedded_pdf, obj, page_tree, stream
from pdf_writer import append_update, xref_stream_file
from redaction_checks import (check_qpdf_accepts, check_words_outside_kept, decoded, mutool_glyphs, pdftotext,
                              pdftotext_words, rect_around, unnumbered_warning)

FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
PAGE = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>"


def lines_of_text(count, first=0):
    ops = b"BT /F1 10 Tf 72 750 Td 12 TL"
    for i in range(first, first + count):
        ops += b" (Line %d holds alpha%d and beta%d) Tj T*" % (i, i, i)
    return ops + b" ET"


def one_page(content_object, extra=None):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 >>", 3: FONT,
               10: PAGE, 11: content_object}
    objects.update(extra or {})
    return classic_file(objects, b"/Root 1 0 R")


def run_on(pdf, *command):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        return subprocess.run([*command, handle.name], capture_output=True).stdout


def page_counts(pdf):
    """The page count each peer reads; None where it cannot read the file."""
    counts = {}
    for name, command in (("pdfinfo", ["pdfinfo"]), ("mutool", ["mutool", "info"])):
        found = re.search(rb"^Pages:\s+(\d+)", run_on(pdf, *command), re.M)
        counts[name] = int(found.group(1)) if found else None
    found = re.match(rb"\s*(\d+)", run_on(pdf, "qpdf", "--show-npages"))
    counts["qpdf"] = int(found.group(1)) if found else None
    return counts


def mutool_text(pdf, page):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", handle.name, str(page + 1)],
                                capture_output=True)
    return result.stdout.decode("utf-8", "replace")


PEER_TEXT = {"pdftotext": pdftotext, "mutool": mutool_text}


def with_stream_data(pdf, number, data):
    """The file with object `number`'s stream data replaced and its /Length written anew. The
    objects after it keep their offsets: shorter data leaves spaces after "endstream", and longer
    data is for the last object alone (only "startxref" follows it)."""
    start = pdf.index(b"%d 0 obj" % number)
    begin = pdf.index(b"stream\n", start) + 7
    end = pdf.index(b"\nendstream", begin)
    old_length = b"/Length %d" % (end - begin)
    new_length = (b"/Length %d" % len(data)).ljust(len(old_length))
    at = pdf.rindex(old_length, start, begin)
    assert len(data) <= end - begin or b" obj" not in pdf[end:]
    tail = b"\nendstream" + b" " * max(0, end - begin - len(data))
    return pdf[:at] + new_length + pdf[at + len(old_length):begin] + data + tail + pdf[end + len(b"\nendstream"):]


def flushed(data):
    """Deflate data flushed and never finished: it has no final block."""
    compressor = zlib.compressobj()
    return compressor.compress(data) + compressor.flush(zlib.Z_SYNC_FLUSH)


def check_read_as_peers(pdf, pages, counted_by=("pdfinfo", "mutool", "qpdf"), shown_by=("pdftotext", "mutool")):
    """The peers named count `pages` pages (a damaged file leaves some of them nothing to go by) and
    show the words of every page; we must count and show the same."""
    counts = page_counts(pdf)
    assert [counts[name] for name in counted_by] == [pages] * len(counted_by), counts
    document = corvane_core.Document(pdf)
    assert document.page_count() == pages
    for page in range(pages):
        ours = document.get_text_plain(page).split()
        for name in shown_by:
            assert ours == PEER_TEXT[name](pdf, page).split(), name


CONTENT = zlib.compress(lines_of_text(60))
PACKED = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 >>", 3: FONT, 10: PAGE}
PACKED.update({n: b"<< /Filler (%s) >>" % (b"filler %d " % n * 20) for n in range(20, 60)})
PACKED_FILE = xref_stream_file({11: stream(b"/Filter /FlateDecode", zlib.compress(lines_of_text(5)))}, PACKED, 1)


def stream_data(pdf, number):
    start = pdf.index(b"%d 0 obj" % number)
    begin = pdf.index(b"stream\n", start) + 7
    return pdf[begin:pdf.index(b"\nendstream", begin)]


# Flate data that stops before its final block gives what inflated up to there, in content,
# object and cross-reference streams alike: (file, the peers that count its page).
CUT_SHORT = {
    "content stream without its last tenth":
        (one_page(stream(b"/Filter /FlateDecode", CONTENT[:len(CONTENT) * 9 // 10])), ("pdfinfo", "mutool", "qpdf")),
    "content stream flushed and never finished":
        (one_page(stream(b"/Filter /FlateDecode", flushed(lines_of_text(60)))), ("pdfinfo", "mutool", "qpdf")),
    # The catalog, the page tree and the page lie in the part that inflates (mutool's info counts
    # no page, while it draws it).
    "object stream without its last fifth":
        (with_stream_data(PACKED_FILE, 90, stream_data(PACKED_FILE, 90)[:len(stream_data(PACKED_FILE, 90)) * 4 // 5]), ("pdfinfo", "qpdf")),
    # Only mutool makes sense of a file whose one cross-reference section is cut short.
    "cross-reference stream without its last tenth":
        (with_stream_data(PACKED_FILE, 91, stream_data(PACKED_FILE, 91)[:len(stream_data(PACKED_FILE, 91)) * 9 // 10]), ("mutool",)),
}


@pytest.mark.parametrize("name", sorted(CUT_SHORT))
def test_flate_data_cut_short_reads_what_inflated(name):
    pdf, counted_by = CUT_SHORT[name]
    check_read_as_peers(pdf, 1, counted_by, ("mutool",) if counted_by == ("mutool",) else ("pdftotext", "mutool"))
    assert "alpha1" in corvane_core.Document(pdf).get_text_plain(0)


def redacted_by_pdftotext_box(pdf, word):
    """The file with `word` redacted under the box pdftotext gives it: the word is gone for
    pdftotext and this module, every word outside the rectangle stays, and qpdf adds no warning."""
    (box,) = [found for found in pdftotext_words(pdf, 0) if found[0] == word]
    rect = (box[1] - 1, box[2] + 1, box[3] + 1, box[4] - 1)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    assert word not in pdftotext(out, 0).split()
    assert word not in corvane_core.Document(out).get_text_plain(0).split()
    check_words_outside_kept(pdf, out, 0, [rect])
    check_qpdf_accepts(pdf, out)
    return out


def test_redaction_takes_flate_data_cut_short_as_extraction_does():
    redacted_by_pdftotext_box(CUT_SHORT["content stream without its last tenth"][0], "alpha3")


def png_rows(data, columns):
    """PNG-predicted rows (each Up from the one before) of data, a whole number of rows long."""
    assert len(data) % columns == 0
    rows, above = b"", bytes(columns)
    for at in range(0, len(data), columns):
        row = data[at:at + columns]
        rows += b"\x02" + bytes((byte - up) & 255 for byte, up in zip(row, above))
        above = row
    return rows


def predicted_content(stray):
    text = lines_of_text(30)
    text += b" " * (-len(text) % 10)
    parms = b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 10 >>"
    return one_page(stream(parms, zlib.compress(png_rows(text, 10) + stray)))


# The page's content follows another object's "endobj" on its line, where no repair looks for an
# object: only the cross-reference stream finds it. Its rows (7 bytes each, behind their type byte)
# get bytes after the last one.
HIDDEN_CONTENT = xref_stream_file({5: b"<< /Unused true >>",
                                   11: stream(b"/Filter /FlateDecode", zlib.compress(lines_of_text(5)))},
                                  PACKED, 1).replace(b"endobj\n11 0 obj", b"endobj 11 0 obj")
XREF_ROWS = zlib.decompress(stream_data(HIDDEN_CONTENT, 91))

# PNG-predicted data that is not a whole number of rows: every whole row decodes, and the last
# one gives what it holds (its type byte alone gives nothing).
STRAY_BYTES = {
    "content stream with a stray byte": predicted_content(b"\x00"),
    "content stream with three stray bytes": predicted_content(b"\x00ET"),
    "cross-reference stream with a stray byte": with_stream_data(HIDDEN_CONTENT, 91, zlib.compress(XREF_ROWS + b"\x00")),
    "cross-reference stream with three stray bytes":
        with_stream_data(HIDDEN_CONTENT, 91, zlib.compress(XREF_ROWS + b"\x00\x00\x01")),
}


@pytest.mark.parametrize("name", sorted(STRAY_BYTES))
def test_predicted_data_that_is_not_whole_rows_decodes_its_rows(name):
    check_read_as_peers(STRAY_BYTES[name], 1)
    assert "alpha1" in corvane_core.Document(STRAY_BYTES[name]).get_text_plain(0)


def kid_pages(kid):
    """Three pages (objects 10, 12 and 14) showing "Page N text", the second one's object replaced
    by `kid` (b"" leaves it out of the file)."""
    objects = page_tree([(b"", b"Page %d text" % i) for i in range(3)])
    if kid:
        objects[12] = kid
    else:
        del objects[12]
    return classic_file(objects, b"/Root 1 0 R")


SECOND_PAGE = page_tree([(b"", b"Page 1 text")])[10].replace(b"11 0 R", b"13 0 R")

# A kid that cannot be read, or holds no kids, is a page where the peers number one: (file, the
# peers that show the pages as we do). Every peer counts three pages; poppler leaves a kid it
# cannot read out of its numbering (its third page is then blank), mutool and qpdf number it.
PAGE_TREES = {
    "kid missing from the file": (kid_pages(b""), ("mutool",)),
    "kid a number": (kid_pages(b"42"), ("mutool",)),
    # An object's dictionary is its value when that is one: a string holding one is no page.
    "kid a string holding a page dictionary": (kid_pages(b"(" + SECOND_PAGE + b")"), ("mutool",)),
    # The page dictionary's own ">>" closes /Resources: /Contents is a key of the resources.
    "page whose resources swallow its contents":
        (kid_pages(SECOND_PAGE.replace(b"/Font << /F1 3 0 R >> >>", b"/Font << /F1 3 0 R >>")), ("mutool",)),
    # A kid whose dictionary holds no /Kids array is a page whatever its /Type: poppler shows it,
    # mutool leaves it out of its numbering.
    "kid typed /Pages with no /Kids": (kid_pages(SECOND_PAGE.replace(b"/Type /Page ", b"/Type /Pages ")), ("pdftotext",)),
}


@pytest.mark.parametrize("name", sorted(PAGE_TREES))
def test_page_tree_kids_are_numbered_as_the_peers_number_them(name):
    pdf, shown_by = PAGE_TREES[name]
    check_read_as_peers(pdf, 3, shown_by=shown_by)


def test_page_dictionary_left_open_ends_with_its_object():
    # The page's ">>" is missing: the page ends at its "endobj", as lenient readers (the
    # rendering layer of this module among them) take it, and shows its text, where mutool draws
    # a blank page; mutool shows the other pages as we do.
    pdf = kid_pages(SECOND_PAGE[:-2])
    check_read_as_peers(pdf, 3, shown_by=())
    document = corvane_core.Document(pdf)
    for page in (0, 2):
        assert document.get_text_plain(page).split() == mutool_text(pdf, page).split()
    assert document.get_text_plain(1).split() == ["Page", "1", "text"]


def cut_before_its_startxref(base, update_objects):
    """`base` with an incremental update of the objects, cut off before the update's "startxref"."""
    updated = append_update(base, update_objects)
    return updated[:updated.rindex(b"startxref")]


ONE_PAGE = classic_file(page_tree([(b"", b"Page 0 text")]), b"/Root 1 0 R")


def grown_to(count):
    """The objects an update that grows ONE_PAGE to `count` pages writes: the page tree and the
    new pages."""
    objects = page_tree([(b"", b"Page %d text" % i) for i in range(count)])
    return {number: body for number, body in objects.items() if number == 2 or number >= 12}


# A file cut off before its last "startxref": other readers look for that keyword only near the
# end of the file (its last 1 KiB). An earlier one there names the revision they read; one further
# back belongs to a revision the file goes on past, which they rebuild from the objects.
CUT_OFF = {
    "less than 1 KiB of the update left": (cut_before_its_startxref(ONE_PAGE, grown_to(2)), 1, ("pdfinfo", "mutool", "qpdf")),
    "more than 1 KiB of the update left": (cut_before_its_startxref(ONE_PAGE, grown_to(12)), 12, ("mutool", "qpdf")),
}


@pytest.mark.parametrize("name", sorted(CUT_OFF))
def test_file_cut_off_before_its_last_startxref(name):
    pdf, pages, counted_by = CUT_OFF[name]
    tail = len(pdf) - pdf.rindex(b"startxref")
    assert (tail < 1024) == (pages == 1)
    check_read_as_peers(pdf, pages, counted_by, ("mutool",))


def test_trailer_in_a_stream_names_no_catalog():
    # A damaged file (its last "startxref" leads nowhere) whose last object is a stream holding
    # "trailer << /Root 21 0 R >>": the trailer before it names the catalog, as mutool and qpdf
    # read it (poppler takes the stream's).
    objects = page_tree([(b"", b"Real page %d" % i) for i in range(2)])
    objects.update({21: b"<< /Type /Catalog /Pages 22 0 R >>", 22: b"<< /Type /Pages /Kids [23 0 R] /Count 1 >>",
                    23: PAGE.replace(b"11 0 R", b"24 0 R").replace(b"2 0 R", b"22 0 R"),
                    24: stream(b"", b"BT /F1 14 Tf 72 720 Td (Fake page) Tj ET")})
    pdf = (classic_file(objects, b"/Root 1 0 R") + obj(30, stream(b"", b"trailer\n<< /Root 21 0 R >>\n")) +
           b"startxref\n999999\n%%EOF\n")
    check_read_as_peers(pdf, 2, ("mutool", "qpdf"), ("mutool",))


@pytest.mark.parametrize("prefix", [b"\xef\xbb\xbf", b"Content-Type: application/pdf\r\n\r\n" + b"x" * 200])
@pytest.mark.parametrize("sections", ["table", "stream"])
def test_offsets_count_from_a_header_after_other_bytes(prefix, sections):
    # A file written without the bytes now before its header counts its offsets from the header,
    # as qpdf and pdfinfo read them. Read from the file's start they lead nowhere, and a repair
    # would take the pages of the PDF attached to the file (its stream's /Length is wrong) for
    # the file's own.
    if sections == "table":
        pdf = prefix + file_with_an_embedded_pdf()
        check_read_as_peers(pdf, 3, ("pdfinfo", "qpdf"), ("pdftotext",))
    else:
        pdf = prefix + PACKED_FILE
        check_read_as_peers(pdf, 1, ("pdfinfo", "qpdf"), ("pdftotext",))
    assert corvane_core.Document(pdf).get_text_plain(0).split() == pdftotext(pdf, 0).split() != []


def padded_stream_keyword(padding):
    """ONE page whose Flate content stream has `padding` between "stream" and its data."""
    content = stream(b"/Filter /FlateDecode", zlib.compress(lines_of_text(8)))
    return one_page(content.replace(b">>\nstream\n", b">> stream" + padding))


# Spaces and tabs between the "stream" keyword and its end of line are no data, as pdftotext and
# mutool read them (qpdf reads them with a warning; mutool steps over spaces, not tabs): the data
# starts after the end of line, for extraction and redaction alike.
@pytest.mark.parametrize("padding,shown_by", [(b" \r\n", ("pdftotext", "mutool")), (b"  \t\n", ("pdftotext",)),
                                              (b" \r", ("pdftotext", "mutool"))],
                         ids=["space CR LF", "spaces tab LF", "space CR"])
def test_spaces_after_the_stream_keyword_are_no_data(padding, shown_by):
    pdf = padded_stream_keyword(padding)
    check_read_as_peers(pdf, 1, shown_by=shown_by)
    assert "alpha3" in corvane_core.Document(pdf).get_text_plain(0).split()
    out = redacted_by_pdftotext_box(pdf, "alpha3")
    # The old content stream, in the copy of the file the update is appended to, is overwritten
    # from where its data starts.
    begin = pdf.index(b"stream" + padding) + len(b"stream" + padding)
    old = out[begin:pdf.index(b"endstream", begin)]
    assert old != pdf[begin:pdf.index(b"endstream", begin)]
    assert b"alpha3" not in decoded(old)


def loose_objects(objects):
    """The objects written one after another: no cross-reference data, no trailer, no "startxref"."""
    return b"%PDF-1.4\n" + b"".join(obj(number, body) for number, body in sorted(objects.items()))


def pages_numbered_last_first():
    """Three pages whose objects are numbered from the last page to the first; the second page
    draws a Form that shows text of its own."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: FONT,
               40: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                          b"BT /F1 12 Tf 72 600 Td (Form words) Tj ET")}
    kids = []
    for page in range(3):
        number = 30 - 2 * page
        kids.append(b"%d 0 R" % number)
        objects[number] = (b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /X0 40 0 R >> >>"
                           b" /Contents %d 0 R >>" % (number + 1))
        shown = b"BT /F1 14 Tf 72 720 Td (Page %d text) Tj ET" % page + (b" q /X0 Do Q" if page == 1 else b"")
        objects[number + 1] = stream(b"/Filter /FlateDecode", zlib.compress(shown))
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count 3 /MediaBox [0 0 612 792] >>"
    return loose_objects(objects)


EIGHT_PAGES = classic_file(page_tree([(b"", b"Page %d line one\nline two of %d" % (i, i)) for i in range(8)]),
                           b"/Root 1 0 R")

def two_catalogs():
    """Two catalogs and no trailer: catalog 30 (its page shows "Higher catalog") written before
    catalog 1 (its page shows "Lower catalog")."""
    lower = page_tree([(b"", b"Lower catalog")])
    higher = {30: b"<< /Type /Catalog /Pages 31 0 R >>",
              31: b"<< /Type /Pages /Kids [32 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
              32: b"<< /Type /Page /Parent 31 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 33 0 R >>",
              33: stream(b"", b"BT /F1 14 Tf 72 720 Td (Higher catalog) Tj ET")}
    return b"%PDF-1.4\n" + b"".join(obj(number, body) for number, body in list(higher.items()) + sorted(lower.items()))


# No trailer names the catalog: the catalog is the object of the highest number that says /Type
# /Catalog (stored plainly or in an object stream), and its page tree gives the pages, as mutool
# repairs such a file (pdftotext and qpdf read none of these): (file, pages).
CATALOG_UNNAMED = {
    "two catalogs, the higher number first": (two_catalogs(), 1),
    "catalog in an object stream, cut off before its cross-reference stream":
        (PACKED_FILE[:PACKED_FILE.index(b"91 0 obj")], 1),
    "no cross-reference data, trailer or startxref": (pages_numbered_last_first(), 3),
    "cut off before its cross-reference table": (EIGHT_PAGES[:EIGHT_PAGES.index(b"xref")], 8),
    "cut off inside its cross-reference table": (EIGHT_PAGES[:EIGHT_PAGES.index(b"xref") + 60], 8),
}


@pytest.mark.parametrize("name", sorted(CATALOG_UNNAMED))
def test_catalog_that_no_trailer_names(name):
    pdf, pages = CATALOG_UNNAMED[name]
    check_read_as_peers(pdf, pages, ("mutool",), ("mutool",))


def test_a_page_listed_twice_is_two_pages():
    # Every reader counts and numbers each occurrence: five pages, the third and fourth alike.
    objects = page_tree([(b"", b"Page %d text" % i) for i in range(4)])
    objects[2] = objects[2].replace(b"/Kids [10 0 R 12 0 R 14 0 R 16 0 R] /Count 4",
                                    b"/Kids [10 0 R 12 0 R 14 0 R 14 0 R 16 0 R] /Count 5")
    pdf = classic_file(objects, b"/Root 1 0 R")
    check_read_as_peers(pdf, 5)
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(3).split() == ["Page", "2", "text"]
    # Rendering numbers the pages alike.
    assert document.render_page(3, 0.5) == document.render_page(2, 0.5) != document.render_page(4, 0.5)


@pytest.mark.parametrize("catalog, tree", [
    (b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [] /Count 0 >>"),
    (b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Count 0 >>"),       # a root without /Kids
    (b"<< /Type /Catalog >>", b"<< /Type /Pages /Kids [] /Count 0 >>"),           # no /Pages
    (b"<< /Type /Catalog /Pages null >>", b"<< /Type /Pages /Kids [] /Count 0 >>"),
], ids=["kids_empty", "no_kids", "no_pages", "pages_null"])
def test_a_catalog_with_an_empty_page_tree_has_no_page(catalog, tree):
    # Loose content streams stand in for pages only where no catalog is found: here every reader
    # reads no page, and the editor's save keeps the document as one of no page.
    pdf = classic_file({1: catalog, 2: tree, 3: FONT, 5: stream(b"", b"BT /F1 12 Tf 72 700 Td (Stray) Tj ET")},
                       b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    assert document.page_count() == 0 and document.get_all_text() == ""
    assert page_counts(pdf)["mutool"] == 0 and pdftotext(pdf).strip() == ""
    saved = corvane_core.PdfiumEditorDoc(pdf).save()
    assert corvane_core.Document(saved).page_count() == 0 == page_counts(saved)["qpdf"]


def test_redaction_of_a_file_whose_catalog_no_trailer_names():
    # The writers take the catalog the reader found: the update indexes every object, and the
    # result reads in every peer, the word under mutool's boxes gone.
    pdf = CATALOG_UNNAMED["cut off before its cross-reference table"][0]
    first_line = [glyph for glyph in mutool_glyphs(pdf, 2) if glyph[2] == 72.0]
    assert "".join(glyph[0] for glyph in first_line) == "Page 2 line one"
    word = [glyph[3] for glyph in first_line[-3:]]
    rect = (word[0][0], word[0][1] + 1, word[-1][2], word[-1][3] - 1)
    out = corvane_core.Document(pdf).redact_pages_bytes({2: [rect]})
    for name in ("pdftotext", "mutool"):
        assert PEER_TEXT[name](out, 2).split() == ["Page", "2", "line", "line", "two", "of", "2"], name
        assert PEER_TEXT[name](out, 5).split() == mutool_text(pdf, 5).split(), name
    assert corvane_core.Document(out).get_text_plain(2).split() == ["Page", "2", "line", "line", "two", "of", "2"]
    assert page_counts(out) == {"pdfinfo": 8, "mutool": 8, "qpdf": 8}


def packed_pages(count):
    """`count` pages whose catalog, page tree and pages lie in an object stream, indexed by a
    cross-reference stream /W [1 4 2]."""
    tree = page_tree([(b"", b"Page %d text\nsecond line %d" % (i, i)) for i in range(count)])
    packed = {number: body for number, body in tree.items() if number <= 3 or number % 2 == 0}
    return xref_stream_file({n: body for n, body in tree.items() if n not in packed}, packed, 1)


# A cross-reference stream whose field widths cannot locate objects is a damaged section: the file
# is read from its object headers and object streams, the catalog kept in one among them, as
# mutool rebuilds it (pdftotext, pdfinfo and qpdf read no page).
UNUSABLE_WIDTHS = {
    "offset field of no width": b"/W [1 0 0]",
    "width written 1e-320": b"/W [1 4 1e-320]",
}


@pytest.mark.parametrize("name", sorted(UNUSABLE_WIDTHS))
def test_cross_reference_stream_whose_widths_cannot_locate_objects(name):
    pdf = packed_pages(4).replace(b"/W [1 4 2]", UNUSABLE_WIDTHS[name])
    check_read_as_peers(pdf, 4, ("mutool",), ("mutool",))


def tiff_rows(data, columns):
    """TIFF-predicted rows of one 8-bit colour: each byte less the one before it in its row."""
    rows = b""
    for at in range(0, len(data), columns):
        row = data[at:at + columns]
        rows += row[:1] + bytes((byte - left) & 255 for byte, left in zip(row[1:], row))
    return rows


def run_length(data):
    """RunLength literal runs of up to 128 bytes, without the end-of-data byte."""
    return b"".join(bytes([len(data[at:at + 128]) - 1]) + data[at:at + 128] for at in range(0, len(data), 128))


TEXT = lines_of_text(30)
CUT = TEXT.index(b" T*", len(TEXT) * 2 // 3) + 3  # after a whole line, inside a literal run

# Data cut short keeps what decoded, as both peers read it: TIFF-predicted rows with a partial
# last row, RunLength data without its end-of-data byte, cut inside a literal run or after the
# length byte of a repeat.
CUT_SHORT_DECODING = {
    "TIFF rows and part of one": stream(b"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 10 >>",
                                        zlib.compress(tiff_rows(TEXT + b" " * (13 - len(TEXT) % 10), 10))),
    "RunLength cut inside a literal run": stream(b"/Filter /RunLengthDecode", run_length(TEXT)[:CUT + CUT // 128 + 1]),
    "RunLength cut after a repeat's length": stream(b"/Filter /RunLengthDecode", run_length(TEXT) + b"\xfa"),
}


@pytest.mark.parametrize("name", sorted(CUT_SHORT_DECODING))
def test_data_cut_short_keeps_what_decoded(name):
    pdf = one_page(CUT_SHORT_DECODING[name])
    check_read_as_peers(pdf, 1)
    assert "alpha15" in corvane_core.Document(pdf).get_text_plain(0).split()
    # Redaction reads the same data: a word under pdftotext's box goes, the rest stays.
    redacted_by_pdftotext_box(pdf, "alpha15")


@pytest.mark.parametrize("input_line, output_line", [
    ("WARNING: FILE (object 5 0, offset 233): expected endstream",
     "WARNING: FILE (object 9 0, offset 1870): expected endstream"),
    ("WARNING: FILE object stream 90, object 2 0 at offset 58: kid 1 (from 0) is direct; converting to indirect",
     "WARNING: FILE object stream 90, object 2 0 at offset 611: kid 1 (from 0) is direct; converting to indirect"),
])
def test_qpdf_warning_repeated_at_another_offset_is_the_inputs(input_line, output_line):
    # check_qpdf_accepts takes a warning of the input that a rewritten file repeats elsewhere (an
    # object written again further on) for the input's, in both of qpdf's ways to write an offset.
    assert unnumbered_warning(output_line) == unnumbered_warning(input_line)


def update_with_its_table_written_over():
    """ONE_PAGE with an update giving the page new content, whose table's line for that content
    holds other bytes of the same length (part of an object written over it)."""
    updated = append_update(ONE_PAGE, {11: stream(b"", b"BT /F1 14 Tf 72 720 Td (Newer words) Tj ET")})
    table = updated.rindex(b"\nxref\n")
    line = re.compile(rb"\d{10} 00000 n \n").search(updated, table)
    return updated[:line.start()] + b"/Filler (written) >" + updated[line.end() - 1:]


def test_table_whose_lines_hold_other_bytes_is_rebuilt_from_the_objects():
    # Other readers take such a table for damaged and rebuild the index from the objects' headers,
    # the last definition of a number winning: the update's content, not the one it replaced.
    # An update of the file is complete on its own rather than linked to that table.
    pdf = update_with_its_table_written_over()
    check_read_as_peers(pdf, 1)
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0).split() == ["Newer", "words"]
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "Newer")]})
    assert b"/Prev" not in out[len(pdf):]
    assert pdftotext(out).split() == ["words"]
    check_qpdf_accepts(pdf, out)


DEEP = b"[" * 64 + b"0" + b"]" * 64
# A value nested 64 levels deep in a page's resources, ahead of its fonts: read as null where it
# stands, so the dictionaries around it keep their other entries.
DEEP_RESOURCES = {
    "unrelated key": b"<< /Unrelated " + DEEP + b" /Font << /F1 3 0 R >> >>",
    "procedure sets": b"<< /ProcSet [/PDF " + DEEP + b"] /Font << /F1 3 0 R >> >>",
    "font dictionary": b"<< /Font << /Deep << /A " + DEEP + b" >> /F1 3 0 R >> >>",
}


@pytest.mark.parametrize("name", sorted(DEEP_RESOURCES))
def test_value_nested_past_the_bound_keeps_the_page(name):
    page = PAGE.replace(b"<< /Font << /F1 3 0 R >> >>", DEEP_RESOURCES[name])
    pdf = one_page(stream(b"", lines_of_text(3)), {10: page})
    check_read_as_peers(pdf, 1)
    redacted_by_pdftotext_box(pdf, "alpha1")


# A file without a catalog reads its loose content streams as pages; a stream that a /Type /Page
# object names is read with that page's resources (here a Courier font, which other readers use
# for the same page once a catalog leads to it), whether written as one reference or an array.
@pytest.mark.parametrize("contents", [b"11 0 R", b"[11 0 R]"])
def test_loose_content_stream_reads_with_the_resources_of_its_page(contents):
    courier = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"
    objects = {3: courier, 11: stream(b"", b"BT /F1 12 Tf 72 700 Td (Hello PDF-world!) Tj ET"),
               10: b"<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                   + contents + b" >>"}
    loose = corvane_core.Document(loose_objects(objects))
    objects.update({1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 >>"})
    objects[10] = objects[10].replace(b"<< /Type /Page", b"<< /Type /Page /Parent 2 0 R")
    whole = classic_file(objects, b"/Root 1 0 R")
    check_read_as_peers(whole, 1)
    assert loose.page_count() == 1
    assert loose.get_text_plain(0) == "Hello PDF-world!\n"
    # The glyphs stand where mutool draws them on the page with a catalog (Courier's 0.6 em).
    def x_extents(document):
        return [(c["c"], round(c["bbox"][0], 2), round(c["bbox"][2], 2)) for block in document.get_rawdict(0)["blocks"]
                for line in block["lines"] for span in line["spans"] for c in span["chars"]]
    assert x_extents(loose) == [(c, round(box[0], 2), round(box[2], 2)) for c, _, _, box in mutool_glyphs(whole)]
    assert x_extents(loose)[-1][2] == 72 + 16 * 7.2
