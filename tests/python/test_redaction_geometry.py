"""Where redaction takes glyphs and how it writes back the rest, judged by pdftotext's word
boxes before and after: a word's own box takes that word and nothing of another line, and every
kept word stays where it was (large coordinates, /Contents arrays that name a stream twice or
split a string between two streams)."""
import os
import re
import subprocess
import tempfile

import pytest

import corvane_core
from conftest import classic_file, stream
from real_documents import LIBTASN1_MANUAL, MIME_INFO_SPEC, real_pdf
from peer_boxes import disagreements, mutool_chars, our_chars
from redaction_checks import decoded, pixels_changed_outside, raw_chars, raw_streams

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
TIMES = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"
WORD = re.compile(rb'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>')


def page_pdf(streams, contents=b"[11 0 R]", font=HELVETICA, page_entries=b""):
    """One page whose /Contents is `contents` over the given streams (object number: data)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: font,
        10: b"<< /Type /Page /Parent 2 0 R " + page_entries + b" /Resources << /Font << /F1 3 0 R >> >> /Contents " +
            contents + b" >>",
    }
    for number, data in streams.items():
        objects[number] = stream(b"", data)
    return classic_file(objects, b"/Root 1 0 R")


def words(pdf, page=0):
    """pdftotext's words of a page: (text, (x0, y0, x1, y1)) in view space, in reading order."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = subprocess.run(["pdftotext", "-q", "-bbox", "-f", str(page + 1), "-l", str(page + 1),
                                 handle.name, "-"], capture_output=True, check=True)
    return [(m.group(5).decode("utf-8", "replace"), tuple(float(v) for v in m.groups()[:4]))
            for m in WORD.finditer(result.stdout)]


def same_place(a, b, tolerance=0.01):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


@pytest.mark.parametrize("name, streams, contents, rect, gone, kept", [
    # A stream named twice is drawn twice: both drawings stay, each redacted.
    ("stream named twice", {11: b"BT /F1 12 Tf 72 700 Td (Hello World) Tj ET 1 0 0 1 0 -30 cm", 12: b""},
     b"[11 0 R 12 0 R 11 0 R]", (100, 80, 140, 95), ["World"], ["Hello", "Hello", "World"]),
    # A string split between two streams is read on as one string, with nothing put between.
    ("string split across streams", {11: b"BT /F1 12 Tf 72 700 Td (Hel", 12: b"lo World) Tj ET"},
     b"[11 0 R 12 0 R]", (100, 80, 140, 95), ["World"], ["Hello"]),
    ("escape split across streams", {11: b"BT /F1 12 Tf 72 700 Td (a\\", 12: b"(b World) Tj ET"},
     b"[11 0 R 12 0 R]", (100, 80, 140, 95), ["World"], ["a(b"]),
    # Between tokens the boundary is a delimiter.
    ("operators at the boundary", {11: b"BT /F1 12 Tf 72 700 Td (Hello World) Tj ET",
                                   12: b"BT /F1 12 Tf 72 680 Td (Second) Tj ET"},
     b"[11 0 R 12 0 R]", (100, 80, 140, 95), ["World"], ["Hello", "Second"]),
    # Large coordinates: untouched operands keep their digits, so the kept word stays put.
    # (In single precision the cm offsets lose 0.75 and 0.25, the Td operands 0.25 and 0.75.)
    ("large coordinates", {11: b"1 0 0 1 -30000000.75 -29999000.25 cm "
                               b"BT /F1 12 Tf 30000072.25 29999700.75 Td (Hello World) Tj ET"},
     b"[11 0 R]", (100, 80, 140, 95), ["World"], ["Hello"]),
])
def test_kept_words_stay_in_place(name, streams, contents, rect, gone, kept):
    pdf = page_pdf(streams, contents)
    before = words(pdf)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    after = words(out)
    assert [w for w, _ in after] == kept, (name, after)
    for word, box in after:
        assert any(w == word and same_place(box, b) for w, b in before), (name, word, box, before)
    # What was under the rectangle is gone.
    assert not any(w in gone and box[0] < rect[2] and box[2] > rect[0] and box[1] < rect[3] and box[3] > rect[1]
                   for w, box in after), name


