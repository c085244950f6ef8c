"""Text as a reader expects it from documents that draw word gaps instead of spaces, use
marks, right-to-left scripts, symbol fonts and unusual ToUnicode CMaps: one small PDF per case."""
import io
import os
import shutil
import subprocess
import sys

import pytest

import corvane_core
from conftest import classic_file, stream
from peer_boxes import disagreements, pdftotext_words

URW_TYPE1 = "/usr/share/fonts/type1/urw-base35"


def cmap_stream(entries, after_end=b""):
    """A ToUnicode CMap: {code: text} (text None for an empty destination "<>")."""
    lines = b""
    for code, text in sorted(entries.items()):
        destination = b"" if text is None else text.encode("utf-16-be").hex().upper().encode()
        lines += b"<%02X> <%s>\n" % (code, destination)
    body = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange <00> <FF> endcodespacerange\n"
            b"%d beginbfchar\n%sendbfchar\nendcmap\n%s"
            b"CMapName currentdict /CMap defineresource pop end end" % (len(entries), lines, after_end))
    return stream(b"", body)


def widths_array(widths):
    return b"[" + b" ".join(b"%d" % widths.get(code, 500) for code in range(256)) + b"]"


def document(content, fonts, objects):
    """One page showing `content`; `fonts` is the /Font dictionary's inside."""
    return corvane_core.Document(page_file(content, fonts, objects))


def page_file(content, fonts, objects):
    """The bytes of document()'s page."""
    base = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << " + fonts + b" >> >> /Contents 11 0 R >>",
        11: stream(b"", content),
    }
    base.update(objects)
    return classic_file(base, b"/Root 1 0 R")


class TextFont:
    """A simple font (object 20, ToUnicode 21) whose codes 0x21... stand for the characters
    given, in order; widths in thousandths of an em by character."""

    def __init__(self, characters, widths=None):
        self.codes = {}
        for character in characters:
            self.codes.setdefault(character, 0x21 + len(self.codes))
        self.widths = {self.codes[c]: w for c, w in (widths or {}).items()}

    def show(self, text):
        escaped = b"".join(b"\\" + bytes([code]) if code in b"()\\" else bytes([code])
                           for code in (self.codes[c] for c in text))
        return b"(" + escaped + b")"

    def objects(self):
        font = (b"<< /Type /Font /Subtype /Type1 /BaseFont /TestText /FirstChar 0 /LastChar 255 /Widths " +
                widths_array(self.widths) + b" /ToUnicode 21 0 R >>")
        return {20: font, 21: cmap_stream({code: c for c, code in self.codes.items()})}


def shown(font, pieces):
    """A TJ array: strings of characters and numbers (adjustments in thousandths of an em)."""
    return b"[" + b" ".join(font.show(p) if isinstance(p, str) else b"%d" % p for p in pieces) + b"]"


def text_of(font, pieces):
    content = b"BT /F1 10 Tf 100 700 Td " + shown(font, pieces) + b" TJ ET"
    return document(content, b"/F1 20 0 R", font.objects()).get_text_plain(0)


@pytest.mark.parametrize("words, expected", [
    (["한국어", "문장입니다"], "한국어 문장입니다"),
    (["sử", "dụng", "hệ", "thống"], "sử dụng hệ thống"),
    (["staﬀ", "ﬁles"], "staﬀ ﬁles"),
    (["x", "∈", "X", "⇒", "Widerspruch"], "x ∈ X ⇒ Widerspruch"),
    # Scripts written without spaces keep their gaps out of the text.
    (["中文", "字体"], "中文字体"),
    (["日本語", "です"], "日本語です"),
    (["ภาษา", "ไทย"], "ภาษาไทย"),
])
def test_word_gaps_drawn_without_space_glyphs(words, expected):
    font = TextFont("".join(words))
    pieces = []
    for word in words:
        pieces += [word, -300]
    assert text_of(font, pieces[:-1]) == expected + "\n"


