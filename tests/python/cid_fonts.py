"""Composite fonts for test pages, cut with fontTools from fonts Debian installs: a CID TrueType
(DejaVu Sans), a CID-keyed CFF (Nimbus Sans, its CFF made CID-keyed) and a CJK TrueType (Droid
Sans Fallback) for vertical writing. Each comes as the objects of a Type0 font with an embedded
program, a /W array and a ToUnicode CMap, and a function that encodes text as its CIDs (the
glyph indexes of the cut program, or those moved by an offset: then the CFF charset, or a
/CIDToGIDMap stream, leads each CID to its glyph)."""
import io
import os
import zlib

import pytest

from conftest import stream

DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"


def _cut(path, text):
    if not os.path.exists(path):
        pytest.skip(path + " is not installed")
    subset = pytest.importorskip("fontTools.subset")
    from fontTools.ttLib import TTFont
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    font = TTFont(path)
    cutter = subset.Subsetter(options)
    cutter.populate(text=text)
    cutter.subset(font)
    return font


def _cid_keyed_cff(font, offset):
    """The font's CFF made CID-keyed (Adobe-Identity-0), CID = glyph index + offset (.notdef
    keeps CID 0), as bare CFF bytes."""
    from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
    cff = font["CFF "].cff
    top = cff[cff.fontNames[0]]
    order = list(top.charset)
    private = top.Private
    top.ROS = ("Adobe", "Identity", 0)
    fd = FontDict()
    fd.setCFF2(False)
    fd.Private = private
    fd.FontMatrix = [0.001, 0, 0, 0.001, 0, 0]
    fd.FontName = cff.fontNames[0]
    top.FDArray = FDArrayIndex()
    top.FDArray.append(fd)
    top.FDSelect = FDSelect()
    top.FDSelect.format = 3
    top.FDSelect.gidArray = [0] * len(order)
    top.CIDCount = len(order) + offset
    del top.rawDict["Private"]
    del top.Private
    charset = [".notdef"] + ["cid%05d" % (i + offset) for i in range(1, len(order))]
    strings = top.CharStrings
    for old, new in zip(order, charset):
        strings.charStrings[new] = strings.charStrings.pop(old)
    top.charset = charset
    for charstring in strings.charStringsIndex:
        charstring.private = private
    out = io.BytesIO()
    cff.compile(out, font)
    return out.getvalue()


def composite_font(kind, text, first=4, encoding=b"Identity-H", cid_offset=0):
    """(objects numbered from `first`, encode) of a Type0 font: kind "truetype" (CIDFontType2),
    "cff" (CIDFontType0, CID-keyed CFF) or "cjk" (CIDFontType2 with CJK glyphs). The font object
    is number `first`. Each glyph but .notdef has the CID of its index + `cid_offset`."""
    path = {"truetype": DEJAVU, "cff": NIMBUS, "cjk": DROID}[kind]
    font = _cut(path, text)
    order = font.getGlyphOrder()
    cmap = font.getBestCmap()

    def cid_of(glyph):
        index = order.index(glyph)
        return index + cid_offset if index else 0
    units = font["head"].unitsPerEm
    widths = b" ".join(b"%d" % round(font["hmtx"][g][0] * 1000 / units) for g in order[1:])
    widths = b"/W [0 [%d] %d [%s]]" % (round(font["hmtx"][order[0]][0] * 1000 / units), 1 + cid_offset, widths)
    if kind == "cff":
        program = _cid_keyed_cff(font, cid_offset)
        subtype, file_key = b"CIDFontType0", b"/FontFile3"
        program_object = stream(b"/Subtype /CIDFontType0C /Filter /FlateDecode", zlib.compress(program))
        extra = b""
    else:
        data = io.BytesIO()
        font.save(data)
        program = data.getvalue()
        subtype, file_key = b"CIDFontType2", b"/FontFile2"
        program_object = stream(b"/Length1 %d /Filter /FlateDecode" % len(program), zlib.compress(program))
        if cid_offset:
            gids = [0] * (len(order) + cid_offset)
            for index in range(1, len(order)):
                gids[index + cid_offset] = index
            extra = b" /CIDToGIDMap %d 0 R" % (first + 5)
        else:
            extra = b" /CIDToGIDMap /Identity"
    to_unicode = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
                  b"1 begincodespacerange <0000> <FFFF> endcodespacerange %d beginbfchar\n" % len(cmap))
    for code_point, glyph in sorted(cmap.items()):
        to_unicode += b"<%04X> <%04X>\n" % (cid_of(glyph), code_point)
    to_unicode += b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"
    n = first
    objects = {
        n: b"<< /Type /Font /Subtype /Type0 /BaseFont /Cut /Encoding /" + encoding +
           b" /DescendantFonts [%d 0 R] /ToUnicode %d 0 R >>" % (n + 1, n + 4),
        n + 1: b"<< /Type /Font /Subtype /" + subtype + b" /BaseFont /Cut /CIDSystemInfo << /Registry (Adobe) "
               b"/Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R " % (n + 2) + widths +
               extra + b" >>",
        n + 2: b"<< /Type /FontDescriptor /FontName /Cut /Flags 4 /FontBBox [-200 -250 1100 950] /ItalicAngle 0 "
               b"/Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 " + file_key + b" %d 0 R >>" % (n + 3),
        n + 3: program_object,
        n + 4: stream(b"", to_unicode),
    }
    if kind != "cff" and cid_offset:
        objects[n + 5] = stream(b"", b"".join(g.to_bytes(2, "big") for g in gids))

    def encode(line):
        return b"<" + b"".join(b"%04X" % cid_of(cmap[ord(c)]) for c in line) + b">"
    return objects, encode
