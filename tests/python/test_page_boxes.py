"""Page boxes as every reader takes them: a box is any two opposite corners, and only the exact
keys /MediaBox and /CropBox are page boxes. page_rect, extraction, redaction, insertion and
rendering start from the same box, judged against pdfinfo, pdftotext and mutool."""
import json
import re
import subprocess

import pytest

import corvane_core
from conftest import classic_file, page_tree, stream
from peer_boxes import disagreements, mutool_chars
from redaction_checks import check_qpdf_accepts, pdftotext, pdftotext_words, rendered_gray

TEXT = b"Alpha Beta\nGamma Delta"


def one_page(entries):
    """A page of four words (two lines from 72, 720) with the given box entries; the page tree
    node gives /MediaBox [0 0 612 792]."""
    return classic_file(page_tree([(entries, TEXT)]), b"/Root 1 0 R")


def pdfinfo_size(path):
    found = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)",
                      subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True).stdout, re.M)
    return [0.0, 0.0, float(found.group(1)), float(found.group(2))]


def letter_page_as_every_reader_takes_it(tmp_path, pdf):
    """The file written and opened: its page is 612 x 792 for pdfinfo, page_rect and rendering."""
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    document = corvane_core.Document(pdf)
    assert document.page_rect(0) == pdfinfo_size(path) == [0.0, 0.0, 612.0, 792.0]
    rendered = document.render_page(0, 1.0)
    assert (rendered["width"], rendered["height"]) == (612, 792)
    return path, document


@pytest.mark.parametrize("entries, ordered", [
    (b"/MediaBox [0 792 612 0]", b""),
    (b"/MediaBox [612 792 0 0]", b""),
    (b"/CropBox [0 792 612 0]", b""),
    (b"/CropBox [612 792 0 0]", b""),
    (b"/MediaBox [612 0 0 792] /CropBox [306 792 0 396]", b"/CropBox [0 396 306 792]"),
    # Keys compare exactly: these spellings are no page boxes, the page tree's box holds.
    (b"/mediabox [0 0 200 200] /cropbox [0 0 100 100]", b""),
])
def test_every_user_of_the_boxes_reads_one_box(tmp_path, entries, ordered):
    pdf, reference = one_page(entries), one_page(ordered)
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    document = corvane_core.Document(pdf)
    page_rect = document.page_rect(0)
    assert page_rect == pdfinfo_size(path)
    # Every word where pdftotext and mutool read it.
    missing, checked = disagreements(document, str(path), 0)
    assert (missing, checked) == ([], 4)
    # The whole page redacted: no reader reads any of its words afterwards.
    redacted = tmp_path / "redacted.pdf"
    redacted.write_bytes(document.redact_pages_bytes({0: [tuple(page_rect)]}))
    assert pdftotext(redacted.read_bytes()).split() == [] and mutool_chars(str(redacted), 0) == []
    # Insertion and rendering place things as on the page written with ordered corners.
    request = json.dumps({"0": [{"text": "Inserted", "rect": [100, 200, 280, 240], "color": [0, 0, 0]}]})
    inserted = document.insert_text_to_pages_json(request)
    expected = corvane_core.Document(reference).insert_text_to_pages_json(request)
    assert [w for w in pdftotext_words(inserted, 0) if w[0] == "Inserted"] == \
           [w for w in pdftotext_words(expected, 0) if w[0] == "Inserted"] != []
    assert document.render_page(0, 0.5) == corvane_core.Document(reference).render_page(0, 0.5)


