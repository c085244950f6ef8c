"""The redaction methods: their API and errors, and, on PDFs built here and on a real document,
that the result opens everywhere, that text inside the rectangles is gone from every view of
the file (earlier revisions included) and that everything else stays where it was."""
import os
import random
import re
import subprocess
import tempfile
import zlib

import pytest

import corvane_core
from conftest import classic_file, obj, packed_catalog_pdf, page_tree, simple_pdf, stream, stream_page_pdf
from pdf_writer import append_packed_update, append_update, xref_stream_file
from redaction_checks import (centre_inside, check_layout_kept, check_qpdf_accepts, check_words_outside_kept, pdftotext,
                              places_holding, page_count_elsewhere, pdftotext_words, pixels_changed_outside,
                              qpdf_status, qpdf_warnings, raw_chars, rect_around, searchable_views)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECRET = b"SECRET42"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def one_page(content, resources=b"/Font << /F1 3 0 R >>", extra=None, page_entries=b"", trailer=b"/Root 1 0 R"):
    """Catalog 1, pages 2, font 3, page 10 with content 11, and any extra objects."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: FONT,
        10: b"<< /Type /Page /Parent 2 0 R " + page_entries + b" /Resources << " + resources +
            b" >> /Contents 11 0 R >>",
        11: stream(b"/Filter /FlateDecode", zlib.compress(content)),
    }
    objects.update(extra or {})
    return classic_file(objects, trailer)


def form(content, matrix=b"1 0 0 1 0 0", resources=b"/Font << /F1 3 0 R >>"):
    return stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [" + matrix + b"] /Resources << " +
                  resources + b" >>", content)


def assert_redacted(pdf, out, rects_by_page, secrets=(SECRET,), kept_words=(), search_streams=True):
    """The checks every redaction result must pass."""
    # (a) It opens here, in qpdf and in pdftotext.
    result = corvane_core.Document(out)
    status, report = qpdf_status(out)
    assert status in (0, 3), report
    full_text = pdftotext(out)
    # (b) Inside the rectangles the text is gone, here and in pdftotext; the rest stays in place.
    source = corvane_core.Document(pdf)
    for page, rects in rects_by_page.items():
        check_layout_kept(raw_chars(source, page), raw_chars(result, page), rects)
        for rect in rects:
            cropped = pdftotext(out, page, rect)
            assert not any(secret.decode() in cropped for secret in secrets), cropped
    before_text = pdftotext(pdf)
    for word in kept_words:
        assert word in full_text or word not in before_text, word
    # (c) No stream, raw or decoded, and no earlier revision holds the removed text.
    views = searchable_views(out) if search_streams else []
    for secret in secrets:
        assert secret.decode() not in full_text
        assert secret.decode() not in result.get_all_text()
        assert places_holding(out, secret, views) == []


# --- API ---------------------------------------------------------------------------------

def test_signatures_and_argument_errors(three_pages):
    document = corvane_core.Document(three_pages)
    doc = corvane_core.Document.redact_rects.__doc__
    assert doc.startswith("redact_rects(self: corvane_core.Document, output_pdf: str, page_index: typing.SupportsInt")
    assert "min_overlap_ratio: typing.SupportsFloat | typing.SupportsIndex = 0.0) -> dict" in doc
    assert "= 0.0) -> bytes\n" in corvane_core.Document.redact_pages_bytes.__doc__
    # The help says what decides and that min_overlap_ratio does not.
    for method in (corvane_core.Document.redact_pages_bytes, corvane_core.Document.redact_pages,
                   corvane_core.Document.redact_rects):
        assert "min_overlap_ratio is accepted and has no effect." in method.__doc__
        assert "reaches the glyph's body" in method.__doc__
    with pytest.raises(TypeError):
        document.redact_rects("out.pdf", rects=[(0, 0, 1, 1)])
    with pytest.raises(TypeError):
        document.redact_pages_bytes({0: [(0, 0, 1)]})
    with pytest.raises(TypeError):
        document.redact_pages_bytes({"0": [(0, 0, 1, 1)]})
    with pytest.raises(TypeError):
        document.redact_pages_bytes({0: [(0, 0, 1, 1)]}, "x")
    with pytest.raises(RuntimeError, match="^page_index out of range$"):
        document.redact_rects("unused.pdf", 3, [(0, 0, 1, 1)])
    # An empty map says why it writes nothing, after the writer's text.
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental_to_bytes failed: "
                                           "no page to redact$"):
        document.redact_pages_bytes({})
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental failed: no page to redact$"):
        document.redact_pages("unused.pdf", {})
    # A call naming no page of the document says so, after the writer's text; so does redacting
    # page 0 of bytes that open as a document without pages.
    empty = corvane_core.Document(b"%")
    cases = [(document.redact_pages_bytes, {99: [(0, 0, 10, 10)]}, "_to_bytes"),
             (empty.redact_pages_bytes, {0: [(0, 0, 10, 10)]}, "_to_bytes"),
             (lambda pages: document.redact_pages("unused.pdf", pages), {-1: [], 3: []}, ""),
             (lambda pages: empty.redact_pages("unused.pdf", pages), {0: []}, "")]
    for call, pages, writer in cases:
        with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental%s failed: "
                                               "page_index out of range$" % writer):
            call(pages)
    with pytest.raises(RuntimeError, match="^page_index out of range$"):
        empty.redact_rects("unused.pdf", 0, [(0, 0, 1, 1)])


def test_results_of_the_three_methods(tmp_path, three_pages):
    document = corvane_core.Document(three_pages)
    rect = (0, 0, 612, 100)
    out = document.redact_pages_bytes({0: [rect], 99: [rect]})
    # An update appended to the file; of the file's own bytes only superseded stream data changed.
    assert len(out) > len(three_pages) and out.rfind(b"/Prev ") > len(three_pages)
    assert out[:len(three_pages)].replace(b"\n", b"").count(b"obj") == three_pages.replace(b"\n", b"").count(b"obj")
    assert document.redact_pages_bytes({0: [rect], 99: [rect]}, min_overlap_ratio=0.9) == out
    path = tmp_path / "pages.pdf"
    assert document.redact_pages(str(path), {0: [rect]}) == {}
    assert path.read_bytes() == out
    result = document.redact_rects(str(tmp_path / "rects.pdf"), 0, [rect, rect, (0, 0, 1, 1)])
    assert list(result.items()) == [("scanned_objects", 1), ("removed_text_objects", 1), ("removed_annotations", 0)]
    assert (tmp_path / "rects.pdf").read_bytes() == out
    assert "First page" not in corvane_core.Document(out).get_text_plain(0)
    # An empty list rewrites the page without removing anything.
    unchanged = corvane_core.Document(document.redact_pages_bytes({1: []}))
    assert unchanged.get_text_plain(1) == document.get_text_plain(1)
    # Each call starts from the file as it was opened.
    second = document.redact_pages_bytes({2: [(0, 0, 792, 612)]})
    assert "First page" in corvane_core.Document(second).get_text_plain(0)


def counted_page():
    """Five text objects: two of the page (the second shows two words), a Form's drawn twice (at
    y 500 and 200), and text shown outside BT ... ET."""
    content = (b"BT /F1 14 Tf 72 700 Td (Alpha) Tj ET\n"
               b"BT /F1 14 Tf 72 650 Td (Beta) Tj 200 0 Td (Gamma) Tj ET\n"
               b"/X1 Do q 1 0 0 1 0 -300 cm /X1 Do Q\n"
               b"/F1 14 Tf 1 0 0 1 300 100 Tm (Loose) Tj\n")
    form = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                  b"BT /F1 14 Tf 72 500 Td (Form) Tj ET")
    return one_page(content, resources=b"/Font << /F1 3 0 R >> /XObject << /X1 20 0 R >>", extra={20: form})


@pytest.mark.parametrize("words, removed", [
    ([], 0),  # blank paper
    (["Beta"], 1),
    (["Beta", "Gamma"], 1),  # two words of one text object
    (["Alpha", "Gamma"], 2),
    (["Form"], 1),  # one drawing of the Form
    (["Form", "Form"], 2),
    (["Loose"], 1),
    (["Alpha", "Beta", "Gamma", "Form", "Form", "Loose"], 5),
])
def test_counts_say_what_was_scanned_and_removed(tmp_path, words, removed):
    pdf = counted_page()
    boxes = pdftotext_words(pdf, 0)
    assert sorted(word for word, *_ in boxes) == ["Alpha", "Beta", "Form", "Form", "Gamma", "Loose"]
    rects, left = [(400, 10, 600, 40)], list(words)
    for word, *box in boxes:
        if word in left:
            left.remove(word)
            rects.append(tuple(box))
    out = tmp_path / "out.pdf"
    result = corvane_core.Document(pdf).redact_rects(str(out), 0, rects)
    assert result == {"scanned_objects": 5, "removed_text_objects": removed, "removed_annotations": 0}
    kept = sorted(word for word, *_ in boxes)
    for word in words:
        kept.remove(word)
    assert sorted(pdftotext(out.read_bytes()).split()) == sorted(mutool_text(out.read_bytes()).split()) == kept


def test_writing_over_the_opened_file(tmp_path, three_pages):
    path = tmp_path / "doc.pdf"
    path.write_bytes(three_pages)
    document = corvane_core.Document(str(path))
    document.redact_pages(str(path), {0: [(0, 0, 612, 100)]})
    # The open document still reads its own (mapped) bytes; the file holds the update.
    assert "First page" in document.get_text_plain(0)
    assert "First page" not in corvane_core.Document(str(path)).get_text_plain(0)
    assert sorted(os.listdir(tmp_path)) == ["doc.pdf"]
    assert sorted(os.listdir(tmp_path)) == ["doc.pdf"]


@pytest.mark.parametrize("target, error, message", [
    ("missing/out.pdf", RuntimeError, "^save_multiple_pages_content_incremental failed: No such file or directory$"),
    (".", RuntimeError, "^save_multiple_pages_content_incremental failed: Is a directory$"),
    ("", RuntimeError, "^save_multiple_pages_content_incremental failed: No such file or directory$"),
    ("a\0b.pdf", ValueError, "^embedded null byte in path$"),
])
def test_output_path_errors_give_the_reason(tmp_path, three_pages, target, error, message):
    document = corvane_core.Document(three_pages)
    path = str(tmp_path / target) if target else ""
    for call in (lambda: document.redact_pages(path, {0: [(0, 0, 1, 1)]}), lambda: document.redact_rects(path, 0, [])):
        with pytest.raises(error, match=message):
            call()
    assert os.listdir(tmp_path) == []


def test_output_through_a_link_or_into_a_fifo(tmp_path, three_pages):
    document = corvane_core.Document(three_pages)
    expected = document.redact_pages_bytes({0: [(0, 0, 612, 100)]})
    real = tmp_path / "real.pdf"
    real.write_bytes(b"old")
    link = tmp_path / "link.pdf"
    link.symlink_to("real.pdf")
    document.redact_pages(str(link), {0: [(0, 0, 612, 100)]})
    assert link.is_symlink() and real.read_bytes() == expected
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        document.redact_pages(str(fifo), {0: [(0, 0, 612, 100)]})
        assert os.read(reader, len(expected) + 1) == expected
    finally:
        os.close(reader)
    assert sorted(os.listdir(tmp_path)) == ["link.pdf", "pipe", "real.pdf"]


# (Flate data cut short is content as far as it inflates, for redaction as for extraction: see
# test_damaged_reading.py.)
@pytest.mark.parametrize("dict_entries, data", [
    (b"/Filter /DCTDecode", b"BT /F1 12 Tf 72 700 Td (SECRET42) Tj ET"),
    (b"/Filter /FlateDecode", b"not flate data"),
])
def test_unreadable_content_is_refused(tmp_path, dict_entries, data):
    pdf = classic_file({**page_tree([(b"", b"x"), (b"", b"y")]), 13: stream(dict_entries, data)}, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    with pytest.raises(RuntimeError, match="^Cannot redact page 1: content stream 13 cannot be read"):
        document.redact_pages_bytes({0: [(0, 0, 10, 10)], 1: [(0, 0, 10, 10)]})
    with pytest.raises(RuntimeError, match="^Cannot redact page 1"):
        document.redact_rects(str(tmp_path / "out.pdf"), 1, [(0, 0, 10, 10)])
    assert not os.listdir(tmp_path)


def encrypted_by_qpdf(tmp_path, *options):
    """A one-page file encrypted by qpdf (AES-256, empty user password) with its options."""
    plain, encrypted = tmp_path / "plain.pdf", tmp_path / "encrypted.pdf"
    plain.write_bytes(classic_file(page_tree([(b"", b"SECRET42")]), b"/Root 1 0 R"))
    subprocess.run(["qpdf", "--encrypt", "", "owner", "256", "--", *options, str(plain), str(encrypted)], check=True)
    data = encrypted.read_bytes()
    plain.unlink()
    encrypted.unlink()
    return data


@pytest.mark.parametrize("make, pages", [
    (lambda tmp_path: classic_file({**page_tree([(b"", b"x")]), 20: b"<< /Filter /Standard /V 1 /R 2 >>"},
                                   b"/Root 1 0 R /Encrypt 20 0 R"), 1),
    (lambda tmp_path: encrypted_by_qpdf(tmp_path), 1),
    # The page tree inside an encrypted object stream: no page is found, and the reason given is
    # still the encryption, never the page range.
    (lambda tmp_path: encrypted_by_qpdf(tmp_path, "--object-streams=generate"), 0),
], ids=["encryption dictionary", "qpdf", "qpdf object streams"])
def test_encrypted_input_is_refused(tmp_path, make, pages):
    document = corvane_core.Document(make(tmp_path))
    assert document.is_encrypted() and document.page_count() == pages
    calls = [lambda: document.redact_pages_bytes({0: [(0, 0, 10, 10)]}),
             lambda: document.redact_pages_bytes({}),
             lambda: document.redact_pages(str(tmp_path / "out.pdf"), {0: []}),
             lambda: document.redact_pages(str(tmp_path / "out.pdf"), {5: []}),
             lambda: document.redact_rects(str(tmp_path / "out.pdf"), 0, [])]
    for call in calls:
        with pytest.raises(RuntimeError, match="^Cannot redact an encrypted PDF$"):
            call()
    assert not os.listdir(tmp_path)


def test_ambiguous_contents_entry_is_refused():
    objects = page_tree([(b"", b"x")])
    objects[10] = objects[10].replace(b"/Contents 11 0 R", b"/Contents 11 0 R /Contents 11 0 R")
    with pytest.raises(RuntimeError, match="^Cannot redact page 0: its /Contents entry"):
        corvane_core.Document(classic_file(objects, b"/Root 1 0 R")).redact_pages_bytes({0: []})


@pytest.mark.parametrize("contents", [b"90 0 R", b"[11 0 R 90 0 R]"])
def test_contents_naming_an_object_stream_are_refused(tmp_path, contents):
    """The page's /Contents names the object stream that holds the catalog and the page tree (a
    file every reader opens, qpdf warning only about the content it then reads): overwriting
    that "content" would destroy every object stored in it, so the page is refused and nothing
    is written."""
    pdf = packed_catalog_pdf(b"/Resources << /Font << /F1 3 0 R >> >> /Contents " + contents)
    assert qpdf_status(pdf)[0] == 3 and page_count_elsewhere(pdf) == [1, 1]
    document = corvane_core.Document(pdf)
    reason = "page 0: its /Contents names object 90, which is an object stream, not a content stream"
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental_to_bytes failed: " + reason):
        document.redact_pages_bytes({0: [(0, 0, 612, 792)]})
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental failed: " + reason):
        document.redact_pages(str(target), {0: [(0, 0, 612, 792)]})
    assert not target.exists()


def test_page_object_that_is_a_stream_is_refused():
    document = corvane_core.Document(stream_page_pdf())
    with pytest.raises(RuntimeError, match="failed: page 0: its object 10 is a stream, not a page dictionary$"):
        document.redact_pages_bytes({0: [(0, 0, 612, 792)]})


@pytest.mark.parametrize("rect, bad", [((float("nan"), 0, 10, 10), 0), ((0, 0, float("nan"), 10), 0),
                                       ((0, float("inf"), 10, 10), 1), ((0, 0, 10, float("-inf")), 1),
                                       ((0, 0, 10, 1e39), 0)])
def test_non_finite_rectangles_are_refused(tmp_path, three_pages, rect, bad):
    document = corvane_core.Document(three_pages)
    rects = [(0, 0, 612, 100), rect] if bad else [rect]
    message = "^rectangle %d of page 2 has a non-finite coordinate$" % bad
    with pytest.raises(ValueError, match=message):
        document.redact_pages_bytes({0: [(0, 0, 10, 10)], 2: rects})
    with pytest.raises(ValueError, match=message):
        document.redact_pages(str(tmp_path / "out.pdf"), {2: rects})
    with pytest.raises(ValueError, match=message):
        document.redact_rects(str(tmp_path / "out.pdf"), 2, rects)
    assert not os.listdir(tmp_path)
    # Reversed corners are ordered, as ever.
    assert document.redact_pages_bytes({0: [(612, 100, 0, 0)]}) == document.redact_pages_bytes({0: [(0, 0, 612, 100)]})


def compact_pdf():
    """Dictionaries written without spaces between keys and values, as some producers write them:
    the page names its content in an array, a Form is compressed and its property list is inline."""
    content = (b"/Fm Do /Span/MC0 BDC BT/F1 14 Tf 72 600 Td(Hidden word)Tj ET EMC "
               b"BT/F1 14 Tf 72 500 Td(Kept line)Tj ET")
    form_data = zlib.compress(b"BT/F1 14 Tf 72 700 Td(SECRET42 form)Tj ET BT/F1 14 Tf 300 700 Td(Form kept)Tj ET")
    objects = {1: b"<</Type/Catalog/Pages 2 0 R>>",
               2: b"<</Type/Pages/Kids[10 0 R]/Count 1/MediaBox[0 0 612 792]>>",
               3: FONT,
               10: b"<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 3 0 R>>/XObject<</Fm 20 0 R>>"
                   b"/Properties<</MC0<</ActualText(SECRET42 text)/MCID 0>>>>>>/Contents[11 0 R]>>",
               11: stream(b"", content),
               20: b"<</Type/XObject/Subtype/Form/BBox[0 0 612 792]/Resources<</Font<</F1 3 0 R>>>>"
                   b"/Filter/FlateDecode/Length %d>>stream\n" % len(form_data) + form_data + b"\nendstream"}
    return classic_file(objects, b"/Root 1 0 R/Info 1 0 R/ID[<AA><BB>]")


def test_compact_dictionaries_stay_readable_for_other_readers():
    pdf = compact_pdf()
    document = corvane_core.Document(pdf)
    rects = [rect_around(document, 0, "SECRET42"), rect_around(document, 0, "Hidden")]
    out = document.redact_pages_bytes({0: rects})
    assert_redacted(pdf, out, {0: rects}, kept_words=["Kept line", "Form kept", "word"])
    check_words_outside_kept(pdf, out, 0, rects)
    assert qpdf_warnings(out) == []
    assert mutool_text(out).split() == ["form", "Form", "kept", "word", "Kept", "line"]


def damaged_files():
    """A three-page file, its cross-reference data damaged as real files have it: the reader
    repairs each, and so do the other readers."""
    good = simple_pdf([(b"", b"Alpha secret\nBeta kept"), (b"", b"Gamma three"), (b"", b"Delta four")])
    table = good.rindex(b"\nxref\n") + 1

    def shifted(pdf, delta):
        at = pdf.rindex(b"\nxref\n")
        return pdf[:at] + re.sub(rb"(\d{10}) 00000 n", lambda m: b"%010d 00000 n" % (int(m.group(1)) + delta), pdf[at:])

    updated = append_update(good, {40: b"<< /Filler true >>"})
    own = int(updated[updated.rindex(b"startxref") + 9:].split()[0])
    objects = page_tree([(b"", b"Alpha secret\nBeta kept"), (b"", b"Gamma three"), (b"", b"Delta four")])
    packed = xref_stream_file({n: objects[n] for n in (1, 3, 11, 13, 15)}, {n: objects[n] for n in (2, 10, 12, 14)}, 1)
    return {
        "offsets off": shifted(good, 7),
        "startxref past the end": good[:good.rindex(b"startxref")] + b"startxref\n999999\n%%EOF\n",
        "no cross-reference table": good[:table] + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n",
        "/Prev into an object": updated.replace(b"/Prev %d" % table, b"/Prev %d" % (table - 20)),
        "/Prev loop": updated.replace(b"/Prev %d" % table, (b"/Prev %d" % own).ljust(len(b"/Prev %d" % table))),
        "update with offsets off": shifted(updated, 5),
        "object streams, startxref wrong": packed[:packed.rindex(b"startxref")] + b"startxref\n9\n%%EOF\n",
        "page tree missing from the table": good[:table] + good[table:].replace(
            b"%010d 00000 n" % (good.index(b"\n2 0 obj") + 1), b"0000000000 65535 f"),
    }


@pytest.mark.parametrize("name", sorted(damaged_files()))
def test_damaged_cross_reference_data(name):
    pdf = damaged_files()[name]
    document = corvane_core.Document(pdf)
    assert document.page_count() == 3
    rect = rect_around(document, 0, "secret")
    out = document.redact_pages_bytes({0: [rect]})
    # The update links to none of the damaged data: its own section indexes every object.
    assert b"/Prev" not in out[len(pdf):]
    result = corvane_core.Document(out)
    assert result.page_count() == 3
    assert page_count_elsewhere(out) == [3, 3]
    assert qpdf_warnings(out) == []
    for page in range(3):
        check_layout_kept(raw_chars(document, page), raw_chars(result, page), [rect] if page == 0 else [])
        check_words_outside_kept(pdf, out, page, [rect] if page == 0 else [])
    assert "secret" not in pdftotext(out) and b"secret" not in out


def newest_section_damaged():
    """A page whose content two updates replace ("Potato", "Potato 0", "Potato 0 new"), the last
    update's cross-reference section unreadable as real files have it: other readers then read
    the page as the last update left it."""
    def shows(text):
        return stream(b"", b"BT /F1 14 Tf 72 720 Td (" + text + b") Tj ET")

    updated = append_update(append_update(simple_pdf([(b"", b"Potato")]), {11: shows(b"Potato 0")}),
                            {11: shows(b"Potato 0 new")})
    last_startxref = updated.rindex(b"startxref")
    table = updated.rindex(b"xref\n0 1")
    return {
        "garbage after the last startxref": updated[:last_startxref] + b"startxref\noops\n%%EOF\n",
        "last table cut off": updated[:table] + b"xref\n0 1\n0000000000 65535 f \n11 1\n" +
                              updated[last_startxref:],
    }


@pytest.mark.parametrize("name", sorted(newest_section_damaged()))
def test_damaged_newest_section_reads_and_redacts_the_last_update(name):
    pdf = newest_section_damaged()[name]
    document = corvane_core.Document(pdf)
    assert document.get_all_text().split() == pdftotext(pdf).split() == mutool_text(pdf).split() == \
        ["Potato", "0", "new"]
    rect = rect_around(document, 0, "Potato")
    out = document.redact_pages_bytes({0: [rect]})
    assert b"/Prev" not in out[len(pdf):]
    for text in (corvane_core.Document(out).get_all_text(), pdftotext(out), mutool_text(out)):
        assert text.split() == ["0", "new"]
    check_words_outside_kept(pdf, out, 0, [rect])
    assert page_count_elsewhere(out) == [1, 1]
    assert qpdf_warnings(out) == []
    # No version of the page's content, the newest included, can be read back.
    assert places_holding(out, b"Potato") == []


def damaged_object_stream_file():
    """Catalog, page tree, font and page stored in object stream 90 whose Flate data fails its
    zlib check and whose last member does not parse, in a file whose "startxref" leads nowhere:
    mutool reads the page through its repair, which takes members one at a time."""
    members = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               3: FONT,
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>",
               12: b"<< /Producer ]] >>",
               # A member with bytes after its value (a reader of the member passes over them).
               13: b"<< /Title (Extra) >> 99 0 R ]"}
    pdf = xref_stream_file({11: stream(b"", b"BT /F1 14 Tf 72 700 Td (Public text and secret word) Tj ET")},
                           members, 1)
    head, body = b"", b""
    for number, text in sorted(members.items()):
        head, body = head + b"%d %d " % (number, len(body)), body + text + b"\n"
    packed = zlib.compress(head + body)
    assert pdf.count(packed) == 1
    pdf = pdf.replace(packed, packed[:-4] + bytes(byte ^ 0xFF for byte in packed[-4:]))
    return pdf[:pdf.rindex(b"startxref")] + b"startxref\n9\n%%EOF\n"


def page_counts_of_readers(pdf):
    """The page counts qpdf, pdfinfo and mutool read (0 where one cannot open the file)."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        qpdf = subprocess.run(["qpdf", "--show-npages", handle.name], capture_output=True, text=True).stdout.strip()
    return [int(qpdf) if qpdf.isdigit() else 0] + page_count_elsewhere(pdf)