def test_vocalised_arabic_keeps_its_words():
    # Drawn in logical order, each glyph placed on its own: each letter 0.5 em left of the
    # previous one, its vowel mark over it; one word gap of 0.3 em.
    font = TextFont("بَتِكمْ")
    placed = [("ب", 100), ("َ", 102), ("ت", 95), ("ِ", 96), ("ك", 87), ("ِ", 88), ("م", 82), ("ْ", 84.5)]
    content = b"BT /F1 10 Tf " + b" ".join(b"1 0 0 1 %g 700 Tm %s Tj" % (x, font.show(c)) for c, x in placed)
    text = document(content + b" ET", b"/F1 20 0 R", font.objects()).get_text_plain(0)
    assert text == "بَتِ كِمْ\n"


def test_right_to_left_space_over_a_letter_and_a_ligature_glyph():
    # Beh, then a lam-alef ligature glyph (one glyph, two letters), then a space glyph drawn over
    # the ligature's left half, then teh after the word gap.
    font = TextFont("بL ت", widths={" ": 250})
    objects = font.objects()
    objects[21] = cmap_stream({font.codes["ب"]: "ب", font.codes["L"]: "لا", font.codes[" "]: " ",
                               font.codes["ت"]: "ت"})
    pieces = ["ب", 1000, "L", 450, " ", 1300, "ت"]
    content = b"BT /F1 10 Tf 300 700 Td " + shown(font, pieces) + b" TJ ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "بلا ت\n"



def drawn_right_to_left(font, text, right):
    """Glyphs in logical order, each placed left of the one before (5 units wide at size 10), the
    first ending at x = `right`; returns the operators and the left end."""
    content = b""
    for character in text:
        right -= 5
        content += b"1 0 0 1 %g 700 Tm %s Tj " % (right, font.show(character))
    return content, right


def right_to_left_page(case):
    if case == "label and number":
        # A Hebrew label, and 120 pt to its right a number: the next column of a table.
        font = TextFont("סך הכל1.9")
        content, _ = drawn_right_to_left(font, "סך הכל", 200)
        content += b"1 0 0 1 320 700 Tm " + font.show("1.9") + b" Tj"
        return page_file(b"BT /F1 10 Tf " + content + b" ET", b"/F1 20 0 R", font.objects()), "1.9 סך הכל"
    if case == "sentence ending in latin":
        # Drawn in logical order: the Hebrew words right to left, then the Latin word left of them.
        font = TextFont("שלום עולם בשפת Python")
        content, left = drawn_right_to_left(font, "שלום עולם בשפת ", 300)
        content += b"1 0 0 1 %g 700 Tm %s Tj" % (left - 30, font.show("Python"))
        return page_file(b"BT /F1 10 Tf " + content + b" ET", b"/F1 20 0 R", font.objects()), "שלום עולם בשפת Python"
    # An Arabic word drawn in visual order in one string but for its last letter, which a text
    # object of its own draws at the word's left end, touching it (alef and lam narrow or not).
    word = "کالای"
    font = TextFont(word, widths={} if case == "word in two pieces" else {"ا": 250, "ل": 250})
    content = (b"BT /F1 10 Tf 1 0 0 1 105 700 Tm " + font.show(word[:4][::-1]) + b" Tj ET"
               b" BT /F1 10 Tf 1 0 0 1 100 700 Tm " + font.show(word[4]) + b" Tj ET")
    return page_file(content, b"/F1 20 0 R", font.objects()), word


# Right-to-left lines with Latin words or numbers: a word gap where the direction changes, the
# direction of the first strong character drawn, a word in two pieces; pdftotext reads the words.
@pytest.mark.parametrize("case", ["label and number", "sentence ending in latin", "word in two pieces",
                                  "word in two pieces, narrow letters"])
def test_right_to_left_lines_with_latin_words_and_numbers(case):
    pdf, expected = right_to_left_page(case)
    poppler = [word.strip("\u202a\u202b\u202c") for word in pdftotext_of(pdf).split()]
    assert sorted(word for word in poppler if word) == sorted(expected.split())
    doc = corvane_core.Document(pdf)
    assert doc.get_text_plain(0) == expected + "\n"
    assert doc.get_all_text() == expected + "\n"

