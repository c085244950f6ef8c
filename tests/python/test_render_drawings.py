"""Document.render_page and Document.get_drawings (through the PDFium layer)."""
import math
import os
import struct
import subprocess
import sys

import pytest

import corvane_core
from conftest import classic_file, simple_pdf, stream
from real_documents import LIBTASN1_MANUAL, real_pdf


def drawing_pdf(content, resources=b""):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Page /Parent 2 0 R /Resources << " + resources + b" >> /Contents 4 0 R >>",
        4: stream(b"", content),
    }
    return classic_file(objects, b"/Root 1 0 R")


@pytest.fixture
def page_file(tmp_path):
    def write(data, name="page.pdf"):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)
    return write


def test_render_page_defaults(three_pages):
    image = corvane_core.Document(three_pages).render_page()
    assert list(image) == ["width", "height", "channels", "stride", "samples"]
    assert (image["width"], image["height"], image["channels"], image["stride"]) == (612, 792, 4, 2448)
    assert len(image["samples"]) == 792 * 2448
    assert image["samples"][:4] == b"\xff\xff\xff\xff"  # unpainted: opaque white


@pytest.mark.parametrize("kwargs, size", [
    ({"scale": 2.0}, (1224, 1584)),
    ({"scale": 1, "clip": (0, 0, 100, 100)}, (100, 100)),
    ({"scale": 2, "clip": [100, 50, 0, 0]}, (200, 100)),
    ({"page_index": 2}, (792, 612)),  # /Rotate 90
])
def test_render_page_sizes(three_pages, kwargs, size):
    image = corvane_core.Document(three_pages).render_page(**kwargs)
    assert (image["width"], image["height"]) == size
    assert len(image["samples"]) == size[0] * size[1] * 4


@pytest.mark.parametrize("kwargs, error, message", [
    ({"scale": 0}, RuntimeError, "^scale must be > 0$"),
    ({"scale": math.nan}, RuntimeError, "^scale must be > 0$"),
    ({"page_index": 99}, RuntimeError, "^render_page_to_bytes failed: page_index out of range$"),
    ({"page_index": -1}, RuntimeError, "^render_page_to_bytes failed: page_index out of range$"),
    ({"scale": math.inf}, RuntimeError, "^render_page_to_bytes failed: FPDFBitmap_CreateEx failed: a bitmap of "
                                        "inf x inf pixels has a side longer than 65536 pixels$"),
    ({"scale": 1e9}, RuntimeError, "^render_page_to_bytes failed: FPDFBitmap_CreateEx failed: a bitmap of "
                                   "612000000000 x 792000000000 pixels has a side longer than 65536 pixels$"),
    ({"scale": 80}, RuntimeError, "^render_page_to_bytes failed: FPDFBitmap_CreateEx failed: a bitmap of "
                                   "48960 x 63360 pixels has 2\\^31 bytes or more \\(4 a pixel\\)$"),
    ({"clip": [1, 2, 3]}, RuntimeError, ""),
    ({"clip": "abcd"}, RuntimeError, ""),
    ({"page_index": 1.0}, TypeError, "incompatible function arguments"),
    ({"scale": "2"}, TypeError, "incompatible function arguments"),
])
def test_render_page_errors(three_pages, kwargs, error, message):
    with pytest.raises(error, match=message):
        corvane_core.Document(three_pages).render_page(**kwargs)


def test_render_page_of_a_path_document_reads_the_bytes_it_opened(page_file, three_pages):
    # Once the file is gone, the document renders from its own copy of the bytes.
    path = page_file(three_pages)
    document = corvane_core.Document(path)
    before = document.render_page(0, 0.5)
    assert before["width"] == 306
    os.remove(path)
    assert document.render_page(0, 0.5) == before


def test_render_page_of_an_encrypted_file_needs_its_password(tmp_path, three_pages):
    plain, locked = tmp_path / "plain.pdf", tmp_path / "locked.pdf"
    plain.write_bytes(three_pages)
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--", str(plain), str(locked)], check=True)
    document = corvane_core.Document(locked.read_bytes())
    with pytest.raises(RuntimeError, match="^render_page_to_bytes failed: FPDF_LoadDocument failed, error=4: "
                                           "a password is needed$"):
        document.render_page(0)


def read_ppm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), data[at + 1:]