LINES = [b"Hagglebury jumpy quartz Qy", b"Wordy gypsum Alpha bloq", b"Jiffy deluxe Kyoto plumb"]


def lines_pdf(font, size, pitch, lines=LINES, matrix=b"1 0 0 1 72 700", page_entries=b""):
    ops = b"BT /F1 %d Tf %d TL %s Tm" % (size, pitch, matrix)
    for line in lines:
        ops += b" (" + line + b") Tj T*"
    return page_pdf({11: ops + b" ET"}, font=font, page_entries=page_entries)


def reported_words(document, page=0):
    """The words of the page as the engine reports them: (text, box in view space), one per run
    of non-space characters of a line."""
    found = []
    for block in document.get_rawdict(page)["blocks"]:
        for line in block["lines"]:
            chars = [c for span in line["spans"] for c in span["chars"]]
            word = []
            for char in chars + [{"c": " "}]:
                if char["c"].isspace():
                    if word:
                        boxes = [c["bbox"] for c in word]
                        found.append(("".join(c["c"] for c in word),
                                      (min(b[0] for b in boxes), min(b[1] for b in boxes),
                                       max(b[2] for b in boxes), max(b[3] for b in boxes))))
                    word = []
                else:
                    word.append(char)
    return found


def check_word_box_takes_only_that_word(pdf, page, word_text, box):
    """Redacting exactly the reported box of a word removes that word and moves or removes
    nothing else, as pdftotext sees the page."""
    before = words(pdf, page)
    out = corvane_core.Document(pdf).redact_pages_bytes({page: [box]})
    after = words(out, page)
    expected = list(before)
    matches = [i for i, (w, b) in enumerate(expected)
               if w == word_text and box[0] < (b[0] + b[2]) / 2 < box[2] and box[1] < (b[1] + b[3]) / 2 < box[3]]
    assert len(matches) == 1, (word_text, box, before)
    del expected[matches[0]]
    assert [w for w, _ in after] == [w for w, _ in expected], (word_text, after)
    for (w, b), (_, e) in zip(after, expected):
        assert same_place(b, e), (word_text, w, b, e)


@pytest.mark.parametrize("font, size, pitch, page_entries", [
    (HELVETICA, 10, 12, b""), (HELVETICA, 10, 11, b""), (HELVETICA, 12, 13, b""), (TIMES, 11, 13, b""),
    (TIMES, 10, 11, b""), (HELVETICA, 10, 12, b"/Rotate 90"),
])
def test_a_word_box_takes_that_word_only(font, size, pitch, page_entries):
    pdf = lines_pdf(font, size, pitch, page_entries=page_entries)
    found = reported_words(corvane_core.Document(pdf))
    assert len(found) == 12
    # Every other word: each line, its first and last words, descenders and ascenders around.
    for word_text, box in found[::2]:
        check_word_box_takes_only_that_word(pdf, 0, word_text, box)


# Text set solid: three lines whose word boxes (from pdftotext, mutool and get_rawdict alike)
# reach a few hundredths of an em past the baseline of the line above, or, for a font whose
# outline is not known (not embedded, no substitute), whose readers' boxes span some 1.4 em.
SOLID_LINES = ["HIDDEN DEPARTMENT from froth", "John Smith fro quartz", "Wordy gypsum Alpha bloq"]
UNKNOWN_FONT = (b"<< /Type /Font /Subtype /TrueType /BaseFont /Quillwortian /FirstChar 32 /LastChar 126 /Widths [" +
                b" ".join([b"600"] * 95) + b"] /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>")


def solid_pdf(setting):
    """(pdf, size, pitch) of the lines from 72 700 down, in one of the settings."""
    shown = b" ".join(b"(" + line.encode() + b") Tj T*" for line in SOLID_LINES)
    if setting == "Times-Roman 10 on 10.4":
        return page_pdf({11: b"BT /F1 10 Tf 10.4 TL 72 700 Td " + shown + b" ET"}, font=TIMES), 10, 10.4
    if setting == "DejaVu Sans 12 on 12, ascent 1010":
        def ascent_1010(font):
            font[6] = font[6].replace(b"/Ascent 880 /Descent -120", b"/Ascent 1010 /Descent -236")
        return composite_page("truetype", SOLID_LINES, pitch=12, size=12, edit_font=ascent_1010), 12, 12
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: UNKNOWN_FONT,
        4: b"<< /Type /FontDescriptor /FontName /Quillwortian /Flags 32 /FontBBox [0 -200 600 800] /ItalicAngle 0 "
           b"/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"BT /F1 10 Tf 10.3 TL 72 700 Td " + shown + b" ET"),
    }
    return classic_file(objects, b"/Root 1 0 R"), 10, 10.3


