"""PdfiumEditorDoc: creating, opening, editing and saving through the PDFium layer."""
import subprocess

import pytest

import corvane_core
from conftest import simple_pdf
from real_documents import LIBTASN1_MANUAL, MIME_INFO_SPEC, real_pdf

Editor = corvane_core.PdfiumEditorDoc


def qpdf_check(path):
    result = subprocess.run(["qpdf", "--check", str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def page_text(path, page):
    return subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), str(path), "-"],
                          capture_output=True, text=True, check=True).stdout


def test_signatures():
    assert Editor.import_pages.__doc__.startswith(
        "import_pages(self: corvane_core.PdfiumEditorDoc, arg0: corvane_core.PdfiumEditorDoc, arg1: str) -> None")
    assert Editor.insert_image_rgba.__doc__.startswith(
        "insert_image_rgba(self: corvane_core.PdfiumEditorDoc, arg0: typing.SupportsInt | typing.SupportsIndex, "
        "arg1: typing.SupportsInt | typing.SupportsIndex, arg2: typing.SupportsInt | typing.SupportsIndex, "
        'arg3: bytes, arg4: typing.Annotated[collections.abc.Sequence[typing.SupportsFloat | typing.SupportsIndex], '
        '"FixedSize(4)"]) -> None')
    assert corvane_core.Document.render_page.__doc__.startswith(
        "render_page(self: corvane_core.Document, page_index: typing.SupportsInt | typing.SupportsIndex = 0, "
        "scale: typing.SupportsFloat | typing.SupportsIndex = 1.0, clip: object = None) -> dict")
    assert corvane_core.Document.get_drawings.__doc__.startswith(
        "get_drawings(self: corvane_core.Document, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> list")
    with pytest.raises(AttributeError):
        Editor().unknown = 1


def test_new_document_saves_without_pages(tmp_path):
    editor = Editor()
    first, second = editor.save(), editor.save()
    assert first is not second and first.startswith(b"%PDF-")
    path = tmp_path / "empty.pdf"
    path.write_bytes(first)
    qpdf_check(path)
    assert corvane_core.Document(first).page_count() == 0


@pytest.mark.parametrize("argument, error, message", [
    (b"not a pdf", RuntimeError, "^FPDF_LoadMemDocument64 failed$"),
    (b"", RuntimeError, "^FPDF_LoadMemDocument64 failed$"),
    ("/no/such/file.pdf", RuntimeError, "^FPDF_LoadDocument failed$"),
    (bytearray(b"/no/such/file.pdf"), RuntimeError, "^FPDF_LoadDocument failed$"),
    ("bad\0path.pdf", ValueError, "embedded null byte"),
    (42, TypeError, "incompatible constructor arguments"),
])
def test_constructor_errors(argument, error, message):
    with pytest.raises(error, match=message):
        Editor(argument)


def test_closed_documents_refuse_operations(three_pages):
    editor, source = Editor(three_pages), Editor(three_pages)
    editor.close()
    editor.close()
    for call in (editor.save, lambda: editor.save_to_file("x.pdf"), lambda: editor.clean_contents(0),
                 lambda: editor.insert_image_rgba(0, 1, 1, b"\0" * 4, (0, 0, 1, 1)),
                 lambda: editor.import_pages(source, "")):
        with pytest.raises(RuntimeError, match="^Invalid document$"):
            call()
    source_closed = Editor(three_pages)
    source_closed.close()
    with pytest.raises(RuntimeError, match="^Invalid document$"):
        source.import_pages(source_closed, "")


def test_argument_conversion(three_pages):
    editor, source = Editor(three_pages), Editor(three_pages)
    with pytest.raises(TypeError):
        editor.import_pages(source, page_range="1")
    # None as the source document passes the conversion and is then refused with an empty
    # RuntimeError, before anything changes; None as the instance is refused by the conversion.
    before = editor.save()
    for call in (lambda: editor.import_pages(None, "1"), lambda: editor.import_pages(None, ""),
                 lambda: editor.show_pdf_page(0, None, 0, (0, 0, 1, 1), True)):
        with pytest.raises(RuntimeError, match="^$"):
            call()
    assert editor.save() == before
    with pytest.raises(TypeError):
        editor.import_pages(None, 5)  # the range does not convert: no overload matches
    for call in (lambda: Editor.close(None), lambda: Editor.save(None)):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(TypeError):
        editor.insert_image_rgba(0, 1, 1, bytearray(4), (0, 0, 1, 1))
    with pytest.raises(TypeError):
        editor.insert_image_rgba(0, 1, 1, bytes(4), (0, 0, 1))
    with pytest.raises(TypeError):
        editor.show_pdf_page(0, 5, 0, (0, 0, 10, 10), True)
    before = editor.save()
    assert editor.show_pdf_page(0, source, 0, (0, 0, 10, 10), True) is None
    assert corvane_core.Document(editor.save()).page_count() == corvane_core.Document(before).page_count()


