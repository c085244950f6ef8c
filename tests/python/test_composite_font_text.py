"""Text and glyph places of fonts whose codes are not their glyphs' keys, judged by pdftotext and
mutool: composite fonts whose CMap maps codes to other CIDs (widths are keyed by CID), /W arrays
written with references, composite fonts without a ToUnicode CMap (code -> CID through the
font's predefined or embedded CMap -> text through the collection's map) and ToUnicode CMaps
written without spaces. Each page is drawn directly and, the second time, inside a Form XObject,
whose fonts are read by the Form's own loader."""
import re
import subprocess
import tempfile

import pytest

import corvane_core
from cid_fonts import composite_font
from conftest import classic_file, stream
from redaction_checks import mutool_glyphs, pdftotext_words

CMAP_HEAD = b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /%s def "
CMAP_TAIL = b" endcmap CMapName currentdict /CMap defineresource pop end end"


def one_page(content, fonts, in_form=False):
    """A page showing `content` with the font objects `fonts` (the font is C0, object 4),
    directly or through a Form XObject."""
    resources = b"<< /Font << /C0 4 0 R >> >>"
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
    }
    if in_form:
        objects[10] = b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X0 12 0 R >> >> /Contents 11 0 R >>"
        objects[11] = stream(b"", b"q /X0 Do Q")
        objects[12] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources " + resources, content)
    else:
        objects[10] = b"<< /Type /Page /Parent 2 0 R /Resources " + resources + b" /Contents 11 0 R >>"
        objects[11] = stream(b"", content)
    objects.update(fonts)
    return classic_file(objects, b"/Root 1 0 R")


def our_glyphs(document):
    """(character, x of its origin) of every character this module reads on page 0."""
    return [(char["c"], round(char["origin"][0], 2))
            for block in document.get_rawdict(0)["blocks"] for line in block.get("lines", [])
            for span in line["spans"] for char in span["chars"]]