@pytest.mark.parametrize("call", ["redaction", "insertion"])
def test_update_of_a_file_with_a_damaged_object_stream_keeps_its_pages(call):
    """The update of such a file indexes every object in a complete section; a reader that then
    loads the object stream whole would lose every member to the one that does not parse, so the
    readable members are stored again as plain objects, and every reader finds the page."""
    pdf = damaged_object_stream_file()
    assert page_counts_of_readers(pdf)[2] == 1 and mutool_text(pdf).split() == ["Public", "text", "and", "secret", "word"]
    document = corvane_core.Document(pdf)
    if call == "redaction":
        out = document.redact_pages_bytes({0: [rect_around(document, 0, "secret")]})
        kept = ["Public", "text", "and", "word"]
    else:
        out = document.insert_text_to_pages_json(
            '{"0": [{"text": "Added", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]}')
        kept = ["Public", "text", "and", "secret", "word", "Added"]
    assert b"/Prev" not in out[len(pdf):]
    assert page_counts_of_readers(out) == [1, 1, 1]
    for text in (mutool_text(out), pdftotext(out), corvane_core.Document(out).get_all_text()):
        assert sorted(text.split()) == sorted(kept)
    # qpdf, which cannot open the input, warns only of the member that does not parse.
    assert all("(object 12 0," in warning for warning in qpdf_warnings(out))
    if call == "redaction":
        # The update's plain copies of the readable members; the member that does not parse stays
        # where it was. (Insertion writes this file whole.)
        assert b"\n12 0 obj" not in out and all(b"\n%d 0 obj" % number in out[len(pdf):] for number in (1, 2, 3, 10))
        # The member with bytes after its value is stored as that value alone.
        assert b"\n13 0 obj\n<< /Title (Extra) >>\nendobj" in out[len(pdf):]