def word_boxes(pdf, document, source):
    """(word, box) of every word of the page, boxed by pdftotext, mutool or get_rawdict."""
    if source == "pdftotext":
        return words(pdf)
    if source == "get_rawdict":
        return reported_words(document)
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        chars = mutool_chars(handle.name, 0)
    found, word = [], []
    for char in chars + [(" ", 0, 0, 0, 0, -1)]:
        if char[0].isspace() or (word and char[5] != word[-1][5]):
            if word:
                found.append(("".join(c[0] for c in word), (min(c[1] for c in word), min(c[2] for c in word),
                                                            max(c[3] for c in word), max(c[4] for c in word))))
            word = [] if char[0].isspace() else [char]
        else:
            word.append(char)
    return found


def by_place(found):
    return sorted((round(b[1], 1), b[0], w, b) for w, b in found)


def check_only_taken(pdf, document, rect, taken):
    """Redacting the rectangle leaves pdftotext's words as they were, `taken` (a word, or a word
    and what is left of it) aside; every other word keeps its place."""
    before = by_place(words(pdf))
    after = by_place(words(document.redact_pages_bytes({0: [rect]})))
    word, left = taken if isinstance(taken, tuple) else (taken, None)
    expected = [entry for entry in before if entry[2] != word]
    assert [e[2] for e in after if e[2] != left] == [e[2] for e in expected], (rect, word, after)
    for entry in after:
        if entry[2] != left:
            assert any(same_place(entry[3], e[3]) for e in expected if e[2] == entry[2]), (rect, entry)


# The height of the capitals of each setting, in em: the font's, the descriptor's /CapHeight for
# the unknown outline.
CAP_HEIGHT = {"Times-Roman 10 on 10.4": 0.662, "DejaVu Sans 12 on 12, ascent 1010": 0.729,
              "unknown outline 10 on 10.3": 0.7}


@pytest.mark.parametrize("source", ["pdftotext", "mutool", "get_rawdict"])
@pytest.mark.parametrize("setting", list(CAP_HEIGHT))
def test_a_word_box_on_text_set_solid_takes_no_glyph_of_the_lines_around(setting, source):
    pdf, size, pitch = solid_pdf(setting)
    document = corvane_core.Document(pdf)
    found = word_boxes(pdf, document, source)
    assert sorted(w for w, _ in found) == sorted(" ".join(SOLID_LINES).split())
    for word_text, box in found:
        check_only_taken(pdf, document, box, word_text)
    # A real part of the glyphs' body still takes them: the lower or upper half of the capitals
    # of the first line, rectangles that cross the outlines' bottom or top, a rectangle drawn a
    # little high over them (from 0.48 em up: their top third or so), and the left half of a
    # word's box. A rectangle that grazes their top by 0.05 em takes nothing.
    baseline = 792 - 700
    x0, _, x1, _ = dict(found)["DEPARTMENT"]
    graze = CAP_HEIGHT[setting] - 0.05
    for rect, taken in [((x0, baseline - 0.33 * size, x1, baseline + 0.15 * size), "DEPARTMENT"),
                        ((x0, baseline - 0.8 * size, x1, baseline - 0.33 * size), "DEPARTMENT"),
                        ((x0, baseline - 0.8 * size, x1, baseline - 0.48 * size), "DEPARTMENT"),
                        ((x0, baseline - 0.8 * size, x1, baseline - graze * size), None)]:
        check_only_taken(pdf, document, rect, taken)
    x0, y0, x1, y1 = dict(found)["quartz"]
    before = [w for w, _ in words(pdf)]
    after = [w for w, _ in words(document.redact_pages_bytes({0: [(x0, y0, (x0 + x1) / 2, y1)]}))]
    assert [w for w in after if w not in before] in (["rtz"], ["tz"]), after
    check_only_taken(pdf, document, (x0, y0, (x0 + x1) / 2, y1), ("quartz", after[before.index("quartz")]))


