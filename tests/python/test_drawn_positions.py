"""Glyphs are read where the page draws them: widths, codes, fonts and names as a viewer reads
them, and text after inline images. For each page built here, extraction must place the target
glyph where it is drawn (positions worked out by hand from the widths the PDF gives), and a
redaction rectangle over that place must remove exactly that glyph and keep its neighbours."""
import zlib

import pytest

import corvane_core
from conftest import classic_file, stream
from peer_boxes import disagreements
from redaction_checks import centre_inside, check_qpdf_accepts, pdftotext_words, raw_chars

# Helvetica whose codes A and B are each 1000 units wide: at size 10, A spans 100..110 and B
# 110..120 when shown from x = 100.
WIDE_AB = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 "
           b"/Widths [1000 1000] >>")
BASELINE = 700


def page(content, resources=b"/Font << /F1 3 0 R >>", extra=None, font=WIDE_AB):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: font,
        10: b"<< /Type /Page /Parent 2 0 R /Resources << " + resources + b" >> /Contents 11 0 R >>",
        11: stream(b"/Filter /FlateDecode", zlib.compress(content)),
    }
    objects.update(extra or {})
    return classic_file(objects, b"/Root 1 0 R")


def cmap(codespace, entries):
    body = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange " + codespace +
            b" endcodespacerange\n" + entries + b"\nendcmap CMapName currentdict /CMap defineresource pop end end")
    return stream(b"", body)


def composite(encoding, descendant_entries, to_unicode=b"30 0 R", base=b"/Helvetica"):
    return (b"<< /Type /Font /Subtype /Type0 /BaseFont " + base + b" /Encoding " + encoding +
            b" /DescendantFonts [31 0 R] /ToUnicode " + to_unicode + b" >>",
            b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + base + b" /CIDToGIDMap /Identity "
            b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> " + descendant_entries + b" >>")


IDENTITY_ABCD = cmap(b"<0000> <FFFF>", b"1 beginbfrange <0001> <0004> <0041> endbfrange")
# 90ms-RKSJ-H mixes one-byte codes (0x41, 0x42) with two-byte ones (0x82A0).
RKSJ_TEXT = cmap(b"<0000> <FFFF>", b"3 beginbfchar <41> <0041> <42> <0042> <82A0> <3042> endbfchar")


def composite_page(content, encoding, descendant_entries, to_unicode=IDENTITY_ABCD, base=b"/Helvetica", extra=None):
    font, descendant = composite(encoding, descendant_entries, base=base)
    return page(content, b"/Font << /F0 3 0 R >>", {30: to_unicode, 31: descendant, **(extra or {})}, font=font)


def text_line(show, font=b"/F1 10 Tf"):
    return b"BT " + font + b" 100 700 Td " + show + b" ET"


# (name, pdf, text read, the target glyph, its x as drawn, its width in points)
CASES = [
    ("CID without /W entry takes /DW",
     composite_page(text_line(b"<0001000200030004> Tj", b"/F0 10 Tf"), b"/Identity-H", b"/W [1 [500]]"),
     "ABCD", "D", 125, 10),
    # The zero-width glyph is a period: its outline stays left of the band tested over the C that
    # is drawn at the same origin, so only the C goes.
    ("zero in /Widths is a width",
     page(text_line(b"(A.C) Tj"), font=b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 46 "
                                      b"/LastChar 67 /Widths [0" + b" 500" * 21 + b"] >>"),
     "A.C", "C", 105, 10),
    ("font dictionary written inline",
     page(text_line(b"(AB) Tj", b"/F9 10 Tf"), b"/Font << /F9 " + WIDE_AB + b" >>"),
     "AB", "B", 110, 10),
    ("predefined CMap with one- and two-byte codes",
     composite_page(text_line(b"<4182A042> Tj", b"/F0 10 Tf"), b"/90ms-RKSJ-H", b"/DW 1000", RKSJ_TEXT),
     "A\u3042B", "B", 120, 10),
    ("no word spacing for the two-byte code 0020",
     composite_page(text_line(b"<00200001> Tj", b"/F0 10 Tf 5 Tw"), b"/Identity-H", b"/DW 500",
                    cmap(b"<0000> <FFFF>", b"2 beginbfchar <0020> <0020> <0001> <0041> endbfchar")),
     " A", "A", 105, 5),
    ("font set by an ExtGState",
     page(text_line(b"(AB) Tj", b"/GS1 gs"), b"/ExtGState << /GS1 << /Font [3 0 R 10] >> >>"),
     "AB", "B", 110, 10),
    ("ExtGState font in a Form without resources of its own",
     page(b"/Fm0 Do", b"/ExtGState << /GS1 << /Font [3 0 R 10] >> >> /XObject << /Fm0 20 0 R >>",
          {20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", text_line(b"(AB) Tj", b"/GS1 gs"))}),
     "AB", "B", 110, 10),
    ("ExtGState names with escapes",
     page(text_line(b"(AB) Tj", b"/GS#31 gs"), b"/ExtGState << /G#531 << /Font [3 0 R 10] >> >>"),
     "AB", "B", 110, 10),
    ("font name with an escape",
     page(text_line(b"(AB) Tj", b"/F#31 10 Tf")),
     "AB", "B", 110, 10),
    ("font resource key with an escape",
     page(text_line(b"(AB) Tj", b"/F2 10 Tf"), b"/Font << /F#32 3 0 R >>"),
     "AB", "B", 110, 10),
    ("Form name with an escape",
     page(b"/Fm#30 Do", b"/XObject << /Fm0 20 0 R >>",
          {20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                      text_line(b"(AB) Tj"))}),
     "AB", "B", 110, 10),
]
# A name written in two spellings in one dictionary stands for the entry written last, for every
# kind of resource: the wide font 3 (B at 110), not the narrow font 4 (B at 105).
NARROW_AB = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [500 500] >>"
for first, last in ((b"/F1", b"/F#31"), (b"/F#31", b"/F1")):
    CASES.append(("font names " + first.decode() + " then " + last.decode(),
                  page(text_line(b"(AB) Tj"), b"/Font << " + first + b" 4 0 R " + last + b" 3 0 R >>", {4: NARROW_AB}),
                  "AB", "B", 110, 10))
CASES.append(("ExtGState names in two spellings",
              page(text_line(b"(AB) Tj", b"/GS1 gs"),
                   b"/ExtGState << /GS1 << /Font [4 0 R 10] >> /G#531 << /Font [3 0 R 10] >> >>", {4: NARROW_AB}),
              "AB", "B", 110, 10))
CASES.append(("Form names in two spellings",
              page(b"/Fm0 Do", b"/XObject << /Fm0 20 0 R /Fm#30 21 0 R >>",
                   {4: NARROW_AB,
                    20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >>",
                               text_line(b"(AB) Tj")),
                    21: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                               text_line(b"(AB) Tj"))}),
              "AB", "B", 110, 10))

