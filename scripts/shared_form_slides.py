"""Writes a page of slides as presentation programs export them: each slide a Form XObject, all
of them, and the many small Forms they draw, sharing one resources dictionary that lists every
Form and every font, the fonts sharing one large ToUnicode CMap. Used by the Python tests and
by bench/compare_shared_form_resources.py.

Usage: python3 scripts/shared_form_slides.py OUT.pdf [FORMS [FONTS [WORDS]]]"""
import sys
import zlib

from pdf_writer import classic_file, stream


def to_unicode_cmap(restated):
    """A one-byte ToUnicode CMap mapping printable ASCII to itself, after `restated` entries that
    map codes to other texts first (later entries win, as in large CMaps written in pieces)."""
    entries = [b"<%02X> <%04X>" % (code % 256, 0x4E00 + code) for code in range(restated)]
    entries += [b"<%02X> <%04X>" % (code, code) for code in range(32, 127)]
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"1 begincodespacerange <00> <FF> endcodespacerange"]
    for start in range(0, len(entries), 100):
        chunk = entries[start:start + 100]
        lines += [b"%d beginbfchar" % len(chunk)] + chunk + [b"endbfchar"]
    lines.append(b"endcmap CMapName currentdict /CMap defineresource pop end end")
    return b"\n".join(lines)


def slide_words(slide, words):
    return ["s%dw%d" % (slide, word) for word in range(words)]


def build(forms=80, fonts=12, words=93, slides=4, restated=3000):
    """The file's bytes. Slide k shows slide_words(k, words) and draws three of the small Forms,
    which draw two more each, as a binary tree; every Form lists all the others."""
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 792 612] >>",
               9: stream(b"/Filter /FlateDecode", zlib.compress(to_unicode_cmap(restated)))}
    font_entries = b""
    for font in range(fonts):
        objects[10 + font] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 "
                              b"/Widths [" + b" 500" * 95 + b"] /Encoding /WinAnsiEncoding /ToUnicode 9 0 R >>")
        font_entries += b"/F%d %d 0 R " % (font, 10 + font)
    first_slide, first_form = 1000, 2000
    xobjects = b"".join(b"/N%d %d 0 R " % (n, first_form + n) for n in range(forms))
    xobjects += b"".join(b"/S%d %d 0 R " % (s, first_slide + s) for s in range(slides))
    objects[50] = b"<< /Font << " + font_entries + b">> /XObject << " + xobjects + b">> /ProcSet [/PDF /Text] >>"
    objects[3] = b"<< /Type /Page /Parent 2 0 R /Resources 50 0 R /Contents 4 0 R >>"
    page = b""
    for s in range(slides):
        page += b"q 0.5 0 0 0.5 %d %d cm /S%d Do Q\n" % ((s % 2) * 396, (1 - s // 2 % 2) * 306, s)
    objects[4] = stream(b"", page)
    form = b"/Type /XObject /Subtype /Form /BBox [0 0 792 612] /Resources 50 0 R"
    for s in range(slides):
        ops = b"BT /F%d 14 Tf 40 560 Td 18 TL\n" % (s % fonts)
        for index, word in enumerate(slide_words(s, words)):
            if index and index % 8 == 0:
                ops += b"T*\n"
            ops += b"(%s ) Tj\n" % word.encode()
        ops += b"ET\n"
        for d in range(3):
            ops += b"q 1 0 0 1 %d 20 cm /N%d Do Q\n" % (d * 10, (s * 3 + d) % forms)
        objects[first_slide + s] = stream(form + b" /Filter /FlateDecode", zlib.compress(ops))
    for n in range(forms):
        ops = b"0 0 1 rg 0 0 5 5 re f\n"
        for target in (2 * n + 1, 2 * n + 2):
            if target < forms:
                ops += b"q 1 0 0 1 1 1 cm /N%d Do Q\n" % target
        objects[first_form + n] = stream(form, ops)
    return classic_file(objects, b"/Root 1 0 R")


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(build(*[int(a) for a in sys.argv[2:]]))