@pytest.mark.parametrize("text, edge, left", [
    # Capitals (0.662 em high) under a rectangle from 0.48 em up: their top, all of T's crossbar.
    (b"TEETH", 0.48, []),
    # Their top grazed by 0.05 em.
    (b"TEETH", 0.612, ["TEETH"]),
    # Quotation marks (0.433 to 0.676 em) covered from 0.53 em up, more than half of them; the
    # capitals between them keep a rectangle that covers less than their top quarter.
    (b"\x93HE\x94", 0.53, ["HE"]),
    (b"\x93HE\x94", 0.626, ["\u201cHE\u201d"]),
    # A degree sign (0.39 to 0.676 em) covered from 0.515 em up.
    (b"90\xb0 H", 0.515, ["90", "H"]),
])
def test_a_rectangle_over_the_top_of_glyphs(text, edge, left):
    # A rectangle across the line's word boxes from pdftotext, from an em above the baseline down
    # to `edge` em above it, over Times-Roman at 20 pt.
    pdf = page_pdf({11: b"BT /F1 20 Tf 72 700 Td (" + text + b") Tj ET"}, font=TIMES)
    boxes = [box for _, box in words(pdf)]
    baseline = 792 - 700
    rect = (min(b[0] for b in boxes), baseline - 20, max(b[2] for b in boxes), baseline - edge * 20)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    assert [w for w, _ in words(out)] == left, (text, edge)
    assert corvane_core.Document(out).get_text_plain(0).split() == left, (text, edge)


def glyph_places(pdf):
    """(character, origin) of every character the engine reads, rounded to a hundredth; spaces,
    which it puts into gaps, left out."""
    document = corvane_core.Document(pdf)
    return [(c, round(o[0], 2), round(o[1], 2)) for c, o, _ in raw_chars(document, 0) if not c.isspace()]


@pytest.mark.parametrize("name, matrix, rect, gone", [
    # The descender of the g of "Hagglebury", below the baseline: a part of the glyph is enough.
    ("descender of g", b"1 0 0 1 72 700", (91.5, 93.5, 93.5, 94.5), "g"),
    # The ascender of the l, above the x-height of its neighbours.
    ("ascender of l", b"1 0 0 1 72 700", (101.7, 84.0, 102.3, 85.0), "l"),
    # At 45 degrees a small rectangle on one glyph's outline takes that glyph, not the glyphs
    # whose axis-aligned bounds it also meets.
    ("45 degrees", b"0.7071 0.7071 -0.7071 0.7071 300 400", (315.78, 375.82, 316.18, 376.22), "g"),
])
def test_a_rectangle_over_part_of_a_glyph(name, matrix, rect, gone):
    pdf = lines_pdf(HELVETICA, 12, 14, lines=[b"Hagglebury"], matrix=matrix)
    before = glyph_places(pdf)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    after = glyph_places(out)
    lost = [c for c in before if c not in after]
    assert [c[0] for c in lost] == [gone], (name, lost)
    assert all(c in before for c in after), name


def line_of(box, rect):
    """Whether a pdftotext word box lies on the line of a rectangle: its middle inside the
    rectangle's height."""
    middle = (box[1] + box[3]) / 2
    return rect[1] < middle < rect[3]


def check_word_box_on_real_page(pdf, page, word_text, box, before):
    """Redacting a word's reported box on a real page: every word of every other line stays,
    with its text and place, and the word is gone from its line."""
    out = corvane_core.Document(pdf).redact_pages_bytes({page: [box]})
    after = words(out, page)
    # pdftotext may order the blocks of a page differently once a word is gone: compared by place.
    others_before = sorted((b[1], b[0], w, b) for w, b in before if not line_of(b, box))
    others_after = sorted((b[1], b[0], w, b) for w, b in after if not line_of(b, box))
    assert [o[2] for o in others_after] == [o[2] for o in others_before], (page, word_text)
    for (_, _, w, b), (_, _, _, e) in zip(others_after, others_before):
        assert same_place(b, e, 0.02), (page, word_text, w, b, e)
    under = [w for w, b in after if line_of(b, box) and b[0] < box[2] - 1 and b[2] > box[0] + 1]
    assert not any(word_text in w for w in under), (page, word_text, under)


