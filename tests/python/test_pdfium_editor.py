"""PdfiumEditorDoc: creating, opening, editing and saving through the PDFium layer."""
import os
import socket
import subprocess
import sys
import textwrap

import pytest

import corvane_core
from conftest import classic_file, page_tree, simple_pdf, stream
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
    (b"not a pdf", RuntimeError, "^FPDF_LoadMemDocument64 failed: the bytes are not a PDF$"),
    (b"", RuntimeError, "^FPDF_LoadMemDocument64 failed: there are no bytes to read$"),
    ("/no/such/file.pdf", RuntimeError, "^FPDF_LoadDocument failed: the file cannot be opened: No such file or "
                                        "directory$"),
    (bytearray(b"/no/such/file.pdf"), RuntimeError, "^FPDF_LoadDocument failed: the file cannot be opened"),
    ("/", RuntimeError, "^FPDF_LoadDocument failed: the path names no regular file$"),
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


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("page, width, height, data, rect, message", [
    (0, 2, 2, bytes(15), (0, 0, 100, 50), "^RGBA buffer too small$"),
    (0, 0, 2, bytes(16), (0, 0, 100, 50), "^Failed to create bitmap: width and height must be at least 1, got 0 x 2$"),
    (0, -2, -2, bytes(16), (0, 0, 100, 50), "^Failed to create bitmap: width and height must be at least 1, got -2 x -2$"),
    (0, 50000, 50000, bytes(16), (0, 0, 100, 50), "^RGBA buffer too small$"),
    (5, 2, 2, bytes(16), (0, 0, 100, 50),
     "^Failed to load page: the page index 5 is out of range: the document has 3 pages, indexes 0 to 2$"),
    (-1, 2, 2, bytes(16), (0, 0, 100, 50), "^Failed to load page: the page index -1 is out of range"),
    # A rectangle that is not four finite numbers made a matrix no reader draws (the image was lost).
    (0, 2, 2, bytes(16), (NAN, 0, 100, 50), "^rect must be four finite numbers x0, y0, x1, y1, got nan, 0, 100, 50$"),
    (0, 2, 2, bytes(16), (0, 0, INF, 50), "^rect must be four finite numbers x0, y0, x1, y1, got 0, 0, inf, 50$"),
    (0, 2, 2, bytes(16), (0, -INF, 100, 50), "^rect must be four finite numbers x0, y0, x1, y1, got 0, -inf, 100, 50$"),
])
def test_insert_image_errors(three_pages, page, width, height, data, rect, message):
    editor = Editor(three_pages)
    before = editor.save()
    with pytest.raises(RuntimeError, match=message):
        editor.insert_image_rgba(page, width, height, data, rect)
    assert editor.save() == before  # nothing changed, still open and usable


@pytest.mark.parametrize("data, message", [
    (b"%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n", "the file has no page tree"),
    (None, "the page index 0 is out of range: the document has no pages"),
])
def test_a_document_without_pages_says_why_no_page_loads(data, message):
    editor = Editor(data) if data is not None else Editor()
    for call in (lambda: editor.clean_contents(0), lambda: editor.insert_image_rgba(0, 1, 1, bytes(4), (0, 0, 1, 1))):
        with pytest.raises(RuntimeError, match="^Failed to load page: " + message + "$"):
            call()


@pytest.mark.parametrize("page_range, message", [("0", "FPDF_ImportPages failed"), ("1-9", "FPDF_ImportPages failed"),
                                                 ("1,,2", "FPDF_ImportPages failed"), ("1\x002", "FPDF_ImportPages failed")])
def test_import_pages_errors(three_pages, page_range, message):
    editor = Editor()
    with pytest.raises(RuntimeError, match=message):
        editor.import_pages(Editor(three_pages), page_range)
    assert corvane_core.Document(editor.save()).page_count() == 0


@pytest.mark.parametrize("page", [3, 7, -1])
def test_clean_contents_outside_the_document_is_an_error(three_pages, page):
    # It returned None and did nothing, which read as success.
    editor = Editor(three_pages)
    before = editor.save()
    with pytest.raises(RuntimeError, match="^Failed to load page: the page index %d is out of range: the document "
                                           "has 3 pages, indexes 0 to 2$" % page):
        editor.clean_contents(page)
    assert editor.save() == before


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
    with pytest.raises(RuntimeError, match="^Cannot open file for writing: No such file or directory$"):
        editor.save_to_file(str(tmp_path / "missing" / "out.pdf"))
    with pytest.raises(RuntimeError, match="^Cannot write file: Is a directory$"):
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


