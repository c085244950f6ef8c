"""Document.insert_text_to_pages_json: the request, its errors, and end-to-end insertion into a
real multi-page document checked by qpdf, pdftotext and this engine's own extraction."""
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import unicodedata

import pytest

import corvane_core
import redaction_checks
from conftest import ROOT, classic_file, packed_catalog_pdf, page_tree, simple_pdf, stream, stream_page_pdf

REAL_PDF = os.path.join(ROOT, "build", "test-data", "shared-mime-info-spec.pdf")
FONTS = os.path.join(ROOT, "corvane", "fonts")


def insert(document, request, fonts_dir=""):
    return document.insert_text_to_pages_json(json.dumps(request), fonts_dir)


def item(text, rect, **extra):
    return dict({"text": text, "rect": rect, "color": [0, 0, 0]}, **extra)


def qpdf_check(data, tmp_path):
    path = tmp_path / "checked.pdf"
    path.write_bytes(data)
    result = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return path


def pdftotext(path, page_index):
    page = str(page_index + 1)
    return subprocess.run(["pdftotext", "-f", page, "-l", page, str(path), "-"],
                          capture_output=True, text=True, check=True).stdout


def test_signature():
    assert corvane_core.Document.insert_text_to_pages_json.__doc__.startswith(
        "insert_text_to_pages_json(self: corvane_core.Document, json_str: str, fonts_dir: str = '') -> bytes")


@pytest.mark.parametrize("request_text, message", [
    ('{"0": [{"rect": [0, 0, 1, 1]}]}', "color must be an array of 3 numbers from 0 to 255, got nothing"),
    ('{"0": [{"rect": [0, 0, 1, 1], "color": [0, 0]}]}', "color must be an array of 3 numbers from 0 to 255, got [0,0]"),
    ('{"0": [{"rect": [0, 0, 1], "color": [0, 0, 0]}]}', "rect must be an array of 4 numbers x0, y0, x1, y1, got [0,0,1]"),
    ('{"0": [{"rect": [0, 0, 1, 1], "color": [0, 0, 0], "size": true}]}', "type must be number, but is boolean"),
    ('{"0": [{"rect": [0, 0, 1, 1], "color": [0, 0, 0], "size": 1e39}]}', "size 1e+39 does not fit a 32-bit float"),
    ('{"abc": []}', 'page key "abc" must be a page index: a decimal integer'),
    ('{"99999999999": []}', 'page key "99999999999" must be a page index from -2147483648 to 2147483647'),
    ('{"0": [', "parse error"),
    # Ill-formed UTF-8 in the request: the parser's message quotes it, and must still decode.
    (b'{"0": [{"text": "\xff\xfe"}]}', "ill-formed UTF-8 byte"),
])
def test_request_errors(request_text, message):
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    with pytest.raises(RuntimeError, match="^JSON parse error: ") as raised:
        document.insert_text_to_pages_json(request_text)
    assert message in str(raised.value)


def test_fonts_dir_with_an_embedded_nul_is_refused():
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    with pytest.raises(ValueError, match="embedded null byte"):
        insert(document, {"0": [item("x", [0, 0, 10, 10])]}, fonts_dir=FONTS + "\0/elsewhere")


@pytest.mark.parametrize("page", [-1, 2])
def test_page_outside_the_document(page):
    document = corvane_core.Document(simple_pdf([(b"", b"a"), (b"", b"b")]))
    with pytest.raises(RuntimeError, match="^page_index out of range$"):
        insert(document, {str(page): [item("x", [0, 0, 10, 10])]})


def test_pages_read_from_loose_content_streams_are_refused_with_the_reason():
    # No catalog at all (none named, none typed so): the content stream stands in for a page that
    # page_count counts, but there is no page object to draw on.
    data = simple_pdf([(b"", b"BT /F1 12 Tf 20 300 Td (Loose) Tj ET")], trailer=b"").replace(
        b"/Type /Catalog", b"/Type /Catalogue")
    document = corvane_core.Document(data)
    assert document.page_count() == 1
    with pytest.raises(RuntimeError, match=r"^Cannot insert text: the document has no page objects \(its pages were "
                                           r"found only as content streams\)$"):
        insert(document, {"0": [item("x", [0, 0, 10, 10])]})
    with pytest.raises(RuntimeError, match="^page_index out of range$"):
        insert(document, {"1": [item("x", [0, 0, 10, 10])]})


def test_encrypted_document_is_refused():
    data = simple_pdf([(b"", b"x")], trailer=b"/Root 1 0 R /Encrypt << /Filter /Standard >>")
    document = corvane_core.Document(data)
    assert document.is_encrypted()
    with pytest.raises(RuntimeError, match="^Cannot insert text into an encrypted document$"):
        insert(document, {"0": [item("x", [0, 0, 10, 10])]})


def test_empty_request_returns_the_input(tmp_path, capfd):
    data = simple_pdf([(b"", b"x")])
    path = tmp_path / "in.pdf"
    path.write_bytes(data)
    for request in ("{}", "[]", "null"):
        assert corvane_core.Document(data).insert_text_to_pages_json(request) == data
        assert corvane_core.Document(str(path)).insert_text_to_pages_json(request) == data
    assert capfd.readouterr().out == ""  # no timing summary without pages


TIMING_NUMBER = r"[0-9.e+-]+s\n"
TIMING_SUMMARY = (r"C\+\+ Profiling:\n  Font Resolve: " + TIMING_NUMBER + "  Font Subset : " + TIMING_NUMBER +
                  "  Pages Loop  : " + TIMING_NUMBER + "  Dict Update : " + TIMING_NUMBER + "  Save Increm : " +
                  TIMING_NUMBER)


@pytest.mark.parametrize("corners", [[300, 100, 72, 130], [72, 130, 300, 100], [300, 130, 72, 100]])
def test_rectangle_corners_in_any_order(corners, tmp_path):
    # Any two opposite corners give the same rectangle, as they do for redaction.
    document = corvane_core.Document(simple_pdf([(b"", b"Kept")]))
    expected = insert(document, {"0": [item("Swapped corners", [72, 100, 300, 130])]})
    out = insert(document, {"0": [item("Swapped corners", corners)]})
    assert out == expected
    words = redaction_checks.pdftotext_words(out, 0)
    placed = [word for word in words if word[0] in ("Swapped", "corners")]
    assert len(placed) == 2
    assert all(72 <= x0 and x1 <= 300 and 100 < (y0 + y1) / 2 < 130 for _, x0, y0, x1, y1 in placed), placed


# Items that cannot draw their text: (item, the reason the call gives). The second item of the
# page is the one named.
UNDRAWABLE = [
    (item("No height", [72, 100, 300, 100]),
     "JSON parse error: page 0 item 1: rect must have a width and a height for its text to be drawn in, got "
     "[72,100,300,100]"),
    (item("No width", [72, 100, 72, 130]),
     "JSON parse error: page 0 item 1: rect must have a width and a height for its text to be drawn in, got "
     "[72,100,72,130]"),
    (item("Size 0", [72, 100, 300, 130], size=0),
     "JSON parse error: page 0 item 1: size must be at least 0.001 for its text to be drawn, got 0"),
    (item("Below", [72, 100, 300, 130], size=-12),
     "JSON parse error: page 0 item 1: size must be at least 0.001 for its text to be drawn, got -12"),
    (item("Tiny", [72, 100, 300, 130], size=0.0004),
     "JSON parse error: page 0 item 1: size must be at least 0.001 for its text to be drawn, got 0.0004"),
    # A single line is shrunk to the width of its rectangle: below the smallest size written.
    (item("A line far too wide for its rectangle", [72, 100, 72.0001, 130]),
     "Cannot insert text: page 0 item 1: its text fitted to its rect would be drawn at size "),
    (item("A line \u4e2d\u6587 of two fonts", [72, 100, 72.0001, 130]),
     "Cannot insert text: page 0 item 1: its text fitted to its rect would be drawn at size "),
]


