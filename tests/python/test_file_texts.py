"""Texts built from file bytes (filter, font and resource names) reach Python as valid str:
ill-formed UTF-8 becomes U+FFFD, and an error stays the error it is meant to be."""
import zlib

import pytest

import corvane_core
from conftest import classic_file, stream

BAD = b"\xff\xfe\xc3"  # no UTF-8 reading of these bytes


def one_page(content, resources=b"/Font << /F1 3 0 R >>", extra=None):
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << " + resources + b" >> /Contents 11 0 R >>",
        11: content,
    }
    objects.update(extra or {})
    return classic_file(objects, b"/Root 1 0 R")


TEXT = b"BT /F1 12 Tf 72 700 Td (Some text) Tj ET"

# (name, file, what redaction raises: the words its message holds)
UNREADABLE = [
    ("content stream filter", one_page(stream(b"/Filter /Fancy" + BAD + b"Decode", TEXT)), ["page 0", "Fancy\ufffd"]),
    ("filter in an array", one_page(stream(b"/Filter [/FlateDecode /X" + BAD + b"]", zlib.compress(TEXT))),
     ["page 0", "X\ufffd"]),
    ("Form XObject filter",
     one_page(stream(b"", b"/Fm" + BAD + b" Do " + TEXT), resources=b"/Font << /F1 3 0 R >> /XObject << /Fm" + BAD +
              b" 12 0 R >>",
              extra={12: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Filter /Odd" + BAD, TEXT)}),
     ["page 0", "Odd\ufffd"]),
]


@pytest.mark.parametrize("name,data,words", UNREADABLE, ids=[c[0] for c in UNREADABLE])
def test_redaction_of_an_unreadable_page_raises_runtime_error_naming_it(tmp_path, name, data, words):
    doc = corvane_core.Document(data)
    calls = [
        lambda: doc.redact_pages_bytes({0: [[0.0, 0.0, 612.0, 792.0]]}),
        lambda: doc.redact_pages(str(tmp_path / "out.pdf"), {0: [[0.0, 0.0, 612.0, 792.0]]}),
        lambda: doc.redact_rects(str(tmp_path / "out.pdf"), 0, [[0.0, 0.0, 612.0, 792.0]]),
    ]
    for call in calls:
        with pytest.raises(RuntimeError) as raised:
            call()
        assert type(raised.value) is RuntimeError
        for word in words:
            assert word in str(raised.value)


def test_font_names_from_file_bytes_are_valid_text():
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sans" + BAD + b" /Encoding /WinAnsiEncoding >>"
    data = one_page(stream(b"", b"BT /F" + BAD + b" 12 Tf 72 700 Td (Some text) Tj ET"),
                    resources=b"/Font << /F" + BAD + b" 3 0 R >>", extra={3: font})
    doc = corvane_core.Document(data)
    assert doc.get_page_font_basenames(0) == {"F\ufffd\ufffd\ufffd": "Sans\ufffd\ufffd\ufffd"}
    fonts = {span["font"] for block in doc.get_dict(0)["blocks"] for line in block["lines"] for span in line["spans"]}
    assert fonts and all("\ufffd" in font for font in fonts)
    assert "\ufffd" in doc.get_json(0)
    assert "Some text" in doc.get_all_dicts_json()
