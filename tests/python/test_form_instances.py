"""Redaction of Forms drawn more than once: a rectangle over one drawing removes glyphs from that
drawing only (it gets a Form of its own), every other drawing and page keeps every glyph where it
was, the original Form stays in the file exactly when something still draws it, and Forms start
with the text state of the content that draws them, in extraction and redaction alike."""
import re
import subprocess
import tempfile
import zlib

import pytest

import corvane_core
from conftest import classic_file, stream
from redaction_checks import (check_layout_kept, check_qpdf_accepts, decoded, pdftotext, pixels_changed_outside, qpdf_status,
                              raw_chars, rect_around, shown_bytes)

SECRET = b"SECRET42"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
FONTS = b"/Font << /F1 3 0 R >>"


def form(content, resources=FONTS, extra=b""):
    entries = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + extra
    if resources is not None:
        entries += b" /Resources << " + resources + b" >>"
    return stream(entries, content)


def document_of(pages, forms, page_resources=FONTS + b" /XObject << /Fm 20 0 R >>", extra=None,
                inherited_resources=False):
    """Pages 10, 12, ... with contents 11, 13, ...; Forms and extra objects by number."""
    kids = b" ".join(b"%d 0 R" % (10 + 2 * i) for i in range(len(pages)))
    tree = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 612 792]" % len(pages)
    if inherited_resources:
        tree += b" /Resources << " + page_resources + b" >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: tree + b" >>", 3: FONT}
    for i, page in enumerate(pages):
        content, entries = page if isinstance(page, tuple) else (page, b"")
        own = b"" if inherited_resources else b" /Resources << " + page_resources + b" >>"
        objects[10 + 2 * i] = b"<< /Type /Page /Parent 2 0 R" + own + b" /Contents %d 0 R " % (11 + 2 * i) + entries + b">>"
        objects[11 + 2 * i] = stream(b"", content)
    objects.update(forms)
    objects.update(extra or {})
    return classic_file(objects, b"/Root 1 0 R")


STAMP = {20: form(b"BT /F1 14 Tf 72 700 Td (Stamp SECRET42 text) Tj ET")}
TWICE = b"q /Fm Do Q q 1 0 0 1 0 -300 cm /Fm Do Q"


def latest_object(pdf, number):
    """The text of the last written version of an object."""
    start = [m.end() for m in re.finditer(rb"(?<![0-9])%d 0 obj" % number, pdf)][-1]
    return pdf[start:pdf.index(b"endobj", start)]


def stream_data(pdf, number):
    body = latest_object(pdf, number)
    begin = body.index(b"stream") + len(b"stream")
    return decoded(body[begin:body.rindex(b"endstream")].strip(b"\r\n"))


def drawn_objects(pdf, page_number):
    """The object numbers a page's content draws with Do, in order."""
    page = latest_object(pdf, page_number)
    xobjects = re.search(rb"/XObject\s*<<(.*?)>>", page, re.S)
    if xobjects is None:  # resources of their own object, or of the tree
        shared = re.search(rb"/Resources\s+(\d+)\s+0\s+R", page)
        holder = latest_object(pdf, int(shared.group(1)) if shared else 2)
        xobjects = re.search(rb"/XObject\s*<<(.*?)>>", holder, re.S)
    names = dict(re.findall(rb"/([^\s/<>\[\]()]+)\s+(\d+)\s+0\s+R", xobjects.group(1)))
    contents = int(re.search(rb"/Contents\s+(\d+)", page).group(1))
    return [int(names[name]) for name in re.findall(rb"/([^\s/]+)\s+Do", stream_data(pdf, contents))]


def rendering(pdf, page):
    """Gray samples of the page at 36 dpi: (width, height, bytes)."""
    with tempfile.TemporaryDirectory() as folder:
        path = folder + "/in.pdf"
        with open(path, "wb") as handle:
            handle.write(pdf)
        subprocess.run(["pdftoppm", "-q", "-r", "36", "-gray", "-f", str(page + 1), "-l", str(page + 1),
                        "-singlefile", path, folder + "/out"], check=True)
        data = open(folder + "/out.pgm", "rb").read()
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+255\s", data)
    return int(header.group(1)), int(header.group(2)), data[header.end():]