@pytest.mark.parametrize("undrawable, reason", UNDRAWABLE)
def test_items_that_cannot_draw_their_text_fail_the_call(undrawable, reason):
    document = corvane_core.Document(simple_pdf([(b"", b"Kept")]))
    request = {"0": [item("Fine", [72, 40, 300, 70]), undrawable]}
    with pytest.raises(RuntimeError) as raised:
        insert(document, request)
    assert str(raised.value).startswith(reason)
    if reason.startswith("Cannot insert text"):
        assert str(raised.value).endswith(", below 0.001, the smallest that is written")
    # The document is as it was: the same request without the item draws the other.
    assert "Fine" in corvane_core.Document(insert(document, {"0": request["0"][:1]})).get_text_plain(0)


def test_timing_summary_on_standard_error(capfd):
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    for request in ({"0": [item("Timed", [72, 72, 300, 100])]}, {"0": []}):
        insert(document, request)
        captured = capfd.readouterr()
        assert captured.out == ""
        assert re.fullmatch(TIMING_SUMMARY, captured.err)


def test_produced_file_written_to_standard_output_stays_whole(tmp_path):
    # A program that writes the produced PDF to its own standard output (a filter in a pipe)
    # gets exactly the file: the timing summary goes to standard error.
    source = tmp_path / "in.pdf"
    source.write_bytes(simple_pdf([(b"", b"x")]))
    script = ("import json, sys, corvane_core\n"
              "document = corvane_core.Document(sys.argv[1])\n"
              "request = {'0': [{'text': 'Piped', 'rect': [72, 72, 300, 100], 'color': [0, 0, 0]}]}\n"
              "sys.stdout.buffer.write(document.insert_text_to_pages_json(json.dumps(request)))\n")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in (os.path.dirname(corvane_core.__file__),
                                                                         os.environ.get("PYTHONPATH")) if p))
    result = subprocess.run([sys.executable, "-c", script, str(source)], capture_output=True, env=environment,
                            cwd=ROOT, check=True)
    assert result.stdout.startswith(b"%PDF-") and result.stdout.rstrip().endswith(b"%%EOF")
    assert "Piped" in corvane_core.Document(result.stdout).get_text_plain(0)
    assert re.fullmatch(TIMING_SUMMARY, result.stderr.decode())
    piped = qpdf_check(result.stdout, tmp_path)
    assert "Piped" in pdftotext(piped, 0)


def test_no_fonts_in_folder_falls_back_to_built_in(tmp_path):
    empty = tmp_path / "no-fonts"
    empty.mkdir()
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    out = insert(document, {"0": [item("Fallback", [72, 72, 300, 100])]}, str(empty))
    assert "Fallback" in corvane_core.Document(out).get_text_plain(0)


def test_small_document(tmp_path):
    data = simple_pdf([(b"", b"Original line"), (b"/Rotate 90", b"Turned page")])
    document = corvane_core.Document(data)
    out = insert(document, {"0": [item("Hello insert", [72, 100, 400, 130], color=[255, 0, 0])],
                            "1": [item("Sideways", [50, 50, 300, 80], bold=True, italic=True)]})
    path = qpdf_check(out, tmp_path)
    assert out.count(b"%%EOF") == 1  # written anew as one complete file, not as an update
    result = corvane_core.Document(out)
    assert "Hello insert" in result.get_text_plain(0)
    assert "Original line" in result.get_text_plain(0)
    assert "Sideways" in result.get_text_plain(1)
    assert "Sideways" in pdftotext(path, 1)


def test_inserting_twice_keeps_font_names_apart(tmp_path):
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    once = insert(document, {"0": [item("First", [72, 72, 300, 100])]})
    twice = insert(corvane_core.Document(once), {"0": [item("Second", [72, 150, 300, 180])]})
    qpdf_check(twice, tmp_path)
    fonts = corvane_core.Document(twice).get_page_font_basenames(0)
    inserted = [name for name in fonts if "+" in name]
    assert len(inserted) == 2, fonts
    text = corvane_core.Document(twice).get_text_plain(0)
    assert "First" in text and "Second" in text


def test_pages_sharing_contents_keep_their_own_text(tmp_path):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        5: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        6: b"[7 0 R]",
        7: stream(b"", b"BT /F1 12 Tf 20 300 Td (Shared) Tj ET"),
    }
    data = classic_file(objects, b"/Root 1 0 R")
    out = insert(corvane_core.Document(data), {"0": [item("Alpha", [20, 20, 200, 50])],
                                               "1": [item("Beta", [20, 20, 200, 50])]})
    qpdf_check(out, tmp_path)
    result = corvane_core.Document(out)
    first, second = result.get_text_plain(0), result.get_text_plain(1)
    assert "Alpha" in first and "Beta" not in first and "Shared" in first
    assert "Beta" in second and "Alpha" not in second and "Shared" in second


# Page dictionaries whose strings, hexadecimal strings or comments hold ">>", and a /Contents
# that is a bare number: the page keeps every key it had (here the pdftotext reading of it).
@pytest.mark.parametrize("page, kept", [
    (b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /X (a >> b) >> /Contents 4 0 R >>",
     ["Kept"]),
    (b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R /F2 (x (>>) y) >> >> /Contents 4 0 R >>",
     ["Kept"]),
    (b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Thumb << /A <3E3E> /B (>>) >> /Resources << /Font << "
     b"/F1 3 0 R >> >> >>", ["Kept"]),
    # Written twice: every reader draws the last, which becomes the only one.
    (b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>",
     ["Kept"]),
    # A number draws nothing: the page draws the new text alone, its annotations kept.
    (b"<< /Type /Page /Parent 2 0 R /Contents 4 /Resources << /Font << /F1 3 0 R >> >> /Annots 5 0 R >>", []),
])
def test_page_dictionaries_survive_insertion(tmp_path, page, kept):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET"),
        5: b"[]",
        10: page,
    }
    pdf = classic_file(objects, b"/Root 1 0 R")
    out = insert(corvane_core.Document(pdf), {"0": [item("Added", [20, 20, 200, 50])]})
    assert corvane_core.Document(out).page_count() == 1
    path = qpdf_check(out, tmp_path)
    assert sorted(pdftotext(path, 0).split()) == sorted(kept + ["Added"])
    if b"/Annots" in page:
        assert re.search(rb"/Type ?/Page\b.*/Annots.*>>", out)


def mutool_text(path, page_index):
    return subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", str(path), str(page_index + 1)],
                          capture_output=True, text=True, check=True).stdout