@pytest.mark.parametrize("count, restated", [(b"255", True), (b"0", True), (b"9 0 R", False), (b"2", False)])
def test_a_page_tree_that_miscounts_its_pages_is_restated(count, restated):
    # pdfinfo takes a /Count past the objects a file numbers for no page at all, and /Count 0 for
    # none: the update of such a tree restates it, so that every reader finds the pages kept. A
    # /Count given by reference, or a right one, is left as it stands.
    objects = page_tree([(b"", b"Public secret words"), (b"", b"Second page")])
    objects[2] = objects[2].replace(b"/Count 2", b"/Count " + count)
    objects[9] = b"2"
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    assert document.page_count() == 2
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "secret")]})
    assert out.count(b"startxref") == (3 if restated else 2)
    assert page_counts_of_readers(out) == [2, 2, 2]
    assert pdftotext(out).split() == mutool_text(out).split() == ["Public", "words", "Second", "page"]
    check_qpdf_accepts(pdf, out)


@pytest.mark.parametrize("resources", [b"/None", b"77 0 R", b"[/PDF]"])
def test_a_restated_page_takes_the_resources_the_engine_read(resources):
    # The node between the page and the root writes /Resources as no dictionary: this module
    # passes it over and reads the root's fonts, as pdftotext does, where mutool takes it and
    # finds no font. The restated page is given the root's resources, which every reader takes.
    objects = page_tree([(b"", b"Public secret words")])
    objects[2] = (b"<< /Type /Pages /Kids [4 0 R] /Count 5 /MediaBox [0 0 612 792] "
                  b"/Resources << /Font << /F1 3 0 R >> >> >>")
    objects[4] = b"<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /Resources " + resources + b" >>"
    objects[10] = b"<< /Type /Page /Parent 4 0 R /Contents 11 0 R >>"
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0).split() == ["Public", "secret", "words"]
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "secret")]})
    assert out.count(b"startxref") == 3
    assert page_counts_of_readers(out) == [1, 1, 1]
    assert pdftotext(out).split() == mutool_text(out).split() == ["Public", "words"]
    assert corvane_core.Document(out).get_text_plain(0).split() == ["Public", "words"]
    check_qpdf_accepts(pdf, out)


def test_a_link_keeps_its_mailto_address_after_the_text_goes():
    # Link annotations are not touched: the address under pdftotext's box leaves every text
    # output, and pdfinfo -url, as the README says, still lists it in the link's URI.
    pdf = one_page(b"BT /F1 12 Tf 72 720 Td (Write to ann@example.org today) Tj ET",
                   page_entries=b"/Annots [<< /Type /Annot /Subtype /Link /Rect [120 715 230 735] /Border [0 0 0] "
                                b"/A << /S /URI /URI (mailto:ann@example.org) >> >>]")
    box = [word[1:] for word in pdftotext_words(pdf, 0) if word[0] == "ann@example.org"]
    out = corvane_core.Document(pdf).redact_pages_bytes({0: box})
    assert pdftotext(out).split() == mutool_text(out).split() == ["Write", "to", "today"]
    assert corvane_core.Document(out).get_text_plain(0).split() == ["Write", "to", "today"]
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(out)
        handle.flush()
        urls = subprocess.run(["pdfinfo", "-url", handle.name], capture_output=True, text=True).stdout
    assert urls.split()[-3:] == ["1", "Annotation", "mailto:ann@example.org"]