def test_render_page_matches_pdftoppm_on_a_real_document(tmp_path):
    path = real_pdf(LIBTASN1_MANUAL)
    image = corvane_core.Document(path).render_page(1, 1.0)
    subprocess.run(["pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-singlefile", path, str(tmp_path / "ref")],
                   check=True)
    width, height, rgb = read_ppm(tmp_path / "ref.ppm")
    assert (width, height) == (image["width"], image["height"])
    samples = image["samples"]
    differences = [sum(abs(a - b) for a, b in zip(samples[c::4], rgb[c::3])) / (width * height) for c in range(3)]
    print("mean absolute difference per channel (R, G, B):", [round(d, 3) for d in differences])
    assert max(differences) < 10
    assert set(samples[3::4]) == {255}
    # Text is drawn: a good share of the page is dark ink.
    dark = sum(1 for value in samples[0::4] if value < 128)
    assert dark > 0.005 * width * height


def mutool_pixels(path, scale):
    """mutool draw's page 1 at `scale` x 72 dpi: width, height and RGB rows."""
    ppm = subprocess.run(["mutool", "draw", "-q", "-F", "ppm", "-o", "-", "-r", str(72 * scale), path, "1"],
                         capture_output=True, check=True).stdout
    fields = ppm.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), fields[4]


def small_text_page(box, rotate):
    """Lines of 5 to 9 pt text across a page whose size is not whole points, to its right edge."""
    lines = b"".join(b"BT /F1 %d Tf %d %d Td (Small text drawn heavier or drifting to the right edge) Tj ET " % (
        5 + i % 5, 8 + 40 * (i % 4), 30 + 23 * i) for i in range(30))
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Rotate %d /Resources << /Font << /F1 5 0 R >> >> "
           b"/Contents 4 0 R >>" % (box, rotate),
        4: stream(b"", lines + b"0.2 w 1 1 m 590 835 l S"),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("box, rotate", [(b"0 0 595.276 841.89", 0), (b"0 0 595.276 841.89", 90),
                                         (b"0.3 0.6 612.4 792.45", 0)])
@pytest.mark.parametrize("scale", [1.0, 0.5, 1.5, 0.3])
def test_render_page_draws_the_pixels_mutool_draws(page_file, box, rotate, scale):
    # A page whose size in pixels is not whole was squeezed onto the pixels the bitmap has (595
    # for 595.28 points at 72 dpi): the text moved by up to a pixel towards the right edge and
    # came out heavier than mutool draws it. It is drawn at the scale asked now: the bitmap's
    # width x height (the page's size rounded to the nearest pixel) holds mutool's pixels, a
    # window of it the same pixels.
    path = page_file(small_text_page(box, rotate))
    document = corvane_core.Document(path)
    image = document.render_page(0, scale)
    width, height, rgb = mutool_pixels(path, scale)
    page_width, page_height = document.page_rect(0)[2:]
    assert (image["width"], image["height"]) == (round(scale * page_width), round(scale * page_height))
    assert width - 1 <= image["width"] <= width and height - 1 <= image["height"] <= height
    samples = image["samples"]
    rows = [bytes(v for i, v in enumerate(samples[y * image["stride"]:(y + 1) * image["stride"]]) if i % 4 != 3)
            for y in range(image["height"])]
    assert rows == [rgb[3 * width * y:3 * (width * y + image["width"])] for y in range(image["height"])]
    assert any(value < 128 for value in samples[0::4])
    # A window at the right edge has the same pixels as the whole page there.
    x0, y0 = page_width - 60, 100
    window = document.render_page(0, scale, (x0, y0, page_width, y0 + 60))
    left, top = math.floor(scale * x0), math.floor(scale * y0)
    assert [window["samples"][r * window["stride"]:(r + 1) * window["stride"]] for r in range(window["height"])] == [
        samples[(top + r) * image["stride"] + 4 * left:(top + r) * image["stride"] + 4 * (left + window["width"])]
        for r in range(window["height"])]


