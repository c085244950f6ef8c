"""Redaction of CJK text where readers put it: columns written vertically (Identity-V with /DW2
and /W2 position vectors, which hang each glyph below and left of the pen, while pdftotext boxes
it at the pen), and full-width punctuation whose ink hugs one side of its advance (an embedded
CID-keyed CFF program). A rectangle over a word's pdftotext box takes exactly that word's glyphs
(as mutool lists them): nothing of the columns or words beside it, whose boxes or advances reach
into the rectangle, and every glyph of the word, even one whose ink hangs below the box. The
pixels of pdftoppm and mutool change only inside the rectangle (plus 2 px) and where the word's
own glyphs are drawn."""
import os
import re

import pytest

import corvane_core
from cid_fonts import composite_font
from conftest import classic_file, stream
from real_documents import CJK_PUNCTUATION, VERTICAL_COLUMNS
from redaction_checks import check_qpdf_accepts, mutool_glyphs, pdftotext, pdftotext_words, pixels_changed_outside

COLUMNS = ["開方除之即", "併之為弦實", "句股各自乘"]


def one_page(content, font):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /C0 4 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", content),
    }
    objects.update(font)
    return classic_file(objects, b"/Root 1 0 R")


def vertical_columns_pdf(code_shift=0):
    """Three columns set as the real file sets them: 10.461 pt, 12.55 pt apart, 168 thousandths
    between glyphs; the font has /DW2 [965 -1234] and an indirect /W2 in the `first last w1y vx
    vy` form, each glyph with a position vector of its own. With a `code_shift`, the font's codes
    are its CIDs plus the shift, through an embedded vertical CMap (and the ToUnicode CMap is keyed
    by those codes): /W and /W2 are still keyed by CID."""
    font, encode = composite_font("cjk", "".join(COLUMNS), encoding=b"Identity-V")
    codes = {column: re.findall(rb"[0-9A-F]{4}", encode(column)) for column in COLUMNS}
    cids = sorted({int(code, 16) for column in COLUMNS for code in codes[column]})
    font[12] = b"[" + b" ".join(b"%d %d -1000 500 %d" % (cid, cid, 1210 + 20 * (i % 6)) for i, cid in enumerate(cids)) + b"]"
    font[5] = font[5][:-2] + b"/DW2 [965 -1234] /W2 12 0 R >>"
    if code_shift:
        def shifted(match):
            return b"<%04X>" % (int(match.group(1), 16) + code_shift)
        codes = {column: [b"%04X" % (int(code, 16) + code_shift) for code in codes[column]] for column in COLUMNS}
        font[8] = re.sub(rb"(?m)^<([0-9A-F]{4})>", shifted, font[8])  # same length: /Length holds
        cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shifted def /WMode 1 def "
                b"1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <%04X> <FFFF> 0 endcidrange "
                b"endcmap CMapName currentdict /CMap defineresource pop end end" % code_shift)
        font[13] = stream(b"/Type /CMap /CMapName /Shifted /WMode 1", cmap)
        font[4] = font[4].replace(b"/Encoding /Identity-V", b"/Encoding 13 0 R")
    content = b"".join(b"BT /C0 10.461 Tf 1 0 0 1 %.2f 700 Tm [<%s>] TJ ET\n" % (150 + 12.55 * i, b"> 168 <".join(codes[column]))
                       for i, column in enumerate(COLUMNS))
    return one_page(content, font)


def punctuation_pdf():
    """A closing bracket with the advance of a full-width glyph, its ink at the left, and the
    next word pulled back by a TJ number into that advance, as CJK typesetting sets `）` before
    `，`."""
    font, encode = composite_font("cff", "(ab) cd")
    bracket = int(encode(")")[1:-1], 16)
    match = re.search(rb"/W \[0 \[(\d+)\] 1 \[([\d ]+)\]\]", font[5])
    widths = match.group(2).split()
    widths[bracket - 1] = b"1000"
    font[5] = font[5].replace(match.group(0), b"/W [0 [%s] 1 [%s]]" % (match.group(1), b" ".join(widths)))
    content = b"BT /C0 20 Tf 72 700 Td [" + encode("(ab)") + b" 600 " + encode("cd") + b"] TJ ET"
    return one_page(content, font)