def page_listed_twice():
    """Five pages as every reader counts them, the third and fourth one page object listed twice in
    /Kids: "Page N secret" over "keep N", N the page object's own number."""
    objects = page_tree([(b"", b"Page %d secret\nkeep %d" % (i, i)) for i in range(4)])
    objects[2] = objects[2].replace(b"/Kids [10 0 R 12 0 R 14 0 R 16 0 R] /Count 4",
                                    b"/Kids [10 0 R 12 0 R 14 0 R 14 0 R 16 0 R] /Count 5")
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("pages_asked, words", [
    ({3: ["secret"]}, ["secret"]),              # the second occurrence, at pdftotext's page 4
    ({2: ["secret"]}, ["secret"]),              # the first
    ({2: ["secret"], 3: ["keep"]}, ["secret", "keep"]),  # both, each with its own rectangle
    ({3: ["keep"], 4: ["secret"]}, ["keep"]),   # beside the next page, another object
])
def test_a_page_listed_twice_is_redacted_on_both_occurrences(pages_asked, words):
    # The occurrences share one page object, whose content the update rewrites once with every
    # rectangle asked on either: the text under pdftotext's boxes goes from both pages in every
    # reader, and no other page changes.
    pdf = page_listed_twice()
    document = corvane_core.Document(pdf)
    assert document.page_count() == 5
    request = {}
    for page, asked in pages_asked.items():
        boxes = {word[0]: word[1:] for word in pdftotext_words(pdf, page)}
        request[page] = [boxes[word] for word in asked]
    out = document.redact_pages_bytes(request)
    assert page_counts_of_readers(out) == [5, 5, 5]
    for page in range(5):
        expected = pdftotext(pdf, page).split()
        if page in (2, 3):
            expected = [word for word in expected if word not in words]
        if page == 4 and 4 in pages_asked:
            expected.remove("secret")
        assert pdftotext(out, page).split() == mutool_text(out, page).split() == expected, page
    # The object's old content, which no occurrence shows any more, is overwritten too.
    needles = {"secret": b"2 secret", "keep": b"keep 2"}
    assert [places_holding(out, needles[word]) for word in words] == [[]] * len(words)
    check_qpdf_accepts(pdf, out)


def test_pages_without_a_page_tree_are_refused_with_the_reason():
    # No catalog at all (none named, none typed so): the page is read from its loose content stream.
    pdf = simple_pdf([(b"", b"Alpha secret")], trailer=b"").replace(b"/Type /Catalog", b"/Type /Catalogue")
    document = corvane_core.Document(pdf)
    assert document.page_count() == 1
    with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental_to_bytes failed: the document has "
                                           "no page objects"):
        document.redact_pages_bytes({0: [(0, 0, 10, 10)]})


TWICE_DRAWN = b"q /Fm Do Q q 1 0 0 1 0 -300 cm /Fm Do Q"
FORM_RESOURCES = b"/Font << /F1 3 0 R >> /XObject << /Fm 20 0 R >>"


def numbered_up_to(highest, form_drawn_twice):
    """A page with the secret in its content, or in a Form it draws twice (the drawing under the
    rectangle gets a copy of its own), in a file whose object 40 refers to the lost object
    `highest`: every number up to it counts as in use."""
    extra = {40: b"<< /Lost %d 0 R >>" % highest}
    if not form_drawn_twice:
        return one_page(b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET", extra=extra)
    extra[20] = form(b"BT /F1 14 Tf 72 700 Td (Stamp SECRET42 text) Tj ET")
    return one_page(TWICE_DRAWN, resources=FORM_RESOURCES, extra=extra)


def word_rect(pdf, word):
    """The box pdftotext reads the first `word` of page 0 in, and a rectangle within it."""
    box = [found for found in pdftotext_words(pdf, 0) if found[0] == word][0][1:]
    return box, (box[0] + 1, box[1] + 2, box[2] - 1, box[3] - 2)


NO_NUMBERS_LEFT = ("the document numbers objects up to %d, and new objects past 8388607 are not read by other "
                   "readers")


@pytest.mark.parametrize("highest, form_drawn_twice, refused", [
    (8388606, False, False),  # the new content stream is 8388607
    (8388607, False, True),
    (8388605, True, False),  # the Form's copy is 8388606, the page's content 8388607
    (8388606, True, True),  # the copy fits, the page's content does not
    (8388607, True, True),  # the copy does not
])
def test_no_new_object_past_what_readers_hold(tmp_path, highest, form_drawn_twice, refused):
    # MuPDF ignores every object numbered 8388608 or more: a page drawing one shows blank there.
    pdf = numbered_up_to(highest, form_drawn_twice)
    document = corvane_core.Document(pdf)
    box, rect = word_rect(pdf, "SECRET42")
    if refused:
        reason = re.escape(NO_NUMBERS_LEFT % highest)
        with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental_to_bytes failed: " + reason):
            document.redact_pages_bytes({0: [rect]})
        target = tmp_path / "out.pdf"
        with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental failed: " + reason):
            document.redact_pages(str(target), {0: [rect]})
        with pytest.raises(RuntimeError, match="^save_multiple_pages_content_incremental failed: " + reason):
            document.redact_rects(str(target), 0, [rect])
        assert not target.exists()
        return
    out = document.redact_pages_bytes({0: [rect]})
    kept = ["Public", "text"] if not form_drawn_twice else ["SECRET42", "Stamp", "Stamp", "text", "text"]
    assert sorted(mutool_text(out).split()) == sorted(pdftotext(out).split()) == kept
    assert pixels_changed_outside(pdf, out, 0, [box]) == {"pdftoppm": 0, "mutool": 0}
    check_qpdf_accepts(pdf, out)


def test_a_section_that_would_be_a_stream_past_the_bound_is_refused():
    # A repaired file with members of an object stream gets a complete cross-reference stream,
    # numbered after every other object: with the new content stream at 8388607, the section's own
    # number would be 8388608, which MuPDF ignores (and with it the whole update).
    members = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>"}
    plain = {11: stream(b"", b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET"), 40: b"<< /Lost 8388606 0 R >>"}
    whole = xref_stream_file(plain, members, 1)
    rect = word_rect(whole, "SECRET42")[1]
    pdf = whole[:whole.rindex(b"startxref")] + b"startxref\n999999\n%%EOF\n"
    with pytest.raises(RuntimeError, match=re.escape(NO_NUMBERS_LEFT % 8388606) + "$"):
        corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})


def test_trailer_size_at_the_bound_leaves_no_number():
    pdf = one_page(b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET").replace(b"/Size 12 ", b"/Size 8388608 ")
    with pytest.raises(RuntimeError, match=re.escape(NO_NUMBERS_LEFT % 8388607) + "$"):
        corvane_core.Document(pdf).redact_pages_bytes({0: [word_rect(pdf, "SECRET42")[1]]})


def test_carried_id_holding_the_info_key_stays_whole():
    # The file's table must be repaired (its offsets are off), so the update's own section carries
    # /ID and /Info over: an /ID string that holds " /Info " and a number naming no object is a
    # value like any other.
    pdf = one_page(b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET", extra={12: b"<< /Title (Kept info) >>"},
                   trailer=b"/Root 1 0 R /ID [(ab /Info 99 0 R) (cd)] /Info 12 0 R")
    at = pdf.rindex(b"\nxref\n")
    pdf = pdf[:at] + re.sub(rb"(\d{10}) 00000 n", lambda m: b"%010d 00000 n" % (int(m.group(1)) + 3), pdf[at:])
    box, rect = word_rect(pdf, "SECRET42")
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    trailer = out[out.rindex(b"trailer"):]
    assert b"/ID [(ab /Info 99 0 R) (cd)] /Info 12 0 R >>" in trailer
    assert mutool_text(out).split() == pdftotext(out).split() == ["Public", "text"]
    assert pixels_changed_outside(pdf, out, 0, [box]) == {"pdftoppm": 0, "mutool": 0}
    assert qpdf_warnings(out) == []
    # An /Info naming no object is left out; the /ID stays whole.
    lost = pdf.replace(b"/Info 12 0 R >>", b"/Info 77 0 R >>")
    out = corvane_core.Document(lost).redact_pages_bytes({0: [rect]})
    assert re.search(rb"/ID \[\(ab /Info 99 0 R\) \(cd\)\] >>\nstartxref", out[out.rindex(b"trailer"):])
    assert qpdf_warnings(out) == []


@pytest.mark.parametrize("edit", ["redaction", "insertion"])
def test_numbers_the_trailer_names_are_not_given_to_new_objects(edit):
    # The trailer names /Info 12 and /ID 13 past its /Size (12), objects the file lacks: a new
    # object numbered 12 would be read as the document information (a stream, to qpdf's warning).
    # The /ID given by reference is carried into the update's trailer as it stands.
    pdf = one_page(b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET",
                   trailer=b"/Root 1 0 R /Info 12 0 R /ID 13 0 R")
    assert b"/Size 12 " in pdf and b"\n12 0 obj" not in pdf
    document = corvane_core.Document(pdf)
    box, rect = word_rect(pdf, "SECRET42")
    if edit == "redaction":
        out = document.redact_pages_bytes({0: [rect]})
        kept = ["Public", "text"]
        assert re.search(rb"\n1[23] 0 obj", out) is None
        assert re.search(rb"/ID 13 0 R /Info 12 0 R >>\nstartxref\n\d+\n%%EOF\n$", out[out.rindex(b"trailer"):])
    else:
        # Insertion's result is written anew as a whole file: whatever /Info names there is no
        # stream (it named the embedded font program).
        out = document.insert_text_to_pages_json('{"0": [{"text": "Added", "rect": %s, "color": [0, 0, 0]}]}' % list(box))
        kept = ["Added", "Public", "SECRET42", "text"]
        with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
            handle.write(out)
            handle.flush()
            info = subprocess.run(["mutool", "show", handle.name, "trailer/Info"], capture_output=True).stdout
        assert b"stream" not in info
    assert sorted(mutool_text(out).split()) == sorted(pdftotext(out).split()) == kept
    check_qpdf_accepts(pdf, out)


@pytest.mark.parametrize("prefix", [b"\0MacBinary header of in.pdf".ljust(128, b"\0"), b" ", b"\n"],
                         ids=["128 bytes", "a space", "a line end"])
@pytest.mark.parametrize("tables", ["classic", "stream"])
def test_update_of_a_file_with_bytes_before_its_header(tables, prefix):
    # Readers count the offsets of such a file from its header, and so do its own sections; so
    # must the update's. One byte before the header leaves "startxref" counted from the file's
    # start on the line end before the section, where it is found too.
    if tables == "classic":
        body = one_page(b"BT /F1 14 Tf 72 700 Td (Public SECRET42 text) Tj ET")
    else:
        objects = page_tree([(b"", b"Public SECRET42 text")])
        body = xref_stream_file({n: objects[n] for n in (1, 3, 11)}, {n: objects[n] for n in (2, 10)}, 1)
    pdf = prefix + body
    assert qpdf_warnings(pdf) == []
    box, rect = word_rect(pdf, "SECRET42")
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    assert qpdf_warnings(out) == []
    assert pdftotext(out).split() == corvane_core.Document(out).get_all_text().split() == ["Public", "text"]
    # MuPDF takes no header after other bytes: it rebuilds the index of every such file from the
    # objects it finds, and then takes a member of an object stream over any later version of it
    # (here the page, whose old content is blanked). It reads a file of plain objects.
    tools = ("pdftoppm", "mutool") if tables == "classic" else ("pdftoppm",)
    if tables == "classic":
        assert mutool_text(out).split() == ["Public", "text"]
    assert pixels_changed_outside(pdf, out, 0, [box], tools=tools) == {tool: 0 for tool in tools}
    # The update's "startxref" names its section counted from the header.
    startxref = int(out[out.rindex(b"startxref") + 9:].split()[0])
    assert re.match(rb"(xref|\d+ 0 obj)", out[len(prefix) + startxref:])


# --- What is removed, and from where ------------------------------------------------------

def plain_lines():
    return b"BT /F1 14 Tf 72 700 Td 16 TL (Public text before) Tj T* (the SECRET42 word) Tj T* (and after it) Tj ET"


def shared_form_pdf():
    """Two pages draw one Form; the rectangle covers its secret on page 0 only."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
        3: FONT,
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 20 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"/Fm Do"),
        12: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 20 0 R >> >> /Contents 13 0 R >>",
        13: stream(b"", b"q 1 0 0 1 0 -300 cm /Fm Do Q"),
        20: form(b"BT /F1 14 Tf 72 700 Td (Shared SECRET42 form) Tj ET"),
    }
    return classic_file(objects, b"/Root 1 0 R")


def stamped_twice_pdf():
    """One page draws one Form twice at the same place (a stamp repeated): both drawings lose the
    same glyphs, share one rewrite, and nothing else draws the Form."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: FONT,
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 20 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"/Fm Do q /Fm Do Q"),
        20: form(b"BT /F1 14 Tf 72 700 Td (Shared SECRET42 form) Tj ET"),
    }
    return classic_file(objects, b"/Root 1 0 R")