def assert_rendered_alike(before, after, page, rect=None):
    """Renderings equal, except within the rectangle (view points, with a margin) when given."""
    width, height, old = rendering(before, page)
    _, _, new = rendering(after, page)
    scale = 36 / 72
    for y in range(height):
        for x in range(width):
            if rect is not None and rect[0] - 4 <= x / scale <= rect[2] + 4 and rect[1] - 8 <= y / scale <= rect[3] + 8:
                continue
            assert old[y * width + x] == new[y * width + x], (page, x, y)


def words(document, page):
    return [(c, tuple(round(v, 2) for v in origin)) for c, origin, _ in raw_chars(document, page) if not c.isspace()]


def test_one_drawing_loses_its_glyphs_and_every_other_drawing_keeps_them():
    """Page 0 draws the stamp twice, page 1 once, page 2 not at all; the rectangle covers the
    secret of page 0's first drawing."""
    pdf = document_of([TWICE, b"/Fm Do", b"BT /F1 12 Tf 72 500 Td (Plain page) Tj ET"], STAMP)
    document = corvane_core.Document(pdf)
    rect = rect_around(document, 0, "SECRET42")
    out = document.redact_pages_bytes({0: [rect]})
    assert document.redact_pages_bytes({0: [rect]}) == out
    result = corvane_core.Document(out)
    status, report = qpdf_status(out)
    assert status == 0, report

    # Page 0: the first drawing lost the secret, the second kept every glyph in its place.
    assert result.get_text_plain(0).split() == ["Stamp", "text", "Stamp", "SECRET42", "text"]
    assert pdftotext(out, 0).split() == ["Stamp", "text", "Stamp", "SECRET42", "text"]
    check_layout_kept(raw_chars(document, 0), raw_chars(result, 0), [rect])
    # The other pages are untouched, in text, positions and rendering.
    for page in (1, 2):
        assert words(result, page) == words(document, page)
        assert pdftotext(out, page) == pdftotext(pdf, page)
        assert_rendered_alike(pdf, out, page)
    assert_rendered_alike(pdf, out, 0, rect)

    # The redacted drawing names a Form of its own without the secret; the second still draws
    # the original, which the earlier revision keeps whole.
    first, second = drawn_objects(out, 10)
    assert second == 20 and first != 20
    assert SECRET not in shown_bytes(stream_data(out, first)) and b"Stamp" in shown_bytes(stream_data(out, first))
    assert SECRET not in stream_data(out, 11) and SECRET not in stream_data(out, int(
        re.search(rb"/Contents\s+(\d+)", latest_object(out, 10)).group(1)))
    assert b"(Stamp SECRET42 text)" in out[:len(pdf)]
    assert drawn_objects(out, 12) == [20]


@pytest.mark.parametrize("pages", [{0: "first"}, {0: "both", 1: "first"}])
def test_drawings_that_lose_the_same_glyphs_share_one_form(pages):
    """Every drawing loses the secret: one rewritten Form serves them all, it takes the original's
    object (nothing draws the original any more), and no revision holds the secret."""
    pdf = document_of([TWICE, b"/Fm Do"], STAMP)
    document = corvane_core.Document(pdf)
    rects = {}
    for page in pages:
        chars = raw_chars(document, page)
        # The secret of every drawing of the page: a rectangle around each occurrence.
        text = "".join(c for c, _, _ in chars)
        rects[page] = []
        for start in [m.start() for m in re.finditer("SECRET42", text)]:
            boxes = [b for _, _, b in chars[start:start + 8]]
            middle = (boxes[0][1] + boxes[0][3]) / 2
            rects[page].append((boxes[0][0] + 0.5, middle - 2, boxes[-1][2] - 0.5, middle + 2))
    if len(pages) == 1:
        pdf = document_of([TWICE], STAMP)
        document = corvane_core.Document(pdf)
    out = document.redact_pages_bytes(rects)
    result = corvane_core.Document(out)
    assert qpdf_status(out)[0] == 0
    for page in rects:
        assert "SECRET42" not in result.get_text_plain(page) and "Stamp" in result.get_text_plain(page)
        assert set(drawn_objects(out, 10 + 2 * page)) == {20}
    assert SECRET not in out
    assert "SECRET42" not in pdftotext(out[:len(pdf)])