# Brackets drawn in a right-to-left line show the mirror image of the character read: a line drawn
# left to right as "(1) גבא" reads "אבג (1)". Numbers inside keep their order. pdftotext reads
# the same characters, keeping the brackets as drawn.
@pytest.mark.parametrize("drawn, expected", [
    ("(1) גבא", "אבג (1)"),
    ("גב (דה) א", "א (הד) בג"),
    ("ג [12.5] בא", "אב [12.5] ג"),
])
def test_brackets_in_right_to_left_lines_are_mirrored(drawn, expected):
    font = TextFont(drawn)
    pdf = page_file(b"BT /F1 10 Tf 100 700 Td " + font.show(drawn) + b" Tj ET", b"/F1 20 0 R", font.objects())
    assert corvane_core.Document(pdf).get_text_plain(0) == expected + "\n"
    either_side = str.maketrans("()[]", "((((")
    poppler = "".join(c for c in pdftotext_of(pdf) if c not in "\u202a\u202b\u202c\n\x0c")
    assert sorted(poppler.translate(either_side)) == sorted(expected.translate(either_side))


@pytest.mark.parametrize("actual_text, expected", [
    ("ab", "ab cd"),
    # The space or hyphen that ends the replacement text is the last character: the gap after
    # it adds no second space, and the hyphen stays where it was written.
    ("ab ", "ab cd"),
    ("ab-", "ab- cd"),
])
def test_replacement_text_ends_the_word(actual_text, expected):
    font = TextFont("abcd", widths={c: 500 for c in "abcd"})
    content = (b"BT /F1 10 Tf 100 700 Td /Span << /ActualText (" + actual_text.encode() + b") >> BDC " +
               font.show("ab") + b" Tj EMC 14 0 Td " + font.show("cd") + b" Tj ET")
    assert document(content, b"/F1 20 0 R", font.objects()).get_text_plain(0) == expected + "\n"

def pdftotext_of(pdf):
    return subprocess.run(["pdftotext", "-q", "-", "-"], input=pdf, capture_output=True).stdout.decode()


def actual_text_page(lines):
    """A page of Helvetica lines, each (ActualText, strings shown inside its sequence, text shown
    after its EMC)."""
    from conftest import page_tree
    objects = page_tree([(b"", b"unused")])
    content = b"BT /F1 14 Tf 72 720 Td 24 TL"
    for actual_text, inside, after in lines:
        content += b" /Span << /ActualText (" + actual_text + b") >> BDC"
        content += b"".join(b" (" + shown + b") Tj" for shown in inside) + b" EMC"
        content += (b" (" + after + b") Tj" if after else b"") + b" T*"
    objects[11] = stream(b"", content + b" ET")
    return classic_file(objects, b"/Root 1 0 R")


# The ActualText of a marked-content sequence stands for every glyph of it, however many characters
# each has, as pdftotext reads it: a shorter one leaves the glyphs past its characters without
# text, in the same string, in later strings and in sequences nested in it; what follows its EMC
# reads as itself. (mutool reads the glyphs' own text here and takes no ActualText.)
@pytest.mark.parametrize("lines", [
    [(b"XY", [b"Defining the"], b" language")],
    [(b"actualText", [b"the language of", b" ActualText"], b"")],
    [(b"Ab", [b"A", b"xyz", b"b"], b" tail")],
    # Equal and longer replacement texts keep working.
    [(b"Same", [b"Emas"], b""), (b"Longer text here", [b"Short"], b" end")],
], ids=["shorter, one string", "shorter, two strings", "shorter, prefix and suffix agree", "equal and longer"])
def test_actual_text_stands_for_all_the_glyphs_it_covers(lines):
    pdf = actual_text_page(lines)
    expected = pdftotext_of(pdf).split()
    assert expected
    assert corvane_core.Document(pdf).get_text_plain(0).split() == expected


def test_codes_without_text():
    # Code M is a ligature's second glyph, whose text the first glyph (L) carries.
    font = TextFont("aLMx", widths={"M": 300})
    objects = font.objects()
    codes = font.codes
    objects[21] = cmap_stream({codes["a"]: "a", codes["L"]: "fi", codes["M"]: None, codes["x"]: "x"})
    content = b"BT /F1 10 Tf 100 700 Td " + font.show("aLMx") + b" Tj ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "afix\n"


def test_mappings_after_endcmap_are_not_read():
    font = TextFont("Word")
    objects = font.objects()
    objects[21] = cmap_stream({code: c for c, code in font.codes.items()},
                              after_end=b"1 beginbfrange <00> <FF> <0058> endbfrange\n")
    content = b"BT /F1 10 Tf 100 700 Td " + font.show("Word") + b" Tj ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "Word\n"