def test_get_drawings_of_known_paths(page_file):
    path = page_file(drawing_pdf(
        b"1 0 0 rg 10 20 100 50 re f "
        b"0.5 0 0 rg 0 0 1 RG 200 200 50 50 re B "
        b"/GS0 gs 0 1 0 RG 300 300 m 310 320 330 320 340 300 c h b "
        b"BT /F1 12 Tf (text) Tj ET",
        b"/ExtGState << /GS0 << /ca 0 >> >>"))
    drawings = corvane_core.Document(path).get_drawings(0)
    assert drawings == [
        {"type": "fill", "scissor_clip": (10.0, 722.0, 110.0, 772.0),
         "fill_color": {"components": [1.0, 0.0, 0.0], "alpha": 1.0}},
        {"type": "fill", "scissor_clip": (199.5, 541.5, 250.5, 592.5),
         "fill_color": {"components": [0.501960813999176, 0.0, 0.0], "alpha": 1.0}},
        {"type": "stroke", "scissor_clip": (199.5, 541.5, 250.5, 592.5),
         "stroke_color": {"components": [0.0, 0.0, 1.0], "alpha": 1.0}},
        # The invisible fill of the curve is left out; its stroke stays.
        {"type": "stroke", "scissor_clip": (299.5, 471.5, 340.5, 492.5),
         "stroke_color": {"components": [0.0, 1.0, 0.0], "alpha": 1.0}},
    ]
    assert list(drawings[0]) == ["type", "scissor_clip", "fill_color"]


RECTANGLES_AND_A_LINE = (b"1 0 0 rg 10 10 50 50 re f 0 1 0 rg 100 10 50 50 re f 0 0 1 rg 200 10 50 50 re f "
                         b"0 0 0 RG 2 w 10 100 m 300 100 l S")


@pytest.mark.parametrize("opened", ["path", "bytes"])
def test_get_drawings_lists_the_paths_mutool_traces(page_file, opened):
    data = drawing_pdf(RECTANGLES_AND_A_LINE)
    path = page_file(data)
    trace = subprocess.run(["mutool", "draw", "-F", "trace", "-o", "-", path], capture_output=True, check=True).stdout
    paths = trace.count(b"<fill_path") + trace.count(b"<stroke_path")
    document = corvane_core.Document(path if opened == "path" else data)
    drawings = document.get_drawings(0)
    assert len(drawings) == paths == 4
    assert [d["type"] for d in drawings] == ["fill", "fill", "fill", "stroke"]
    # A page without paths is an empty list, not a failure.
    assert corvane_core.Document(drawing_pdf(b"BT /F1 12 Tf (text) Tj ET")).get_drawings(0) == []
    with pytest.raises(TypeError):
        document.get_drawings("0")


@pytest.mark.parametrize("page_index", [-1, 1, 99])
@pytest.mark.parametrize("opened", ["path", "bytes"])
def test_get_drawings_fails_as_render_page_fails(page_file, page_index, opened):
    data = drawing_pdf(b"0 0 10 10 re f")
    document = corvane_core.Document(page_file(data) if opened == "path" else data)
    with pytest.raises(RuntimeError, match="^render_page_to_bytes failed: page_index out of range$"):
        document.render_page(page_index)
    with pytest.raises(RuntimeError, match="^get_drawings failed: page_index out of range$"):
        document.get_drawings(page_index)


def test_get_drawings_of_an_encrypted_file_needs_its_password(tmp_path):
    plain, locked = tmp_path / "plain.pdf", tmp_path / "locked.pdf"
    plain.write_bytes(drawing_pdf(RECTANGLES_AND_A_LINE))
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--", str(plain), str(locked)], check=True)
    for document in (corvane_core.Document(str(locked)), corvane_core.Document(locked.read_bytes())):
        with pytest.raises(RuntimeError, match="^get_drawings failed: FPDF_LoadDocument failed, error=4: "
                                               "a password is needed$"):
            document.get_drawings(0)


def jbig2_segment(number, kind, data):
    """An embedded JBIG2 segment header (no referred segments, page 1) and its data."""
    return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data


def jbig2_pdf(regions, side, unknown_length_first=False):
    """A page showing one side x side JBIG2 image made of `regions` generic regions covering the
    whole image, each with two bytes of data: the decoder works on every region's pixels. With
    `unknown_length_first`, the first region leaves its length unknown in its header and ends at
    its end marker and row count, as the standard allows an immediate generic region to."""
    segments = jbig2_segment(0, 48, struct.pack(">IIIIBH", side, side, 0, 0, 0, 0))  # page information
    head = struct.pack(">IIIIB", side, side, 0, 0, 0) + bytes([0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE])
    region = head + b"\0\0"
    if unknown_length_first:
        segments += struct.pack(">IBBBI", 1, 38, 0, 1, 0xFFFFFFFF) + head + b"\x12\x34" + b"\xff\xac" + \
            struct.pack(">I", side)
    for i in range(1 if unknown_length_first else 0, regions):
        segments += jbig2_segment(1 + i, 38, region)  # immediate generic region
    segments += jbig2_segment(1 + regions, 49, b"")  # end of page
    image = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 1 /Filter /JBIG2Decode" % (side, side), segments)
    return classic_file({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
        3: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
        4: stream(b"", b"q 200 0 0 200 0 0 cm /Im Do Q"),
        5: image,
    }, b"/Root 1 0 R")