@pytest.mark.parametrize("own_resources", [True, False])
def test_forms_inside_forms_get_instances_at_every_level(own_resources):
    """An outer Form draws the stamp; both pages draw the outer Form. Redacting page 0 gives it an
    outer Form of its own that draws a stamp of its own; page 1 and the originals stay."""
    inner_name = b"/XObject << /In 20 0 R >> "
    outer_resources = inner_name + FONTS if own_resources else None
    page_resources = FONTS + b" /XObject << /Out 21 0 R" + (b"" if own_resources else b" /In 20 0 R") + b" >>"
    forms = {20: STAMP[20],
             21: form(b"q 1 0 0 1 0 -100 cm /In Do Q BT /F1 10 Tf 72 650 Td (Outer words) Tj ET", outer_resources)}
    pdf = document_of([b"/Out Do", b"/Out Do"], forms, page_resources=page_resources,
                      inherited_resources=not own_resources)
    document = corvane_core.Document(pdf)
    rect = rect_around(document, 0, "SECRET42")
    out = document.redact_pages_bytes({0: [rect]})
    result = corvane_core.Document(out)
    status, report = qpdf_status(out)
    assert status == 0, report
    assert result.get_text_plain(0).split() == [w for w in document.get_text_plain(0).split() if w != "SECRET42"]
    check_layout_kept(raw_chars(document, 0), raw_chars(result, 0), [rect])
    assert pdftotext(out, 0).split() == pdftotext(pdf, 0).replace("SECRET42", "").split()
    assert words(result, 1) == words(document, 1) and pdftotext(out, 1) == pdftotext(pdf, 1)
    assert_rendered_alike(pdf, out, 1)
    assert_rendered_alike(pdf, out, 0, rect)
    (outer,) = drawn_objects(out, 10)
    assert outer not in (20, 21) and drawn_objects(out, 12) == [21]
    # The outer instance keeps the outer Form's entries and names an inner instance.
    outer_text = latest_object(out, outer)
    assert b"/BBox [0 0 612 792]" in outer_text and b"Outer words" in shown_bytes(stream_data(out, outer))
    inner = [int(n) for n in re.findall(rb"(\d+) 0 R", outer_text) if int(n) not in (3, 20, 21)]
    assert inner and SECRET not in shown_bytes(stream_data(out, inner[0]))
    assert b"Stamp" in shown_bytes(stream_data(out, inner[0]))
    assert b"(Stamp SECRET42 text)" in out[:len(pdf)] and b"(Outer words)" in out[:len(pdf)]


@pytest.mark.parametrize("appearance", [True, False])
def test_a_form_an_annotation_still_shows_stays(appearance):
    """Page 0's only drawing of the stamp loses the secret. Page 1 has an annotation whose
    appearance draws the stamp: then the original stays as it was; without it, the rewritten
    stamp takes the original's place and the earlier revision no longer holds the secret."""
    annotation = {30: b"<< /Type /Annot /Subtype /Stamp /Rect [0 0 612 792] /AP << /N 31 0 R >> >>",
                  31: form(b"/Fm Do", b"/XObject << /Fm 20 0 R >>")}
    second = (b"BT /F1 12 Tf 72 500 Td (Other page) Tj ET", b"/Annots [30 0 R] " if appearance else b"")
    pdf = document_of([b"/Fm Do", second], STAMP, extra=annotation)
    document = corvane_core.Document(pdf)
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "SECRET42")]})
    assert qpdf_status(out)[0] == 0
    assert corvane_core.Document(out).get_text_plain(0).split() == ["Stamp", "text"]
    assert (b"(Stamp SECRET42 text)" in out[:len(pdf)]) == appearance
    assert drawn_objects(out, 10) != [20] if appearance else drawn_objects(out, 10) == [20]
    if appearance:
        assert_rendered_alike(pdf, out, 1)


# Page 1 draws the stamp otherwise than by a Do of its own content, or only names what would draw
# it; both pages read one resources dictionary that names all of it.
REACHING_RESOURCES = (FONTS + b" /XObject << /Fm 20 0 R >> /ExtGState << /GS1 << /SMask << /Type /Mask "
                      b"/S /Luminosity /G 31 0 R >> >> /GS2 36 0 R >> /Pattern << /P1 33 0 R >> "
                      b"/Font << /F1 3 0 R /F3 34 0 R /F4 38 0 R >>")
