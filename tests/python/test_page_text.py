"""The single-page text methods and their result structures."""
import json
import subprocess
import unicodedata

import pytest

import corvane_core
from conftest import classic_file, page_tree, simple_pdf, stream
from redaction_checks import pdftotext


def two_block_page():
    """Line A in one text object high on the page, line B in another far below it."""
    objects = page_tree([(b"", b"unused")])
    objects[11] = stream(b"", b"BT /F1 12 Tf 72 720 Td (Alpha) Tj ET BT /F1 12 Tf 72 300 Td (Beta) Tj ET")
    return classic_file(objects, b"/Root 1 0 R")


def test_plain_texts_of_two_blocks():
    document = corvane_core.Document(two_block_page())
    assert document.get_text_plain(0) == "Alpha\nBeta\n"
    assert document.extract_text(0) == "Alpha\n\nBeta"
    blocks = document.get_blocks(0)
    assert [block["text"] for block in blocks] == ["Alpha\n", "Beta\n"]
    assert [block["block_no"] for block in blocks] == [0, 1]
    assert list(blocks[0]) == ["bbox", "text", "block_no", "type"]


def test_sorted_blocks_start_from_the_bottom():
    document = corvane_core.Document(two_block_page())
    blocks = document.get_blocks(0, sort=True)
    assert [block["block_no"] for block in blocks] == [1, 0]


def test_dict_and_rawdict_structure():
    document = corvane_core.Document(simple_pdf([(b"", b"Hello")]))
    page = document.get_dict(0)
    assert list(page) == ["page_num", "width", "height", "blocks"]
    assert (page["page_num"], page["width"], page["height"]) == (0, 612.0, 792.0)
    line = page["blocks"][0]["lines"][0]
    assert list(page["blocks"][0]) == ["type", "bbox", "lines"]
    assert list(line) == ["bbox", "wmode", "dir", "spans"]
    span = line["spans"][0]
    assert list(span) == ["text", "bbox", "origin", "font", "size", "ascender", "descender", "color", "flags"]
    assert (span["text"], span["font"], span["size"]) == ("Hello", "F1", 14.0)
    # Page view space: y grows downwards from the top of the page.
    assert span["origin"] == pytest.approx((72.0, 792.0 - 720.0))
    assert isinstance(span["bbox"], tuple) and len(span["bbox"]) == 4

    raw_span = document.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]
    assert list(raw_span)[-1] == "chars"
    chars = raw_span["chars"]
    assert "".join(c["c"] for c in chars) == "Hello"
    assert [c["u"] for c in chars] == [ord(c) for c in "Hello"]
    assert list(chars[0]) == ["c", "u", "origin", "bbox", "bidi", "wmode", "flags"]


def test_json_matches_the_dict_tree():
    document = corvane_core.Document(simple_pdf([(b"", b"Hello")]))
    page = json.loads(document.get_json(0, include_chars=True))
    assert sorted(page) == ["blocks", "height", "page_num", "width"]
    span = page["blocks"][0]["lines"][0]["spans"][0]
    assert span["text"] == "Hello" and len(span["chars"]) == 5
    assert "chars" not in json.loads(document.get_json(0))["blocks"][0]["lines"][0]["spans"][0]


def test_keyword_arguments_and_bool_conversion():
    document = corvane_core.Document(simple_pdf([(b"", b"x")] * 3))
    assert document.get_text_plain(page_index=2, sort=True) == "x\n"
    assert document.get_dict(0, None) == document.get_dict(0, False)
    assert document.get_dict(0, 1) == document.get_dict(0, True)
    with pytest.raises(TypeError):
        document.get_dict(0, "yes")


@pytest.mark.parametrize("method", ["get_text_plain", "get_dict", "get_rawdict", "get_blocks", "extract_text",
                                    "get_json"])
@pytest.mark.parametrize("index", [-1, 1])
def test_out_of_range_pages(method, index):
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    with pytest.raises(RuntimeError, match="page_index out of range"):
        getattr(document, method)(index)


def test_page_without_text():
    objects = page_tree([(b"", b"x")])
    objects[11] = stream(b"", b"0 0 m 100 100 l S")
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    assert document.get_text_plain(0) == ""
    assert document.extract_text(0) == ""
    assert document.get_blocks(0) == []
    assert document.get_dict(0)["blocks"] == []


def test_invalid_font_names_still_give_text():
    objects = page_tree([(b"", b"unused")], fonts=b"<< /F\xff\xfe 3 0 R >>")
    objects[11] = stream(b"", b"BT /F\xff\xfe 14 Tf 72 720 Td (Hi) Tj ET")
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    span = document.get_dict(0)["blocks"][0]["lines"][0]["spans"][0]
    assert span["text"] == "Hi"
    assert span["font"] == "F\ufffd\ufffd"
    assert json.loads(document.get_json(0))["blocks"]


