"""Extraction against redaction, glyph by glyph: for every character that get_rawdict reports on a
page of odd but met content syntax, a thin rectangle through the middle of that character's box
is redacted. The character must be gone, every other one must stay with its text where it was
(to 0.01 pt), and pdftotext must find the same words where they were, less that one character.
Both sides read content with one reader, so a string, number or name read differently would
show here as a glyph that moves or a wrong one that goes."""
import collections
import re
import subprocess
import tempfile

import pytest

import corvane_core
from conftest import classic_file, stream

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
# Widths for A..F only: other codes are drawn /MissingWidth wide, 0 without one.
NARROW = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 65 "
          b"/LastChar 70 /Widths [667 667 722 722 667 611] >>")
MISSING = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 65 "
           b"/LastChar 67 /Widths [600 650 700] /FontDescriptor 8 0 R >>")
DESCRIPTOR = (b"<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /FontBBox [-166 -225 1000 931] "
              b"/ItalicAngle 0 /Ascent 718 /Descent -207 /CapHeight 718 /StemV 88 /MissingWidth 400 >>")
COMPOSITE = (b"<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding /Identity-H /DescendantFonts [6 0 R] "
             b"/ToUnicode 7 0 R >>")
DESCENDANT = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Comp /CIDSystemInfo << /Registry (Adobe) "
              b"/Ordering (Identity) /Supplement 0 >> /W [1 [500 600 700 800]] /DW 1000 >>")
TO_UNICODE = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
              b"endcodespacerange 1 beginbfrange <0001> <0004> <0041> endbfrange endcmap end end")
TYPE3 = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [0.001 0 0 0.001 0 0] "
         b"/CharProcs << /square 31 0 R /bar 32 0 R >> /Encoding << /Type /Encoding /Differences [97 /square /bar] >> "
         b"/FirstChar 97 /LastChar 98 /Widths [800 500] /Resources << >> >>")
FORM = b"BT/F1 10 Tf 20 40 Td(In a)Tj( Form)Tj ET"