def word_goes_alone(pdf, page, document, word, rendered, tools=("pdftoppm", "mutool")):
    """Redacts the word's rectangle; the glyphs that went must be the word's, and the pixels that
    changed must lie inside the rectangle or where those glyphs are drawn. Glyphs of other words
    may go only where no pixel outside the rectangle changes (their ink lies inside it). `rendered`
keeps what was read of the file before (its glyphs and drawings) for the next word."""
    text, rect = word[0], word[1:]
    if ("glyphs", page) not in rendered:
        rendered["glyphs", page] = mutool_glyphs(pdf, page)
    before = rendered["glyphs", page]
    out = document.redact_pages_bytes({page: [rect]})
    after = {glyph[:3] for glyph in mutool_glyphs(out, page)}
    gone = [glyph for glyph in before if glyph[:3] not in after and not glyph[0].isspace()]
    gone_text = "".join(glyph[0] for glyph in gone)
    assert text in gone_text, (word, gone_text)
    start = gone_text.index(text)
    own = [glyph[3] for glyph in gone[start:start + len(text)]]
    changed = pixels_changed_outside(pdf, out, page, [rect] + own, rendered=rendered, tools=tools)
    assert changed == {tool: 0 for tool in tools}, (word, gone_text, changed)
    return gone_text


@pytest.mark.parametrize("code_shift", [0, 0x1000], ids=["identity", "codes-through-cmap"])
@pytest.mark.parametrize("boxes", ["pdftotext", "mutool"])
def test_column_boxes_with_position_vectors_take_that_column_only(boxes, code_shift):
    pdf = vertical_columns_pdf(code_shift)
    document = corvane_core.Document(pdf)
    if boxes == "pdftotext":  # at the pen: right of the drawn column and an em above each glyph
        words = pdftotext_words(pdf, 0)
    else:  # where the glyphs are drawn
        drawn = mutool_glyphs(pdf, 0)
        words = []
        for x in sorted({g[1] for g in drawn}):
            glyphs = [g for g in drawn if g[1] == x]
            words.append(("".join(g[0] for g in glyphs), min(g[3][0] for g in glyphs), min(g[3][1] for g in glyphs),
                          max(g[3][2] for g in glyphs), max(g[3][3] for g in glyphs)))
    assert sorted(word[0] for word in words) == sorted(COLUMNS)
    rendered = {}
    for word in words:
        assert word_goes_alone(pdf, 0, document, word, rendered) == word[0]


def test_a_word_beside_wide_punctuation_leaves_it():
    pdf = punctuation_pdf()
    document = corvane_core.Document(pdf)
    glyphs = [g for g in mutool_glyphs(pdf, 0) if g[0] in "cd"]
    rect = (glyphs[0][3][0], glyphs[0][3][1], glyphs[-1][3][2], glyphs[-1][3][3])
    assert rect[0] < next(g[1] for g in mutool_glyphs(pdf, 0) if g[0] == ")") + 20  # within the bracket's advance
    assert word_goes_alone(pdf, 0, document, ("cd",) + rect, {}) == "cd"


# A column written vertically and words in Helvetica around it, in the order the content draws
# them. The column's letters have no descender: the ink of each stays within mutool's box of it.
COLUMN_AND_WORDS = ["ABCDEFGHKL", "Beside", "Next", "Above", "Below"]