def test_a_crop_box_past_the_media_box_shows_the_media_box(tmp_path):
    # CropBox [-20 -40 700 850] on a 612 x 792 MediaBox: readers show the MediaBox, and every size
    # and place this module gives is that of the page without the CropBox.
    pdf, reference = one_page(b"/CropBox [-20 -40 700 850]"), one_page(b"")
    path, document = letter_page_as_every_reader_takes_it(tmp_path, pdf)
    for page in (json.loads(document.get_json(0)), document.get_dict(0)):
        assert (page["width"], page["height"]) == (612.0, 792.0)
    assert disagreements(document, str(path), 0) == ([], 4)
    # Text asked at (72, 72) lands there for pdftotext and mutool, drawn as on the plain page.
    request = json.dumps({"0": [{"text": "Inserted", "rect": [72, 72, 300, 120], "color": [0, 0, 0]}]})
    inserted = document.insert_text_to_pages_json(request)
    expected = corvane_core.Document(reference).insert_text_to_pages_json(request)
    word = [w for w in pdftotext_words(inserted, 0) if w[0] == "Inserted"]
    assert word == [w for w in pdftotext_words(expected, 0) if w[0] == "Inserted"]
    assert abs(word[0][1] - 72) < 1 and abs(word[0][2] - 72) < 3
    inserted_path = tmp_path / "inserted.pdf"
    inserted_path.write_bytes(inserted)
    first = next(c for c in mutool_chars(str(inserted_path), 0) if c[0] == "I")
    assert abs(first[1] - 72) < 1.5 and abs(first[2] - 72) < 3
    for tool in ("pdftoppm", "mutool"):
        assert rendered_gray(inserted, 0, tool) == rendered_gray(expected, 0, tool)
    check_qpdf_accepts(pdf, inserted)


@pytest.mark.parametrize("crop, size", [
    (b"[500 -100 800 100]", [112.0, 100.0]),   # over one corner: the corner's part
    (b"[612 0 800 792]", [0.0, 792.0]),        # beside the right edge, touching it
    (b"[700 800 900 1000]", [0.0, 0.0]),       # wholly outside: nothing of the page shows
    (b"[-300 -300 -100 -100]", [0.0, 0.0]),
])
def test_the_page_size_is_the_crop_box_within_the_media_box(tmp_path, crop, size):
    pdf = one_page(b"/CropBox " + crop)
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    document = corvane_core.Document(pdf)
    assert document.page_rect(0) == pdfinfo_size(path) == [0.0, 0.0] + size
    for page in (json.loads(document.get_json(0)), document.get_dict(0)):
        assert [page["width"], page["height"]] == size


@pytest.mark.parametrize("page_entries, parent_entries", [
    (b"", b""),                                   # no MediaBox on the page or above it
    (b"/MediaBox [0 0 612]", b""),                # three numbers
    (b"/MediaBox 99 0 R", b""),                   # a reference to an object the file lacks
    (b"/MediaBox [0 0 300]", b"/MediaBox 98 0 R"),
    (b"/MediaBox [0 0 0 0]", b""),                # a box of no area is no box
])
def test_a_page_without_a_readable_media_box_is_letter(tmp_path, page_entries, parent_entries):
    # pdfinfo, pdftotext and mutool draw such a page 612 x 792, and so does rendering: page_rect,
    # the text, redaction under pdftotext's box of a line and insertion all place it there.
    objects = page_tree([(page_entries, TEXT)])
    objects[2] = objects[2].replace(b"/MediaBox [0 0 612 792]", parent_entries)
    pdf = classic_file(objects, b"/Root 1 0 R")
    path, document = letter_page_as_every_reader_takes_it(tmp_path, pdf)
    assert disagreements(document, str(path), 0) == ([], 4)
    # The second line under pdftotext's box of its words goes, the first stays.
    words = {word[0]: word[1:] for word in pdftotext_words(pdf, 0)}
    rect = (words["Gamma"][0], words["Gamma"][1], words["Delta"][2], words["Delta"][3])
    redacted = tmp_path / "redacted.pdf"
    redacted.write_bytes(document.redact_pages_bytes({0: [rect]}))
    assert pdftotext(redacted.read_bytes()).split() == ["Alpha", "Beta"]
    assert "".join(char[0] for char in mutool_chars(str(redacted), 0)).replace(" ", "") == "AlphaBeta"
    # Text asked at (72, 72) lands there for pdftotext.
    request = json.dumps({"0": [{"text": "Inserted", "rect": [72, 72, 300, 120], "color": [0, 0, 0]}]})
    inserted = document.insert_text_to_pages_json(request)
    word = [w for w in pdftotext_words(inserted, 0) if w[0] == "Inserted"]
    assert len(word) == 1 and abs(word[0][1] - 72) < 1 and abs(word[0][2] - 72) < 3
    check_qpdf_accepts(pdf, inserted)