# A /Contents, or an item of it, that names no stream: a generation no object has, a dictionary, an
# object not in the file. Every reader draws it as nothing; a reader that meets it among the
# streams may draw nothing of the page at all, so the output's /Contents holds the streams only.
@pytest.mark.parametrize("contents, kept", [
    (b"4 65536 R", []),
    (b"6 0 R", []),
    (b"22 0 R", []),
    (b"7 0 R", ["Kept", "Also"]),
    (b"[4 0 R 22 0 R]", ["Kept"]),
    (b"[4 0 R 4 65536 R 6 0 R 22 0 R null 5 0 R]", ["Kept", "Also"]),
])
def test_contents_naming_no_stream(tmp_path, contents, kept):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET"),
        5: stream(b"", b"BT /F1 12 Tf 20 200 Td (Also) Tj ET"),
        6: b"<< /Length 0 >>",
        7: b"[4 0 R 6 0 R 5 0 R 4 65536 R]",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " + contents + b" >>",
    }
    pdf = classic_file(objects, b"/Root 1 0 R")
    out = insert(corvane_core.Document(pdf), {"0": [item("Added", [20, 350, 200, 380])]})
    path = tmp_path / "out.pdf"
    path.write_bytes(out)
    redaction_checks.check_qpdf_accepts(pdf, out)
    assert redaction_checks.page_count_elsewhere(out) == [1, 1]
    assert not re.search(rb"/Contents ?\[[^\]]*null", out)
    # Top to bottom for pdftotext, in drawing order for mutool: the kept streams in their order.
    for words in (pdftotext(path, 0).split(), mutool_text(path, 0).split()):
        assert words == kept + ["Added"]


def test_numbers_of_lost_objects_are_not_reused(tmp_path):
    # The trailer counts 13 objects; 11 and 12 are lost, and the page still names 11 among its
    # contents: a new object numbered there (the embedded font program) would be drawn as content.
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET"),
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R /F2 12 0 R >> >> "
            b"/Contents [4 0 R 11 0 R] >>",
    }
    data = classic_file(objects, b"/Root 1 0 R").replace(b"/Size 11", b"/Size 13")
    out = insert(corvane_core.Document(data), {"0": [item("Added", [20, 20, 200, 50])]})
    path = qpdf_check(out, tmp_path)
    assert sorted(pdftotext(path, 0).split()) == ["Added", "Kept"]


def test_no_object_numbered_past_what_readers_hold():
    # The table indexes object 8388605 (as a damaged object stream can make this module read):
    # the new objects would be numbered past 8388607, where other readers hold no object, and the
    # page would draw nothing in them. The call says so and returns nothing.
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        4: stream(b"", b"0 0 m 10 10 l S"),
    }
    data = classic_file(objects, b"/Root 1 0 R")
    high = b"8388605 0 obj\n<< >>\nendobj\n"
    table = data.index(b"xref\n")
    tail = data[table:].replace(b"trailer", b"8388605 1\n%010d 00000 n \ntrailer" % table)
    data = data[:table] + high + re.sub(rb"startxref\n\d+", b"startxref\n%d" % (table + len(high)), tail)
    with pytest.raises(RuntimeError, match="^Cannot insert text: the document numbers objects up to 8388605, and "
                                           "new objects past 8388607 are not read by other readers$"):
        insert(corvane_core.Document(data), {"0": [item("Added", [20, 20, 200, 50])]})


def test_trailer_size_at_the_bound_leaves_no_number():
    data = simple_pdf([(b"", b"Kept")]).replace(b"/Size 12 ", b"/Size 8388608 ")
    with pytest.raises(RuntimeError, match="^Cannot insert text: the document numbers objects up to 8388607, and "
                                           "new objects past 8388607 are not read by other readers$"):
        insert(corvane_core.Document(data), {"0": [item("Added", [20, 20, 200, 50])]})


def page_drawing(content, forms=()):
    """A page drawing `content`, with an optional content group /oc1 that the document switches
    off: whatever is drawn inside `/OC /oc1 BDC` is hidden. `forms` are the contents of the Forms
    /Fm0, /Fm1, ..., which the page and each Form can draw."""
    names = b" ".join(b"/Fm%d %d 0 R" % (k, 20 + k) for k in range(len(forms)))
    resources = b"<< /Font << /F1 3 0 R >> /Properties << /oc1 5 0 R >> /XObject << " + names + b" >> >>"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", content),
        5: b"<< /Type /OCG /Name (Layer) >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources " + resources + b" /Contents 4 0 R >>",
    }
    for k, form in enumerate(forms):
        objects[20 + k] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources " + resources, form)
    return classic_file(objects, b"/Root 1 0 R")


KEPT = b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET "
# Old content that leaves the state it ends in to what readers read after it.
OPEN_ENDINGS = {
    "more Q than q, then cm": b"Q 3 0 0 3 0 0 cm",
    "two q left open": b"q 3 0 0 3 0 0 cm q",
    "string": b"BT (open",
    "string after a backslash": b"BT (open(ed\\",
    "hexadecimal string": b"BT <4F70",
    "array": b"[(open) 10 (more",
    "dictionary": b"/P << /MCID 0 /A [(x",
    "dictionary key": b"/P << /MCID",
    # Marked content left open: the new text must not join the hidden layer.
    "optional content switched off": b"/OC /oc1 BDC",
    "a span, then optional content": b"/Span BMC /OC /oc1 BDC",
    "optional content inside q, then cm": b"q /OC /oc1 BDC 3 0 0 3 0 0 cm",
    "optional content, then a dictionary": b"/OC /oc1 BDC /P << /MCID",
}


@pytest.mark.parametrize("ending", list(OPEN_ENDINGS))
def test_text_drawn_after_content_that_ends_in_an_open_state(ending):
    # The new text must be drawn, where it is asked, whatever state the old content ends in, and
    # the old content as it was: as on a page whose content ends plainly.
    request = {"0": [item("Added", [20, 20, 200, 50])]}
    expected = insert(corvane_core.Document(page_drawing(KEPT)), request)
    pdf = page_drawing(KEPT + OPEN_ENDINGS[ending])
    document = corvane_core.Document(pdf)
    out = insert(document, request)
    assert insert(document, request) == out  # a second insertion wraps the old content alike
    assert redaction_checks.pdftotext_words(out, 0) == redaction_checks.pdftotext_words(expected, 0)
    assert [word for word, *_ in redaction_checks.pdftotext_words(out, 0)] == ["Added", "Kept"]
    assert redaction_checks.mutool_glyphs(out) == redaction_checks.mutool_glyphs(expected)
    assert corvane_core.Document(out).get_text_plain(0) == corvane_core.Document(expected).get_text_plain(0)
    assert sorted(corvane_core.Document(out).get_text_plain(0).split()) == ["Added", "Kept"]
    assert redaction_checks.pixels_changed_outside(pdf, out, 0, [[20, 20, 200, 50]]) == {"pdftoppm": 0, "mutool": 0}
    # Drawn as the page whose content ends plainly, the new text included: every pixel alike.
    assert redaction_checks.pixels_changed_outside(expected, out, 0, []) == {"pdftoppm": 0, "mutool": 0}
    redaction_checks.check_qpdf_accepts(pdf, out)