# Content streams of odd but met syntax, each on its own page of the same resources.
CASES = [
    ("plain", b"BT /F1 12 Tf 72 700 Td (Hello World) Tj ET"),
    ("hex strings", b"BT /F1 12 Tf 72 700 Td <48 65 6c6C 6F> Tj <41424G4344> Tj 0 -30 Td <4142%4344>\n Tj "
                    b"<5859 5> Tj ET"),
    ("literal escapes", b"BT /F1 12 Tf 72 700 Td (a\\(b\\)c\\\\d\\101\\60\\7e\\q) Tj 0 -30 Td (line\\\ncont) Tj "
                        b"(x\\\r\ny) Tj 0 -30 Td (nested (paren) ok) Tj ET"),
    ("glued operators", b"BT/F1 12Tf 72 700Td(AB)Tj[(C)-500(D)]TJ 0 -30Td(E)'/F1 10Tf(F)Tj ET"),
    ("comments in arrays", b"BT /F1 12 Tf 72 700 Td [(A)%c ]\n-300(B) % x ) (\n (C)] TJ % (D) Tj\n(E) Tj ET"),
    ("quotes", b"BT /F1 12 Tf 72 700 Td 20 TL (line one) ' 2 1 (line two) \" (three) ' ET"),
    ("marked content with property lists",
     b"/Span <</Lang (en>>) /MCID 0>> BDC BT /F1 12 Tf 72 700 Td (marked) Tj ET EMC "
     b"/P <</MCID 1 /Nested <</A [1 (]) 2]>> >>BDC /Q <</X <41>>> BDC BT /F1 12 Tf 72 650 Td (inner) Tj ET EMC EMC "
     b"/Tag /Prop1 BDC BT /F1 12 Tf 72 600 Td (named) Tj ET EMC /Pt <</K (v)>> DP"),
    ("inline images", b"BI /W 2 /H 1 /BPC 8 /CS /G ID \x00\x45 EI BT /F1 12 Tf 72 700 Td (after image) Tj ET "
                      b"BI /W 4 /H 1 /F /AHx ID 41424344> EI BT /F1 12 Tf 72 650 Td (EI here) Tj ET "
                      b"BI /IM true /W 8 /H 2 ID xy EI BT /F1 12 Tf 72 600 Td (mask) Tj ET"),
    ("text outside BT", b"/F1 12 Tf 1 0 0 1 72 700 Tm (outside) Tj BT 72 650 Td (inside) Tj ET (after ET) Tj "
                        b"0 -50 Td [(T) -200 (D)] TJ"),
    ("stray delimiters and NUL", b"BT /F1 12 Tf\x00 72 700 Td ) (AB)\x00Tj } ] > (CD) Tj ET"),
    # Numbers that pdftotext and mutool read alike ("1.5.5" they read differently, each unlike
    # the other).
    ("odd numbers", b"BT /F1 12 Tf 72 700 Td -.5 Tc (AB) Tj 0 -30 Td --3 Tc (CD) Tj 0 -30 Td +.5 Tw 0 Tc 007 Ts "
                    b"(E F) Tj ET"),
    ("codes outside /Widths", b"BT /F2 12 Tf 72 700 Td (A@B[C) Tj 0 -30 Td /F3 12 Tf (!AB!lC) Tj ET"),
    ("composite font", b"BT /T0 20 Tf 72 500 Td <0001 0002> Tj [<0003> -200 <0004>] TJ ET"),
    ("Type3 font", b"BT /T3 20 Tf 72 500 Td (ab) Tj [(b) -300 (a)] TJ ET"),
    ("spacing scaling rise", b"BT /F1 12 Tf 72 700 Td 80 Tz 2 Ts 1 Tc 3 Tw [(Spaced out) -250 (words)] TJ ET"),
    ("rotated text", b"BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 200 400 Tm (Rotated) Tj ET"),
    ("scaled by cm", b"q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (Scaled) Tj ET Q BT /F1 12 Tf 72 600 Td (plain) Tj ET"),
    ("Form", b"q 1 0 0 1 100 500 cm /Fm Do Q BT /F1 12 Tf 72 700 Td (page) Tj ET"),
    ("name escapes", b"BT /F#31 12 Tf 72 700 Td (Escaped) Tj /#46#32 12 Tf (A@B) Tj ET"),
]


def page_pdf(content):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: HELVETICA, 4: NARROW, 5: COMPOSITE, 6: DESCENDANT, 7: stream(b"", TO_UNICODE), 8: DESCRIPTOR,
        9: MISSING, 30: TYPE3,
        31: stream(b"", b"800 0 0 0 750 750 d1 0 0 750 750 re f"),
        32: stream(b"", b"500 0 0 0 250 750 d1 0 0 250 750 re f"),
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 9 0 R /T0 5 0 R "
            b"/T3 30 0 R >> /XObject << /Fm 20 0 R >> /Properties << /Prop1 << /MCID 7 >> >> >> /Contents 11 0 R >>",
        11: stream(b"", content),
        20: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >>", FORM),
    }
    return classic_file(objects, b"/Root 1 0 R")


def chars_of(document):
    """(character, origin, bbox, line direction) of every character of page 0, in view space."""
    found = []
    for block in document.get_rawdict(0)["blocks"]:
        for line in block["lines"]:
            for span in line["spans"]:
                for char in span["chars"]:
                    found.append((char["c"], tuple(char["origin"]), tuple(char["bbox"]), tuple(line["dir"])))
    return found


WORD = re.compile(rb'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>')


def pdftotext_words(pdf):
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = subprocess.run(["pdftotext", "-q", "-bbox", handle.name, "-"], capture_output=True, check=True)
    return [(m.group(5).decode("utf-8", "replace"), tuple(float(v) for v in m.groups()[:4]))
            for m in WORD.finditer(result.stdout)]