@pytest.mark.parametrize("page, width, height, data, message", [
    (0, 2, 2, bytes(15), "^RGBA buffer too small$"),
    (0, 0, 2, bytes(16), "^Failed to create bitmap$"),
    (0, -2, -2, bytes(16), "^Failed to create bitmap$"),
    (0, 50000, 50000, bytes(16), "^RGBA buffer too small$"),
    (5, 2, 2, bytes(16), "^Failed to load page$"),
])
def test_insert_image_errors(three_pages, page, width, height, data, message):
    editor = Editor(three_pages)
    with pytest.raises(RuntimeError, match=message):
        editor.insert_image_rgba(page, width, height, data, (0, 0, 100, 50))
    assert corvane_core.Document(editor.save()).page_count() == 3  # still open and usable


@pytest.mark.parametrize("page_range, message", [("0", "FPDF_ImportPages failed"), ("1-9", "FPDF_ImportPages failed"),
                                                 ("1,,2", "FPDF_ImportPages failed"), ("1\x002", "FPDF_ImportPages failed")])
def test_import_pages_errors(three_pages, page_range, message):
    editor = Editor()
    with pytest.raises(RuntimeError, match=message):
        editor.import_pages(Editor(three_pages), page_range)
    assert corvane_core.Document(editor.save()).page_count() == 0


def test_clean_contents_outside_the_document_does_nothing(three_pages):
    editor = Editor(three_pages)
    editor.clean_contents(7)
    editor.clean_contents(-1)
    assert corvane_core.Document(editor.save()).get_text_plain(0).startswith("First page")


def test_save_to_file_replaces_the_file_safely(tmp_path, three_pages):
    target = tmp_path / "out.pdf"
    target.write_bytes(three_pages)
    reader = corvane_core.Document(str(target))  # maps the old file
    editor = Editor(simple_pdf([(b"", b"Replacement")]))
    editor.save_to_file(str(target))
    qpdf_check(target)
    assert corvane_core.Document(str(target)).get_text_plain(0).startswith("Replacement")
    assert reader.get_text_plain(1).startswith("Second page")
    assert [p.name for p in tmp_path.iterdir()] == ["out.pdf"]  # no temporary file left
    with pytest.raises(RuntimeError, match="^Cannot open file for writing$"):
        editor.save_to_file(str(tmp_path / "missing" / "out.pdf"))
    with pytest.raises(RuntimeError, match="^Cannot write file$"):
        editor.save_to_file(str(tmp_path))  # a folder cannot be replaced by a file
    with pytest.raises(ValueError, match="embedded null byte"):
        editor.save_to_file(str(tmp_path / "a\0b.pdf"))


def test_editor_round_trip_on_real_documents(tmp_path):
    manual, mime = real_pdf(LIBTASN1_MANUAL), real_pdf(MIME_INFO_SPEC)
    manual_pages = corvane_core.Document(manual).page_count()
    editor = Editor(manual)
    editor.import_pages(Editor(open(mime, "rb").read()), "2, 1")
    editor.clean_contents(2)  # the manual's first page, now third
    # A 4 x 2 image, red over green, at x 100..300, y 500..600 of the cleaned page.
    rgba = bytes([255, 0, 0, 255] * 4 + [0, 255, 0, 255] * 4)
    editor.insert_image_rgba(2, 4, 2, rgba, (100, 500, 300, 600))
    out = tmp_path / "edited.pdf"
    out.write_bytes(editor.save())
    qpdf_check(out)

    edited = corvane_core.Document(str(out))
    assert edited.page_count() == manual_pages + 2
    assert page_text(out, 1) == page_text(mime, 2)
    assert page_text(out, 2) == page_text(mime, 1)
    assert page_text(out, 3).strip() == ""
    assert page_text(out, 4) == page_text(manual, 2)

    image = edited.render_page(2, 1.0)
    width = image["width"]

    def pixel(x, y):
        at = (y * width + x) * 4
        return tuple(image["samples"][at:at + 4])
    height = image["height"]
    assert pixel(200, height - 580) == (255, 0, 0, 255)  # top row of the image
    assert pixel(200, height - 520) == (0, 255, 0, 255)  # bottom row
    assert pixel(50, 50) == (255, 255, 255, 255)  # cleaned: nothing else on the page


def test_inserting_an_image_keeps_the_rest_of_a_real_page(tmp_path):
    manual = real_pdf(LIBTASN1_MANUAL)
    before = corvane_core.Document(manual).render_page(1, 1.0)
    editor = Editor(manual)
    editor.insert_image_rgba(1, 1, 1, bytes([0, 0, 255, 255]), (500, 20, 600, 60))
    out = tmp_path / "edited.pdf"
    editor.save_to_file(str(out))
    qpdf_check(out)
    after = corvane_core.Document(str(out)).render_page(1, 1.0)
    assert page_text(out, 2) == page_text(manual, 2)
    width, height = after["width"], after["height"]
    changed = set()
    for y in range(height):
        row = y * width * 4
        if after["samples"][row:row + width * 4] != before["samples"][row:row + width * 4]:
            changed.add(y)
    # Only the rows of the image (y 20..60 from the bottom) differ.
    assert changed and min(changed) >= height - 61 and max(changed) <= height - 19
