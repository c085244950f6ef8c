#!/usr/bin/env python3
"""Writes the sample PDF of the README (samples/sample.pdf) and the fuzzing seed corpus
(fuzz/corpus/). Re-run: python3 scripts/make_sample_pdfs.py"""
import base64
import os
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def obj(number, body):
    return b"%d 0 obj\n" % number + body + b"\nendobj\n"


def stream(dict_entries, data):
    return b"<< " + dict_entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def classic_file(objects, trailer, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", prev=None):
    out = bytearray(header)
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += obj(number, body)
    size = max(offsets) + 1
    xref_at = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 00000 f \n"
    extra = b" /Prev %d" % prev if prev is not None else b""
    out += b"trailer\n<< /Size %d %s%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, extra, xref_at)
    return bytes(out)


def append_update(base, objects):
    """An incremental update that replaces `objects`, with a /Prev link to the base's table."""
    out = bytearray(base)
    entries = b"xref\n0 1\n0000000000 65535 f \n"
    for number, body in sorted(objects.items()):
        entries += b"%d 1\n%010d 00000 n \n" % (number, len(out))
        out += obj(number, body)
    xref_at = len(out)
    prev = base.rindex(b"\nxref\n") + 1
    size = max(max(objects) + 1, 12)
    out += entries + b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref_at)
    return bytes(out)


def page_tree(pages, fonts=b"<< /F1 3 0 R >>"):
    """Catalog 1, page tree 2, font 3, then a page and its content per entry of `pages`:
    (box entries, text)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    kids = []
    for i, (boxes, text) in enumerate(pages):
        page, content = 10 + 2 * i, 11 + 2 * i
        kids.append(b"%d 0 R" % page)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R " + boxes + b" /Resources << /Font " + fonts +
                         b" >> /Contents %d 0 R >>" % content)
        ops = b"BT /F1 14 Tf 72 720 Td 16 TL"
        for line in text.split(b"\n"):
            ops += b" (" + line + b") Tj T*"
        objects[content] = stream(b"/Filter /FlateDecode", zlib.compress(ops + b" ET"))
    objects[2] = (b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>"
                  % len(pages))
    return objects


def xref_stream_file(objects, compressed, root):
    """Objects at offsets plus members of one object stream (number 90), indexed by a
    PNG-predicted cross-reference stream (number 91)."""
    out = bytearray(b"%PDF-1.7\n")
    head, body = b"", b""
    for number, text in sorted(compressed.items()):
        head += b"%d %d " % (number, len(body))
        body += text + b"\n"
    objects = dict(objects)
    objects[90] = stream(b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(compressed), len(head)),
                         zlib.compress(head + body))
    offsets = {}
    for number, text in sorted(objects.items()):
        offsets[number] = len(out)
        out += obj(number, text)
    size = 92
    xref_at = len(out)
    members = sorted(compressed)
    rows = b""
    for n in range(size):
        if n in offsets:
            row = bytes([1]) + offsets[n].to_bytes(4, "big") + b"\0\0"
        elif n == 91:
            row = bytes([1]) + xref_at.to_bytes(4, "big") + b"\0\0"
        elif n in compressed:
            row = bytes([2]) + (90).to_bytes(4, "big") + members.index(n).to_bytes(2, "big")
        else:
            row = bytes(7)
        rows += b"\x00" + row  # PNG "None" filter byte per row
    out += obj(91, stream(b"/Type /XRef /Size %d /W [1 4 2] /Root %d 0 R /Filter /FlateDecode "
                          b"/DecodeParms << /Predictor 12 /Columns 7 >>" % (size, root), zlib.compress(rows)))
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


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

    seeds["no_catalog.pdf"] = b"%PDF-1.4\n" + obj(4, stream(b"", b"BT (orphan) Tj ET"))
    for name, data in seeds.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