def test_standard_symbol_and_dingbats_fonts_without_an_encoding():
    content = b"BT /F1 10 Tf 72 700 Td (abg\\042) Tj ET BT /F2 10 Tf 72 600 Td (!\"l\\200) Tj ET"
    objects = {
        20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
        21: b"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>",
    }
    text = document(content, b"/F1 20 0 R /F2 21 0 R", objects).get_text_plain(0)
    assert text == "αβγ∀\n✁✂●❨\n"


QUOTES_AND_HIGH_CODES = b"(it's `q' \\320 \\341 \\310 \\351) Tj"


@pytest.mark.parametrize("font, expected", [
    # Not symbolic, no program with an encoding of its own, no base encoding named: the codes
    # mean what StandardEncoding says, whatever else the dictionary holds.
    (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "it\u2019s \u2018q\u2019 \u2014 \u00c6 \u00a8 \u00d8"),
    (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [113 /x] >> >>",
     "it\u2019s \u2018x\u2019 \u2014 \u00c6 \u00a8 \u00d8"),
    (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /NoSuchEncoding >>",
     "it\u2019s \u2018q\u2019 \u2014 \u00c6 \u00a8 \u00d8"),
    (b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial >>", "it\u2019s \u2018q\u2019 \u2014 \u00c6 \u00a8 \u00d8"),
    # A named base encoding is that encoding.
    (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
     "it's `q' \u00d0 \u00e1 \u00c8 \u00e9"),
])
def test_fonts_naming_no_base_encoding(font, expected):
    pdf = classic_file({
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 20 0 R >> >> /Contents 11 0 R >>",
        11: stream(b"", b"BT /F1 12 Tf 72 700 Td " + QUOTES_AND_HIGH_CODES + b" ET"),
        20: font,
    }, b"/Root 1 0 R")
    assert corvane_core.Document(pdf).get_text_plain(0) == expected + "\n"
    peer = subprocess.run(["pdftotext", "-q", "-", "-"], input=pdf, capture_output=True, check=True)
    assert peer.stdout.decode().strip() == expected


def embedded_font(subtype, file_key, program, extra=b""):
    return {
        20: b"<< /Type /Font /Subtype /" + subtype + b" /BaseFont /ABCDEF+MathPi /FirstChar 0 /LastChar 255"
            b" /Widths " + widths_array({}) + b" /FontDescriptor 22 0 R" + extra + b" >>",
        22: b"<< /Type /FontDescriptor /FontName /ABCDEF+MathPi /Flags 4 /FontBBox [0 0 1000 1000] "
            b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /" + file_key + b" 23 0 R >>",
        23: stream(b"", program),
    }


def test_type1_program_with_its_own_encoding():
    path = os.path.join(URW_TYPE1, "StandardSymbolsPS.t1")
    if not os.path.exists(path):
        pytest.skip("fonts-urw-base35 is not installed")
    with open(path, "rb") as source:
        objects = embedded_font(b"Type1", b"FontFile", source.read())
    content = b"BT /F1 10 Tf 72 700 Td (abg\\042\\256) Tj ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "αβγ∀→\n"


def symbolic_truetype(symbol_subtable, unicode_subtable):
    """A TrueType program whose glyphs are named; cmap (3,0) and optionally (3,1)."""
    fb = pytest.importorskip("fontTools.fontBuilder")
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

    names = [".notdef", "space", "alpha", "element", "arrowright", "intersection", "backslash"]
    builder = fb.FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(unicode_subtable)
    glyphs = {}
    for name in names:
        pen = TTGlyphPen(None)
        if name not in (".notdef", "space"):
            pen.moveTo((100, 0))
            pen.lineTo((400, 0))
            pen.lineTo((400, 600))
            pen.closePath()
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (500, 0) for name in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "MathPi", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    subtable = CmapSubtable.newSubtable(4)
    subtable.platformID, subtable.platEncID, subtable.language = 3, 0, 0
    subtable.cmap = symbol_subtable
    cmap = builder.font["cmap"]
    cmap.tables = ([t for t in cmap.tables if t.platformID == 3] if unicode_subtable else []) + [subtable]
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


def test_symbolic_truetype_program_with_its_own_encoding():
    program = symbolic_truetype({0xF061: "alpha", 0xF032: "element", 0xF021: "arrowright"}, {})
    objects = embedded_font(b"TrueType", b"FontFile2", program)
    content = b"BT /F1 10 Tf 72 700 Td (a2!) Tj ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "α∈→\n"


def test_symbolic_font_codes_mean_what_its_own_charmap_says():
    # Code 0x5C has no usable text; the font's own subtable puts the intersection sign there,
    # its Unicode subtable a backslash at U+005C.
    program = symbolic_truetype({0x5C: "intersection"}, {0x5C: "backslash", 0x2229: "intersection"})
    objects = embedded_font(b"TrueType", b"FontFile2", program, extra=b" /ToUnicode 24 0 R")
    objects[24] = cmap_stream({0x5C: "\ufffd"})
    content = b"BT /F1 10 Tf 72 700 Td (\\134) Tj ET"
    assert document(content, b"/F1 20 0 R", objects).get_text_plain(0) == "∩\n"


def mutool_of(pdf, tmp_path):
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    return subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", str(path)], check=True,
                          capture_output=True).stdout.decode()