HIDDEN = b"BT /F1 12 Tf 20 200 Td "
# Old content (and the Forms it draws) leaving text of the layer switched off, and what holds it,
# open at its end: (page content after KEPT, Forms).
HIDDEN_LEFT_OPEN = {
    "text object": (HIDDEN + b"/OC /oc1 BDC (hidden) Tj", ()),
    "text object inside the layer": (b"/OC /oc1 BDC q " + HIDDEN + b"(hidden) Tj", ()),
    "text object and a string": (HIDDEN + b"/Span BMC /OC /oc1 BDC (hidden) Tj [(open", ()),
    "Form": (b"/Fm0 Do", (b"/OC /oc1 BDC " + HIDDEN + b"(hidden) Tj ET",)),
    "Form inside q": (b"q /Fm0 Do Q", (b"/OC /oc1 BDC " + HIDDEN + b"(hidden) Tj ET",)),
    "Form drawn by a Form": (b"/Fm0 Do", (b"/Fm1 Do", b"/OC /oc1 BDC " + HIDDEN + b"(hidden) Tj ET")),
    "Form with a text object": (b"/Fm0 Do", (HIDDEN + b"/OC /oc1 BDC (hidden) Tj",)),
    # The page's EMC closes what the Form left open; the layer's own sequence is still open.
    "Form inside the layer": (b"/OC /oc1 BDC /Fm0 Do EMC", (b"/Span BMC " + HIDDEN + b"(hidden) Tj ET",)),
}


@pytest.mark.parametrize("case", list(HIDDEN_LEFT_OPEN))
def test_text_drawn_after_content_that_leaves_a_hidden_layer_open(case):
    # The new text is drawn, and the text of the layer switched off stays hidden, in pdftotext,
    # mutool and render_page, as on the page whose content ends plainly.
    request = {"0": [item("Added", [20, 20, 200, 50])]}
    ending, forms = HIDDEN_LEFT_OPEN[case]
    pdf = page_drawing(KEPT + ending, forms)
    out = insert(corvane_core.Document(pdf), request)
    expected = insert(corvane_core.Document(page_drawing(KEPT)), request)
    assert [word for word, *_ in redaction_checks.pdftotext_words(out, 0)] == ["Added", "Kept"]
    assert "".join(glyph[0] for glyph in redaction_checks.mutool_glyphs(out)) == "KeptAdded"
    assert redaction_checks.pixels_changed_outside(expected, out, 0, []) == {"pdftoppm": 0, "mutool": 0}
    assert corvane_core.Document(out).render_page(0) == corvane_core.Document(expected).render_page(0)
    assert "Added" in corvane_core.Document(out).get_text_plain(0).split()
    redaction_checks.check_qpdf_accepts(pdf, out)


def test_forms_that_leave_too_many_sequences_open_are_refused():
    # A Form leaving a thousand sequences open, drawn a hundred times: the EMCs that would end
    # them are not written.
    document = corvane_core.Document(page_drawing(KEPT + b"/Fm0 Do " * 100, (b"/A BMC " * 1000,)))
    with pytest.raises(RuntimeError, match="^Cannot insert text: page 0: its content leaves 100000 marked-content "
                                           "sequences open, more than 65536$"):
        insert(document, {"0": [item("Added", [20, 20, 200, 50])]})


@pytest.mark.parametrize("ending", [b"BI /W 2 /H 2 /BPC 8 /CS /G", b"BI /W 2 /H 2 /BPC 8 /CS /G ID \x00\x01"])
def test_content_that_ends_inside_an_inline_image_is_refused(ending):
    # Ending the image would draw it: what follows its data is taken for more of it.
    document = corvane_core.Document(page_drawing(KEPT + b"q 10 0 0 10 0 0 cm " + ending))
    for attempt in range(2):
        with pytest.raises(RuntimeError, match="^Cannot insert text: page 0: its content ends inside an inline image$"):
            insert(document, {"0": [item("Added", [20, 20, 200, 50])]})


def test_numbers_of_objects_the_table_leaves_out_are_not_reused(tmp_path):
    # Object 11, the page's content, stands in the file but its table stops at 10.
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET"),
    }
    data = classic_file(objects, b"/Root 1 0 R")
    entry = b"%010d 00000 n \n" % data.index(b"11 0 obj")
    data = data.replace(b"xref\n0 12\n", b"xref\n0 11\n").replace(entry, b"").replace(b"/Size 12", b"/Size 11")
    out = insert(corvane_core.Document(data), {"0": [item("Added", [20, 20, 200, 50])]})
    path = qpdf_check(out, tmp_path)
    # This module and the editor read object 11 as missing (only pdftotext rebuilds the index),
    # so the page may lose it; it must not show a new object in its place.
    words = pdftotext(path, 0).split()
    assert "Added" in words and set(words) <= {"Added", "Kept"}


def test_folder_of_damaged_fonts(tmp_path):
    # Cut short, table offsets past the end, bytes flipped all over: the call still returns a
    # valid PDF with the page's own text (whether a damaged font draws the item or not).
    font = open(os.path.join(FONTS, "DejaVuSans.ttf"), "rb").read()
    folder = tmp_path / "damaged"
    folder.mkdir()
    (folder / "cut.ttf").write_bytes(font[:len(font) // 3])
    tables = bytearray(font)
    for entry in range(int.from_bytes(font[4:6], "big")):
        tables[12 + 16 * entry + 8:12 + 16 * entry + 12] = b"\xff\xff\xff\x00"
    (folder / "tables.ttf").write_bytes(bytes(tables))
    flipped = bytearray(font)
    for i in range(2000, len(flipped), 97):
        flipped[i] ^= 0x5A
    (folder / "flipped.ttf").write_bytes(bytes(flipped))
    document = corvane_core.Document(simple_pdf([(b"", b"Original")]))
    out = insert(document, {"0": [item("Hello", [72, 72, 300, 100])]}, str(folder))
    path = qpdf_check(out, tmp_path)
    assert "Original" in pdftotext(path, 0)


def test_page_the_re_save_cannot_read_is_kept(tmp_path):
    # Arrays nested 300 deep in a page dictionary: valid, but deeper than the re-save's parser
    # goes, which would write the page as null. The engine's own update keeps both pages.
    deep = b"[" * 300 + b"]" * 300
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", b"BT /F1 12 Tf 20 300 Td (Kept) Tj ET"),
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R /Deep " + deep +
            b" >>",
        11: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>",
    }
    data = classic_file(objects, b"/Root 1 0 R")
    out = insert(corvane_core.Document(data), {"0": [item("Added", [20, 20, 200, 50])]})
    # The update, not a re-save; the page tree restated after it, as for any page the editor
    # cannot load (the deep value reads as null where it stands, so the page reads whole).
    assert out.startswith(data) and out.count(b"%%EOF") == 3
    path = qpdf_check(out, tmp_path)
    assert sorted(pdftotext(path, 0).split()) == ["Added", "Kept"]
    assert pdftotext(path, 1).split() == ["Kept"]



def page_count_by(tool, path):
    if tool == "qpdf":
        return int(subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True).stdout)
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def test_resources_naming_an_object_stream(tmp_path):
    """The page's /Resources names the object stream that holds the catalog and the page tree (a
    file every reader opens): the object stream is no resources dictionary to write into, so the
    page gets resources of its own, and the file keeps every object."""
    document = corvane_core.Document(packed_catalog_pdf(b"/Resources 90 0 R /Contents 11 0 R"))
    out = insert(document, {"0": [item("Inserted words", [72, 72, 300, 100])]})
    path = qpdf_check(out, tmp_path)
    assert page_count_by("qpdf", path) == page_count_by("pdfinfo", path) == 1
    assert "Inserted words" in pdftotext(path, 0)
    assert "Inserted words" in corvane_core.Document(out).get_text_plain(0)