def test_save_to_file_follows_links_and_keeps_other_kinds_of_file(tmp_path, three_pages):
    editor = Editor(three_pages)
    expected = editor.save()
    # A link (also one naming a file not there yet) is kept; the file it names gets the bytes.
    (tmp_path / "real.pdf").write_bytes(b"old")
    (tmp_path / "sub").mkdir()
    for link, real in (("link.pdf", "real.pdf"), ("sub/relative.pdf", "../real.pdf"), ("dangling.pdf", "new.pdf")):
        (tmp_path / link).symlink_to(real)
        editor.save_to_file(str(tmp_path / link))
        assert (tmp_path / link).is_symlink()
        assert (tmp_path / link).resolve().read_bytes() == expected
    # A FIFO is written in place while a reader holds it, and refused at once without one.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    with pytest.raises(RuntimeError, match="^Cannot open file for writing: No such device or address$"):
        editor.save_to_file(str(fifo))
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        editor.save_to_file(str(fifo))
        assert os.read(reader, len(expected) + 1) == expected
    finally:
        os.close(reader)
    # A socket (and a device node, where this process may make one) is refused and left alone.
    kept = [tmp_path / "socket"]
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(kept[0]))
    try:
        os.mknod(tmp_path / "device", 0o600 | 0o020000, os.makedev(1, 3))
        kept.append(tmp_path / "device")
    except PermissionError:
        pass
    for path in kept:
        mode = os.lstat(path).st_mode
        with pytest.raises(RuntimeError, match="^Cannot open file for writing: Not a regular file or FIFO$"):
            editor.save_to_file(str(path))
        assert os.lstat(path).st_mode == mode
    server.close()
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["real.pdf", "sub", "link.pdf", "dangling.pdf", "new.pdf", "pipe"] + [p.name for p in kept])


def test_save_to_file_reports_a_full_disk(tmp_path, three_pages):
    # The child may write files of at most 100 bytes: the write fails as on a full device.
    pdf = tmp_path / "in.pdf"
    pdf.write_bytes(three_pages)
    script = textwrap.dedent("""
        import resource, signal, sys
        import corvane_core
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
        editor = corvane_core.PdfiumEditorDoc(sys.argv[1])
        try:
            editor.save_to_file(sys.argv[2])
        except RuntimeError as error:
            print(error)
        document = corvane_core.Document(sys.argv[1])
        try:
            document.redact_pages(sys.argv[2], {0: [(0, 0, 1, 1)]})
        except RuntimeError as error:
            print(error)
    """)
    target = tmp_path / "out.pdf"
    target.write_bytes(b"old")
    result = subprocess.run([sys.executable, "-c", script, str(pdf), str(target)], capture_output=True, text=True,
                            env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert result.stdout.splitlines() == ["Cannot write file: File too large",
                                          "save_multiple_pages_content_incremental failed: File too large"], result.stderr
    assert target.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.pdf", "out.pdf"]


@pytest.mark.parametrize("build", ["self_length", "reference_chain", "outline_list"])
def test_hostile_structures_save_and_reinsert(tmp_path, build):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Chain 5 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
               4: stream(b"", b"0 0 m 10 10 l S")}
    count = 200000
    if build == "self_length":
        objects[4] = b"<< /Length 4 0 R >>\nstream\n0 0 m 10 10 l S\nendstream"
        objects[5] = b"<< >>"
    elif build == "reference_chain":
        objects.update({5 + i: b"[%d 0 R]" % (6 + i) for i in range(count - 1)})
        objects[4 + count] = b"[(ChainEnd)]"
    else:
        objects[5] = b"<< /Type /Outlines /First 6 0 R /Last %d 0 R >>" % (5 + count)
        objects.update({6 + i: b"<< /Title (x) /Parent 5 0 R /Next %d 0 R >>" % (7 + i) for i in range(count - 1)})
        objects[5 + count] = b"<< /Title (ChainEnd) /Parent 5 0 R >>"
    editor = Editor(classic_file(objects, b"/Root 1 0 R"))
    saved = editor.save()
    if build != "self_length":
        assert b"(ChainEnd)" in saved
    path = tmp_path / "saved.pdf"
    editor.save_to_file(str(path))
    assert path.read_bytes() == saved
    if build == "self_length":
        qpdf_check(path)  # (slow on the long ones)
    assert corvane_core.Document(saved).page_count() == 1