def pdftotext_text(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        return subprocess.run(["pdftotext", "-q", handle.name, "-"], capture_output=True).stdout.decode().strip()


def mutool_text(pdf):
    return "".join(glyph[0] for glyph in mutool_glyphs(pdf) if not glyph[0].isspace())


def check_placed_and_redacted_as_peers(pdf):
    """Every glyph stands where mutool draws it, and redacting the box pdftotext gives a word
    takes exactly that word (as mutool lists the glyphs before and after)."""
    document = corvane_core.Document(pdf)
    drawn = [(glyph[0], glyph[1]) for glyph in mutool_glyphs(pdf)]
    assert [glyph for glyph in our_glyphs(document) if not glyph[0].isspace()] == [
        glyph for glyph in drawn if not glyph[0].isspace()]
    words = pdftotext_words(pdf, 0)
    assert len(words) >= 2
    for word in words:
        out = document.redact_pages_bytes({0: [word[1:]]})
        after = [(glyph[0], glyph[1]) for glyph in mutool_glyphs(out)]
        gone = "".join(c for c, x in drawn if (c, x) not in after and not c.isspace())
        assert gone == word[0], (word, gone)
        kept = [w[0] for w in pdftotext_words(out, 0)]
        assert kept == [w[0] for w in words if w is not word], (word, kept)


def remapped_font(text, cid_offset=80):
    """A Type0 font (DejaVu Sans cut to `text`, embedded, with a /CIDToGIDMap) whose embedded
    /Encoding CMap maps each one-byte code (the character's Latin-1 value) to the glyph's CID,
    which lies far from the code: the space <20> is CID 81. /W and the glyphs are keyed by CID,
    the ToUnicode CMap by code."""
    font, encode = composite_font("truetype", text, cid_offset=cid_offset)
    chars = sorted(set(text))
    cids = {c: int(encode(c)[1:-1], 16) for c in chars}
    encoding = (CMAP_HEAD % b"Remap" + b"1 begincodespacerange <00> <FF> endcodespacerange %d begincidchar\n" % len(chars) +
                b"".join(b"<%02X> %d\n" % (ord(c), cids[c]) for c in chars) + b"endcidchar" + CMAP_TAIL)
    to_unicode = (CMAP_HEAD % b"Text" + b"1 begincodespacerange <00> <FF> endcodespacerange %d beginbfchar\n" % len(chars) +
                  b"".join(b"<%02X> <%04X>\n" % (ord(c), ord(c)) for c in chars) + b"endbfchar" + CMAP_TAIL)
    font[4] = font[4].replace(b"/Encoding /Identity-H", b"/Encoding 20 0 R")
    font[20] = stream(b"/Type /CMap /CMapName /Remap /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                      b"/Supplement 0 >>", encoding)
    font[8] = stream(b"", to_unicode)
    return font


@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
def test_widths_of_a_composite_font_are_looked_up_by_cid(in_form):
    text = "MnT AB and"
    content = b"BT /C0 20 Tf 72 700 Td (" + text.encode() + b") Tj ET"
    pdf = one_page(content, remapped_font(text), in_form)
    assert corvane_core.Document(pdf).get_text_plain(0).strip() == pdftotext_text(pdf) == text
    check_placed_and_redacted_as_peers(pdf)


def width_reference_cases():
    """/W arrays of a cut DejaVu Sans (Identity-H) written with references: the list of widths
    as one object, and a `c c w` range whose width is an object, ahead of more ranges."""
    text = "MnT and"
    font, encode = composite_font("truetype", text)
    written = re.search(rb"/W \[0 \[(\d+)\] 1 \[([\d ]+)\]\]", font[5])
    widths = written.group(2).split()
    a = int(encode("a")[1:-1], 16)
    ranges = b" ".join(b"%d %d %s" % (cid, cid, b"31 0 R" if cid == a else width)
                       for cid, width in enumerate(widths, start=1))
    content = b"BT /C0 20 Tf 72 700 Td " + encode(text) + b" Tj ET"
    cases = []
    for name, array, extra in [
        ("list by reference", b"[0 [%s] 1 30 0 R]" % written.group(1), {30: b"[" + b" ".join(widths) + b"]"}),
        ("range width by reference", b"[0 [%s] " % written.group(1) + ranges + b"]", {31: widths[a - 1]}),
        ("whole array by reference", b"32 0 R", {32: b"[0 [%s] 1 30 0 R]" % written.group(1),
                                                 30: b"[" + b" ".join(widths) + b"]"}),
    ]:
        objects = dict(font)
        objects[5] = objects[5].replace(written.group(0), b"/W " + array)
        objects.update(extra)
        cases.append((name, content, objects))
    return cases


@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
def test_width_arrays_written_with_references(in_form):
    for name, content, objects in width_reference_cases():
        pdf = one_page(content, objects, in_form)
        assert pdftotext_text(pdf) == "MnT and", name
        check_placed_and_redacted_as_peers(pdf)


def test_simple_font_widths_written_with_references():
    # A width given by reference takes one code's place: the glyphs after it keep theirs.
    font = {4: b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 65 /LastChar 68 "
               b"/Widths [900 30 0 R 300 31 0 R] /Encoding /WinAnsiEncoding >>",
            30: b"250", 31: b"700"}
    pdf = one_page(b"BT /C0 20 Tf 72 700 Td (ABCD) Tj 0 -40 Td (DCBA) Tj ET", font)
    assert [x for c, x in our_glyphs(corvane_core.Document(pdf))][:4] == [72.0, 90.0, 95.0, 101.0]
    check_placed_and_redacted_as_peers(pdf)


def cjk_font(encoding, ordering, embedded=None):
    """A Type0 font without ToUnicode and without a program (readers substitute one), on the
    predefined CMap `encoding` or on an embedded CMap stream of that name."""
    objects = {
        4: b"<< /Type /Font /Subtype /Type0 /BaseFont /CJKSans /Encoding " +
           (b"/" + encoding if embedded is None else b"20 0 R") + b" /DescendantFonts [5 0 R] >>",
        5: b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /CJKSans /CIDSystemInfo << /Registry (Adobe) "
           b"/Ordering (" + ordering + b") /Supplement 2 >> /FontDescriptor 6 0 R /DW 1000 >>",
        6: b"<< /Type /FontDescriptor /FontName /CJKSans /Flags 4 /FontBBox [0 -200 1000 900] /ItalicAngle 0 "
           b"/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>",
    }
    if embedded is not None:
        objects[20] = stream(b"/Type /CMap /CMapName /" + encoding + b" /CIDSystemInfo << /Registry (Adobe) "
                             b"/Ordering (" + ordering + b") /Supplement 2 >>", embedded)
    return objects


# A UniJIS-UCS2-H CMap as a producer embeds it: the published ranges of the characters shown.
EMBEDDED_UNIJIS = (CMAP_HEAD % b"UniJIS-UCS2-H" + b"2 begincodespacerange <0000> <D7FF> <E000> <FFFF> endcodespacerange "
                   b"3 begincidrange <0020> <005b> 1 <65e5> <65e5> 3284 <672c> <672c> 3722 endcidrange" + CMAP_TAIL)
# An embedded CMap that builds on a predefined one and maps one code of its own.
EMBEDDED_ON_BASE = (CMAP_HEAD % b"Small" + b"/UniJIS-UCS2-H usecmap 1 begincodespacerange <0000> <FFFF> "
                    b"endcodespacerange 1 begincidchar <0041> 843 endcidchar" + CMAP_TAIL)

CJK_CASES = [
    ("UniGB-UCS2-H", b"GB1", b"4E2D56FD", None, "中国"),
    ("UniGB-UTF16-H", b"GB1", b"4E2D56FD", None, "中国"),
    ("GBK-EUC-H", b"GB1", b"D6D0B9FA", None, "中国"),
    ("GBKp-EUC-H", b"GB1", b"D6D0B9FA", None, "中国"),
    ("GB-EUC-H", b"GB1", b"D6D0B9FA", None, "中国"),
    ("EUC-H", b"Japan1", b"C6FCCBDC", None, "日本"),
    ("H", b"Japan1", b"467C4B5C", None, "日本"),
    ("90ms-RKSJ-H", b"Japan1", b"4182A093FA", None, "Aあ日"),
    ("UniJIS-UCS2-H", b"Japan1", b"65E5672C", None, "日本"),
    ("UniJIS-UTF16-H", b"Japan1", b"65E5672C", None, "日本"),
    ("UniKS-UCS2-H", b"Korea1", b"D55CAD6D", None, "한국"),
    ("KSCms-UHC-H", b"Korea1", b"C7D1B1B9", None, "한국"),
    ("UniCNS-UTF16-H", b"CNS1", b"4E2D570B", None, "中國"),
    ("ETen-B5-H", b"CNS1", b"A4A4B0EA", None, "中國"),
    ("embedded UniJIS-UCS2-H", b"Japan1", b"0041004265E5672C", EMBEDDED_UNIJIS, "AB日本"),
    # mutool does not read the base of an embedded CMap; pdftotext does.
    ("embedded CMap on a predefined base", b"Japan1", b"0041004265E5672C", EMBEDDED_ON_BASE, "あB日本"),
]


@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
@pytest.mark.parametrize("name,ordering,codes,embedded,text", CJK_CASES, ids=[case[0] for case in CJK_CASES])
def test_composite_font_without_to_unicode_reads_its_cids_text(name, ordering, codes, embedded, text, in_form):
    encoding = name.split()[-1].encode() if embedded is None else b"Embedded"
    pdf = one_page(b"BT /C0 20 Tf 72 700 Td <" + codes + b"> Tj ET", cjk_font(encoding, ordering, embedded), in_form)
    assert corvane_core.Document(pdf).get_text_plain(0).strip() == text
    assert pdftotext_text(pdf) == text
    if "base" not in name:
        assert mutool_text(pdf) == text


SJIS_CODES = "日本語の文書".encode("shift_jis").hex().upper().encode()
# An embedded CMap that maps one code of its own and declares no codespace.
OWN_CODE = CMAP_HEAD % b"Own" + b"1 begincidchar <41> 843 endcidchar" + CMAP_TAIL
# Its base named in its stream dictionary (/UseCMap) instead of its data: by name, or as another
# CMap stream (object 21) that names its own base so: (the stream's /UseCMap, object 21).
USECMAP_KEY_CASES = {
    "predefined name": (b"/90ms-RKSJ-H", None),
    "another CMap stream": (b"21 0 R", stream(b"/Type /CMap /CMapName /Mid /UseCMap /90ms-RKSJ-H",
                                             CMAP_HEAD % b"Mid" + b"1 begincidchar <42> 844 endcidchar" + CMAP_TAIL)),
}


# The base's codes read through the CMap under its own entry, split by the base's codespaces, as
# pdftotext reads them (mutool reads the base's two-byte codes alike, and no text for the two
# one-byte ones).
@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
@pytest.mark.parametrize("name", sorted(USECMAP_KEY_CASES))
def test_embedded_cmap_names_its_base_in_its_dictionary(name, in_form):
    base, extra = USECMAP_KEY_CASES[name]
    font = cjk_font(b"Embedded", b"Japan1", OWN_CODE)
    font[20] = font[20].replace(b"/Type /CMap", b"/Type /CMap /UseCMap " + base)
    if extra is not None:
        font[21] = extra
    pdf = one_page(b"BT /C0 20 Tf 72 700 Td <4142" + SJIS_CODES + b"> Tj ET", font, in_form)
    text = pdftotext_text(pdf)
    assert text.endswith("日本語の文書") and text[0] == "あ"
    assert corvane_core.Document(pdf).get_text_plain(0).strip() == text
    assert mutool_text(pdf) == "日本語の文書"


@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
def test_to_unicode_cmap_written_without_spaces(in_form):
    cmap = (CMAP_HEAD % b"Tight" + b"1 begincodespacerange<00><FF>endcodespacerange1 beginbfchar<80> <00E4>"
            b"endbfcharendcmap CMapName currentdict /CMap defineresource pop end end")
    font = {4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 20 0 R >>", 20: stream(b"", cmap)}
    pdf = one_page(b"BT /C0 14 Tf 72 700 Td (Makset\x80htaeg) Tj ET", font, in_form)
    assert corvane_core.Document(pdf).get_text_plain(0).strip() == "Maksetähtaeg"
    assert pdftotext_text(pdf) == mutool_text(pdf) == "Maksetähtaeg"


# An /Encoding CMap that declares a one-byte codespace of its own (<00> <80>) over 90ms-RKSJ-H,
# named in its data, in its dictionary, or by another CMap stream that builds on it. The ToUnicode
# CMap reads <8140> as "X"; CID 633 (<8140>) is three times as wide as the others.
SMALL_CODESPACE = b"1 begincodespacerange <00> <80> endcodespacerange 1 begincidchar <58> 700 endcidchar"
SMALL_TEXT = (CMAP_HEAD % b"Text" + b"2 begincodespacerange <00> <80> <8140> <FCFC> endcodespacerange "
              b"4 beginbfchar <20> <0020> <41> <0041> <42> <0042> <8140> <0058> endbfchar" + CMAP_TAIL)
SMALL_BASES = {
    "usecmap in its data": (b"/90ms-RKSJ-H usecmap ", b"", None),
    "/UseCMap in its dictionary": (b"", b" /UseCMap /90ms-RKSJ-H", None),
    "a CMap stream as its base": (b"", b" /UseCMap 21 0 R", stream(
        b"/Type /CMap /CMapName /Mid /UseCMap /90ms-RKSJ-H",
        CMAP_HEAD % b"Mid" + b"1 begincidchar <59> 701 endcidchar" + CMAP_TAIL)),
}


def small_codespace_font(base):
    in_data, in_dictionary, extra = SMALL_BASES[base]
    font = cjk_font(b"Small", b"Japan1", CMAP_HEAD % b"Small" + in_data + SMALL_CODESPACE + CMAP_TAIL)
    font[4] = font[4].replace(b"/DescendantFonts", b"/ToUnicode 22 0 R /DescendantFonts")
    font[5] = font[5].replace(b"/DW 1000", b"/DW 500 /W [633 [1500]]")
    font[20] = font[20].replace(b"/Type /CMap", b"/Type /CMap" + in_dictionary)
    font[22] = stream(b"", SMALL_TEXT)
    if extra is not None:
        font[21] = extra
    return font


# The CMap has its base's two-byte codespace besides its own one-byte range: <8140> is one code,
# as pdftotext reads it, and redacting pdftotext's box of "B" takes "B" only. (mutool splits such
# a CMap's strings by its own codespace alone, so it is no judge here.)
@pytest.mark.parametrize("in_form", [False, True], ids=["page", "form"])
@pytest.mark.parametrize("base", sorted(SMALL_BASES))
def test_embedded_cmap_with_a_smaller_codespace_keeps_its_bases(base, in_form):
    pdf = one_page(b"BT /C0 20 Tf 72 700 Td <41 20 8140 20 42> Tj ET", small_codespace_font(base), in_form)
    assert pdftotext_text(pdf) == "A X B"
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0).strip() == "A X B"
    words = pdftotext_words(pdf, 0)
    assert [word[0] for word in words] == ["A", "X", "B"]
    out = document.redact_pages_bytes({0: [words[2][1:]]})
    assert pdftotext_words(out, 0) == words[:2]
    assert corvane_core.Document(out).get_text_plain(0).strip() == "A X"