BENCH_PDFS = os.path.join(ROOT, "build", "bench-data", "pdfs")


@pytest.mark.parametrize("path, page", [
    (LIBTASN1_MANUAL, 4), (LIBTASN1_MANUAL, 20), (MIME_INFO_SPEC, 3), (MIME_INFO_SPEC, 10),
    # Fetched by scripts/fetch_bench_pdfs.sh, when it was run.
    (os.path.join(BENCH_PDFS, "gnuplot.pdf"), 51), (os.path.join(BENCH_PDFS, "octave.pdf"), 300),
    (os.path.join(BENCH_PDFS, "asymptote.pdf"), 40),
])
def test_a_word_box_on_real_pages(path, page):
    if path.startswith(BENCH_PDFS) and not os.path.exists(path):
        pytest.skip("scripts/fetch_bench_pdfs.sh was not run")
    pdf = open(real_pdf(path), "rb").read()
    document = corvane_core.Document(pdf)
    before = words(pdf, page)
    found = [w for w in reported_words(document, page) if len(w[0]) > 1]
    assert len(found) > 20
    for word_text, box in found[::len(found) // 6]:
        check_word_box_on_real_page(pdf, page, word_text, box, before)


@pytest.mark.parametrize("times, drawn", [(2, True), (16, True), (17, False)])
def test_a_stream_named_again_and_again(times, drawn):
    # A stream is drawn as often as /Contents names it; past a bound, a few bytes of references
    # would multiply its data without end, and the page is refused (extraction keeps the first 16).
    pdf = page_pdf({11: b"BT /F1 12 Tf 72 700 Td (Hello World) Tj ET 1 0 0 1 0 -20 cm"},
                   b"[" + b" ".join([b"11 0 R"] * times) + b"]")
    document = corvane_core.Document(pdf)
    # Extraction reads the same list: each drawing, and past the bound the first 16.
    assert document.get_all_text().count("Hello World") == min(times, 16)
    if not drawn:
        with pytest.raises(RuntimeError, match="^Cannot redact page 0: its /Contents entry cannot be read"):
            document.redact_pages_bytes({0: [(100, 80, 140, 95)]})
        return
    after = words(document.redact_pages_bytes({0: [(100, 80, 140, 95)]}))
    assert [w for w, _ in after] == ["Hello"] + ["Hello", "World"] * (times - 1)


def composite_page(kind, lines, pitch=14, size=12, encoding=b"Identity-H", content=None, cid_offset=0,
                   edit_font=None):
    """A page of lines in a composite font with an embedded program (see cid_fonts.py), from
    72 700 down by `pitch`; `edit_font` may rewrite the font's objects (numbered from 4)."""
    from cid_fonts import composite_font
    font, encode = composite_font(kind, "".join(lines), encoding=encoding, cid_offset=cid_offset)
    if edit_font is not None:
        edit_font(font)
    if content is None:
        content = b"BT /C0 %d Tf %d TL 72 700 Td " % (size, pitch) + b" T* ".join(encode(l) + b" Tj" for l in lines)
        content += b" ET"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /C0 4 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", content(encode) if callable(content) else content),
    }
    objects.update(font)
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("kind", ["truetype", "cff"])
@pytest.mark.parametrize("cid_offset", [0, 1000])
def test_composite_fonts_are_tested_by_their_outlines(kind, cid_offset):
    # A CID TrueType and a CID-keyed CFF program, Identity-H: a rectangle over the blank space
    # between two lines (below the descenders of the one, above the tops of the other, yet
    # inside both lines' ascent-to-descent boxes) takes nothing; a word's box takes that word.
    # With CIDs that are not the glyph indexes, the outline is the glyph the /CIDToGIDMap stream
    # or the CFF charset leads to, as renderers draw it.
    pdf = composite_page(kind, ["Upper line of text", "lower line gets here"], cid_offset=cid_offset)
    before = words(pdf)
    assert [w for w, _ in before] == ["Upper", "line", "of", "text", "lower", "line", "gets", "here"]
    gap = (72, 95.0, 200, 97.0)
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [gap]})
    assert words(out) == before
    assert pixels_changed_outside(pdf, out, 0, []) == {"pdftoppm": 0, "mutool": 0}
    document = corvane_core.Document(pdf)
    for word_text, box in reported_words(document)[1::3]:
        check_word_box_takes_only_that_word(pdf, 0, word_text, box)