def nested_forms_pdf(depth):
    """A chain of `depth` Forms, each drawing the next shifted by 1 point; the last shows the secret."""
    extra = {}
    for level in range(depth):
        number = 20 + level
        if level + 1 < depth:
            extra[number] = form(b"q 1 0 0 1 1 0 cm /N Do Q", resources=b"/Font << /F1 3 0 R >> /XObject << /N %d 0 R >>"
                                 % (number + 1))
        else:
            extra[number] = form(b"BT /F1 14 Tf 72 500 Td (Deep SECRET42 text) Tj ET")
    return one_page(b"/N Do BT /F1 14 Tf 72 700 Td (Top text) Tj ET", b"/Font << /F1 3 0 R >> /XObject << /N 20 0 R >>",
                    extra)


def history_pdf():
    """A file with an earlier revision whose content stream held the secret, and a newest one
    that still shows it through another stream."""
    base = one_page(b"BT /F1 14 Tf 72 700 Td (Old SECRET42 text) Tj ET")
    return append_update(base, {10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> "
                                     b"/Contents [11 0 R 12 0 R] >>",
                                11: stream(b"", b"BT /F1 14 Tf 72 700 Td (New SECRET42 text) Tj ET"),
                                12: stream(b"", b"BT /F1 14 Tf 72 500 Td (Other line) Tj ET")})


def packed_history_pdf():
    """An earlier revision whose page object sits in an object stream and whose content stream
    showed the secret; the newest revision gives the page another stream."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               3: FONT, 11: stream(b"", b"BT /F1 14 Tf 72 700 Td (Old SECRET42 text) Tj ET")}
    page = b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>"
    base = xref_stream_file(objects, {10: page % 11}, 1)
    return append_update(base, {10: page % 12, 12: stream(b"", b"BT /F1 14 Tf 72 700 Td (New SECRET42 text) Tj ET")})


PAGE_10 = b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>"


def packed_update_pdf(compress):
    """The newest update moves the page object into an object stream of its own, compressed or
    plain (plain object streams show their members' text in their data)."""
    base = one_page(b"BT /F1 14 Tf 72 700 Td (Hidden SECRET42 text) Tj ET BT /F1 14 Tf 72 500 Td (Kept line) Tj ET")
    return append_packed_update(base, {}, {10: PAGE_10 % 11}, compress=compress)


def packed_middle_revision_pdf():
    """A middle revision kept the page in a plain object stream, naming content that the newest
    revision no longer draws."""
    base = one_page(b"BT /F1 14 Tf 72 700 Td (Old SECRET42 text) Tj ET")
    middle = append_packed_update(base, {12: stream(b"", b"BT /F1 14 Tf 72 700 Td (Older SECRET42 text) Tj ET")},
                                  {10: PAGE_10 % 12}, compress=False)
    return append_update(middle, {10: PAGE_10 % 13, 13: stream(b"", b"BT /F1 14 Tf 72 700 Td (New SECRET42 text) Tj ET")})


def unreached_referrer_pdf(referrer):
    """Content that an object nothing reaches still names: the /Contents array of an earlier
    revision, or a page deleted from the tree."""
    content = b"BT /F1 14 Tf 72 700 Td (Hidden SECRET42 text) Tj ET BT /F1 14 Tf 72 500 Td (Kept line) Tj ET"
    if referrer == "deleted page":
        return one_page(content, extra={12: PAGE_10 % 11})
    base = one_page(content, extra={20: b"[11 0 R]", 10: PAGE_10 % 20})
    return append_update(base, {10: PAGE_10 % 11})


def named_properties_pdf(compressed):
    """ActualText in a property list named in the page resources, as an object or inside an
    object stream."""
    content = (b"/Span /MC0 BDC BT /F1 14 Tf 72 700 Td (Hidden word) Tj ET EMC "
               b"BT /F1 14 Tf 72 500 Td (Kept line) Tj ET")
    page = (b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /Properties << /MC0 30 0 R >> >> "
            b"/Contents 11 0 R >>")
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               3: FONT, 10: page, 11: stream(b"", content)}
    properties = b"<< /ActualText (SECRET42 text) /MCID 0 >>"
    if compressed:
        return xref_stream_file(objects, {30: properties}, 1)
    return classic_file({**objects, 30: properties}, b"/Root 1 0 R")


def inline_properties_pdf(holder):
    """ActualText in a property list written inline in /Properties, which is itself written in
    the named holder: the page's own resources, a resources object, a /Properties object, the
    resources a page inherits from its Pages node, a Form's resources, or the page resources
    that a Form without resources of its own uses."""
    content = b"/Span /MC0 BDC BT /F1 14 Tf 72 700 Td (Hidden word) Tj ET EMC BT /F1 14 Tf 72 500 Td (Kept line) Tj ET"
    properties = b"/Properties << /MC0 << /ActualText (SECRET42 text) /MCID 3 >> >>"
    resources = b"<< /Font << /F1 3 0 R >> " + properties + b" >>"
    page = b"<< /Type /Page /Parent 2 0 R /Resources %s /Contents 11 0 R >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               3: FONT, 10: page % resources, 11: stream(b"", content)}
    if holder == "resources object":
        objects.update({10: page % b"40 0 R", 40: resources})
    elif holder == "properties object":
        objects.update({10: page % b"<< /Font << /F1 3 0 R >> /Properties 40 0 R >>", 40: properties[12:]})
    elif holder == "Pages node":
        objects[10] = b"<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"
        objects[2] = objects[2][:-2] + b"/Resources " + resources + b" >>"
    elif holder.startswith("Form"):
        own = holder == "Form resources"
        objects[10] = page % (b"<< /Font << /F1 3 0 R >> /XObject << /Fm 20 0 R >> " + (b"" if own else properties) +
                              b" >>")
        objects[11] = stream(b"", b"/Fm Do")
        objects[20] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]" +
                             (b" /Resources " + resources if own else b""), content)
    return classic_file(objects, b"/Root 1 0 R")


def packed_earlier_page_pdf(compress):
    """Inline ActualText in the page's own resources, in an earlier version of the page kept in an
    object stream (compressed or plain) and in the newest, plain version."""
    base = inline_properties_pdf("page resources")
    page = re.search(rb"10 0 obj\n(.*?)\nendobj", base, re.S).group(1)
    return append_update(append_packed_update(base, {}, {10: page}, compress=compress), {10: page})


def indirect_actual_text_pdf(where):
    """Replacement text stored as an object of its own (41), named inline in the content, from a
    named property list, or from a list whose text object lives in an object stream."""
    hidden = b"BT /F1 14 Tf 72 700 Td (Hidden word) Tj ET EMC BT /F1 14 Tf 72 500 Td (Kept line) Tj ET"
    if where == "inline":
        return one_page(b"/Span << /ActualText 41 0 R >> BDC " + hidden, extra={41: b"(SECRET42 text)"})
    resources = b"/Font << /F1 3 0 R >> /Properties << /MC0 30 0 R >>"
    page = one_page(b"/Span /MC0 BDC " + hidden, resources, {30: b"<< /ActualText 41 0 R /MCID 0 >>",
                                                                  41: b"(SECRET42 text)"})
    if where == "named list":
        return page
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>", 3: FONT,
               10: b"<< /Type /Page /Parent 2 0 R /Resources << " + resources + b" >> /Contents 11 0 R >>",
               11: stream(b"", b"/Span /MC0 BDC " + hidden)}
    return xref_stream_file(objects, {30: b"<< /ActualText 41 0 R /MCID 0 >>", 41: b"(SECRET42 text)"}, 1)