@pytest.mark.parametrize("enabled", [True, False])
def test_dict_building_leaves_the_garbage_collector_as_it_was(enabled):
    import gc
    document = corvane_core.Document(simple_pdf([(b"", b"Hello")]))
    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        assert document.get_rawdict(0)["blocks"][0]["lines"][0]["spans"][0]["text"] == "Hello"
        assert gc.isenabled() == enabled
    finally:
        gc.enable() if was else gc.disable()


def test_the_orders_of_the_text_outputs():
    # Two blocks of two lines. get_blocks(sort=True) puts the lowest block first and builds each
    # block's text bottom-up; get_text_plain(sort=True) reads from the top down.
    objects = page_tree([(b"", b"unused")])
    objects[11] = stream(b"", b"BT /F1 12 Tf 72 720 Td 14 TL (Upper one) Tj T* (Upper two) Tj ET "
                              b"BT /F1 12 Tf 72 300 Td 14 TL (Lower one) Tj T* (Lower two) Tj ET")
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    assert [block["text"] for block in document.get_blocks(0, sort=True)] == ["Lower two\nLower one\n",
                                                                             "Upper two\nUpper one\n"]
    assert [block["text"] for block in document.get_blocks(0)] == ["Upper one\nUpper two\n", "Lower one\nLower two\n"]
    assert document.get_text_plain(0, sort=True) == "Upper one\nUpper two\nLower one\nLower two\n"


def test_two_columns_read_in_content_order_as_mutool_reads_them(tmp_path):
    objects = page_tree([(b"", b"unused")])
    def column(x, word):
        return b"BT /F1 12 Tf %d 720 Td 14 TL " % x + b" ".join(b"(%s %d) Tj T*" % (word, line) for line in range(4)) + b" ET "
    objects[11] = stream(b"", column(72, b"Left") + column(320, b"Right"))
    path = tmp_path / "columns.pdf"
    path.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    mutool = subprocess.run(["mutool", "draw", "-q", "-F", "txt", str(path)], capture_output=True, text=True).stdout
    document = corvane_core.Document(str(path))
    assert document.get_text_plain(0).split() == mutool.split() == \
        ["Left", "0", "Left", "1", "Left", "2", "Left", "3", "Right", "0", "Right", "1", "Right", "2", "Right", "3"]
    assert [block["text"].split()[:2] for block in document.get_blocks(0)] == [["Left", "0"], ["Right", "0"]]


def test_a_ligature_reads_as_its_character_and_is_found_by_nfkc(tmp_path):
    # Glyph names /ffi and /fi give U+FB03 and U+FB01, where pdftotext spells the letters. NFKC
    # per character finds "office", and the boxes of its rawdict characters make a rectangle
    # that removes the word for pdftotext too.
    objects = page_tree([(b"", b"unused")])
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /fi /ffi] >> >>"
    objects[11] = stream(b"", b"BT /F1 12 Tf 72 720 Td (o\x02ce \x01nd) Tj ET")
    pdf = classic_file(objects, b"/Root 1 0 R")
    document = corvane_core.Document(pdf)
    assert document.get_text_plain(0) == "o\ufb03ce \ufb01nd\n"
    assert pdftotext(pdf).split() == ["office", "find"]
    chars = [char for block in document.get_rawdict(0)["blocks"] for line in block["lines"]
             for span in line["spans"] for char in span["chars"]]
    letters = [(letter, char["bbox"]) for char in chars for letter in unicodedata.normalize("NFKC", char["c"])]
    text = "".join(letter for letter, _ in letters)
    start = text.index("office")
    boxes = [box for _, box in letters[start:start + len("office")]]
    rect = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes), max(b[3] for b in boxes))
    assert pdftotext(document.redact_pages_bytes({0: [rect]})).split() == ["find"]


def test_span_fonts_are_resource_names_and_basenames_the_pages_own():
    # The page's F1 and the F2 of a Form it draws: spans name each by its resource name, and
    # get_page_font_basenames lists the page's own font only.
    objects = page_tree([(b"", b"unused")])
    objects[10] = objects[10].replace(b"/Font << /F1 3 0 R >>", b"/Font << /F1 3 0 R >> /XObject << /X0 20 0 R >>")
    objects[11] = stream(b"", b"BT /F1 12 Tf 72 720 Td (Page text) Tj ET q /X0 Do Q")
    objects[20] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F2 21 0 R >> >>",
                         b"BT /F2 12 Tf 72 600 Td (Form text) Tj ET")
    objects[21] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"
    document = corvane_core.Document(classic_file(objects, b"/Root 1 0 R"))
    spans = [(span["font"], span["text"]) for block in document.get_dict(0)["blocks"] for line in block["lines"]
             for span in line["spans"]]
    assert spans == [("F1", "Page text"), ("F2", "Form text")]
    assert document.get_page_font_basenames(0) == {"F1": "Helvetica"}
