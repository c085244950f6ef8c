"""Text drawn through Form XObjects reads as other readers read it: Forms sharing one resources
dictionary (slides exported by presentation programs), and Forms drawn inside themselves."""
import subprocess

import corvane_core
from conftest import classic_file, stream
from shared_form_slides import build, slide_words


def peer_words(path):
    poppler = subprocess.run(["pdftotext", str(path), "-"], check=True, capture_output=True).stdout
    mupdf = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", str(path)], check=True,
                           capture_output=True).stdout
    return poppler.decode().split(), mupdf.decode().split()


def test_slides_sharing_one_resources_dictionary_keep_every_word(tmp_path):
    path = tmp_path / "slides.pdf"
    path.write_bytes(build())
    ours = corvane_core.Document(str(path)).get_text_plain(0).split()
    expected = [word for slide in range(4) for word in slide_words(slide, 93)]
    assert sorted(ours) == sorted(expected)
    for peer in peer_words(path):
        assert sorted(peer) == sorted(ours)


def test_forms_drawn_inside_themselves_stop_at_the_repeat(tmp_path):
    form = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        10: b"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /A 20 0 R /B 21 0 R /S 22 0 R >> >> "
            b"/Contents 11 0 R >>",
        11: stream(b"", b"q 1 0 0 1 0 600 cm /A Do Q q 1 0 0 1 0 400 cm /B Do Q q 1 0 0 1 0 200 cm /S Do Q"),
        20: stream(form + b"/XObject << /B 21 0 R >> >>", b"BT /F1 12 Tf 100 100 Td (alpha) Tj ET /B Do"),
        21: stream(form + b"/XObject << /A 20 0 R >> >>", b"BT /F1 12 Tf 100 80 Td (beta) Tj ET /A Do"),
        22: stream(form + b"/XObject << /S 22 0 R >> >>", b"BT /F1 12 Tf 100 100 Td (self) Tj ET /S Do"),
    }
    path = tmp_path / "cycles.pdf"
    path.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    ours = corvane_core.Document(str(path)).get_text_plain(0).split()
    # A draws B, which stops at A; B draws A, which stops at B; S stops at itself.
    assert sorted(ours) == ["alpha", "alpha", "beta", "beta", "self"]
    for peer in peer_words(path):
        assert sorted(peer) == sorted(ours)
