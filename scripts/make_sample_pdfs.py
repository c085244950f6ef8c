#!/usr/bin/env python3
"""Writes the sample PDF of the README (samples/sample.pdf) and the fuzzing seed corpus
(fuzz/corpus/), a tiny TrueType font included. Re-run: python3 scripts/make_sample_pdfs.py
(Debian's python3-fonttools builds the font)."""
import base64
import io
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_writer import append_update, classic_file, obj, page_tree, stream, xref_stream_file  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    sample_pages = [
        (b"", b"Hello from the sample document.\nThis is page one."),
        (b"/MediaBox [0 0 595 842] /CropBox [10 10 585 832]", b"Page two has an A4 MediaBox\nand a CropBox."),
        (b"/Rotate 90", b"Page three is rotated by 90 degrees."),
    ]
    os.makedirs(os.path.join(ROOT, "samples"), exist_ok=True)
    with open(os.path.join(ROOT, "samples", "sample.pdf"), "wb") as f:
        f.write(classic_file(page_tree(sample_pages), b"/Root 1 0 R"))

    corpus = os.path.join(ROOT, "fuzz", "corpus")
    os.makedirs(corpus, exist_ok=True)
    seeds = {}
    seeds["classic.pdf"] = classic_file(page_tree(sample_pages[:1]), b"/Root 1 0 R")

    objects = page_tree(sample_pages[:2])
    compressed = {n: objects.pop(n) for n in (1, 2, 3)}
    seeds["xref_stream.pdf"] = xref_stream_file(objects, compressed, 1)

    base = classic_file(page_tree(sample_pages[:1]), b"/Root 1 0 R")
    seeds["incremental.pdf"] = append_update(base, {11: stream(b"", b"BT /F1 12 Tf 72 700 Td (Updated) Tj ET")})

    damaged = bytearray(classic_file(page_tree(sample_pages[:2]), b"/Root 1 0 R"))
    damaged[damaged.rindex(b"startxref") + 10:] = b"999999\n%%EOF\n"
    seeds["damaged_xref.pdf"] = bytes(damaged)

    # An update over object streams whose own "startxref" is followed by no number: every object
    # is then read from its last definition in the file.
    updated = append_update(seeds["xref_stream.pdf"], {11: stream(b"", b"BT /F1 12 Tf 72 700 Td (Newest) Tj ET")})
    seeds["damaged_newest_section.pdf"] = updated[:updated.rindex(b"startxref")] + b"startxref\noops\n%%EOF\n"

    filters = page_tree([(b"", b"Filters")])
    ascii85 = base64.a85encode(zlib.compress(b"BT /F1 12 Tf 72 700 Td (ASCII85 and Flate) Tj ET"), adobe=True)
    filters[11] = stream(b"/Filter [/ASCII85Decode /FlateDecode]", ascii85)
    filters[20] = stream(b"/Filter /ASCIIHexDecode", b"42 54 20 45 54>")
    filters[21] = stream(b"/Filter /RunLengthDecode", b"\x02abc\xfdx\x80")
    seeds["filters.pdf"] = classic_file(filters, b"/Root 1 0 R /Encrypt << /Filter /Standard >>")

    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
            b"endcodespacerange 2 beginbfchar <0003> <0020> <0024> <0041> endbfchar 1 beginbfrange <0030> <0039> "
            b"<0030> endbfrange endcmap end end")
    fonts = page_tree([(b"", b"Fonts")], fonts=b"<< /F1 3 0 R /F2 30 0 R /F3 33 0 R /F4 35 0 R >>")
    fonts[30] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Kozuka /Encoding /Identity-H "
                 b"/DescendantFonts [31 0 R] /ToUnicode 32 0 R >>")
    fonts[31] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Kozuka /CIDSystemInfo << /Registry (Adobe) "
                 b"/Ordering (Japan1) /Supplement 6 >> /W [3 [250 500] 36 40 600] /DW 1000 >>")
    fonts[32] = stream(b"", cmap)
    fonts[33] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /FirstChar 32 /LastChar 34 "
                 b"/Widths [250 333 555] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space /a /uni0041] >> "
                 b"/FontDescriptor 34 0 R >>")
    fonts[34] = b"<< /Type /FontDescriptor /Ascent 683 /Descent -217 /Flags 262178 /FontWeight 700 /MissingWidth 250 >>"
    fonts[35] = (b"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 65 "
                 b"/Widths [700] /Encoding << /Differences [65 /A] >> /CharProcs << /A 36 0 R >> >>")
    fonts[36] = stream(b"", b"700 0 d0 0 0 700 700 re f")
    seeds["fonts.pdf"] = classic_file(fonts, b"/Root 1 0 R")
    seeds["tounicode.cmap"] = cmap.replace(b"endcmap", b"1 begincidrange <0100> <01FF> 10 endcidrange "
                                                     b"/Adobe-Japan1-UCS2 usecmap endcmap")

    # Every kind of page object: paths painted every way, colours, an ExtGState, a pattern, an
    # image XObject and an inline image, a Form, a shading and text shown with Tj, TJ and '.
    drawing = page_tree([(b"", b"Objects")])
    drawing[10] = drawing[10].replace(b"/Resources << /Font << /F1 3 0 R >>", (
        b"/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 40 0 R /Fm1 41 0 R >> /Shading << /Sh1 42 0 R >> "
        b"/ExtGState << /GS1 << /ca 0.5 /CA 0.25 /LW 3 /D [[2 1] 0] >> >> /Pattern << /P1 << /PatternType 2 "
        b"/Shading 42 0 R >> >>"))
    drawing[11] = stream(b"", (
        b"q 1 0 0 rg 0 0 1 RG 2 w 1 J 2 j [3 1] 0 d 10 20 100 50 re B Q q /GS1 gs 0 0 m 10 10 20 10 30 0 c h f* "
        b"0 0 0 1 k 5 5 m 50 5 l 50 50 20 60 v 10 40 5 20 y s Q /Pattern cs /P1 scn 0 0 50 50 re f "
        b"0 0 100 100 re W n q 50 0 0 40 100 200 cm /Im1 Do Q q 2 0 0 2 0 0 cm /Fm1 Do Q /Sh1 sh "
        b"BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xff\x00\x00\x00\xff\x00 EI "
        b"BT /F1 12 Tf 72 700 Td (Tj) Tj [(T) -200 (J)] TJ 14 TL (quote) ' 3 Tr (invisible) Tj ET"
    ))
    drawing[40] = stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         b"/BitsPerComponent 8", b"\x80")
    drawing[41] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 5 5 re f")
    drawing[42] = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 "
                   b"/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>")
    seeds["page_objects.pdf"] = classic_file(drawing, b"/Root 1 0 R")

    # Text that needs the font's own encoding, codes without text, mappings after endcmap, marks
    # and right-to-left order, a hyphen before a block break.
    text = page_tree([(b"", b"Text")], fonts=b"<< /F1 3 0 R /F2 40 0 R /F3 41 0 R >>")
    text[40] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
    text[41] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 65 /LastChar 70 " \
               b"/Widths [500 0 500 0 500 250] /ToUnicode 42 0 R >>"
    text[42] = stream(b"", b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                           b"1 begincodespacerange <00> <FF> endcodespacerange 6 beginbfchar <41> <0628> "
                           b"<42> <064E> <43> <06440627> <44> <> <45> <05D0> <46> <0020> endbfchar endcmap "
                           b"1 beginbfrange <00> <FF> <0058> endbfrange end end")
    text[11] = stream(b"", b"BT /F2 10 Tf 72 720 Td (abg) Tj ET BT /F3 10 Tf 1 0 0 1 200 700 Tm (A) Tj "
                           b"1 0 0 1 202 700 Tm (B) Tj 1 0 0 1 195 700 Tm (CD) Tj [(F) 1300 (E)] TJ ET "
                           b"BT /F1 12 Tf 72 650 Td (exam-) Tj ET BT /F1 12 Tf 72 300 Td (ple) Tj ET")
    seeds["text.pdf"] = classic_file(text, b"/Root 1 0 R")

    seeds["no_catalog.pdf"] = b"%PDF-1.4\n" + obj(4, stream(b"", b"BT (orphan) Tj ET"))

    # Text over a JBIG2 image (embedded segments: page information, an immediate generic region
    # with template 0 and its arithmetic-coded data, end of page) and its empty globals.
    def segment(number, kind, data):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data
    side = 16
    region = (struct.pack(">IIIIB", side, side, 0, 0, 0) + bytes([0, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE]) +
              b"\x5a\xa5\x0f\xf0\xff\xac")
    segments = (segment(0, 48, struct.pack(">IIIIBH", side, side, 0, 0, 0, 0)) + segment(1, 38, region) +
                segment(2, 49, b""))
    jbig2 = page_tree([(b"", b"JBIG2")])
    jbig2[10] = jbig2[10].replace(b"/Font << /F1 3 0 R >>", b"/Font << /F1 3 0 R >> /XObject << /Im1 40 0 R >>")
    jbig2[11] = stream(b"", b"q 200 0 0 200 72 400 cm /Im1 Do Q BT /F1 14 Tf 72 500 Td (JBIG2) Tj ET")
    jbig2[40] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                       b"/BitsPerComponent 1 /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 41 0 R >>"
                       % (side, side), segments)
    jbig2[41] = stream(b"", b"")
    seeds["jbig2.pdf"] = classic_file(jbig2, b"/Root 1 0 R")

    # What redaction meets: Forms drawn twice and nested, marked content with replacement text
    # (inline and as a named property list), text outside a text object, an inline image.
    redaction = page_tree([(b"", b"Redaction")])
    redaction[10] = redaction[10].replace(b"/Font << /F1 3 0 R >>", b"/Font << /F1 3 0 R >> /XObject << /Fm 40 0 R >> "
                                          b"/Properties << /MC0 42 0 R >>")
    redaction[11] = stream(b"", b"/Span << /ActualText (secret) >> BDC BT /F1 12 Tf 72 700 Td (text) Tj ET EMC "
                                b"/Span /MC0 BDC q 1 0 0 1 0 -100 cm /Fm Do Q EMC /Fm Do (outside) Tj "
                                b"BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI")
    redaction[40] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                           b"/XObject << /In 41 0 R >> >>", b"BT /F1 12 Tf 72 500 Td (form) Tj ET /In Do")
    redaction[41] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [2 0 0 2 0 0]",
                           b"BT /F1 8 Tf 10 10 Td [(in) -200 (ner)] TJ ET")
    redaction[42] = b"<< /ActualText (named) /MCID 1 >>"
    seeds["redaction.pdf"] = classic_file(redaction, b"/Root 1 0 R")
    # And a tiling pattern whose cell shows text and draws a Form, a font written vertically,
    # and a property list written inline in the page's /Properties.
    painted = page_tree([(b"", b"Painted")])
    painted[10] = painted[10].replace(b"/Font << /F1 3 0 R >>", b"/Font << /F1 3 0 R /V1 44 0 R >> /Pattern << /P1 43 0 R >> "
                                      b"/Properties << /MC0 << /ActualText (inline) >> >>")
    painted[11] = stream(b"", b"/Pattern cs /P1 scn 0 600 612 100 re f /Span /MC0 BDC BT /V1 20 Tf 300 700 Td "
                              b"[<00410042> 100 <0043>] TJ ET EMC")
    painted[43] = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 300 100] /XStep 300 /YStep 100 "
                         b"/Resources << /Font << /F1 3 0 R >> /XObject << /Fm 40 0 R >> >>",
                         b"BT /F1 14 Tf 10 50 Td (cell) Tj ET /Fm Do")
    painted[40] = redaction[40]
    painted[41] = redaction[41]
    painted[44] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /M /Encoding /Identity-V /DescendantFonts [45 0 R] >>")
    painted[45] = b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /M /DW2 [880 -1000] /W2 [65 [-500 250 800]] >>"
    seeds["redaction_painted.pdf"] = classic_file(painted, b"/Root 1 0 R")
    seeds["content_stream.txt"] = (b"q 1 0 0 1 10 10 cm BT /F1 12 Tf 72 700 Td 14 TL 2 Tc 3 Tw 90 Tz 1 Ts "
                                   b"(Hello \\(world\\)) Tj [(A) -120 <4142> 5] TJ T* (line) ' 1 2 (x) \" ET Q\n"
                                   b"/Span << /ActualText (secret) /Alt <41> >> BDC BT /F2 10 Tf <41814042> Tj ET EMC "
                                   b"/X Do /Y Do\nBI /W 2 /H 1 /BPC 8 /CS /G ID \x00\xff EI\n"
                                   b"/P << /MCID 0 >> DP 0 Tf BT 1 Tc (z) Tj ET\n")
    # Damaged streams and page trees read as other readers read them: Flate content cut short,
    # PNG-predicted content with a stray byte, RunLength stages chained, a kid that is no
    # dictionary, a page mislabelled /Pages and a page dictionary left open.
    streams = page_tree([(b"", b"Cut short"), (b"", b"Predicted"), (b"", b"Chained")])
    streams[11] = stream(b"/Filter /FlateDecode", zlib.compress(b"BT /F1 12 Tf 72 700 Td (Cut short) Tj ET" * 20)[:300])
    predicted = b"BT /F1 12 Tf 72 700 Td (Predicted) Tj ET  "
    streams[13] = stream(b"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>",
                         zlib.compress(b"".join(b"\x00" + predicted[i:i + 4] for i in range(0, len(predicted), 4)) + b"\x00"))
    streams[15] = stream(b"/Filter [/RL /RL /RL /RL]", b"\x81\x81" * 8)
    streams[2] = streams[2].replace(b"14 0 R]", b"14 0 R 20 0 R 21 0 R 22 0 R]")
    streams[20] = b"(<< /Type /Page >>)"
    streams[21] = streams[10].replace(b"/Type /Page ", b"/Type /Pages ")
    streams[22] = streams[10][:-2]
    seeds["damaged_streams_and_kids.pdf"] = classic_file(streams, b"/Root 1 0 R")
    # An update of more than 1 KiB cut off before its "startxref", whose last object holds a
    # trailer in its data.
    grown = page_tree([(b"", b"Page %d" % i) for i in range(8)])
    cut = append_update(base, {n: body for n, body in grown.items() if n == 2 or n >= 12})
    seeds["cut_update.pdf"] = (cut[:cut.rindex(b"startxref")] +
                               obj(40, stream(b"", b"trailer\n<< /Root 2 0 R >>\n")))
    # No cross-reference data, trailer or "startxref": the catalog is the object that says it is
    # one. Its pages' content streams have spaces before the end of line of their "stream"
    # keyword, TIFF-predicted rows with a partial last one, and RunLength data cut off.
    loose = page_tree([(b"", b"Padded"), (b"", b"Tiff"), (b"", b"Run length")])
    loose[11] = loose[11].replace(b">>\nstream\n", b">> stream \r\n")
    tiff = b"BT /F1 12 Tf 72 700 Td (Tiff) Tj ET "
    loose[13] = stream(b"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 4 >>",
                       zlib.compress(b"".join(tiff[i:i + 1] + bytes((b - a) & 255 for a, b in zip(tiff[i:i + 4], tiff[i + 1:i + 4]))
                                              for i in range(0, len(tiff), 4))))
    run = b"BT /F1 12 Tf 72 700 Td (Run length) Tj ET"
    loose[15] = stream(b"/Filter /RunLengthDecode", bytes([len(run) + 9]) + run)
    seeds["unnamed_catalog.pdf"] = b"%PDF-1.4\n" + b"".join(obj(n, body) for n, body in sorted(loose.items()))
    # A cross-reference stream whose offset field has no width: the catalog lies in an object stream.
    seeds["unusable_xref_widths.pdf"] = seeds["xref_stream.pdf"].replace(b"/W [1 4 2]", b"/W [1 0 0]")
    seeds["insert_font.ttf"] = tiny_truetype_font()
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


def tiny_truetype_font():
    """A TrueType font of a few box-shaped glyphs for Latin, Hebrew and Arabic letters, written
    without time stamps so that the seed does not change from one run to the next."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen

    names = [".notdef", "space", "A", "f", "i", "shin", "ain"]
    cmap = {0x20: "space", 0x41: "A", 0x66: "f", 0x69: "i", 0x5E9: "shin", 0x639: "ain"}
    builder = FontBuilder(1000, isTTF=True)
    builder.font.recalcTimestamp = False
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    glyphs = {}
    for index, name in enumerate(names):
        pen = TTGlyphPen(None)
        if name != "space":
            top = 300 + 50 * index
            pen.moveTo((50, 0))
            pen.lineTo((50, top))
            pen.lineTo((450, top))
            pen.lineTo((450, 0))
            pen.closePath()
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (500, 50) for name in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    builder.setupPost()
    builder.updateHead(created=0, modified=0)
    out = io.BytesIO()
    builder.save(out)
    return out.getvalue()


if __name__ == "__main__":
    main()