def column_and_words_pdf():
    """The column at 20 pt from (100, 700), 1 em down per glyph (Identity-V, DejaVu Sans, /DW2
    left at its default), drawn over x 93 to 113; words at 14 pt some 50 to 150 pt from its
    glyphs: two right of its top, on the line where this module's extraction lays the column out
    (x 100 to 236), one above it and one below it."""
    font, encode = composite_font("truetype", COLUMN_AND_WORDS[0], encoding=b"Identity-V")
    content = b"BT /C0 20 Tf 1 0 0 1 100 700 Tm " + encode(COLUMN_AND_WORDS[0]) + b" Tj ET\n"
    for word, x, y in (("Beside", 160, 703), ("Next", 215, 703), ("Above", 90, 770), ("Below", 90, 420)):
        content += b"BT /F1 14 Tf %d %d Td (%s) Tj ET\n" % (x, y, word.encode())
    font[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /C0 4 0 R /F1 3 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", content),
    }
    objects.update(font)
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("boxes", ["pdftotext", "mutool"])
def test_words_around_a_column_and_the_column_go_alone(boxes):
    # Redacting a word beside the column's top once took glyphs of the column too: this module's
    # extraction reports them there, on a horizontal line, though nothing of them is drawn there.
    pdf = column_and_words_pdf()
    document = corvane_core.Document(pdf)
    before = mutool_glyphs(pdf)
    assert "".join(g[0] for g in before) == "".join(COLUMN_AND_WORDS)
    if boxes == "pdftotext":  # the column at the pen, an em right of it
        rects = {w[0]: w[1:] for w in pdftotext_words(pdf, 0)}
    else:  # the column where it is drawn
        rects, start = {}, 0
        for text in COLUMN_AND_WORDS:
            glyphs = [g[3] for g in before[start:start + len(text)]]
            start += len(text)
            rects[text] = (min(g[0] for g in glyphs), min(g[1] for g in glyphs), max(g[2] for g in glyphs),
                           max(g[3] for g in glyphs))
    assert sorted(rects) == sorted(COLUMN_AND_WORDS)
    rendered = {}
    for text in COLUMN_AND_WORDS:
        out = document.redact_pages_bytes({0: [rects[text]]})
        after = {g[:3] for g in mutool_glyphs(out)}
        gone = [g for g in before if g[:3] not in after]
        assert "".join(g[0] for g in gone) == text
        assert sorted(pdftotext(out).split()) == sorted(t for t in COLUMN_AND_WORDS if t != text)
        changed = pixels_changed_outside(pdf, out, 0, [rects[text]] + [g[3] for g in gone], rendered=rendered)
        assert changed == {"pdftoppm": 0, "mutool": 0}, (text, changed)
        check_qpdf_accepts(pdf, out)


def real_page(path):
    if not os.path.exists(path):
        pytest.skip(path + " is missing: scripts/fetch_language_pdfs.sh fetches it")
    with open(path, "rb") as handle:
        return handle.read()


def test_every_column_of_a_real_vertical_page():
    # Columns of glyphs (punctuation of the private use area aside), the last of which hangs below
    # pdftotext's box, 2 pt from the next column's box; single glyphs pdftotext splits off are left
    # out (their box, an em above where the glyph is drawn, covers the ink of the glyph above).
    pdf = real_page(VERTICAL_COLUMNS)
    document = corvane_core.Document(pdf)
    columns = [w for w in pdftotext_words(pdf, 0)
               if len(re.sub("[\ue000-\uf8ff]", "", w[0])) > 1 and w[4] - w[2] > w[3] - w[1]]
    assert len(columns) >= 12
    rendered = {}
    for word in columns:
        assert word_goes_alone(pdf, 0, document, word, rendered) == word[0]


def test_every_word_of_a_real_page_with_cjk_punctuation():
    pdf = real_page(CJK_PUNCTUATION)
    document = corvane_core.Document(pdf)
    words = pdftotext_words(pdf, 0)
    assert len(words) > 200
    rendered = {}
    for word in words:  # pdftoppm alone judges the pixels, on a page of some 300 words
        word_goes_alone(pdf, 0, document, word, rendered, tools=("pdftoppm",))


# A column whose glyphs' ink hangs some 0.1 em below the box mutool gives each (Droid Sans
# Fallback, Identity-V, /DW2 left at its default), into the box of the glyph below.
HANGING_COLUMN = "区秘密情報"


def hanging_column_pdf(scaling):
    """The column at 20 pt from (300, 700), drawn under `scaling` Tz: readers scale each glyph's
    shape, not the position vector that hangs it from the pen, so the column is drawn from x 290
    whatever the scaling (and pdftotext still boxes it at the pen, from x 300)."""
    font, encode = composite_font("cjk", HANGING_COLUMN, encoding=b"Identity-V")
    return one_page(b"BT /C0 20 Tf %d Tz 1 0 0 1 300 700 Tm " % scaling + encode(HANGING_COLUMN) + b" Tj ET", font)