def widen_and_place_descendant(written):
    """A font edit: the descendant's /W made 1.6 times the program's advances (glyphs placed wider
    than drawn, as /W says), and the descendant written inside /DescendantFonts, or that array
    held by object 20."""
    def edit(font):
        def widen(match):
            return b"%d" % (int(match.group(0)) * 8 // 5)
        start = font[5].index(b"/W [")
        end = font[5].index(b"]]", start) + 2
        descendant = font[5][:start] + re.sub(rb"(?<=[\[ ])\d+(?=[ \]])", widen, font[5][start:end]) + font[5][end:]
        del font[5]
        array = b"[" + descendant + b"]"
        if written == "in the array":
            font[4] = font[4].replace(b"[5 0 R]", array)
        else:
            font[4] = font[4].replace(b"[5 0 R]", b"20 0 R")
            font[20] = array
    return edit


@pytest.mark.parametrize("written", ["in the array", "array held by an object"])
def test_a_descendant_written_in_place(written, tmp_path):
    # Its /W places the glyphs: our words have pdftotext's edges and our characters start where
    # mutool starts them (mutool's boxes end at the program's advance, not at /W's), and the box
    # of each word takes that word.
    pdf = composite_page("truetype", ["Wide glyphs placed", "by the descendant"],
                         edit_font=widen_and_place_descendant(written))
    path = tmp_path / "descendant.pdf"
    path.write_bytes(pdf)
    document = corvane_core.Document(pdf)
    wrong, checked = disagreements(document, str(path), 0, confirmed_by_mutool=False)
    assert checked == 6 and not wrong, wrong
    ours = [c for c in our_chars(document, 0) if not c[0].isspace()]
    theirs = [c for c in mutool_chars(str(path), 0) if not c[0].isspace()]
    assert [c[0] for c in ours] == [c[0] for c in theirs]
    assert all(abs(a[1] - b[1]) < 0.1 and abs(a[4] - b[4]) < 2 for a, b in zip(ours, theirs)), (ours, theirs)
    for word_text, box in reported_words(document):
        check_word_box_takes_only_that_word(pdf, 0, word_text, box)
    # mutool no longer reads a redacted word either.
    box = dict(reported_words(document))["descendant"]
    out = tmp_path / "redacted.pdf"
    out.write_bytes(document.redact_pages_bytes({0: [box]}))
    assert [c[0] for c in mutool_chars(str(out), 0) if not c[0].isspace()] == list("Wideglyphsplacedbythe")


def test_rotated_glyph_clipped_at_its_top_only_stays():
    # At 45 degrees an upright rectangle that meets the top of the last glyph's outline (the
    # ascender of the l, above the body of the line) reaches, across the line, as far down as
    # the body: but where it reaches that far it is clear of the glyph, which stays. Moved along
    # the line onto the glyph, the same rectangle takes it.
    pdf = lines_pdf(HELVETICA, 12, 14, lines=[b"Hal"], matrix=b"0.7071 0.7071 -0.7071 0.7071 300 400")
    chars = raw_chars(corvane_core.Document(pdf), 0)
    (ox, oy) = chars[2][1]  # the l's origin, view space (y down)
    c = 0.70710678

    def upright_square(t, s, half):
        # The point t along the line and s across it (pt, from the l's origin) in view space.
        x, y = ox + c * t - c * s, oy - c * t - c * s
        return (x - half, y - half, x + half, y + half)
    # Glyph space: the diamond |t - 4.67| + |s - 9.6| <= 4 meets the l (advance 2.67, top at
    # 8.6) only above s = 7.9, yet spans s from 5.6 to 13.6.
    for rect, gone in [(upright_square(4.67, 9.6, 4 * c), ""), (upright_square(1.33, 3, 1), "l")]:
        before = glyph_places(pdf)
        after = glyph_places(corvane_core.Document(pdf).redact_pages_bytes({0: [rect]}))
        assert "".join(place[0] for place in before if place not in after) == gone, rect


# Text in a clipping mode (Tr 7: no paint, clip only) at 48 pt, each object clipping the fill after
# it; a line of ordinary text below shows that the rest of the page stays. Rectangles in view
# space: "AB" spans x 72..136 (A 72..104), the glyphs' bodies y 257..292.
CLIP_AB = b"q BT 7 Tr /F1 48 Tf 72 500 Td (AB) Tj ET 0 0 612 792 re f Q"
CLIP_AB_THEN_B = b"q BT 7 Tr /F1 48 Tf 72 500 Td (AB) Tj ET BT 7 Tr /F1 48 Tf 104 500 Td (B) Tj ET 0 0 612 792 re f Q"
BELOW = b" BT /F1 12 Tf 72 400 Td (Kept below) Tj ET"


@pytest.mark.parametrize("content, rect", [
    # Every clipping glyph goes: the clip is empty, the fill paints nothing.
    (CLIP_AB, (70, 250, 140, 300)),
    # One of two: the clip is the glyph kept.
    (CLIP_AB, (70, 250, 103, 300)),
    # A second clipping object loses its only glyph: the clip of the first is not what stays
    # (the two together clipped to B alone).
    (CLIP_AB_THEN_B, (103.5, 250, 140, 300)),
], ids=["all glyphs", "one of two", "second object"])
def test_clipping_text_that_loses_glyphs_clips_no_more_than_before(content, rect):
    pdf = page_pdf({11: content + BELOW})
    out = corvane_core.Document(pdf).redact_pages_bytes({0: [rect]})
    assert pixels_changed_outside(pdf, out, 0, [rect]) == {"pdftoppm": 0, "mutool": 0}
    assert [w for w, _ in words(out)][-2:] == ["Kept", "below"]


def mutool_char_places(pdf):
    """(character, x, y) of each character mutool draws, where it draws it (vertical writing too)."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        out = subprocess.run(["mutool", "draw", "-q", "-F", "stext", handle.name], capture_output=True).stdout.decode()
    return [(m[3], float(m[1]), float(m[2]))
            for m in re.finditer(r'<char quad="[^"]*" x="([^"]*)" y="([^"]*)"[^>]*c="([^"]*)"', out)]


def test_a_vertical_column_box_takes_that_column_only():
    # Three columns of five CJK glyphs (Identity-V, 12 pt, 1 em apart down, 2 pt between
    # columns). Extraction lays each column out as a line from its top, across the columns on its
    # right; the drawn box of one column takes all its glyphs, the last one too, and none of the
    # columns beside it.
    columns = ["永和九年岁", "在癸丑暮春", "之初会于会"]
    pdf = composite_page("cjk", columns, encoding=b"Identity-V", content=lambda encode: b"".join(
        b"BT /C0 12 Tf 1 0 0 1 %d 700 Tm %s Tj ET\n" % (300 + 14 * i, encode(column)) for i, column in enumerate(columns)))
    before = mutool_char_places(pdf)
    assert len(before) == 15 and len({x for _, x, _ in before}) == 3
    for index in range(3):
        drawn = before[5 * index:5 * index + 5]
        rect = (drawn[0][1], drawn[0][2], drawn[0][1] + 12, drawn[-1][2] + 12)
        after = mutool_char_places(corvane_core.Document(pdf).redact_pages_bytes({0: [rect]}))
        assert after == before[:5 * index] + before[5 * index + 5:], index


@pytest.mark.parametrize("spacing, carried", [
    # W o r l d: 944 + 556 + 333 + 222 + 556 thousandths of an em, summed exactly.
    (b"", b"-2611"),
    # With 1.5 pt of character spacing at 12 pt, 125 thousandths more per glyph.
    (b"1.5 Tc", b"-3236"),
])
def test_the_pen_carried_over_removed_glyphs_is_exact(spacing, carried):
    pdf = page_pdf({11: b"BT /F1 12 Tf " + spacing + b" 72 700 Td (Hello World again) Tj ET"})
    document = corvane_core.Document(pdf)
    box = dict(reported_words(document))["World"]
    out = document.redact_pages_bytes({0: [box]})
    content = b"".join(decoded(data) for data in raw_streams(out[len(pdf):]))
    assert b"[<48656C6C6F20> " + carried + b" <20616761696E>] TJ" in content, content