def test_render_page_refuses_jbig2_segments_past_the_work_bound():
    # One region is ordinary; thousands of repeats of it (a few tens of kilobytes) would keep the
    # decoder busy for minutes, and are refused from their headers before any decoding.
    image = corvane_core.Document(jbig2_pdf(1, 2000)).render_page(0, 0.5)
    assert (image["width"], image["height"]) == (100, 100)
    with pytest.raises(RuntimeError, match="^render_page_to_bytes failed: a JBIG2 image declares more decoding work"):
        corvane_core.Document(jbig2_pdf(3000, 2000)).render_page(0, 0.5)
    with pytest.raises(RuntimeError, match="JBIG2"):
        corvane_core.Document(jbig2_pdf(3000, 2000)).render_page(0, 0.5, (10, 10, 20, 20))
    # The segments after a region whose length its header leaves unknown are decoded too, and
    # counted: a 720 x 516 image repeating its regions is refused at once, not drawn for minutes.
    few = corvane_core.Document(jbig2_pdf(3, 720, unknown_length_first=True)).render_page(0, 0.5)
    assert (few["width"], few["height"]) == (100, 100)
    with pytest.raises(RuntimeError, match="^render_page_to_bytes failed: a JBIG2 image declares more decoding work"):
        corvane_core.Document(jbig2_pdf(3000, 720, unknown_length_first=True)).render_page(0, 0.5)


def test_a_stream_named_many_times_is_read_sixteen_times(page_file):
    # A page naming one stream a thousand times (its content's own size many times over): drawing,
    # listing and cleaning the page read the stream as often as the array names it up to sixteen
    # times, as text extraction does, instead of a thousand.
    def repeated(times):
        objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
                   2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
                   3: b"<< /Type /Page /Parent 2 0 R /Contents [" + b"4 0 R " * times + b"] >>",
                   # each reading moves the next one right by 5 points
                   4: stream(b"", b"1 0 0 1 5 0 cm 0 0 1 rg 0 0 4 4 re f 0 10 4 4 re f")}
        return classic_file(objects, b"/Root 1 0 R")
    many, sixteen = page_file(repeated(1000), "many.pdf"), page_file(repeated(16), "sixteen.pdf")
    drawn = corvane_core.Document(many).render_page(0, 1.0)
    assert drawn["samples"] == corvane_core.Document(sixteen).render_page(0, 1.0)["samples"]
    assert len(corvane_core.Document(many).get_drawings(0)) == 32
    editor = corvane_core.PdfiumEditorDoc(many)
    editor.clean_contents(0)
    cleaned = corvane_core.Document(editor.save()).render_page(0, 1.0)["samples"]
    assert drawn["samples"] != cleaned == b"\xff" * len(cleaned)


def type3_text_pdf(shown):
    """A page of "Visible text" in Helvetica, then `shown` (content) in a Type 3 font whose
    glyphs a to z are filled rectangles of the whole em, 100 to 850 units high."""
    procs = b" ".join(b"/g%d %d 0 R" % (i, 20 + i) for i in range(26))
    differences = b" ".join(b"/g%d" % i for i in range(26))
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           b"/CharProcs << " + procs + b" >> /Encoding << /Type /Encoding /Differences [97 " + differences +
           b"] >> /FirstChar 97 /LastChar 122 /Widths [" + b"1000 " * 26 + b"] >>",
        4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"BT /F2 24 Tf 72 720 Td (Visible text) Tj ET " + shown),
    }
    for i in range(26):
        objects[20 + i] = stream(b"", b"1000 0 0 0 1000 1000 d1 0 0 %d 1000 re f" % (100 + 30 * i))
    return classic_file(objects, b"/Root 1 0 R")