def test_page_object_that_is_a_stream_is_refused():
    document = corvane_core.Document(stream_page_pdf())
    assert document.get_text_plain(0).split() == ["Page", "text"]
    with pytest.raises(RuntimeError, match="^Cannot insert text: object 10 is a stream, which the update would write "
                                           "as a dictionary without its data$"):
        insert(document, {"0": [item("Inserted", [72, 72, 300, 100])]})


def three_page_file():
    return classic_file(page_tree([(b"", b"Page %d" % i) for i in range(3)]), b"/Root 1 0 R")


def with_xref_entry(data, number, entry):
    start = data.rindex(b"\nxref\n") + 1
    lines = data[start:].split(b"\n")
    lines[2 + number] = entry  # after "xref" and the subsection header
    return data[:start] + b"\n".join(lines)


def header_offset(data, number):
    return data.index(b"\n%d 0 obj" % number) + 1


# Damaged inputs that this module repairs: cross-reference offsets that lead to the headers of
# other objects, a file without a cross-reference section, a startxref into nothing. And page
# trees in which other readers find fewer pages than this module: a /Kids array left open (the
# re-saving editor reads none and would write /Pages null), a /Count too small. The output
# restates such a tree, so that every reader finds the three pages.
DAMAGED = {
    "swapped_offsets": lambda data: with_xref_entry(with_xref_entry(
        data, 1, b"%010d 00000 n " % header_offset(data, 2)), 2, b"%010d 00000 n " % header_offset(data, 1)),
    "no_xref": lambda data: data[:data.rindex(b"\nxref\n") + 1] + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n",
    "startxref_into_nothing": lambda data: data[:data.rindex(b"startxref")] + b"startxref\n7\n%%EOF\n",
    "kids_array_left_open": lambda data: data.replace(b"/Kids [10 0 R 12 0 R 14 0 R]", b"/Kids [10 0 R 12 0 R 14 0 R "),
    "count_too_small": lambda data: data.replace(b"/Count 3", b"/Count 1"),
}


@pytest.mark.parametrize("damage", list(DAMAGED))
def test_damaged_input_keeps_every_page(tmp_path, damage):
    data = DAMAGED[damage](three_page_file())
    document = corvane_core.Document(data)
    assert document.page_count() == 3
    out = insert(document, {"1": [item("Added", [72, 72, 300, 100])]})
    assert b"/Pages null" not in out
    result = corvane_core.Document(out)
    assert result.page_count() == 3
    assert "Added" in result.get_text_plain(1) and "Page 1" in result.get_text_plain(1)
    assert "Page 2" in result.get_text_plain(2)
    path = tmp_path / "out.pdf"
    path.write_bytes(out)
    qpdf_check(out, tmp_path)
    assert page_count_by("qpdf", path) == page_count_by("pdfinfo", path) == 3
    # The node whose /Kids is left open gives no readable /MediaBox (it stands inside the open
    # array): the pages are US Letter, as every reader draws them, and the inserted line lies
    # below "Page 1" there too.
    assert [pdftotext(path, page).split() for page in range(3)] == [["Page", "0"], ["Page", "1", "Added"],
                                                                    ["Page", "2"]]


@pytest.mark.parametrize("resources", [b"/None", b"77 0 R"])
def test_a_page_resources_entry_that_is_no_dictionary_is_replaced_by_what_the_page_reads(tmp_path, resources):
    # The page's own /Resources is no dictionary: this module and pdftotext read the fonts of the
    # node above, mutool reads none. The page is given its own copy of what it reads, with the
    # inserted font, which every reader takes alike.
    objects = page_tree([(b"", b"Old words")])
    objects[2] = objects[2].replace(b"/MediaBox", b"/Resources << /Font << /F1 3 0 R >> >> /MediaBox")
    objects[10] = objects[10].replace(b"/Resources << /Font << /F1 3 0 R >> >>", b"/Resources " + resources)
    data = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(data)
    assert document.get_text_plain(0).split() == ["Old", "words"]
    out = insert(document, {"0": [item("Added", [72, 72, 300, 100])]})
    path = qpdf_check(out, tmp_path)
    assert pdftotext(path, 0).split() == mutool_text(path, 0).split() == ["Old", "words", "Added"]
    assert corvane_core.Document(out).get_text_plain(0).split() == ["Old", "words", "Added"]


@pytest.mark.parametrize("lost", [b"30", b"31"])
def test_a_kid_that_cannot_be_read_stays_an_empty_page(tmp_path, lost):
    # The second kid names an object the file lacks (30), or one that is no dictionary (31): an
    # empty page to this module, to qpdf and to mutool, while pdftotext leaves it out of its
    # numbering. The editor cannot load it, so the engine's update is the result, with the tree
    # restated: the kid becomes an empty page object, and every reader numbers the pages alike.
    objects = page_tree([(b"", b"Page %d" % i) for i in range(3)])
    objects[2] = objects[2].replace(b"/Kids [10 0 R 12 0 R 14 0 R] /Count 3",
                                    b"/Kids [10 0 R " + lost + b" 0 R 12 0 R 14 0 R] /Count 4")
    objects[31] = b"(no page)"
    data = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(data)
    assert document.page_count() == 4
    out = insert(document, {"3": [item("Added", [72, 72, 300, 100])]})
    path = tmp_path / "out.pdf"
    path.write_bytes(out)
    qpdf_check(out, tmp_path)
    assert page_count_by("qpdf", path) == page_count_by("pdfinfo", path) == 4
    expected = [["Page", "0"], [], ["Page", "1"], ["Page", "2", "Added"]]
    assert [pdftotext(path, page).split() for page in range(4)] == expected
    assert [mutool_text(path, page).split() for page in range(4)] == expected


def test_update_of_repaired_input_keeps_every_page(tmp_path):
    # The editor cannot read page 0 (nested deeper than its parser goes), so the engine's own
    # update is returned; the input's startxref leads nowhere, so that update's /Prev does too.
    objects = page_tree([(b"", b"Page %d" % i) for i in range(3)])
    objects[10] = objects[10].replace(b" >>", b" /Deep " + b"[" * 300 + b"]" * 300 + b" >>", 1)
    data = classic_file(objects, b"/Root 1 0 R")
    data = data[:data.rindex(b"startxref")] + b"startxref\n7\n%%EOF\n"
    document = corvane_core.Document(data)
    assert document.page_count() == 3
    out = insert(document, {"1": [item("Added", [72, 72, 300, 100])]})
    result = corvane_core.Document(out)
    assert result.page_count() == 3 and "Added" in result.get_text_plain(1)


BENCH_PDFS = os.path.join(ROOT, "build", "bench-data", "pdfs")