@pytest.mark.parametrize("scaling", [100, 50, 30])
def test_vertical_glyphs_go_where_readers_box_them(scaling):
    pdf = hanging_column_pdf(scaling)
    document = corvane_core.Document(pdf)
    drawn = mutool_glyphs(pdf, 0)
    assert "".join(g[0] for g in drawn) == HANGING_COLUMN
    box = {g[0]: g[3] for g in drawn}
    assert box["区"][0] == 290 and abs(box["区"][2] - (290 + 20 * scaling / 100)) < 0.01

    def union(text):
        return (box[text[0]][0], box[text[0]][1], box[text[-1]][2], box[text[-1]][3])

    column = [w for w in pdftotext_words(pdf, 0) if w[0] == HANGING_COLUMN]
    assert len(column) == 1 and column[0][1] == 300  # at the pen, not where the column is drawn
    secret = box["秘"]
    cases = [
        # mutool's boxes: the glyphs under them go, not the glyph above whose ink hangs into them.
        (union("秘"), "秘"), (union("秘密"), "秘密"), (union("報"), "報"), (union("区"), "区"),
        # Where the glyph's ink is, and blank paper right of the drawn column (left of the pen).
        ((secret[0] + 1, secret[1] + 1, (secret[0] + secret[2]) / 2, secret[3] - 1), "秘"),
        ((secret[2] + 0.5, secret[1] + 1, secret[2] + 4.5, secret[3] - 1), ""),
        # pdftotext's box of the column takes the column.
        (tuple(column[0][1:]), HANGING_COLUMN),
    ]
    rendered = {}
    for rect, expected in cases:
        out = document.redact_pages_bytes({0: [rect]})
        after = {g[:3] for g in mutool_glyphs(out, 0)}
        gone = [g for g in drawn if g[:3] not in after]
        assert "".join(g[0] for g in gone) == expected, (rect, expected)
        assert "".join(pdftotext(out).split()) == (HANGING_COLUMN.replace(expected, "") if expected else HANGING_COLUMN)
        changed = pixels_changed_outside(pdf, out, 0, [rect] + [g[3] for g in gone], rendered=rendered)
        assert changed == {"pdftoppm": 0, "mutool": 0}, (rect, expected, changed)


def column_with_position_vector(kind, text, entry):
    """The column at 20 pt from (300, 700) with `entry` (bytes, where "%(glyph)d" is the CID of
    the glyph named by the entry's "for" key) added to the descendant font."""
    font, encode = composite_font(kind, text, encoding=b"Identity-V")
    entries, glyph = entry
    if glyph is not None:
        entries = entries % {b"cid": int(encode(glyph)[1:5], 16)}
    font[5] = font[5][:-2] + entries + b" >>"
    return one_page(b"BT /C0 20 Tf 1 0 0 1 300 700 Tm " + encode(text) + b" Tj ET", font)


@pytest.mark.parametrize("kind, text, entry, boxes", [
    # One glyph hung 0.25 em from the pen, where its neighbours hang 0.88 em: it is drawn 0.63 em
    # up into the box of the glyph above, whose box takes that glyph alone; so does its own box
    # and the box of the glyph below it.
    ("cjk", HANGING_COLUMN, (b"/W2 [%(cid)d [-1000 500 250]]", "密"), {"秘": "秘", "区": "区", "情": "情"}),
    # One glyph hung 0.25 em left and 0.82 em down from the pen, where its neighbours hang 0.5 em
    # and 0.88 em: its box reaches over the middle of the box pdftotext gives the glyph below at
    # its pen, and takes that glyph alone; so does every other glyph's box.
    ("cjk", HANGING_COLUMN, (b"/W2 [%(cid)d [-1000 250 820]]", "秘"), {c: c for c in HANGING_COLUMN}),
    # Every glyph hung 0.25 em: the descenders of g and p hang into the box of the glyph below,
    # which takes that glyph alone.
    ("truetype", "ABgpqE", (b"/DW2 [250 -1000]", None), {c: c for c in "ABgpqE"}),
])
def test_a_glyph_box_takes_that_glyph_where_position_vectors_differ(kind, text, entry, boxes):
    pdf = column_with_position_vector(kind, text, entry)
    document = corvane_core.Document(pdf)
    drawn = mutool_glyphs(pdf, 0)
    assert "".join(g[0] for g in drawn) == text
    for glyph, expected in boxes.items():
        rect = next(g[3] for g in drawn if g[0] == glyph)
        out = document.redact_pages_bytes({0: [rect]})
        after = mutool_glyphs(out, 0)
        assert [g for g in drawn if g[0] not in expected] == after, (glyph, after)
        assert "".join(pdftotext(out).split()) == "".join(c for c in text if c not in expected)
        check_qpdf_accepts(pdf, out)
    # A rectangle over the middle of the hung glyph's ink takes it.
    if entry[1] is not None:
        ink = next(g for g in drawn if g[0] == entry[1])[3]
        middle = (ink[1] + ink[3]) / 2
        out = document.redact_pages_bytes({0: [(ink[0] + 2, middle - 3, ink[2] - 2, middle + 3)]})
        assert entry[1] not in "".join(g[0] for g in mutool_glyphs(out, 0))
