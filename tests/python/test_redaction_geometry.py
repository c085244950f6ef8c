"""Where redaction takes glyphs and how it writes back the rest, judged by pdftotext's word
boxes before and after: a word's own box takes that word and nothing of another line, and every
kept word stays where it was (large coordinates, /Contents arrays that name a stream twice or
split a string between two streams)."""
import re
import subprocess
import tempfile

import pytest

import corvane_core
from conftest import classic_file, stream

HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
TIMES = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"
WORD = re.compile(rb'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>')


def page_pdf(streams, contents=b"[11 0 R]", font=HELVETICA, box=b"[0 0 612 792]"):
    """One page whose /Contents is `contents` over the given streams (object number: data)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox " + box + b" >>",
        3: font,
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " + contents + b" >>",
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
    ("large coordinates", {11: b"1 0 0 1 -30000000.375 -29999000.125 cm "
                               b"BT /F1 12 Tf 30000072.375 29999700.125 Td (Hello World) Tj ET"},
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