@pytest.mark.parametrize("name", ["asymptote.pdf", "gnuplot.pdf", "octave.pdf"])
def test_real_documents_keep_every_page(tmp_path, name):
    source = os.path.join(BENCH_PDFS, name)
    if not os.path.exists(source):
        pytest.skip("no benchmark documents: run scripts/fetch_bench_pdfs.sh")
    document = corvane_core.Document(source)
    out = insert(document, {"0": [item("Added", [72, 72, 300, 100])]})
    path = tmp_path / name
    path.write_bytes(out)
    assert corvane_core.Document(out).page_count() == document.page_count()
    assert page_count_by("qpdf", path) == page_count_by("pdfinfo", path) == document.page_count()
    assert "Added" in pdftotext(path, 0)


@pytest.mark.parametrize("page_entries", [
    # An annotation written inline has a /Contents of its own before the page's.
    b"/Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (note) >>] /Contents 4 0 R "
    b"/Resources << /Font << /F1 3 0 R >> >>",
    # A graphics state may name a /Font too; the page's fonts are the resources' own entry.
    b"/Contents 4 0 R /Resources << /ExtGState << /G << /Font [3 0 R 12] >> >> /Font << /F1 3 0 R >> >>",
], ids=["annotation_contents", "graphics_state_font"])
def test_entries_of_nested_dictionaries_are_not_the_page_entries(tmp_path, page_entries):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 400 400] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        4: stream(b"", b"BT /F1 12 Tf 20 300 Td (Original) Tj ET"),
        10: b"<< /Type /Page /Parent 2 0 R " + page_entries + b" >>",
    }
    out = insert(corvane_core.Document(classic_file(objects, b"/Root 1 0 R")),
                 {"0": [item("Added", [20, 20, 200, 50])]})
    path = qpdf_check(out, tmp_path)
    assert sorted(pdftotext(path, 0).split()) == ["Added", "Original"]

# Items that no single font of the built-in folder covers: each run gets a font that covers it,
# on the same line (or wrapped lines); a character that no font has (U+13000) is left out.
MIXED_ITEMS = [
    (item("\u5408\u540c\u7f16\u53f7 ABC-001", [72, 120, 400, 150]), "\u5408\u540c\u7f16\u53f7 ABC-001"),
    (item("Hello \u4e2d\u6587", [72, 200, 400, 230], bold=True), "Hello \u4e2d\u6587"),
    (item("\u041f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c", [72, 280, 400, 310], italic=True),
     "\u041f\u0440\u0438\u0432\u0435\u0442 \u4e16\u754c"),
    (item("\u4e2d\u6587 mixed runs wrap\nat line feeds \u4e16\u754c too", [72, 360, 160, 460], multiline=True),
     "\u4e2d\u6587 mixed runs wrap at line feeds \u4e16\u754c too"),
    (item("Drop \U00013000\u4e2d here", [72, 500, 400, 530]), "Drop \u4e2d here"),
    (item("\u05e9\u05dc\u05d5\u05dd \u4e2d\u6587 abc", [72, 580, 400, 610]), "\u05e9\u05dc\u05d5\u05dd \u4e2d\u6587 abc"),
]


def test_items_of_several_scripts(tmp_path):
    document = corvane_core.Document(simple_pdf([(b"", b"Original"), (b"/Rotate 90", b"Turned")]))
    request = {"0": [entry for entry, _ in MIXED_ITEMS], "1": [MIXED_ITEMS[1][0]]}
    out = insert(document, request)
    path = qpdf_check(out, tmp_path)
    result = corvane_core.Document(out)
    for page, readers in ((0, MIXED_ITEMS), (1, MIXED_ITEMS[1:2])):
        ours = words_of(result.get_text_plain(page))
        judged = words_of(pdftotext(path, page).replace("\u202b", "").replace("\u202c", ""))
        for _, expected in readers:
            for word in words_of(expected):
                assert word in ours and word in judged, (page, word, ours, judged)
    # Every font drawn on the pages is embedded once, however many items and pages use it.
    base_fonts = re.findall(rb"/BaseFont\s*/([A-Z]{6}\+[^\s/>]+)-Identity-H", out)
    assert sorted(set(base_fonts)) == sorted(base_fonts)
    families = {name.split(b"+")[1] for name in base_fonts}
    assert {b"DroidSansFallback", b"DejaVuSans-Bold"} <= families
    # The multiline item wraps at the spaces that the width of its rectangle calls for, across
    # the runs of its two fonts, and at its line feed.
    lines = [line.split() for line in result.get_text_plain(0).splitlines() if line.strip()]
    first = lines.index(["\u4e2d\u6587", "mixed"])
    assert lines[first:first + 4] == [["\u4e2d\u6587", "mixed"], ["runs", "wrap"], ["at", "line", "feeds"],
                                      ["\u4e16\u754c", "too"]]


def test_inserted_text_reads_back_as_given(tmp_path):
    # Latin ligatures of the font are left out; a character past U+FFFF, a letter with a
    # combining accent and Greek and Cyrillic read back as given in every reader. Arabic keeps its
    # shaping: its contextual forms read as the letters given, and the lam-alef ligature as the
    # presentation form U+FEFB in this module and pdftotext alike (mutool reads right-to-left text
    # in drawing order).
    latin = ["Confidential - page 7", "office workflow", "Affiliated firms",
             "\U0001D538lpha Cafe\u0301 \u03b1\u03b2\u03b3 \u0444\u0438\u0444\u0430"]
    arabic = "\u0633\u0644\u0627\u0645 \u0628\u0644\u0627\u062f"
    texts = latin + [arabic]
    request = {str(page): [item(text, [20, 40 + 40 * k, 580, 70 + 40 * k]) for k, text in enumerate(texts)]
               for page in (0, 1)}
    out = insert(corvane_core.Document(simple_pdf([(b"", b"Kept"), (b"/Rotate 90", b"Turned")])), request)
    path = qpdf_check(out, tmp_path)
    result = corvane_core.Document(out)
    for page in (0, 1):
        readers = {"ours": result.get_text_plain(page), "pdftotext": pdftotext(path, page),
                   "mutool": mutool_text(path, page)}
        for reader, text in readers.items():
            lines = [line.strip() for line in text.replace("\u202b", "").replace("\u202c", "").splitlines()]
            for given in latin:
                assert given in lines, (page, reader, given, lines)
            assert not set("\ufb00\ufb01\ufb02\ufb03\ufb04") & set(text), (page, reader)
            drawn = [line for line in lines if set(line) & (set(arabic) | {"\ufefc"}) - {" "}]
            assert len(drawn) == 1, (page, reader, lines)
            normal = unicodedata.normalize("NFKC", drawn[0])
            if reader == "mutool":
                assert sorted(normal) == sorted(arabic), (page, normal)
            else:
                assert normal == arabic, (page, reader, drawn[0])
                assert drawn[0] == "\u0633\ufefc\u0645 \u0628\ufefc\u062f", (page, reader, drawn[0])


@pytest.fixture(scope="module")
def shared_space_fonts(tmp_path_factory):
    """A font folder holding DejaVu Sans cut to a few letters, whose charmap gives U+00A0 the space
    glyph, as many fonts do."""
    subset = pytest.importorskip("fontTools.subset")
    from fontTools.ttLib import TTFont
    font = TTFont(os.path.join(FONTS, "DejaVuSans.ttf"))
    options = subset.Options()
    options.notdef_outline = True
    cutter = subset.Subsetter(options)
    cutter.populate(text="Price list and more")
    cutter.subset(font)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap[0xA0] = table.cmap[0x20]
    folder = tmp_path_factory.mktemp("shared-space")
    font.save(str(folder / "SharedSpace.ttf"))
    return str(folder)