ALPHABET_TWENTY_TIMES = b"(abcdefghijklmnopqrstuvwxyz) Tj " * 20


def test_glyphs_no_page_can_show_are_drawn_as_nothing():
    # MuPDF reads "1e-320" as a keyword, drops the operands before it and takes the shear of -320
    # that follows; at 250 pixels per em every glyph is a bitmap 80,000 pixels wide, rendered whole
    # before any clipping: 520 of them took over a minute. Wider than the largest page can be at
    # this scale, they are drawn as nothing, and the rest of the page as it is.
    sheared = type3_text_pdf(b"BT /F1 500 Tf 1e-320 1 0 -320 1 72 400 Tm " + ALPHABET_TWENTY_TIMES + b"ET")
    without = type3_text_pdf(b"")
    drawn = corvane_core.Document(sheared).render_page(0, 0.5)
    assert drawn["samples"] == corvane_core.Document(without).render_page(0, 0.5)["samples"]
    assert any(value < 128 for value in drawn["samples"][0::4])


def test_a_rendering_stops_at_its_glyph_work_bound():
    # A shear of -28 keeps each glyph narrower than any page (7,000 pixels), but the 520 glyphs
    # would render 900 million pixels for a page of 120,000.
    sheared = type3_text_pdf(b"BT /F1 500 Tf 1 0 -28 1 300 400 Tm " + ALPHABET_TWENTY_TIMES + b"ET")
    document = corvane_core.Document(sheared)
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: the page's glyphs would take more "
                                           r"rendering work than its size allows \(rendering stopped\)$"):
        document.render_page(0, 0.5)
    # Past 256 pixels per em MuPDF renders a glyph only within the pixels drawn: the same glyphs
    # at twice the scale cost a window of the page no more than its pixels, and are drawn.
    assert document.render_page(0, 1.0, (0, 0, 100, 100))["width"] == 100


def test_a_rendering_stops_at_its_memory_bound():
    # Sixty transparency groups nested in each other, each a page-sized layer: at 4 pixels a point
    # 2 GiB. The drawing stops past 512 MiB and 32 bytes a pixel of the page, and what it held is
    # freed: the document draws its pages afterwards.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 20 0 R >> >> /Contents 11 0 R >>",
               11: stream(b"", b"0 0 1 rg 10 10 100 100 re f /X Do")}
    for i in range(60):
        inner = b" /Resources << /XObject << /X %d 0 R >> >>" % (21 + i) if i < 59 else b""
        objects[20 + i] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                 b"/Group << /S /Transparency /I true /K true >>" + inner,
                                 b"0.5 g 0 0 612 792 re f" + (b" /X Do" if i < 59 else b""))
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    with pytest.raises(RuntimeError, match=r"^render_page_to_bytes failed: the page's drawing would take more "
                                           r"memory than its size allows \(rendering stopped\)$"):
        document.render_page(0, 4.0)
    assert document.render_page(0, 0.25)["width"] == 153


def tiling_pattern_pdf(step):
    """A page filled with a tiling pattern whose 10 x 10 cell (a red square in its corner) repeats
    every `step` units."""
    return classic_file({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Page /Parent 2 0 R /Resources << /Pattern << /P 5 0 R >> >> /Contents 4 0 R >>",
        4: stream(b"", b"/Pattern cs /P scn 0 0 612 792 re f"),
        5: stream(b"/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep %s "
                  b"/YStep %s /Resources << >>" % (step, step), b"1 0 0 rg 0 0 5 5 re f"),
    }, b"/Root 1 0 R")