def test_large_imports_stay_linear(tmp_path):
    one_page = simple_pdf([(b"", b"Only page")])
    editor = Editor(simple_pdf([(b"", b"Before"), (b"", b"After")]))
    # 100,000 items, inserted as one batch between the two existing pages.
    source = Editor(one_page)
    count = 100000
    editor.import_pages(source, ",".join(["1"] * count))
    editor.import_pages(source, "1, 1")
    saved = corvane_core.Document(editor.save())
    assert saved.page_count() == count + 4
    assert [saved.get_text_plain(i).strip() for i in (0, 1, 2, count + 2, count + 3)] == [
        "Only page", "Only page", "Only page", "Before", "After"]
    # A page using a 100,000 long reference chain is copied without deep recursion.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Chain 5 0 R >> >>"}
    objects.update({5 + i: b"[%d 0 R]" % (6 + i) for i in range(count)})
    objects[5 + count] = b"[(ChainEnd)]"
    copy = Editor()
    copy.import_pages(Editor(classic_file(objects, b"/Root 1 0 R")), "")
    saved = copy.save()
    assert b"(ChainEnd)" in saved
    assert corvane_core.Document(saved).page_count() == 1


def test_encrypted_documents_save_encrypted_and_import_in_the_clear(tmp_path, three_pages):
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(three_pages)
    for options in (["128", "--use-aes=y"], ["256"]):
        encrypted = tmp_path / "encrypted.pdf"
        subprocess.run(["qpdf", "--encrypt", "", "owner", *options, "--", str(plain), str(encrypted)], check=True)
        source = Editor(str(encrypted))
        saved = tmp_path / "saved.pdf"
        source.save_to_file(str(saved))
        assert "File is not encrypted" not in qpdf_check(saved)
        assert page_text(saved, 2) == page_text(plain, 2)
        copy = Editor()
        copy.import_pages(source, "2")
        imported = tmp_path / "imported.pdf"
        copy.save_to_file(str(imported))
        assert "File is not encrypted" in qpdf_check(imported)
        assert page_text(imported, 1) == page_text(plain, 2)


def test_cleaning_a_page_that_repeats_one_stream(tmp_path):
    # 10,000 references to one stream of 20 paths: 200,000 objects, each removed in turn.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + b"4 0 R " * 10000 + b"] >>",
               4: stream(b"", b"10 10 50 50 re f\n" * 20)}
    editor = Editor(classic_file(objects, b"/Root 1 0 R"))

    def blank(pdf):
        samples = corvane_core.Document(pdf).render_page(0, 0.25)["samples"]
        return samples == b"\xff" * len(samples)
    assert not blank(editor.save())
    editor.clean_contents(0)
    path = tmp_path / "clean.pdf"
    editor.save_to_file(str(path))
    qpdf_check(path)
    assert blank(str(path))


def test_importing_every_page_of_a_file_without_cross_reference_table():
    # 20,000 pages in a file whose table is gone: opened by repair, imported in one pass.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    count = 20000
    for i in range(count):
        objects[10 + 2 * i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d 200] /Contents %d 0 R >>" % (
            100 + i % 7, 11 + 2 * i)
        objects[11 + 2 * i] = stream(b"", b"0 0 m 1 1 l S")
    objects[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % (10 + 2 * i) for i in range(count)), count)
    data = classic_file(objects, b"/Root 1 0 R")
    data = data[:data.rindex(b"xref")] + b"trailer\n<< /Root 1 0 R >>\n%%EOF\n"
    editor = Editor()
    editor.import_pages(Editor(data), "")
    copy = corvane_core.Document(editor.save())
    assert copy.page_count() == count
    assert [round(copy.page_rect(i)[2]) for i in (0, 1, 6, 7, count - 1)] == [100, 101, 106, 100, 100 + (count - 1) % 7]


def shading_page_file(shading_number):
    # One page painting an axial shading whose function is a dictionary written inside it, kept
    # at `shading_number`: documents that hold it at different numbers share a resource key.
    function = b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                  b" /Resources << /Shading << /Sh1 %d 0 R >> >> >>" % shading_number,
               4: stream(b"", b"0 0 200 200 re W n /Sh1 sh"),
               shading_number: b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function "
                               + function + b" /Extend [true true] >>"}
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("sequence", ["imported_page", "two_files"])
def test_documents_sharing_a_direct_resource_dictionary(sequence):
    # The small document's copy of the key is read first, the other's (at a number past the
    # small document's table) after it; over a range of numbers, one of them lands where a
    # careless lookup would overwrite the heap. Every document stays sound and saves whole.
    for number in range(6, 65):
        source = Editor(shading_page_file(number))
        if sequence == "imported_page":
            other = Editor()
            other.import_pages(source, "1")
        else:
            other = Editor(shading_page_file(5))
        other.clean_contents(0)
        other.insert_image_rgba(0, 2, 2, bytes([255, 0, 0, 255] * 4), [10.0, 10.0, 60.0, 60.0])
        source.clean_contents(0)
        for editor in (other, source):
            assert corvane_core.Document(editor.save()).page_count() == 1
        other.close()
        source.close()