def shown_characters(pdf, tmp_path):
    """Per page, the characters of the glyphs shown with hexadecimal codes (the inserted text), as
    the file's ToUnicode maps give them, read with qpdf (streams decoded)."""
    source, plain = tmp_path / "shown.pdf", tmp_path / "shown-qdf.pdf"
    source.write_bytes(pdf)
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(source), str(plain)], check=True)
    text = plain.read_bytes().decode("latin-1")
    to_unicode = {}
    for first, last, target in re.findall(r"<([0-9A-F]{4})> <([0-9A-F]{4})> <([0-9A-F]{4,})>", text):
        assert first == last
        to_unicode[int(first, 16)] = chr(int(target, 16))
    for code, target in re.findall(r"^<([0-9A-F]{4})> <([0-9A-F]{4,})>$", text, re.M):
        to_unicode[int(code, 16)] = chr(int(target, 16))
    pieces = re.split(r"%% Contents for page (\d+)", text)[1:]
    shown = collections.defaultdict(str)
    for page, piece in zip(pieces[0::2], pieces[1::2]):
        codes = re.findall(r"<([0-9A-Fa-f]{4})> Tj", piece)
        shown[int(page) - 1] += "".join(to_unicode[int(code, 16)] for code in codes)
    return shown


# Requests drawing U+00A0 and plain spaces with a font that draws both with its space glyph.
NO_BREAK_SPACES = [
    {"0": ["Price\u00a0list"]},
    {"0": ["Price\u00a0list", "and more"]},
    {"0": ["and more", "Price\u00a0list and more\u00a0"]},
    {"0": ["and more"], "1": ["Price\u00a0list"]},
    {"0": ["Price\u00a0list"], "1": ["and more"]},
]


@pytest.mark.parametrize("texts", NO_BREAK_SPACES)
def test_no_break_space_drawn_with_the_space_glyph_reads_back(texts, shared_space_fonts, tmp_path):
    # U+00A0 reads back as U+00A0 and a space as a space, on every page, whichever the font draws
    # first: each gets a code of its own, which draws the one glyph. pdftotext and mutool read any
    # U+00A0 as a space (a WinAnsi code 0xA0 too): the file's own maps are read with qpdf instead.
    document = corvane_core.Document(simple_pdf([(b"", b"Kept"), (b"", b"Other")]))
    request = {page: [item(text, [72, 72 + 40 * k, 500, 100 + 40 * k]) for k, text in enumerate(items)]
               for page, items in texts.items()}
    out = insert(document, request, shared_space_fonts)
    qpdf_check(out, tmp_path)
    result = corvane_core.Document(out)
    shown = shown_characters(out, tmp_path)
    for page, items in texts.items():
        lines = result.get_text_plain(int(page)).splitlines()
        for text in items:
            assert text in lines, (page, text, lines)
        assert shown[int(page)] == "".join(items), (page, shown)
    # Drawn as the same request with plain spaces: the one glyph, every pixel alike.
    spaced = {page: [dict(entry, text=entry["text"].replace("\u00a0", " ")) for entry in items]
              for page, items in request.items()}
    expected = insert(document, spaced, shared_space_fonts)
    for page in texts:
        assert redaction_checks.pixels_changed_outside(expected, out, int(page), []) == {"pdftoppm": 0, "mutool": 0}
        assert pdftotext(qpdf_check(out, tmp_path), int(page)) == pdftotext(qpdf_check(expected, tmp_path), int(page))


@pytest.mark.parametrize("texts", [["Caf\u00e9 menu", "Cafe\u0301 menu"], ["Cafe\u0301 menu", "Caf\u00e9 menu"]])
def test_one_glyph_drawn_for_different_characters_reads_back_as_each(texts, tmp_path):
    # The font draws a precomposed letter and the letter with its combining accent with one glyph:
    # each reads back as typed, in every reader, whichever comes first.
    out = insert(corvane_core.Document(simple_pdf([(b"", b"Kept")])),
                 {"0": [item(text, [72, 72 + 40 * k, 500, 100 + 40 * k]) for k, text in enumerate(texts)]})
    path = qpdf_check(out, tmp_path)
    for reader in (corvane_core.Document(out).get_text_plain(0), pdftotext(path, 0), mutool_text(path, 0)):
        lines = [line.strip() for line in reader.splitlines() if line.strip()]
        assert lines == ["Kept"] + texts, lines


@pytest.fixture(scope="module")
def real_document(tmp_path_factory):
    if not os.path.exists(REAL_PDF):
        pytest.fail("missing %s: run scripts/setup.sh" % REAL_PDF)
    # Pages 2 and 4 (indexes 1 and 3) turned by /Rotate 90.
    path = tmp_path_factory.mktemp("real") / "rotated.pdf"
    subprocess.run(["qpdf", REAL_PDF, "--rotate=+90:2,4", str(path)], check=True)
    return path


def inside(box, rect, size):
    # Horizontally to within a point; vertically the character box is the font's ascent and
    # descent around a baseline placed 0.8 size below the top, so it may stand out by a little.
    slack = 0.3 * size
    return (box[0] >= rect[0] - 1 and box[2] <= rect[2] + 1 and
            box[1] >= rect[1] - slack and box[3] <= rect[3] + slack)


REAL_ITEMS = {
    0: item("Inserted Latin line", [72, 40, 400, 70], size=14),
    1: item("This wrapped paragraph runs over several lines\nof the rectangle it is given", [60, 40, 300, 120],
            size=12, multiline=True),
    2: item("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", [72, 40, 400, 70], size=16),
    3: item("\u4e2d\u6587\u6587\u672c", [72, 40, 400, 70], size=16),
    4: item("\u0645\u0631\u062d\u0628\u0627", [72, 40, 400, 70], size=16),
    5: item("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u0420\u0443\u0441\u0441\u043a\u0438\u0439",
            [72, 40, 400, 70], size=12),
}


# One element of /ID: a hexadecimal string, or a literal one (with escapes) where the writer
# found the bytes printable enough.
FILE_ID_STRING = rb"(?:<[0-9A-Fa-f]*>|\((?:\\.|[^\\)])*\))"


def without_file_id(data):
    return re.sub(rb"/ID\s*\[\s*" + FILE_ID_STRING + rb"\s*" + FILE_ID_STRING + rb"\s*\]", b"/ID[]", data, flags=re.S)


def words_of(text):
    # Arabic glyphs read back through their presentation forms (the font's charmap gives each
    # shaped glyph that code): compare in compatibility form.
    return unicodedata.normalize("NFKC", text).replace("\n", " ").split()