def nested_type3_pdf():
    """Sixty shows of a Type 3 glyph that shows ten glyphs of another Type 3 font (filled squares),
    all under a text matrix written `1 1e-320 0 1 x y Tm` (MuPDF reads the 1e as an operator)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           b"/CharProcs << /a 4 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
           b"/Widths [1000] /Resources << /Font << /F2 6 0 R >> >> >>",
        4: stream(b"", b"1000 0 0 0 1000 1000 d1 BT /F2 1 Tf 1 1e-320 0 1 500 500 Tm (bbbbbbbbbb) Tj ET"),
        5: stream(b"", b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
        6: b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
           b"/CharProcs << /b 5 0 R >> /Encoding << /Differences [98 /b] >> /FirstChar 98 /LastChar 98 "
           b"/Widths [1000] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"".join(b"BT /F1 12 Tf 1 1e-320 0 1 %d 400 Tm (a) Tj ET " % (20 + 9 * i)
                                 for i in range(60))),
    }
    return classic_file(objects, b"/Root 1 0 R")


def nested_forms_pdf(levels):
    """A page drawing a Form that draws the next one ten times over, `levels` deep; the last one
    fills a small square: 10^(levels - 1) squares from a few KB."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 20 0 R >> >> /Contents 11 0 R >>",
               11: stream(b"", b"/X Do")}
    for i in range(levels - 1):
        objects[20 + i] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject "
                                 b"<< /X %d 0 R >> >>" % (21 + i), b"q 1 0 0 1 1 0 cm /X Do Q " * 10)
    objects[19 + levels] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", b"0 0 1 rg 0 0 2 2 re f")
    return classic_file(objects, b"/Root 1 0 R")


def group_tree_pdf(levels, side):
    """Transparency groups (a fill of opacity 0.99 in Multiply blending) `levels` deep, each
    drawing the next four times; every group's box `side` points square, the innermost filling
    the page: 4^(levels - 1) full-page groups from a few KB."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
               5: b"<< /Type /ExtGState /ca 0.99 /BM /Multiply >>",
               10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 20 0 R >> >> /Contents 11 0 R >>",
               11: stream(b"", b"/X Do")}
    for i in range(levels):
        last = i == levels - 1
        inner = b"" if last else b" /XObject << /X %d 0 R >>" % (21 + i)
        objects[20 + i] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 %d %d] /Group << /S /Transparency >> "
                                 b"/Resources << /ExtGState << /GS 5 0 R >>%s >>" % (side, side, inner),
                                 b"/GS gs " + (b"0.9 0.5 0.2 rg 0 0 612 792 re f" if last else b"/X Do " * 4))
    return classic_file(objects, b"/Root 1 0 R")


def sheared_type3_pdf(shows):
    """Text stroked (Tr 2) in a Type 3 font whose glyphs show text of another Type 3 font, each
    show under a matrix written `1 1e-320 0 1 x y Tm`, which MuPDF reads as a matrix stretching the
    glyphs hundreds of times past the page."""
    def font(procs, first, names, resources=b""):
        return (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [.01 0 0 .01 0 0] /CharProcs "
                + procs + b" /Encoding << /Differences [%d %s] >> /FirstChar %d /LastChar %d /Widths [%s]"
                % (first, names, first, first + names.count(b"/") - 1, b" ".join([b"1000"] * names.count(b"/")))
                + resources + b" >>")
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 840] /Resources << /Font << /FA 5 0 R >> >> "
                  b"/Contents 4 0 R >>",
               4: stream(b"", b"BT 2 Tr /FA 20 Tf 50 Tw " + b"".join(
                   b"1 1e-320 0 1 %d %d Tm (ab) Tj " % (100 + 7 * (i % 50), 500 - 5 * (i // 50)) for i in range(shows))
                   + b"ET"),
               5: font(b"<< /rect 6 0 R /triangle 7 0 R >>", 97, b"/rect /triangle",
                       b" /Resources << /Font << /FB 8 0 R >> >>"),
               6: stream(b"", b"1000 0 d0 20 w 1 0 0 RG 0 0 750 750 re s BT /FB 50 Tf (ccc) Tj ET"),
               7: stream(b"", b"1000 0 d0 20 w 0 1 0 RG 0 0 m 375 750 l 750 0 l s"),
               8: font(b"<< /c 9 0 R >>", 99, b"/c"),
               9: stream(b"", b"1000 0 d0 0 0 1 rg 0 0 m 375 750 l 750 0 l f")}
    return classic_file(objects, b"/Root 1 0 R")


BOUNDED_CHILD = r"""
import sys
import corvane_core
pathological, normal, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
clip = tuple(float(v) for v in sys.argv[4:8]) or None
try:
    corvane_core.Document(pathological).render_page(0, scale, clip)
    print("drawn")
except RuntimeError as error:
    print(error)