def nonblank_lines(text):
    """The lines that hold text, each with its spaces left out (mutool finds word gaps inside
    words drawn in a substitute font)."""
    return ["".join(line.split()) for line in text.replace("\f", "\n").splitlines() if line.strip()]


def test_hyphen_before_a_block_break():
    content = b"BT /F1 12 Tf 72 720 Td (exam-) Tj ET BT /F1 12 Tf 72 300 Td (ple) Tj ET"
    objects = {20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    doc = document(content, b"/F1 20 0 R", objects)
    assert doc.get_text_plain(0) == "example\n"
    # Layouts that keep the blocks apart keep the hyphen.
    assert doc.extract_text(0) == "exam-\n\nple"
    assert [block["text"] for block in doc.get_blocks(0)] == ["exam-\n", "ple\n"]


# A word broken after a letter goes on in the next line, whether the lines stand close (one block)
# or 1.7 em apart (a block each here), as pdftotext joins a paragraph's lines.
@pytest.mark.parametrize("leading", [14, 20])
def test_hyphenated_word_across_lines_joins(leading):
    content = b"BT /F1 12 Tf 72 720 Td (a word bro-) Tj 0 -%d Td (ken here) Tj ET" % leading
    objects = {20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    doc = document(content, b"/F1 20 0 R", objects)
    assert pdftotext_of(page_file(content, b"/F1 20 0 R", objects)).split() == ["a", "word", "broken", "here"]
    assert doc.get_text_plain(0) == "a word broken here\n"
    assert doc.get_all_text() == "a word broken here\n"


# Rows of a table whose cells hold only a dash (meaning "none"), drawn cell by cell, and dashes
# after a space or a digit: each keeps its character and its line break, as mutool reads them.
@pytest.mark.parametrize("dash", ["-", "\u2014", "\u2015", "\uFF0D"], ids=["hyphen", "em dash", "bar", "fullwidth"])
def test_dash_alone_in_a_table_cell_keeps_its_line(tmp_path, dash):
    rows = [("Item", dash), ("Other", "12"), ("Total", dash), ("Net " + dash, "60"), ("1990-", "2000")]
    font = TextFont("".join(label + cell for label, cell in rows), widths={" ": 250})
    content = b"BT /F1 10 Tf 72 720 Td 14 TL"
    for label, cell in rows:
        content += b" " + font.show(label) + b" Tj 200 0 Td " + font.show(cell) + b" Tj -200 -14 Td"
    objects = font.objects()
    pdf = page_file(content + b" ET", b"/F1 20 0 R", objects)
    expected = ["Item", dash, "Other", "12", "Total", dash, "Net " + dash, "60", "1990-", "2000"]
    assert nonblank_lines(mutool_of(pdf, tmp_path)) == nonblank_lines("\n".join(expected))
    doc = corvane_core.Document(pdf)
    assert doc.get_text_plain(0) == "\n".join(expected) + "\n"
    assert doc.get_all_text() == "\n".join(expected) + "\n"
    assert doc.extract_text(0) == "\n".join(expected)


@pytest.mark.parametrize("shown", [
    b"(BUTTO) Tj 0 Tz (N) Tj",
    b"(BUT) Tj 0 Tz (T) Tj 100 Tz (ON) Tj",
    b"0 Tz (B) Tj 100 Tz (UTTON) Tj",
])
def test_glyph_squeezed_to_no_width_stays_in_its_word(tmp_path, shown):
    """A horizontal scaling of 0 leaves a glyph no baseline; it belongs to the line it stands on."""
    objects = {20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    path = tmp_path / "squeezed.pdf"
    path.write_bytes(page_file(b"BT /F1 12 Tf 72 700 Td " + shown + b" ET", b"/F1 20 0 R", objects))
    doc = corvane_core.Document(str(path))
    assert pdftotext_words(str(path), 0)[0][0] == "BUTTON"
    assert doc.get_text_plain(0) == "BUTTON\n"
    assert disagreements(doc, str(path), 0, confirmed_by_mutool=False) == ([], 1)


# A space under a text matrix whose first row is zero, as a form field draws it between "BUTTO"
# and "N": (what is shown, whether mutool reads one word too; it gives a squeezed space drawn
# away from the page's origin a line of its own).
SQUEEZED_SPACES = [
    (b"1 0 0 1 72 700 Tm (BUTTO) Tj 0 0 0 1 0 0 Tm ( ) Tj 1 0 0 1 112.668 700 Tm (N) Tj", True),
    (b"1 0 0 1 72 700 Tm (BUTTO) Tj 0 0 0 1 0 0 Tm (  ) Tj 1 0 0 1 112.668 700 Tm (N) Tj", True),
    (b"0 0 0 1 0 0 Tm ( ) Tj 1 0 0 1 72 700 Tm (BUTTON) Tj", True),
    (b"1 0 0 1 72 700 Tm (BUTTO) Tj 0 0 0 1 112.668 700 Tm ( ) Tj 1 0 0 1 112.668 700 Tm (N) Tj", False),
    (b"1 0 0 1 72 700 Tm (BUTTO) Tj 0 0 0 1 300 300 Tm (  ) Tj 1 0 0 1 112.668 700 Tm (N) Tj", False),
]


@pytest.mark.parametrize("shown,mutool_reads_one_word", SQUEEZED_SPACES)
def test_space_squeezed_to_no_width_separates_nothing(tmp_path, shown, mutool_reads_one_word):
    objects = {20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
    path = tmp_path / "squeezed_space.pdf"
    path.write_bytes(page_file(b"BT /F1 12 Tf " + shown + b" ET", b"/F1 20 0 R", objects))
    assert corvane_core.Document(str(path)).get_text_plain(0) == "BUTTON\n"
    poppler = subprocess.run(["pdftotext", str(path), "-"], check=True, capture_output=True).stdout.split()
    assert poppler == [b"BUTTON"]
    if mutool_reads_one_word:
        mupdf = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", str(path)], check=True,
                               capture_output=True).stdout.split()
        assert mupdf == [b"BUTTON"]


WIDTH_PROBE = r"""
import corvane_core
from pdf_writer import classic_file, stream
objects = {
    1: b"<< /Type /Catalog /Pages 2 0 R >>",
    2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
    10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 20 0 R >> >> /Contents 11 0 R >>",
    11: stream(b"", b"BT /F1 10 Tf 72 700 Td (b) Tj ET"),
    20: b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
}
document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
box = document.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["chars"][0]["bbox"]
print(round(box[2] - box[0], 2))
"""


def test_substitute_fonts_travel_with_the_module(tmp_path):
    # The module finds the substitute font files in the data folder beside it, from any current
    # directory, and nowhere else: a copy of the module alone falls back to built-in widths.
    module_dir = os.path.dirname(corvane_core.__file__)
    data = os.path.join(module_dir, "corvane_core_data")
    if not os.path.isdir(os.path.join(data, "resources", "fonts", "urw")):
        pytest.skip("the substitute font files are not set up")
    scripts_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                               "scripts")
    widths = {}
    for name, with_data in (("alone", False), ("installed", True)):
        folder = tmp_path / name
        folder.mkdir()
        shutil.copy(corvane_core.__file__, folder)
        if with_data:
            shutil.copytree(data, folder / "corvane_core_data")
        env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(folder), scripts_dir]))
        result = subprocess.run([sys.executable, "-c", WIDTH_PROBE], cwd=tmp_path, env=env,
                                capture_output=True, text=True, check=True)
        widths[name] = float(result.stdout)
    # Times-Roman's b is half an em wide in the substitute program; the built-in guess is 0.444.
    assert widths == {"alone": 4.44, "installed": 5.0}