def test_real_document(real_document, tmp_path):
    source = corvane_core.Document(str(real_document))
    before = [source.get_text_plain(i) for i in range(source.page_count())]
    request = {str(page): [entry] for page, entry in REAL_ITEMS.items()}
    out = insert(source, request)
    # From a path and from bytes: the same result, up to the file identifier that each save
    # writes anew.
    assert without_file_id(insert(corvane_core.Document(real_document.read_bytes()), request)) == without_file_id(out)

    path = qpdf_check(out, tmp_path)
    result = corvane_core.Document(out)
    assert result.page_count() == source.page_count()
    for page in range(result.page_count()):
        text = result.get_text_plain(page)
        if page not in REAL_ITEMS:
            assert text == before[page]
            continue
        # Every original word is still there; the inserted text reads back in logical order.
        remaining = text
        for word in words_of(before[page]):
            assert word in remaining
        expected = REAL_ITEMS[page]["text"]
        assert " ".join(words_of(expected)) in " ".join(words_of(text)), (page, text[:300])
        judged = pdftotext(path, page).replace("\u202b", "").replace("\u202c", "")
        assert " ".join(words_of(expected)) in " ".join(words_of(judged)), (page, judged[:200])

        # The inserted characters lie inside their rectangle as drawn.
        rect = REAL_ITEMS[page]["rect"]
        inserted = set(unicodedata.normalize("NFKC", expected)) - {" "}
        boxes = [char["bbox"] for block in result.get_rawdict(page)["blocks"] for line in block["lines"]
                 for span in line["spans"] for char in span["chars"]
                 if unicodedata.normalize("NFKC", char["c"]) in inserted and "+" in span["font"]]
        assert boxes, page
        if not REAL_ITEMS[page].get("multiline"):
            assert all(inside(box, rect, REAL_ITEMS[page]["size"]) for box in boxes), (page, boxes[:3], rect)
        else:
            assert all(box[0] >= rect[0] - 2 and box[2] <= rect[2] + 2 for box in boxes)


def dark_pixels(samples, stride, channels, box):
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if samples[y * stride + x * channels] < 128)


@pytest.mark.parametrize("page", [0, 1])  # page 1 is turned by /Rotate 90
def test_real_document_shows_ink(real_document, tmp_path, page):
    rect = [72, 40, 300, 90]
    source = corvane_core.Document(str(real_document))
    out = insert(source, {str(page): [item("INK", rect, size=40)]})
    box = (rect[0] + 3, rect[1] + 5, rect[0] + 100, rect[3] - 5)
    before = source.render_page(page)
    image = corvane_core.Document(out).render_page(page)
    assert (image["width"], image["height"]) == (before["width"], before["height"])
    inked = dark_pixels(image["samples"], image["stride"], image["channels"], box)
    assert inked > dark_pixels(before["samples"], before["stride"], before["channels"], box) + 200

    # pdftoppm sees the same.
    path = tmp_path / "ink.pdf"
    path.write_bytes(out)
    subprocess.run(["pdftoppm", "-f", str(page + 1), "-l", str(page + 1), "-r", "72", "-gray", str(path),
                    str(tmp_path / "page")], check=True)
    pgm = next(tmp_path.glob("page*.pgm")).read_bytes()
    header = pgm.split(b"\n", 3)
    width = int(header[1].split()[0])
    assert dark_pixels(header[3], width, 1, box) > 200


def test_text_inserted_on_a_page_listed_twice_shows_on_both_occurrences():
    # The occurrences share one page object: the items asked on either are written into its one
    # new content, so both show on each occurrence in every reader, and the pages beside keep theirs.
    objects = page_tree([(b"", b"Page %d" % i) for i in range(3)])
    objects[2] = objects[2].replace(b"/Kids [10 0 R 12 0 R 14 0 R] /Count 3", b"/Kids [10 0 R 12 0 R 12 0 R 14 0 R] /Count 4")
    pdf = classic_file(objects, b"/Root 1 0 R")
    request = {"1": [{"text": "First", "rect": [72, 200, 300, 240], "color": [0, 0, 0]}],
               "2": [{"text": "Second", "rect": [72, 300, 300, 340], "color": [0, 0, 0]}]}
    out = corvane_core.Document(pdf).insert_text_to_pages_json(json.dumps(request))
    expected = [["Page", "0"], ["Page", "1", "First", "Second"], ["Page", "1", "First", "Second"], ["Page", "2"]]
    assert [redaction_checks.pdftotext(out, page).split() for page in range(4)] == expected
    assert [corvane_core.Document(out).get_text_plain(page).split() for page in range(4)] == expected
    # qpdf warns of the page listed twice, in the input as in the output (which is written anew).
    def warnings(data):
        return [re.sub(r" at offset \d+", "", line) for line in redaction_checks.qpdf_warnings(data)]
    assert warnings(out) == warnings(pdf) != []


def test_a_page_whose_kid_names_no_object_is_refused(tmp_path):
    # The second kid names no object: this module reads it as an empty page, which has no object
    # to take new content. The call fails rather than write the text where no page draws it.
    objects = page_tree([(b"", b"First page")])
    objects[2] = objects[2].replace(b"/Kids [10 0 R] /Count 1", b"/Kids [10 0 R 40 0 R] /Count 2")
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    assert document.page_count() == 2
    request = '{"1": [{"text": "Added", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]}'
    with pytest.raises(RuntimeError, match=r"^Cannot insert text: page 1 has no page object that can be written$"):
        document.insert_text_to_pages_json(request)
    out = tmp_path / "out.pdf"
    out.write_bytes(document.insert_text_to_pages_json(request.replace('"1"', '"0"')))
    assert pdftotext(str(out), 0).split()[-1] == "Added"


def test_entries_added_after_a_last_key_without_value_keep_their_pairs(tmp_path):
    # The page dictionary's last key has no value: the /Resources and /Contents written after it
    # must not pair up with it, or readers lose the new content and draw no inserted text.
    objects = page_tree([(b"", b"Old")])
    objects[10] = b"<< /Type /Page /Parent 2 0 R /TyR >>"
    pdf = classic_file(objects, b"/Root 1 0 R")
    out = tmp_path / "out.pdf"
    request = '{"0": [{"text": "Added", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]}'
    out.write_bytes(corvane_core.Document(pdf).insert_text_to_pages_json(request))
    assert pdftotext(out, 0).split() == ["Added"]
    assert mutool_text(out, 0).split() == ["Added"]
    redaction_checks.check_qpdf_accepts(pdf, out.read_bytes())


@pytest.mark.parametrize("resources, extra", [
    # The inline font dictionary ends with a key without a value.
    (b"<< /Font << /F1 3 0 R /F9 >> >>", {}),
    # The inline resources do: the /Font added after it must not be taken as its value.
    (b"<< /ProcSet >>", {}),
    # A resources object's inline font dictionary does.
    (b"20 0 R", {20: b"<< /Font << /F1 3 0 R /F9 >> >>"}),
])
def test_fonts_added_after_a_last_key_without_value_keep_their_pairs(tmp_path, resources, extra):
    objects = page_tree([(b"", b"Old")])
    objects[10] = b"<< /Type /Page /Parent 2 0 R /Resources " + resources + b" /Contents 11 0 R >>"
    objects.update(extra)
    pdf = classic_file(objects, b"/Root 1 0 R")
    out = tmp_path / "out.pdf"
    request = '{"0": [{"text": "Added", "rect": [72, 200, 300, 230], "color": [0, 0, 0]}]}'
    out.write_bytes(corvane_core.Document(pdf).insert_text_to_pages_json(request))
    assert "Added" in pdftotext(out, 0).split()
    assert "Added" in mutool_text(out, 0).split()
    redaction_checks.check_qpdf_accepts(pdf, out.read_bytes())