CASES = {
    "plain text": (lambda: one_page(plain_lines()), "SECRET42", ["Public text before", "word", "and after it"]),
    "rotated page": (lambda: one_page(plain_lines(), page_entries=b"/Rotate 90"), "SECRET42", ["Public text"]),
    "Form drawn twice": (stamped_twice_pdf, "SECRET42", ["Shared", "form"]),
    "nested Forms": (lambda: nested_forms_pdf(3), "SECRET42", ["Top text", "Deep", "text"]),
    "Forms nested ten deep": (lambda: nested_forms_pdf(10), "SECRET42", ["Top text", "Deep", "text"]),
    "Forms nested deeper than extraction follows": (lambda: nested_forms_pdf(40), None, ["Top text"]),
    "earlier revisions": (history_pdf, "SECRET42", ["New", "Other line"]),
    "earlier revision with the page in an object stream": (packed_history_pdf, "SECRET42", ["New", "text"]),
    **{"page in an object stream of an update, " + kind: ((lambda kind=kind: packed_update_pdf(kind == "compressed")),
                                                          "SECRET42", ["Hidden", "Kept line"])
       for kind in ("compressed", "plain")},
    "middle revision with the page in a plain object stream": (packed_middle_revision_pdf, "SECRET42", ["New", "text"]),
    **{"word stream in an object before the content, in a " + where: (
        (lambda info=info: one_page(plain_lines(), extra={5: info}, trailer=b"/Root 1 0 R /Info 5 0 R")), "SECRET42",
        ["Public text"])
       for where, info in (("string", b"<< /Title (Mainstream report) >>"), ("name", b"<< /Producer /Upstream >>"),
                           ("comment", b"<< /Producer (x) % a stream of thought\n>>"))},
    **{"content named by an unreached " + referrer: ((lambda referrer=referrer: unreached_referrer_pdf(referrer)),
                                                     "SECRET42", ["Hidden", "Kept line"])
       for referrer in ("contents array of an earlier revision", "deleted page")},
    # Extraction reads the ActualText in place of the glyphs it stands for.
    "ActualText": (lambda: one_page(b"/Span << /ActualText (SECRET42 wd) /Lang (en) >> BDC BT /F1 14 Tf 72 700 Td "
                                    b"(Hidden word) Tj ET EMC /Span << /ActualText (Kept text) >> BDC BT /F1 14 Tf "
                                    b"72 500 Td (Kept line) Tj ET EMC"), "SECRET42 wd", ["Kept text"]),
    "ActualText in a Form": (lambda: one_page(b"/Fm Do BT /F1 14 Tf 72 500 Td (Kept line) Tj ET",
                                              b"/Font << /F1 3 0 R >> /XObject << /Fm 20 0 R >>",
                                              {20: form(b"/Span << /ActualText (SECRET42 wd) >> BDC BT /F1 14 Tf "
                                                        b"72 700 Td (Hidden word) Tj ET EMC")}),
                             "SECRET42 wd", ["Kept line"]),
    "named ActualText": (lambda: named_properties_pdf(False), "Hidden", ["Kept line"]),
    "named ActualText in an object stream": (lambda: named_properties_pdf(True), "Hidden", ["Kept line"]),
    **{"ActualText object named " + where: ((lambda where=where: indirect_actual_text_pdf(where)), "Hidden",
                                             ["Kept line"])
       for where in ("inline", "named list", "from an object stream")},
    **{"inline ActualText in page resources, an earlier page version in a %s object stream" % kind: (
        (lambda kind=kind: packed_earlier_page_pdf(kind == "compressed")), "Hidden", ["Kept line"])
       for kind in ("compressed", "plain")},
    **{"inline ActualText in " + holder: ((lambda holder=holder: inline_properties_pdf(holder)), "Hidden", ["Kept line"])
       for holder in ("page resources", "resources object", "properties object", "Pages node", "Form resources",
                      "Form drawn with the page resources")},
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_removed_text_is_unrecoverable(name):
    build, word, kept = CASES[name]
    pdf = build()
    document = corvane_core.Document(pdf)
    if word is None:
        # Text beyond extraction's depth is not in the dict: the rectangle covers where it is drawn.
        assert "SECRET42" not in document.get_all_text() and "SECRET42" in pdftotext(pdf)
        rect = (100, 280, 300, 300)
    else:
        rect = rect_around(document, 0, word)
    assert places_holding(pdf, SECRET) or SECRET in pdf
    out = document.redact_pages_bytes({0: [rect]})
    # Forms drawn deeper than extraction follows are not rewritten: where one meets a rectangle
    # its drawing is dropped, and its stream stays in the file. The removed word itself is gone
    # from every view too (replacement text may name the secret for other glyphs).
    secrets = (SECRET,) if word is None or word == "SECRET42" else (SECRET, word.encode())
    assert_redacted(pdf, out, {0: [rect]}, secrets=secrets, kept_words=kept, search_streams=word is not None)


def test_replacement_text_object_used_elsewhere_stays():
    objects = page_tree([(b"", b"x"), (b"", b"y")])
    for number in (11, 13):
        objects[number] = stream(b"", b"/Span << /ActualText 41 0 R >> BDC BT /F1 14 Tf 72 700 Td (Hidden word) Tj "
                                      b"ET EMC")
    objects[41] = b"(SECRET42 text)"
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "Hidden")]})
    result = corvane_core.Document(out)
    assert "SECRET42" not in result.get_text_plain(0)
    # Page 1 still names the object: it stays as it was.
    assert result.get_text_plain(1) == document.get_text_plain(1) and b"(SECRET42 text)" in out


def test_text_outside_text_objects():
    pdf = one_page(b"BT /F1 14 Tf ET q 1 0 0 1 72 600 cm (SECRET42) Tj Q BT 72 300 Td (Inside) Tj ET")
    assert "SECRET42" in pdftotext(pdf)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [(60, 170, 200, 200)]})
    assert_redacted(pdf, out, {0: [(60, 170, 200, 200)]}, kept_words=["Inside"])



@pytest.mark.parametrize("content", [
    # EI followed by white space and then a byte above 0x7F ends the image for extraction too.
    b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x00 EI \x80\nBT /F1 14 Tf 72 600 Td (SECRET42) Tj ET",
    # NUL is white space between tokens, as for every other reader.
    b"BT /F1 14 Tf 72 600 Td (SECRET42)\x00Tj ET",
    b"BT /F1 14 Tf 72 600 Td\x00(SECRET42) Tj ET",
], ids=["after_inline_image", "nul_before_operator", "nul_after_operator"])
def test_text_is_read_where_extraction_reads_it(content):
    pdf = one_page(content)
    assert "SECRET42" in corvane_core.Document(pdf).get_text_plain(0)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [(60, 170, 200, 200)]})
    assert "SECRET42" not in corvane_core.Document(out).get_text_plain(0)
    assert places_holding(out, SECRET) == []

def mutool_text(pdf, page=None):
    """The text mutool draws from the file (or from one 0-based page), which, unlike extraction
    here and pdftotext, shows the text of tiling patterns."""
    pages = [] if page is None else [str(page + 1)]
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        return subprocess.run(["mutool", "draw", "-q", "-F", "txt", handle.name] + pages,
                              capture_output=True).stdout.decode()


def test_text_painted_by_a_tiling_pattern():
    # A 300 x 100 cell showing the secret at (10, 50) fills a band of the page; the rectangle
    # covers the secret of one tile, through a pattern matrix that moves the lattice.
    cell = stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 100] /XStep 300 "
                  b"/YStep 100 /Matrix [1 0 0 1 5 0] /Resources << /Font << /F1 3 0 R >> >>",
                  b"BT /F1 14 Tf 10 50 Td (SECRET42 in a pattern) Tj ET")
    pdf = one_page(b"/Pattern cs /P1 scn 0 600 612 100 re f BT /F1 14 Tf 72 500 Td (Kept line) Tj ET",
                   b"/Font << /F1 3 0 R >> /Pattern << /P1 20 0 R >>", {20: cell})
    assert mutool_text(pdf).count("SECRET42") >= 2
    rect = (315, 135, 390, 145)  # the tile at x 305: its secret spans x 315 to about 390, y 650 to 660
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    assert_redacted(pdf, out, {0: [rect]}, kept_words=["Kept line"])
    # The cell is one stream: every tile loses the secret, and keeps the rest.
    text = mutool_text(out)
    assert "SECRET42" not in text and text.count("in a pattern") >= 2

    # Steps too fine to enumerate (or none at all): the whole cell goes.
    for step in (b"/XStep .01", b"/XStep 0"):
        hostile = pdf.replace(b"/XStep 300", step.ljust(10))
        out = corvane_core.Document(hostile).redact_pages_bytes({0: [rect]})
        assert "pattern" not in mutool_text(out) and "Kept line" in pdftotext(out)


def test_text_painted_by_a_tiling_pattern_in_a_font_its_graphics_state_sets():
    # The cell selects its font with gs (an ExtGState /Font entry), as a page may: its glyphs are
    # measured in that font, so the rectangle over one tile's secret takes the secret alone.
    cell = stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 100] /XStep 300 "
                  b"/YStep 100 /Matrix [1 0 0 1 5 0] /Resources << /Font << /F1 3 0 R >> "
                  b"/ExtGState << /GS1 << /Font [3 0 R 14] >> >> >>",
                  b"BT /GS1 gs 10 50 Td (SECRET42 in a pattern) Tj ET")
    pdf = one_page(b"/Pattern cs /P1 scn 0 600 612 100 re f BT /F1 14 Tf 72 500 Td (Kept line) Tj ET",
                   b"/Font << /F1 3 0 R >> /Pattern << /P1 20 0 R >>", {20: cell})
    assert mutool_text(pdf).count("SECRET42 in a pattern") >= 2
    rect = (315, 135, 390, 145)  # the tile at x 305: its secret spans x 315 to about 390, y 650 to 660
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    text = mutool_text(out)
    assert "SECRET42" not in text and text.count("in a pattern") >= 2
    assert "Kept line" in pdftotext(out)


# A tiling pattern whose one cell (the whole page) shows a secret and a word to keep, painted over
# the page by two pages that name it in several ways, each page with a line of its own.
SHARED_CELL = stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 "
                     b"/YStep 792 /Resources << /Font << /F1 3 0 R >> >>",
                     b"BT /F1 14 Tf 72 600 Td (CELLSECRET cellkeep) Tj ET")
PAINT = b"/Pattern cs /P1 scn 0 0 612 792 re f 0 g BT /F1 12 Tf 72 400 Td (Page line %d) Tj ET"
PATTERNS = b"/Pattern << /P1 20 0 R >>"