def unusable_font_page(case):
    """One line shown after a Tf that leaves no usable font (or no Tf at all)."""
    from conftest import page_tree
    objects = page_tree([(b"", b"unused")])
    shown = b"72 700 Td (Hello PDF-world!) Tj"
    if case == "page without resources":
        objects[10] = b"<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"
        content = b"BT /F1 12 Tf " + shown + b" ET"
    else:
        content = {"tf naming no font": b"BT 12 Tf ", "font the resources lack": b"BT /F9 12 Tf ",
                   "no tf": b"BT "}[case] + shown + b" ET"
    objects[11] = stream(b"", content)
    return classic_file(objects, b"/Root 1 0 R")


# Text drawn without a usable font reads as mutool reads it, in a standard Latin font with its
# widths, at the places mutool draws its glyphs; redaction finds the glyphs there. Without any Tf
# no reader draws the text, and nothing is read.
@pytest.mark.parametrize("case", ["page without resources", "tf naming no font", "font the resources lack", "no tf"])
def test_text_drawn_without_a_usable_font(case):
    from redaction_checks import mutool_glyphs
    pdf = unusable_font_page(case)
    document = corvane_core.Document(pdf)
    drawn = mutool_glyphs(pdf)
    if case == "no tf":
        assert drawn == [] and document.get_text_plain(0) == ""
        return
    assert "".join(glyph[0] for glyph in drawn) == "Hello PDF-world!"
    assert document.get_text_plain(0) == "Hello PDF-world!\n"
    ours = [char for block in document.get_rawdict(0)["blocks"] for line in block["lines"]
            for span in line["spans"] for char in span["chars"]]
    assert [(c["c"], round(c["bbox"][0], 1), round(c["bbox"][2], 1)) for c in ours] == \
        [(c, round(box[0], 1), round(box[2], 1)) for c, _, _, box in drawn]
    # "PDF-world!" redacted under mutool's boxes of its glyphs: mutool and this module keep "Hello".
    word = drawn[6:]
    rect = (word[0][3][0] - 0.5, word[0][3][1], word[-1][3][2] + 0.5, word[0][3][3])
    out = document.redact_pages_bytes({0: [rect]})
    assert "".join(glyph[0] for glyph in mutool_glyphs(out)).strip() == "Hello"
    assert corvane_core.Document(out).get_text_plain(0) == "Hello\n"