# Keys are whole names at the first level of their dictionary, the last of a repeated one wins,
# and a value given by reference is the value of the object it names.
ABCD = text_line(b"<0001000200030004> Tj", b"/F0 10 Tf")
HALF_EM = b"/W [1 [500 500 500 500]]"
KEY_CASES = [
    ("/BaseFont of a composite font begins with W",
     composite_page(ABCD, b"/Identity-H", HALF_EM + b" /DW 1000", base=b"/WEFPVN+Helvetica"), "ABCD", "D", 115, 5),
    ("/W2 before /W", composite_page(ABCD, b"/Identity-H", b"/W2 [1 [880 0 0]] " + HALF_EM), "ABCD", "D", 115, 5),
    ("/WinCharSet before /W", composite_page(ABCD, b"/Identity-H", b"/WinCharSet 0 " + HALF_EM), "ABCD", "D", 115, 5),
    ("/DW2 before /DW", composite_page(ABCD, b"/Identity-H", b"/DW2 [880 -1000] /DW 500"), "ABCD", "D", 115, 5),
    ("/W repeated: the last", composite_page(ABCD, b"/Identity-H", b"/W [1 [1000 1000 1000 1000]] " + HALF_EM),
     "ABCD", "D", 115, 5),
    ("/W and /DW given by reference",
     composite_page(ABCD, b"/Identity-H", b"/DW 33 0 R /W 32 0 R", base=b"/WEFPVN+Helvetica",
                    extra={32: b"[1 [500 500 500]]", 33: b"500"}), "ABCD", "D", 115, 5),
    ("inline ExtGState /Font before the resources' /Font",
     page(text_line(b"(AB) Tj"), b"/ExtGState << /GS1 << /Font [3 0 R 20] >> >> /Font << /F1 3 0 R >>"),
     "AB", "B", 110, 10),
    ("/Font inside a string and a nested dictionary before /Font",
     page(text_line(b"(AB) Tj"), b"/Properties << /MC0 << /Title (/Font 9 0 R) /Font << >> >> >> "
                                 b"/Font << /F1 3 0 R >>"),
     "AB", "B", 110, 10),
    ("/Resources of a Form after a nested /Resources",
     page(b"/Fm0 Do", b"/XObject << /Fm0 20 0 R >>",
          {20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /Resources << >> >> "
                      b"/Resources << /Font << /F1 3 0 R >> >>", text_line(b"(AB) Tj"))}),
     "AB", "B", 110, 10),
    # Times-Roman's A is 722 units wide where Helvetica's is 667.
    ("/BaseFont given by reference",
     page(text_line(b"(AB) Tj"), font=b"<< /Type /Font /Subtype /Type1 /BaseFont 9 0 R >>",
          extra={9: b"/Times-Roman"}),
     "AB", "B", 107.22, 6.67),
]
CASES += KEY_CASES