@pytest.mark.parametrize("media_box", [b" /MediaBox [0 0 300 400]", b""])
def test_saving_keeps_a_page_whose_object_is_lost(tmp_path, media_box):
    # The first kid names an object the file lacks: the save writes an empty page in its place,
    # never a null kid, and the node's count stays true.
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [10 0 R 4 0 R] /Count 2" + media_box + b" >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 3 0 R >> >>"
                  b" /Contents 5 0 R >>",
               5: stream(b"", b"BT /F1 12 Tf 20 300 Td (Second page) Tj ET")}
    editor = Editor(classic_file(objects, b"/Root 1 0 R"))
    editor.clean_contents(0)
    path = tmp_path / "saved.pdf"
    editor.save_to_file(str(path))
    qpdf_check(path)
    assert corvane_core.Document(str(path)).page_count() == 2
    assert b"null" not in path.read_bytes()
    assert "Second page" in page_text(path, 2)


@pytest.mark.parametrize("root_count, node_count", [(b"4294967295", b"-1"), (b"-7", b"2")])
def test_saving_restates_negative_page_counts(tmp_path, root_count, node_count):
    # A count past 32 bits reads as a negative number: the save writes the pages each node holds.
    page = b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 200] >>"
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Kids [3 0 R 6 0 R] /Count " + root_count + b" >>",
               3: b"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count " + node_count + b" >>",
               4: page % 3, 5: page % 3, 6: page % 2}
    path = tmp_path / "saved.pdf"
    Editor(classic_file(objects, b"/Root 1 0 R")).save_to_file(str(path))
    qpdf_check(path)
    assert subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True).stdout.strip() == "3"
    assert corvane_core.Document(str(path)).page_count() == 3


@pytest.mark.parametrize("options", [["128", "--use-aes=y"], ["256"], ["128", "--use-aes=n"]],
                         ids=["aes-128", "aes-256", "rc4-128"])
def test_an_encrypted_empty_stream_saves_empty(tmp_path, options):
    # AES gives no data an IV and a block of padding (32 bytes) in the file; MuPDF reads it as
    # empty and writes nothing for it, while the save stated /Length 32: qpdf found no endstream.
    objects = page_tree([(b"", b"After an empty stream")])
    objects[10] = objects[10].replace(b"/Contents 11 0 R", b"/Contents [12 0 R 11 0 R]")
    objects[12] = stream(b"", b"")
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    encrypted = tmp_path / "encrypted.pdf"
    subprocess.run(["qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "", "owner", *options,
                    "--", str(plain), str(encrypted)], check=True)
    saved = tmp_path / "saved.pdf"
    Editor(str(encrypted)).save_to_file(str(saved))
    check = subprocess.run(["qpdf", "--check", str(saved)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout + check.stderr
    assert page_text(saved, 1) == page_text(plain, 1)


@pytest.mark.parametrize("named", [True, False])
def test_a_file_identifier_given_by_reference_is_saved_as_the_array_it_names(tmp_path, named):
    # The saved file is complete: its trailer may name no object it leaves out, and readers take
    # /ID as an array of two strings. A reference naming nothing leaves /ID out.
    objects = page_tree([(b"", b"Identified page")])
    if named:
        objects[6] = b"[<0102030405060708090A0B0C0D0E0F10> <A1A2A3A4A5A6A7A8A9AAABACADAEAFB0>]"
    source = tmp_path / "in.pdf"
    source.write_bytes(classic_file(objects, b"/Root 1 0 R /ID 6 0 R"))
    saved = tmp_path / "out.pdf"
    editor = corvane_core.PdfiumEditorDoc(str(source))
    editor.save_to_file(str(saved))
    editor.close()
    assert "WARNING" not in qpdf_check(saved)
    trailer = subprocess.run(["qpdf", "--show-object=trailer", str(saved)], capture_output=True, text=True,
                             check=True).stdout
    if named:
        assert "/ID [ <0102030405060708090a0b0c0d0e0f10> <a1a2a3a4a5a6a7a8a9aaabacadaeafb0> ]" in trailer
    else:
        assert "/ID" not in trailer and b"/ID" not in saved.read_bytes()
    assert page_text(saved, 1).split() == ["Identified", "page"]