# A simple font that embeds no program, has no /Widths and no standard name is laid out with the
# widths of the standard font that stands in for it: by the descriptor's flags (fixed pitch,
# serif, force bold), Times without a descriptor; a standard name keeps its own family.
@pytest.mark.parametrize("base_font, flags", [
    (None, None), ("Wingdings", None), ("SomeSerifBook", None), ("Arial", None),
    ("SomeMono", 0x21), ("SomeSans", 0x20), ("SomeSerif", 0x40022), ("Wingdings", 0x4),
])
def test_widths_of_an_unembedded_font_without_widths(tmp_path, base_font, flags):
    font = b"<< /Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding"
    font += b"" if base_font is None else b" /BaseFont /" + base_font.encode()
    objects = {}
    if flags is not None:
        font += b" /FontDescriptor 21 0 R"
        objects[21] = (b"<< /Type /FontDescriptor /FontName /X /Flags %d /FontBBox [0 -200 1000 900] /ItalicAngle 0"
                       b" /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>" % flags)
    objects[20] = font + b" >>"
    path = tmp_path / "page.pdf"
    path.write_bytes(page_file(b"BT /F1 36 Tf 72 700 Td (Hello world) Tj ET", b"/F1 20 0 R", objects))
    wrong, agreed = disagreements(corvane_core.Document(str(path)), str(path), 0)
    assert (wrong, agreed) == ([], 2)