# Inline images before the text; the text after each must be read, and redacted, as drawn.
IMAGES = [
    ("hex data ending in >EI", b"/W 2 /H 1 /BPC 8 /CS /G /F /AHx ID 0A0B>EI"),
    ("ASCII85 data ending in ~>EI", b"/W 2 /H 1 /BPC 8 /CS /G /F /A85 ID 87cUR~>EI"),
    ("binary data right before EI", b"/W 2 /H 1 /BPC 8 /CS /G ID \x80\x81EI"),
    ("EI and a string inside sized data", b"/W 5 /H 1 /BPC 8 /CS /G ID  EI (EI"),
    ("indexed colour space", b"/W 40 /H 1 /BPC 1 /CS [/I /RGB 1 <000000FFFFFF>] ID  EI (EI"),
    ("image mask", b"/W 40 /H 1 /IM true ID  EI (EI"),
    ("/L gives the length", b"/W 9 /H 9 /F /DCT /L 5 ID  EI (EI"),
    ("RGB rows padded to bytes", b"/W 3 /H 1 /BPC 4 /CS /RGB ID  EI (\nEI"),
    ("no size: EI followed by content", b"/F /DCT ID \xff EI (\x80\x81 \x01\x02\nEI"),
]
for name, image in IMAGES:
    CASES.append(("inline image: " + name, page(b"BI " + image + b"\n" + text_line(b"(AB) Tj")), "AB", "B", 110, 10))
CASES.append(("inline image: colour space named by a resource",
              page(b"BI /W 5 /H 1 /BPC 8 /CS /CS0 ID  EI (EI\n" + text_line(b"(AB) Tj"),
                   b"/Font << /F1 3 0 R >> /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <000000FFFFFF>] >>"),
              "AB", "B", 110, 10))


# Pages pdftotext cannot read: poppler takes a predefined CMap only for a font of the CMap's own
# collection (this one says Adobe-Identity), and ends these inline images at the first "EI" of
# their data.
PDFTOTEXT_READS_NOTHING = {"predefined CMap with one- and two-byte codes", "inline image: /L gives the length",
                           "inline image: no size: EI followed by content"}


@pytest.mark.parametrize("name,pdf,text,target,x,width", CASES, ids=[case[0] for case in CASES])
def test_glyph_read_and_redacted_where_drawn(name, pdf, text, target, x, width):
    document = corvane_core.Document(pdf)
    chars = [c for c in raw_chars(document, 0) if not c[0].isspace() or text.startswith(" ")]
    assert "".join(c for c, _, _ in chars).strip() == text.strip()
    origins = [origin for c, origin, _ in chars if c == target]
    assert len(origins) == 1 and abs(origins[0][0] - x) < 0.01, origins
    assert abs(origins[0][1] - (792 - BASELINE)) < 0.01

    # View space: the baseline at y = 92; the band stays inside the glyph's box (ascent above).
    rect = (x + 0.2 * width, 792 - BASELINE - 4, x + 0.8 * width, 792 - BASELINE - 2)
    out = document.redact_pages_bytes({0: [rect]})
    check_qpdf_accepts(pdf, out)
    kept = corvane_core.Document(out).get_text_plain(0).strip()
    assert kept == text.replace(target, "").strip()
    # pdftotext reads the same: the target gone, no word left over the rectangle, the rest read.
    # It reads nothing of a few pages, before as after (see PDFTOTEXT_READS_NOTHING).
    if "".join(word for word, *_ in pdftotext_words(pdf, 0)) == "".join(text.split()):
        read = pdftotext_words(out, 0)
        assert "".join(word for word, *_ in read) == "".join(text.replace(target, "").split()), read
        assert not [word for word in read if centre_inside(rect, word[1:])], read
    else:
        assert name in PDFTOTEXT_READS_NOTHING, pdftotext_words(pdf, 0)
    # What stays keeps its place.
    after = {(c, round(origin[0], 2)) for c, origin, _ in raw_chars(corvane_core.Document(out), 0)}
    for c, origin, _ in chars:
        if c != target and not c.isspace():
            assert (c, round(origin[0], 2)) in after


# pdftotext's word boxes are the judge here: mutool reads these small composite fonts without an
# embedded program a byte per code, and measures the standard fonts by their own metrics.
@pytest.mark.parametrize("name,pdf", [case[:2] for case in KEY_CASES], ids=[case[0] for case in KEY_CASES])
def test_keys_read_as_other_readers_read_them(tmp_path, name, pdf):
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    wrong, checked = disagreements(corvane_core.Document(pdf), str(path), 0, confirmed_by_mutool=False)
    assert checked == 1 and not wrong, (checked, wrong)
