"""The module, the Document object and its simple methods."""
import importlib
import os
import re
import subprocess
import sys

import pytest

import corvane_core
from conftest import classic_file, page_tree, simple_pdf


def test_module_attributes_and_reimport():
    assert corvane_core.__doc__ == "Corvane Python bridge (Pybind11)"
    assert [name for name in dir(corvane_core) if not name.startswith("_")] == ["Document", "PdfiumEditorDoc"]
    document_class = corvane_core.Document
    del sys.modules["corvane_core"]
    again = importlib.import_module("corvane_core")
    assert again is corvane_core
    assert again.Document is document_class


def test_signatures_and_docstring():
    doc = corvane_core.Document
    assert doc.get_json.__doc__.startswith(
        "get_json(self: corvane_core.Document, page_index: typing.SupportsInt | typing.SupportsIndex = 0, "
        "include_chars: bool = False, sort: bool = False) -> str")
    assert doc.page_rect.__doc__.startswith(
        "page_rect(self: corvane_core.Document, page_index: typing.SupportsInt | typing.SupportsIndex = 0) -> "
        'typing.Annotated[list[float], "FixedSize(4)"]')
    assert doc.clear_page_cache.__doc__.rstrip().endswith(
        "Clear document cache to release memory after processing a page.")
    with pytest.raises(AttributeError):
        corvane_core.Document(simple_pdf([(b"", b"x")])).unknown = 1


def test_constructors(tmp_path, three_pages):
    path = tmp_path / "three.pdf"
    path.write_bytes(three_pages)
    assert corvane_core.Document(three_pages).page_count() == 3
    assert corvane_core.Document(str(path)).page_count() == 3
    # A bytearray is not bytes: it is taken as the path's bytes.
    assert corvane_core.Document(bytearray(str(path).encode())).page_count() == 3


@pytest.mark.parametrize("argument, error, message", [
    ("/no/such/file.pdf", RuntimeError, "Cannot open PDF file or xref not found"),
    ("/tmp", RuntimeError, "Cannot open PDF file or xref not found"),
    ("bad\0path.pdf", ValueError, "embedded null byte"),
    (42, TypeError, "incompatible constructor arguments"),
])
def test_constructor_errors(argument, error, message):
    with pytest.raises(error, match=message):
        corvane_core.Document(argument)


def test_opening_failures_say_why(tmp_path, three_pages):
    # The fixed text first, then the cause in words.
    folder = tmp_path / "folder.pdf"
    folder.mkdir()
    loop = tmp_path / "loop.pdf"
    loop.symlink_to(loop)
    fifo = tmp_path / "fifo.pdf"
    os.mkfifo(fifo)
    cases = [(tmp_path / "missing.pdf", "the file does not exist"),
             (tmp_path / "no folder" / "file.pdf", "the file does not exist"),
             (folder, "the path is a folder"),
             (fifo, "the path names no regular file"),
             (loop, "the file cannot be read: Too many levels of symbolic links"),
             ("", "no path was given")]
    for path, why in cases:
        with pytest.raises(RuntimeError, match="^" + re.escape("Cannot open PDF file or xref not found: " + why) + "$"):
            corvane_core.Document(str(path))
    # A file the process may not read (a child that gives up root first, which reads everything).
    locked = tmp_path / "locked.pdf"
    locked.write_bytes(three_pages)
    locked.chmod(0)
    child = ("import os, sys, corvane_core\n"
             "if os.geteuid() == 0: os.setuid(65534)\n"
             "try:\n    corvane_core.Document(sys.argv[1])\nexcept RuntimeError as error:\n    print(error)\n")
    result = subprocess.run([sys.executable, "-c", child, str(locked)], capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C"))
    assert result.stdout == "Cannot open PDF file or xref not found: the file cannot be read: Permission denied\n"
    # A file that holds no PDF is read, and opens as a document without pages (as such bytes do).
    text = tmp_path / "notes.txt"
    text.write_bytes(b"not a pdf at all")
    assert corvane_core.Document(str(text)).page_count() == 0


def test_constructor_refuses_keywords(three_pages):
    with pytest.raises(TypeError):
        corvane_core.Document(data=three_pages)


@pytest.mark.parametrize("data, pages", [(b"", 0), (b"not a pdf at all", 0)])
def test_bytes_that_hold_no_pdf_open_without_pages(data, pages):
    document = corvane_core.Document(data)
    assert document.page_count() == pages
    assert document.is_encrypted() is False
    with pytest.raises(RuntimeError, match="page_index out of range"):
        document.page_rect(0)


def test_encryption_flag():
    encrypted = simple_pdf([(b"", b"x")], trailer=b"/Root 1 0 R /Encrypt << /Filter /Standard >>")
    assert corvane_core.Document(encrypted).is_encrypted() is True


@pytest.mark.parametrize("boxes, rect", [
    (b"", [0.0, 0.0, 612.0, 792.0]),
    (b"/Rotate 90", [0.0, 0.0, 792.0, 612.0]),
    (b"/CropBox [50 50 300 400]", [0.0, 0.0, 250.0, 350.0]),
    (b"/CropBox [-10 -10 900 900]", [0.0, 0.0, 612.0, 792.0]),  # the MediaBox is what shows
])
def test_page_rect(boxes, rect):
    document = corvane_core.Document(simple_pdf([(boxes, b"x")]))
    assert document.page_rect(0) == pytest.approx(rect, abs=1e-3)
    assert document.page_rect() == document.page_rect(page_index=0)


@pytest.mark.parametrize("index, error", [(-1, RuntimeError), (1, RuntimeError), (1.0, TypeError), (2**31, TypeError)])
def test_page_index_checks(index, error):
    document = corvane_core.Document(simple_pdf([(b"", b"x")]))
    with pytest.raises(error):
        document.page_rect(index)
    with pytest.raises(error):
        document.get_page_font_basenames(index)


def test_font_basenames_strip_subset_tags():
    objects = page_tree([(b"", b"x")],
                        fonts=b"<< /F1 3 0 R /F2 3 0 R /F3 4 0 R /Inline << /Type /Font /BaseFont /Times >> >>")
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>"
    objects[4] = b"<< /Type /Font /Subtype /Type1 >>"
    names = corvane_core.Document(classic_file(objects, b"/Root 1 0 R")).get_page_font_basenames(0)
    # A font written inline in the /Font dictionary is a font of the page like any other.
    assert names == {"F1": "Helvetica-Bold", "F2": "Helvetica-Bold", "Inline": "Times"}


def test_clear_page_cache_changes_nothing(three_pages):
    document = corvane_core.Document(three_pages)
    before = document.get_text_plain(0)
    assert document.clear_page_cache() is None
    assert document.get_text_plain(0) == before


@pytest.mark.parametrize("method", ["page_count", "is_encrypted", "clear_page_cache", "page_rect",
                                    "get_text_plain", "get_dict", "render_page", "get_drawings"])
def test_methods_called_on_no_instance_raise(method):
    # Document.method(None) must be refused by argument matching, never run on no object.
    with pytest.raises(TypeError):
        getattr(corvane_core.Document, method)(None)