print(corvane_core.Document(normal).render_page(0, 1.0)["width"])
"""

BOUND_REASONS = {
    "drawn": "drawn",
    "work": "render_page_to_bytes failed: the page's drawing would take more work than its size allows "
            "(rendering stopped)",
    "glyphs": "render_page_to_bytes failed: the page's glyphs would take more rendering work than its size allows "
              "(rendering stopped)",
}


@pytest.mark.parametrize("name, scale, clip, bound", [
    # 612,000 x 792,000 tiles: MuPDF (and pdftoppm) paint them for minutes.
    ("tiny_steps", 1.0, [], "work"),
    ("tiny_steps", 0.3, [], "work"),
    ("tiny_steps", 2.0, ["100", "100", "300", "300"], "work"),
    ("nested_type3", 0.3, [], "glyphs"),
    # A billion squares: every call counts, whatever it covers, and every Form run.
    ("nested_forms", 0.3, [], "work"),
    # A billion full-page groups: a group counts what compositing it costs.
    ("group_tree", 1.0, [], "work"),
    ("group_tree", 0.25, [], "work"),
    # Stroked Type 3 glyphs past any page are drawn as nothing, as filled ones are.
    ("sheared_type3", 1.0, [], "drawn"),
    ("sheared_type3", 0.3, [], "drawn"),
])
def test_a_rendering_of_a_few_kilobytes_returns_with_its_reason(page_file, name, scale, clip, bound):
    # The call keeps the interpreter's lock (other threads wait for it): its bounds are what make
    # it return. The next rendering in the process draws. The timeout is a hang guard only.
    data = {"tiny_steps": tiling_pattern_pdf(b"0.001"), "nested_type3": nested_type3_pdf(),
            "nested_forms": nested_forms_pdf(10), "group_tree": group_tree_pdf(16, 612),
            "sheared_type3": sheared_type3_pdf(60)}[name]
    assert len(data) < 8000
    pathological = page_file(data, name + ".pdf")
    normal = page_file(drawing_pdf(b"0 0 1 rg 10 10 100 100 re f"), "normal.pdf")
    run = subprocess.run([sys.executable, "-c", BOUNDED_CHILD, pathological, normal, str(scale)] + clip,
                         capture_output=True, timeout=120, env=dict(os.environ))
    assert run.returncode == 0, run.stderr.decode(errors="replace")[-2000:]
    assert run.stdout.decode().splitlines() == [BOUND_REASONS[bound], "612"]


@pytest.mark.parametrize("step, scale", [(b"12", 1.0), (b"2.5", 2.0)])
def test_a_pattern_within_the_work_bound_is_drawn_as_mutool_draws_it(page_file, step, scale):
    path = page_file(tiling_pattern_pdf(step))
    width, height, rgb = mutool_pixels(path, scale)
    samples = corvane_core.Document(path).render_page(0, scale)["samples"]
    assert len(samples) == 4 * width * height
    assert sum(1 for i in range(width * height) if samples[4 * i:4 * i + 3] != rgb[3 * i:3 * i + 3]) == 0
    assert any(value < 128 for value in samples[1::4])


def huge_text_pdf(size, text, side, at):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 %d %d] >>" % (side, side),
        3: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        4: stream(b"", b"BT /F1 %d Tf %d %d Td (%s) Tj ET" % (size, at, at, text)),
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("size, text, side, at, scale, drawn", [
    # Past 256 pixels per em MuPDF fills a glyph's outline within the drawn pixels: each glyph is
    # charged the part of the page it covers, not its whole em (10,000 x 10,000 pixels).
    (10000, b"Hello", 612, -500, 1.0, True),
    (10000, b"Hello", 612, -500, 2.0, True),
    (19000, b"l", 1000, -1000, 1.0, True),
    (19000, b"l", 14400, 100, 0.125, True),
    # 2,692 pixels tall on a page of 1,800: taller than the largest page at this scale, drawn as
    # nothing (mutool draws it).
    (30000, b"l", 14400, 100, 0.125, False),
])
def test_huge_upright_glyphs_are_drawn_as_mutool_draws_them(page_file, size, text, side, at, scale, drawn):
    path = page_file(huge_text_pdf(size, text, side, at))
    width, height, rgb = mutool_pixels(path, scale)
    samples = corvane_core.Document(path).render_page(0, scale)["samples"]
    assert len(samples) == 4 * width * height
    assert any(value < 128 for value in rgb[0::3])
    if drawn:
        assert sum(1 for i in range(width * height) if samples[4 * i:4 * i + 3] != rgb[3 * i:3 * i + 3]) == 0
    else:
        assert set(samples) == {255}