def two_pages_painting(naming):
    """Pages 10 and 12 painting pattern 20, named as `naming` says."""
    own = b"/Resources << /Font << /F1 3 0 R >> " + PATTERNS + b" >>"
    tree_entries, page_entries, contents = b"", [own, own], [PAINT % 0, PAINT % 1]
    extra = {}
    if naming == "one resources object":
        page_entries = [b"/Resources 5 0 R"] * 2
        extra[5] = b"<< /Font << /F1 3 0 R >> " + PATTERNS + b" >>"
    elif naming == "resources of the page tree":
        tree_entries, page_entries = own, [b"", b""]
    elif naming == "pattern dictionary by reference":
        page_entries = [b"/Resources << /Font << /F1 3 0 R >> /Pattern 6 0 R >>"] * 2
        extra[6] = b"<< /P1 20 0 R >>"
    elif naming == "other page paints it from a Form":
        page_entries[1] = b"/Resources << /Font << /F1 3 0 R >> /XObject << /Fm 21 0 R >> >>"
        contents[1] = b"/Fm Do"
        extra[21] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> " +
                           PATTERNS + b" >>", PAINT % 1)
    elif naming.startswith("page 0 draws a Form"):
        # The Form reads resources that name the pattern, and paints nothing with it.
        form_line = b"BT /F1 12 Tf 72 300 Td (Form line) Tj ET"
        contents[0] = PAINT % 0 + b" /Fm Do"
        if naming.endswith("resources of its own"):
            page_entries[0] = b"/Resources << /Font << /F1 3 0 R >> " + PATTERNS + b" /XObject << /Fm 21 0 R >> >>"
            extra[21] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", form_line)
        else:
            page_entries[0] = b"/Resources 5 0 R"
            extra[5] = b"<< /Font << /F1 3 0 R >> " + PATTERNS + b" /XObject << /Fm 21 0 R >> >>"
            extra[21] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 5 0 R", form_line)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 612 792] " + tree_entries + b" >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               20: SHARED_CELL}
    for i in range(2):
        objects[10 + 2 * i] = b"<< /Type /Page /Parent 2 0 R " + page_entries[i] + b" /Contents %d 0 R >>" % (11 + 2 * i)
        objects[11 + 2 * i] = stream(b"", contents[i])
    objects.update(extra)
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("naming", ["own resources", "one resources object", "resources of the page tree",
                                    "pattern dictionary by reference", "other page paints it from a Form",
                                    "page 0 draws a Form without resources of its own",
                                    "page 0 draws a Form sharing the page's resources"])
@pytest.mark.parametrize("asked", [[0], [0, 1]], ids=["page 0 asked", "both pages asked"])
def test_a_pattern_painted_by_two_pages_changes_only_the_pages_asked(naming, asked):
    pdf = two_pages_painting(naming)
    # The secret's box where mutool draws it (pdftotext reads no pattern text): the same on
    # both pages.
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", handle.name, "1"],
                             capture_output=True, check=True).stdout.decode()
    quads = [[float(v) for v in q.split()] for q in re.findall(r'<char quad="([^"]+)"', xml)[:len("CELLSECRET")]]
    rect = (min(q[0] for q in quads), min(q[1] for q in quads), max(q[2] for q in quads), max(q[5] for q in quads))
    out = corvane_core.Document(pdf).redact_pages_bytes({page: [rect] for page in asked})
    check_qpdf_accepts(pdf, out)
    for page in (0, 1):
        assert pdftotext(out, page) == pdftotext(pdf, page)
        if page in asked:
            assert "CELLSECRET" not in mutool_text(out, page) and "cellkeep" in mutool_text(out, page), page
            changed = pixels_changed_outside(pdf, out, page, [rect])
        else:
            assert mutool_text(out, page) == mutool_text(pdf, page)
            changed = pixels_changed_outside(pdf, out, page, [])
        assert changed == {"pdftoppm": 0, "mutool": 0}, (page, changed)


def test_a_pattern_copy_goes_into_the_resources_the_page_is_read_with():
    # The pages' own /Resources is no dictionary (an array holding an empty one), so the page is
    # read with the resources of the page tree, as pdftotext reads it. The copy of the shared
    # cell is named in those resources, set into the page with its font, not in the dictionary
    # found inside the array.
    inherited = two_pages_painting("resources of the page tree")
    pdf = inherited.replace(b"/Type /Page /Parent 2 0 R  /Contents", b"/Type /Page /Parent 2 0 R /Resources [<< >>] /Contents")
    assert pdf.count(b"/Resources [<< >>]") == 2
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(inherited)
        handle.flush()
        xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", handle.name, "1"],
                             capture_output=True, check=True).stdout.decode()
    quads = [[float(v) for v in q.split()] for q in re.findall(r'<char quad="([^"]+)"', xml)[:len("CELLSECRET")]]
    rect = (min(q[0] for q in quads), min(q[1] for q in quads), max(q[2] for q in quads), max(q[5] for q in quads))
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    check_qpdf_accepts(pdf, out)
    for page in (0, 1):
        assert "Page line %d" % page in pdftotext(out, page)
        assert pdftotext(out, page) == pdftotext(pdf, page)
    # pdftoppm draws the cell: page 0 loses the secret and nothing else, page 1 keeps it.
    assert pixels_changed_outside(pdf, out, 0, [], tools=("pdftoppm",))["pdftoppm"] > 0
    assert pixels_changed_outside(pdf, out, 0, [rect], tools=("pdftoppm",)) == {"pdftoppm": 0}
    assert pixels_changed_outside(pdf, out, 1, [], tools=("pdftoppm",)) == {"pdftoppm": 0}


def mutool_chars(pdf):
    """(character, x, y) of every character mutool draws, at its own (vertical-aware) place."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        out = subprocess.run(["mutool", "draw", "-q", "-F", "stext", handle.name], capture_output=True).stdout.decode()
    return [(m[3], round(float(m[1]), 2), round(float(m[2]), 2))
            for m in re.finditer(r'<char quad="[^"]*" x="([^"]*)" y="([^"]*)"[^>]*c="(.)"', out)]


def vertical_pdf(show):
    """A composite font written vertically (Identity-V, 1 em advances down), mapped to ASCII."""
    to_unicode = stream(b"", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
                             b"1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0030> <005A> "
                             b"<0030> endbfrange endcmap CMapName currentdict /CMap defineresource pop end end")
    fonts = {20: b"<< /Type /Font /Subtype /Type0 /BaseFont /Mincho /Encoding /Identity-V /DescendantFonts [21 0 R] "
                 b"/ToUnicode 22 0 R >>",
             21: b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mincho /CIDSystemInfo << /Registry (Adobe) "
                 b"/Ordering (Identity) /Supplement 0 >> /DW 1000 /FontDescriptor 23 0 R >>",
             22: to_unicode,
             23: b"<< /Type /FontDescriptor /FontName /Mincho /Flags 4 /FontBBox [0 -140 1000 860] /ItalicAngle 0 "
                 b"/Ascent 860 /Descent -140 /CapHeight 700 /StemV 80 >>"}
    return one_page(b"BT /V1 20 Tf 2 Tc 300 700 Td " + show + b" ET BT /F1 12 Tf 0 Tc 72 100 Td (kept) Tj ET",
                    b"/Font << /F1 3 0 R /V1 20 0 R >>", fonts)


def utf16(text):
    return b"<" + b"".join(b"00%02X" % ord(c) for c in text) + b">"


@pytest.mark.parametrize("show", [utf16("ABSECRETCD") + b" Tj",
                                  b"[" + utf16("AB") + b" 100 " + utf16("SECRET") + b" -50 " + utf16("CD") + b"] TJ"])
@pytest.mark.parametrize("where, left", [
    ("as drawn", "ABCDkept"),
    # Extraction lays every font out horizontally, on a line right of the column's top where
    # nothing of the secret is drawn: a rectangle from its boxes takes none of it.
    ("as extracted", "ABSECRETCDkept"),
])
def test_vertical_writing(show, where, left):
    pdf = vertical_pdf(show)
    document = corvane_core.Document(pdf)
    before = mutool_chars(pdf)
    if where == "as drawn":  # a column at x 290 to 310, from the top of S to the bottom of T
        rect = (295, next(y for c, _, y in before if c == "S") + 5, 305, next(y for c, _, y in before if c == "T") + 15)
    else:
        rect = rect_around(document, 0, "SECRET")
    out = document.redact_pages_bytes({0: [rect]})
    assert qpdf_status(out)[0] in (0, 3)
    after = mutool_chars(out)
    # The glyphs under the rectangle are gone; the others are where they were drawn.
    assert "".join(c for c, _, _ in after) == left
    assert set(after) <= set(before)
    if "SECRET" not in left:
        assert places_holding(out, b"S\x00E\x00C") == [] and places_holding(out, b"\x00S\x00E\x00C\x00R") == []


def test_each_drawing_of_a_shared_form_loses_only_its_own_glyphs_whatever_the_scheduling():
    pdf = shared_form_pdf()
    document = corvane_core.Document(pdf)
    first = rect_around(document, 0, "SECRET42")
    second = rect_around(document, 1, "form")
    outputs = {document.redact_pages_bytes({0: [first], 1: [second]}) for _ in range(5)}
    assert len(outputs) == 1
    out = outputs.pop()
    result = corvane_core.Document(out)
    # Each page draws a Form of its own: it loses what its rectangle covers, nothing more.
    assert result.get_text_plain(0).split() == ["Shared", "form"]
    assert result.get_text_plain(1).split() == ["Shared", "SECRET42"]
    # Nothing draws the original Form any more: its stream in the earlier revision is blank.
    assert SECRET not in out[:len(pdf)] and b"Shared" not in out[:len(pdf)]
    assert qpdf_status(out)[0] in (0, 3)


@pytest.mark.parametrize("depth", [1, 3])
def test_replacement_text_around_forms_follows_each_drawing(depth):
    """Page 0 draws a chain of Forms inside a sequence with replacement text, under no rectangle;
    page 1 draws the same chain with the secret's glyphs under a rectangle. Only page 1's drawing
    loses them: page 0 keeps its text and its replacement text, and the sequences of the Forms
    between lose theirs only in page 1's instances."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 612 792] >>", 3: FONT,
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 20 0 R >> >> /Contents 11 0 R >>",
               11: stream(b"", b"/Span << /ActualText (SECRET42 page) >> BDC /Fm Do EMC"),
               12: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Fm 20 0 R >> >> /Contents 13 0 R >>",
               13: stream(b"", b"/Fm Do")}
    for level in range(depth):
        number = 20 + level
        if level + 1 < depth:
            objects[number] = form(b"/Span << /ActualText (SECRET42 form) >> BDC /Fm Do EMC",
                                   resources=b"/XObject << /Fm %d 0 R >>" % (number + 1))
        else:
            objects[number] = form(b"BT /F1 14 Tf 72 700 Td (Hidden word) Tj ET")
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    rect = rect_around(document, 1, "Hidden")
    out = document.redact_pages_bytes({0: [], 1: [rect]})
    result = corvane_core.Document(out)
    assert result.get_text_plain(0) == document.get_text_plain(0)
    assert result.get_text_plain(1) == " word\n"
    assert qpdf_status(out)[0] in (0, 3)
    # What page 1 draws holds neither the removed word nor replacement text for it.
    page_1 = corvane_core.Document(document.redact_pages_bytes({1: [rect]}))
    assert page_1.get_text_plain(1) == " word\n"