DRAWS_STAMP = b"/XObject << /Fm 20 0 R >>"
REACHING_OBJECTS = {
    31: form(b"/Fm Do", DRAWS_STAMP, b"/Group << /S /Transparency /CS /DeviceGray >>"),
    32: stream(b"", b"0 0 d0 /Fm Do"),
    33: stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 612 792] /XStep 612 "
               b"/YStep 792 /Resources << " + DRAWS_STAMP + b" >>", b"/Fm Do"),
    34: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 612 792] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 "
        b"/LastChar 97 /Widths [0] /Encoding << /Differences [97 /a] >> /CharProcs << /a 32 0 R >> "
        b"/Resources << " + DRAWS_STAMP + b" >> >>",
    # A soft mask whose group sets that mask again, and a Type 3 glyph that shows itself.
    35: form(b"/GS2 gs 0 0 9 9 re f", b"/ExtGState << /GS2 36 0 R >>"),
    36: b"<< /SMask << /Type /Mask /S /Luminosity /G 35 0 R >> >>",
    37: stream(b"", b"0 0 d0 BT /F4 1 Tf (a) Tj ET"),
    38: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [1 0 0 1 0 0] /FirstChar 97 /LastChar 97 "
        b"/Widths [0] /Encoding << /Differences [97 /a] >> /CharProcs << /a 37 0 R >> "
        b"/Resources << /Font << /F4 38 0 R >> >> >>",
}


@pytest.mark.parametrize("page_1, stays", [
    (b"q /GS1 gs 0 0 612 792 re f Q", True),                       # a soft mask's group draws it
    (b"BT /F3 1 Tf 0 0 Td (a) Tj ET", True),                        # a Type 3 glyph draws it
    (b"/Pattern cs /P1 scn 0 0 612 792 re f", True),                # a pattern cell draws it
    (b"BT /F1 12 Tf 72 500 Td (Other page) Tj ET", False),          # all of it only named
    (b"q /GS2 gs 0 0 9 9 re f Q BT /F4 1 Tf (a) Tj ET", False),     # what draws itself, not the stamp
], ids=["soft mask", "Type 3 glyph", "pattern cell", "named only", "drawn inside themselves"])
def test_a_form_stays_where_something_still_draws_it(page_1, stays):
    """Page 0's only drawing of the stamp loses the secret; what page 1 does decides whether the
    original stays: a resources dictionary that names a graphics state, a font or a pattern
    leading to the stamp draws nothing by naming it."""
    pdf = document_of([b"/Fm Do", page_1], STAMP, REACHING_RESOURCES, REACHING_OBJECTS)
    document = corvane_core.Document(pdf)
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "SECRET42")]})
    check_qpdf_accepts(pdf, out)
    assert corvane_core.Document(out).get_text_plain(0).split() == ["Stamp", "text"]
    assert "SECRET42" not in pdftotext(out, 0)
    assert (b"(Stamp SECRET42 text)" in out[:len(pdf)]) == stays
    assert pdftotext(out, 1) == pdftotext(pdf, 1)
    assert pixels_changed_outside(pdf, out, 1, []) == {"pdftoppm": 0, "mutool": 0}