def page_under_a_parent(page_entries, parent_box=b"/MediaBox [0 0 400 500]"):
    """One word at (72, 100) with a bar 8 pt under its baseline, on a page with the given entries
    under a node whose box is `parent_box`."""
    objects = page_tree([(page_entries, b"")])
    objects[2] = objects[2].replace(b"/MediaBox [0 0 612 792]", parent_box)
    objects[11] = stream(b"", b"BT /F1 14 Tf 72 100 Td (Underlined) Tj ET 72 92 80 1 re f")
    return classic_file(objects, b"/Root 1 0 R")


def frames(document):
    """Where every output of the module puts the page: its rectangle, its text, its pixels at two
    scales and its drawings."""
    return (document.page_rect(0), document.get_dict(0), document.render_page(0, 1.0),
            document.render_page(0, 0.5), document.get_drawings(0))


@pytest.mark.parametrize("page_entries", [
    b"/MediaBox [0 0 300]",             # three numbers
    b"/MediaBox 99 0 R",                # an object the file lacks
    b"/MediaBox /Letter",               # a name
    b"/MediaBox [0 0 0 0]",             # no area
    b"/MediaBox [0 0 0 500]",           # no width: pdfinfo gives 0 x 500, mutool no box at all
    b"/MediaBox [0 0 400 500] /CropBox [0 0 0 0]",
])
def test_a_box_that_is_no_box_gives_way_to_the_parents_in_every_output(tmp_path, page_entries):
    # The page is the 400 x 500 of its parent for page_rect, the text, rendering and the drawings
    # alike, as it is when the page names no box at all (pdfinfo and pdftotext read that so).
    reference = page_under_a_parent(b"")
    path = tmp_path / "reference.pdf"
    path.write_bytes(reference)
    assert pdfinfo_size(path) == [0.0, 0.0, 400.0, 500.0]
    document = corvane_core.Document(page_under_a_parent(page_entries))
    assert frames(document) == frames(corvane_core.Document(reference))
    assert document.page_rect(0) == [0.0, 0.0, 400.0, 500.0]
    rendered = document.render_page(0, 1.0)
    assert (rendered["width"], rendered["height"]) == (400, 500)
    # The bar lies just under the word where pdftotext places it on that page.
    word = pdftotext_words(reference, 0)[0]
    bar = document.get_drawings(0)[0]["scissor_clip"]
    assert word[0] == "Underlined" and 0 < bar[1] - word[4] < 8 and abs(bar[0] - word[1]) < 0.5


def test_a_user_unit_leaves_the_page_in_its_units(tmp_path):
    # pdfinfo and pdftotext give a page of /UserUnit 10 and a 100 x 100 box as 100 x 100, and so
    # does every output here: the page draws as the same page without the entry, one pixel per
    # unit at scale 1 (mutool scales it tenfold).
    pdf = page_under_a_parent(b"/UserUnit 10 /MediaBox [0 0 200 150]")
    path = tmp_path / "page.pdf"
    path.write_bytes(pdf)
    document = corvane_core.Document(pdf)
    assert document.page_rect(0) == pdfinfo_size(path) == [0.0, 0.0, 200.0, 150.0]
    assert frames(document) == frames(corvane_core.Document(page_under_a_parent(b"/MediaBox [0 0 200 150]")))
    rendered = document.render_page(0, 3.0)
    assert (rendered["width"], rendered["height"]) == (600, 450)