def near(a, b, tolerance=0.01):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def target_rect(bbox, direction):
    """A thin rectangle inside the box: for horizontal text a strip through the middle of the
    advance from just above the bottom to just below the top (so that it meets small glyphs such
    as a full stop), otherwise a small square at the middle."""
    x0, y0, x1, y1 = bbox
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    if near(direction, (1.0, 0.0), 1e-6):
        margin = (y1 - y0) / 10
        return (cx - 0.05, y0 + margin, cx + 0.05, y1 - margin)
    return (cx - 0.05, cy - 0.05, cx + 0.05, cy + 0.05)


def check_left_as_before(before, after, gone):
    """`after` is `before` less the character at index `gone`, each at its place. Spaces are
    left out: the layout puts spaces of its own into gaps between words, and a removed glyph
    leaves one. A glyph of no advance may go with the target: its outline lies over the glyph
    drawn after it. Returns the characters that went."""
    went = [before[gone][0]]
    left = [c for i, c in enumerate(before) if i != gone and not c[0].isspace()]
    unmatched = [c for c in after if not c[0].isspace()]
    for text, origin, bbox, _ in left:
        match = next((i for i, (t, o, b, _) in enumerate(unmatched) if t == text and near(o, origin) and near(b, bbox)),
                     None)
        assert match is not None or bbox[2] - bbox[0] < 0.01, ("moved or lost", text, origin, bbox)
        if match is not None:
            del unmatched[match]
        else:
            went.append(text)
    assert not unmatched, ("left or appeared", unmatched)
    return went


def check_pdftotext_agrees(words_before, words_after, went):
    """pdftotext's words after are its words before less the characters that went (the target
    first), and each lies within the words it found before there (the target's gap may join or
    split words)."""
    target = went[0]
    letters_before = collections.Counter("".join(w for w, _ in words_before))
    letters_after = collections.Counter("".join(w for w, _ in words_after))
    assert not letters_after - letters_before, (words_before, words_after)
    missing = letters_before - letters_after
    if target in letters_before:
        assert missing == collections.Counter(c for c in went if c in letters_before), (missing, went)
    elif not target.isspace():
        # pdftotext shows no character for this code (U+FFFD here): it may also draw it with
        # another width than mutool, whose width extraction takes, so the text after it may
        # stand elsewhere for pdftotext.
        return
    else:
        assert not missing, (missing, target)
    slack = 0.011
    for word, box in words_after:
        around = [b for _, b in words_before if b[0] < box[2] + slack and box[0] < b[2] + slack
                  and b[1] < box[3] + slack and box[1] < b[3] + slack]
        assert around, (word, box, words_before)
        assert (box[0] >= min(b[0] for b in around) - slack and box[1] >= min(b[1] for b in around) - slack
                and box[2] <= max(b[2] for b in around) + slack and box[3] <= max(b[3] for b in around) + slack), (
            word, box, words_before)


@pytest.mark.parametrize("name, content", CASES, ids=[c[0] for c in CASES])
def test_redacting_a_glyph_removes_that_glyph_only(name, content):
    pdf = page_pdf(content)
    document = corvane_core.Document(pdf)
    before = chars_of(document)
    words_before = pdftotext_words(pdf)
    # Extraction reports every character pdftotext finds (text outside BT ... ET included).
    reported = collections.Counter(c for c, _, _, _ in before if not c.isspace())
    assert not collections.Counter("".join(w for w, _ in words_before)) - reported, (name, before, words_before)
    targets = [i for i, (_, _, bbox, _) in enumerate(before) if bbox[2] - bbox[0] > 0.5 and bbox[3] - bbox[1] > 0.5]
    assert targets, name
    for index in targets:
        _, _, bbox, direction = before[index]
        out = document.redact_pages_bytes({0: [target_rect(bbox, direction)]})
        after = chars_of(corvane_core.Document(out))
        went = check_left_as_before(before, after, index)
        check_pdftotext_agrees(words_before, pdftotext_words(out), went)