def pdftotext_words(pdf):
    """(word, x0, y0, x1, y1) of pdftotext's word boxes on the first page."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        html = subprocess.run(["pdftotext", "-q", "-bbox", "-f", "1", "-l", "1", handle.name, "-"],
                              capture_output=True).stdout.decode()
    return [(w, float(a), float(b), float(c), float(d)) for a, b, c, d, w in
            re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', html)]


@pytest.mark.parametrize("state, form_text", [
    (b"/F1 30 Tf", b"(AB CD) Tj"),
    (b"/F1 12 Tf 20 Tc", b"(AB CD) Tj"),
    (b"/F1 12 Tf 60 Tw", b"(AB CD) Tj"),
    (b"/F1 12 Tf 250 Tz", b"(AB CD) Tj"),
    (b"/F1 12 Tf 120 Ts", b"(AB CD) Tj"),
    (b"/F1 12 Tf 80 TL", b"(AB) Tj T* (CD) Tj"),
    (b"/F1 12 Tf 3 Tr", b"(AB CD) Tj"),
], ids=["font and size", "character spacing", "word spacing", "scaling", "rise", "leading", "render mode"])
def test_forms_take_the_text_state_of_their_drawing(state, form_text):
    """The Form sets no text state of its own: extraction places its glyphs with the state set
    before the Do, as pdftotext does, and redaction removes the glyphs under the rectangle there."""
    forms = {20: form(b"BT 72 600 Td " + form_text + b" ET", FONTS)}
    pdf = document_of([b"BT " + state + b" ET /Fm Do"], forms)
    document = corvane_core.Document(pdf)
    assert "".join(document.get_text_plain(0).split()) == "ABCD"
    mine = rect_around(document, 0, "CD")
    if b"3 Tr" not in state:  # invisible text: pdftotext leaves it out
        boxes = [w for w in pdftotext_words(pdf) if set(w[0]) <= set("CD")]
        theirs = ("CD", min(b[1] for b in boxes), min(b[2] for b in boxes), max(b[3] for b in boxes),
                  max(b[4] for b in boxes))
        assert theirs[1] < (mine[0] + mine[2]) / 2 < theirs[3]
        assert theirs[2] < (mine[1] + mine[3]) / 2 < theirs[4]
    out = document.redact_pages_bytes({0: [mine]})
    result = corvane_core.Document(out)
    assert qpdf_status(out)[0] == 0
    assert "".join(result.get_text_plain(0).split()) == "AB"
    before = [w for w in words(document, 0) if w[0] in "AB"]
    assert [w for w in words(result, 0)] == before
    if b"3 Tr" not in state:
        assert "".join(pdftotext(out).split()) == "AB"


def report_pdf(pages=6):
    """As report generators write them: every page draws one header Form through one resources
    dictionary that all pages share, then its own body text; the header's stream is compressed."""
    kids = b" ".join(b"%d 0 R" % (10 + 2 * i) for i in range(pages))
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [" + kids + b"] /Count %d /MediaBox [0 0 612 792] >>" % pages, 3: FONT,
               5: b"<< /Font << /F1 3 0 R >> /XObject << /Hdr 40 0 R >> /ProcSet [/PDF /Text] >>",
               40: stream(b"/Type /XObject /Subtype /Form /BBox [0 740 612 792] /Resources 5 0 R /Filter /FlateDecode",
                          zlib.compress(b"BT /F1 9 Tf 72 760 Td (Quarterly report CLIENT-7781 restricted) Tj ET "
                                        b"0.5 w 72 752 m 540 752 l S"))}
    for i in range(pages):
        objects[10 + 2 * i] = b"<< /Type /Page /Parent 2 0 R /Resources 5 0 R /Contents %d 0 R >>" % (11 + 2 * i)
        objects[11 + 2 * i] = stream(b"", b"q /Hdr Do Q BT /F1 12 Tf 72 600 Td (Body of page %d) Tj ET" % (i + 1))
    return classic_file(objects, b"/Root 1 0 R")


def test_a_header_form_keeps_its_text_on_the_pages_not_redacted():
    pdf = report_pdf()
    document = corvane_core.Document(pdf)
    rect = rect_around(document, 0, "CLIENT-7781")
    out = document.redact_pages_bytes({0: [rect]})
    result = corvane_core.Document(out)
    status, report = qpdf_status(out)
    assert status == 0, report
    assert "CLIENT-7781" not in result.get_text_plain(0) and "Quarterly report" in result.get_text_plain(0)
    assert "CLIENT-7781" not in pdftotext(out, 0)
    check_layout_kept(raw_chars(document, 0), raw_chars(result, 0), [rect])
    assert_rendered_alike(pdf, out, 0, rect)
    for page in range(1, 6):
        assert result.get_text_plain(page) == document.get_text_plain(page)
        assert words(result, page) == words(document, page)
        assert pdftotext(out, page) == pdftotext(pdf, page)
        assert_rendered_alike(pdf, out, page)
    # The shared resources stay as they were; page 0 has resources of its own.
    assert latest_object(out, 5) == latest_object(pdf, 5)
    assert b"/Resources 5 0 R" not in latest_object(out, 10)


def test_a_header_form_redacted_on_every_page_is_one_rewritten_form():
    pdf = report_pdf()
    document = corvane_core.Document(pdf)
    rect = rect_around(document, 0, "CLIENT-7781")
    out = document.redact_pages_bytes({page: [rect] for page in range(6)})
    result = corvane_core.Document(out)
    assert qpdf_status(out)[0] == 0
    for page in range(6):
        assert "CLIENT-7781" not in result.get_text_plain(page) and "Body of page" in result.get_text_plain(page)
        assert drawn_objects(out, 10 + 2 * page) == [40]
    assert b"CLIENT-7781" not in b"".join(decoded(s) for s in re.findall(rb"stream\r?\n(.*?)endstream", out, re.S))
    assert "CLIENT" not in pdftotext(out[:len(pdf)])