def test_unreadable_form_fails_only_under_a_rectangle():
    pdf = one_page(b"BT /F1 14 Tf 72 700 Td (Page text) Tj ET q 1 0 0 1 0 300 cm /Fm Do Q",
                   b"/Font << /F1 3 0 R >> /XObject << /Fm 20 0 R >>",
                   {20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Filter /DCTDecode",
                               b"BT /F1 14 Tf 72 100 Td (SECRET42) Tj ET")})
    document = corvane_core.Document(pdf)
    with pytest.raises(RuntimeError, match="^Cannot redact page 0: Form XObject 20 cannot be read"):
        document.redact_pages_bytes({0: [(50, 300, 250, 400)]})
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "Page")]})
    # Clear of the rectangles, the Form stays as it was (extraction reads it undecoded).
    assert b"(SECRET42)" in out
    assert corvane_core.Document(out).get_text_plain(0).split() == ["text", "SECRET42"]


# Every form of a reference the object reader follows is one the writers' liveness walk finds: a
# stream that page 1 still draws is never blanked for the redaction of page 0.
@pytest.mark.parametrize("written", [b"11 0 R", b"+11 0 R", b"11 +0 R", b"00000000011 0 R", b"[+11 0 R]",
                                     b"11 %note\n0 R"])
def test_shared_content_stream_of_a_page_not_redacted_stays(written):
    objects = page_tree([(b"", b"Page zero"), (b"", b"Page one")])
    objects[12] = objects[12].replace(b"/Contents 13 0 R", b"/Contents " + written)
    pdf = classic_file(objects, b"/Root 1 0 R")
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [(0, 0, 612, 792)]})
    result = corvane_core.Document(out)
    assert result.get_text_plain(0).strip() == ""
    assert result.get_text_plain(1) == "Page zero\n"
    assert pdftotext(out, page=1).split() == ["Page", "zero"]
    assert mutool_text(out, 1).split() == ["Page", "zero"]
    assert pixels_changed_outside(pdf, out, 1, []) == {"pdftoppm": 0, "mutool": 0}
    assert qpdf_status(out)[0] in (0, 3)


# A generation above 65535 names no object, for the reader as for the writers: such a page draws
# nothing, and its redaction keeps the stream that the page with a true reference draws.
def test_reference_with_a_generation_beyond_the_bound_names_nothing():
    objects = page_tree([(b"", b"Page zero"), (b"", b"Page one")])
    objects[12] = objects[12].replace(b"/Contents 13 0 R", b"/Contents 11 65536 R")
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(1).strip() == pdftotext(pdf, page=1).strip() == ""
    assert document.get_text_plain(0) == "Page zero\n"
    out = document.redact_pages_bytes({1: [(0, 0, 612, 792)]})
    assert corvane_core.Document(out).get_text_plain(0) == "Page zero\n"
    assert pdftotext(out, page=0).split() == ["Page", "zero"]


# A resource dictionary is read at its first level only: a name in a comment or a string, or in a
# dictionary nested in it, names no resource, and a name given twice stands for its last value.
@pytest.mark.parametrize("xobjects", [b"<< /X0 9 0 R % was: /X0 7 0 R\n>>",
                                      b"<< /X0 9 0 R /Note (/X0 7 0 R) >>",
                                      b"<< /X0 7 0 R /X0 9 0 R >>"])
def test_the_form_a_resource_name_draws_is_the_one_readers_draw(xobjects):
    pdf = one_page(b"q /X0 Do Q", b"/Font << /F1 3 0 R >> /XObject " + xobjects,
                   {7: form(b"BT /F1 14 Tf 72 600 Td (Superseded) Tj ET"),
                    9: form(b"BT /F1 14 Tf 72 700 Td (VISIBLE line) Tj ET")})
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0).split() == pdftotext(pdf, page=0).split() == ["VISIBLE", "line"]
    word = [w for w in pdftotext_words(pdf, 0) if w[0] == "VISIBLE"][0]
    rect = (word[1] + 1, word[2] + 2, word[3] - 1, word[4] - 2)
    out = document.redact_pages_bytes({0: [rect]})
    assert pdftotext(out, page=0).split() == ["line"]
    assert corvane_core.Document(out).get_text_plain(0).split() == ["line"]
    assert qpdf_status(out)[0] in (0, 3)


# A TJ array is read whole, by extraction and by redaction alike, however many items it holds
# (here more than the lexer keeps as values): a word past that point is redacted, and redacting a
# word before it keeps every glyph after.
@pytest.mark.parametrize("target, kept", [("LASTWORD", "FIRSTWORD"), ("FIRSTWORD", "LASTWORD")])
def test_every_item_of_a_long_tj_array_is_read(target, kept):
    content = (b"BT /F1 14 Tf 72 700 Td [(FIRSTWORD) " + b"0 " * 140000 + b"-9000 (LASTWORD)] TJ ET")
    pdf = one_page(content)
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0).split() == pdftotext(pdf, page=0).split() == ["FIRSTWORD", "LASTWORD"]
    word = [w for w in pdftotext_words(pdf, 0) if w[0] == target][0]
    rect = (word[1] + 1, word[2] + 2, word[3] - 1, word[4] - 2)
    out = document.redact_pages_bytes({0: [rect]})
    assert pdftotext(out, page=0).split() == [kept]
    assert mutool_text(out, 0).split() == [kept]
    assert corvane_core.Document(out).get_text_plain(0).split() == [kept]
    assert pixels_changed_outside(pdf, out, 0, [word[1:]]) == {"pdftoppm": 0, "mutool": 0}


# Where a bound on a page's content is met, the redaction of that page fails, naming the page, and
# writes nothing: past it the rewrite would no longer see the glyphs where readers show them.
@pytest.mark.parametrize("content, reason", [
    (b"q " * 600 + b"2 0 0 2 0 0 cm Q BT /F1 14 Tf 72 300 Td (SECRET42) Tj ET" + b" Q" * 599, "nests q deeper"),
    (b"/Span << /ActualText (SECRET42) >> BDC " * 600 + b"BT /F1 14 Tf 72 700 Td (SECRET42) Tj ET" + b" EMC" * 600,
     "marked content nests deeper"),
    (b"BT /F1 14 Tf 72 700 Td " + b"(SECRET42) " * 300 + b"Tj ET", "operands before an operator"),
], ids=["q nesting", "marked-content nesting", "operand pile-up"])
def test_a_bound_met_in_a_page_fails_its_redaction_and_writes_nothing(tmp_path, content, reason):
    document = corvane_core.Document(one_page(content))
    target = tmp_path / "out.pdf"
    with pytest.raises(RuntimeError, match="^Cannot redact page 0: .*" + reason):
        document.redact_pages(str(target), {0: [(0, 0, 612, 792)]})
    assert not target.exists()
    with pytest.raises(RuntimeError, match="^Cannot redact page 0: .*" + reason):
        document.redact_pages_bytes({0: [(0, 0, 612, 792)]})


# --- A real document ----------------------------------------------------------------------

def real_document():
    path = os.path.join(ROOT, "build", "test-data", "pdfs", "libtasn1.pdf")
    if not os.path.exists(path):
        pytest.fail("the real test document is missing: run scripts/setup.sh (it fetches it)")
    with open(path, "rb") as handle:
        return handle.read()


def unique_words(pdf, document, page):
    """Words of a page that occur nowhere else in the document's text, nor anywhere in the file
    but in the strings of one content stream (not in outlines, names or keys)."""
    everything = document.get_all_text()
    views = searchable_views(pdf)
    words = []
    for word in sorted(set(document.get_text_plain(page).split())):
        if len(word) < 7 or not word.isalpha() or not word.isascii() or everything.count(word) != 1:
            continue
        places = places_holding(pdf, word.encode(), views)
        if "raw file" not in places and len({place.split()[-1] for place in places}) == 1:
            words.append(word)
    return words


def test_real_document_several_pages():
    pdf = real_document()
    document = corvane_core.Document(pdf)
    assert document.page_count() > 10
    rects, removed = {}, []
    for page in (4, 5, 9, 14):
        words = unique_words(pdf, document, page)
        if words:
            rects[page] = [rect_around(document, page, words[0])]
            removed.append(words[0])
    assert len(rects) >= 3
    out = document.redact_pages_bytes(rects)
    assert_redacted(pdf, out, rects, secrets=[word.encode() for word in removed])
    # Pages not redacted read as before.
    result = corvane_core.Document(out)
    for page in (0, 3, 10):
        assert page not in rects
        assert result.get_text_plain(page) == document.get_text_plain(page)


def test_real_document_every_page_at_random():
    pdf = real_document()
    document = corvane_core.Document(pdf)
    generator = random.Random(7)
    rects = {}
    for page in range(document.page_count()):
        width, height = document.page_rect(page)[2:]
        x0, y0 = generator.uniform(0, width * 0.7), generator.uniform(0, height * 0.7)
        rects[page] = [(x0, y0, x0 + generator.uniform(20, width * 0.3), y0 + generator.uniform(5, height * 0.2))]
    out = document.redact_pages_bytes(rects)
    status, report = qpdf_status(out)
    assert status in (0, 3), report
    result = corvane_core.Document(out)
    removed = 0
    for page, page_rects in rects.items():
        before = raw_chars(document, page)
        removed += sum(1 for c in before if any(centre_inside(c[2], rect) for rect in page_rects))
        check_layout_kept(before, raw_chars(result, page), page_rects)
    assert removed > 500
    assert pdftotext(out).strip()