def test_replacement_text_goes_only_around_the_drawing_that_lost_a_glyph():
    """Each drawing of the stamp sits in a sequence with replacement text, and the stamp has one
    inside, named in its resources: the sequences of the redacted drawing lose theirs, those of
    the other drawing keep theirs."""
    stamp = form(b"/Span /Inner BDC BT /F1 14 Tf 72 700 Td (Stamp SECRET42 text) Tj ET EMC",
                 FONTS + b" /Properties << /Inner << /ActualText (Inner words) >> >>")
    page = (b"/Span << /ActualText (First stamp) >> BDC /Fm Do EMC "
            b"/Span << /ActualText (Second stamp) >> BDC q 1 0 0 1 0 -300 cm /Fm Do Q EMC")
    pdf = document_of([page], {20: stamp})
    document = corvane_core.Document(pdf)
    out = document.redact_pages_bytes({0: [rect_around(document, 0, "SECRET42")]})
    assert qpdf_status(out)[0] == 0
    content = stream_data(out, int(re.search(rb"/Contents\s+(\d+)", latest_object(out, 10)).group(1)))
    assert b"Second stamp" in shown_bytes(content) and b"First stamp" not in shown_bytes(content)
    first, second = drawn_objects(out, 10)
    assert second == 20 and b"Inner words" in latest_object(out, 20)
    assert b"ActualText" not in stream_data(out, first) and b"/Inner" not in stream_data(out, first)


def test_a_form_shows_the_inherited_font_even_where_its_resources_reuse_the_name():
    """The page selects F1 (Helvetica) and draws a Form whose resources call Courier F1 and which
    shows text without selecting a font: readers draw it in Helvetica, and so do extraction and
    redaction (measured in Courier, the last letter would lie 15 points further left)."""
    courier = b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"
    forms = {20: form(b"BT 72 600 Td (WWWWWW CD) Tj ET", b"/Font << /F1 4 0 R >>")}
    pdf = document_of([b"BT /F1 20 Tf ET /Fm Do"], forms, extra={4: courier})
    document = corvane_core.Document(pdf)
    (theirs,) = [w for w in pdftotext_words(pdf) if w[0] == "CD"]
    rect = rect_around(document, 0, "D")
    assert theirs[1] < (rect[0] + rect[2]) / 2 < theirs[3]
    out = document.redact_pages_bytes({0: [rect]})
    assert qpdf_status(out)[0] == 0
    assert corvane_core.Document(out).get_text_plain(0).split() == ["WWWWWW", "C"]
    assert pdftotext(out).split() == ["WWWWWW", "C"]


def mutool_text(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        return subprocess.run(["mutool", "draw", "-q", "-F", "txt", handle.name], capture_output=True).stdout.decode()


def test_forms_that_draw_each_other_stop_where_readers_stopped():
    # The page draws X1, which draws X0, which draws X1 again: readers stop at the repeated X1
    # and show "One Zero" once. The Forms that lose a glyph get instances; drawn from those, the
    # originals are no longer repeats of what draws them, so an instance stops where the chain
    # it replaces stopped, and no reader shows more text than before.
    xobjects = b" /XObject << /X0 20 0 R /X1 21 0 R >>"
    forms = {20: form(b"BT /F1 12 Tf 72 600 Td (Zero SECRET42) Tj ET /X1 Do", FONTS + xobjects),
             21: form(b"BT /F1 12 Tf 72 650 Td (One SECRET42) Tj ET 1 0 0 1 0 -10 cm /X0 Do", FONTS + xobjects)}
    pdf = document_of([b"/X1 Do"], forms, page_resources=FONTS + xobjects)
    readers = [lambda data: pdftotext(data).split(), lambda data: mutool_text(data).split()]
    for read in readers:
        assert sorted(read(pdf)) == sorted(["One", "SECRET42", "Zero", "SECRET42"])
    document = corvane_core.Document(pdf)
    for rect, kept in [(rect_around(document, 0, "SECRET42"), 3), (rect_around(document, 0, "One"), 3),
                       ((300, 300, 310, 310), 4)]:
        out = document.redact_pages_bytes({0: [rect]})
        for read in readers:
            shown = read(out)
            assert len(shown) == kept and all(shown.count(w) <= read(pdf).count(w) for w in shown), (rect, shown)
        check_qpdf_accepts(pdf, out)
