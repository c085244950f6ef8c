"""PdfiumEditorDoc on damaged files: a save keeps every page other readers find in its input, or
fails saying which page it cannot keep and writes nothing; a failed call leaves its documents as
they were. Outputs are judged by qpdf, pdfinfo, mutool and pdftotext."""
import re
import subprocess
import sys
import zlib

import pytest

import corvane_core
from conftest import classic_file, file_with_an_embedded_pdf, page_tree, simple_pdf, stream
from pdf_writer import append_update, xref_stream_file

Editor = corvane_core.PdfiumEditorDoc


def reader_pages(path):
    """The page counts qpdf, pdfinfo and mutool read in a file (None where one cannot)."""
    qpdf = subprocess.run(["qpdf", "--show-npages", str(path)], capture_output=True, text=True).stdout.strip()
    info = re.search(r"^Pages:\s+(\d+)", subprocess.run(["pdfinfo", str(path)], capture_output=True,
                                                         text=True).stdout, re.M)
    mutool = re.search(r"^Pages: (\d+)", subprocess.run(["mutool", "info", str(path)], capture_output=True,
                                                        text=True).stdout, re.M)
    return (int(qpdf) if qpdf.isdigit() else None, int(info.group(1)) if info else None,
            int(mutool.group(1)) if mutool else None)


def text_of(path):
    return subprocess.run(["pdftotext", str(path), "-"], capture_output=True, text=True).stdout


def save_and_judge(tmp_path, data, name="saved"):
    """Saves `data` through the editor; the output must read with no fewer pages than the input in
    any of the three readers, open without qpdf warnings and hold no null page tree."""
    source = tmp_path / (name + "-in.pdf")
    source.write_bytes(data)
    saved = Editor(str(source)).save()
    out = tmp_path / (name + ".pdf")
    out.write_bytes(saved)
    before, after = reader_pages(source), reader_pages(out)
    for reader, pages_in, pages_out in zip(("qpdf", "pdfinfo", "mutool"), before, after):
        assert pages_out is not None and (pages_in is None or pages_out >= pages_in), (reader, before, after)
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout + check.stderr
    assert b"/Pages null" not in saved
    return out, after


def object_stream_file(plain, members, root):
    """Plain objects at offsets plus `members` stored in object stream 1, indexed by a
    cross-reference stream numbered after the plain objects."""
    return xref_stream_file(plain, members, root, object_stream=1, xref=max(plain) + 1)


def text_page(parent, content):
    return b"<< /Type /Page /Parent %d 0 R /Resources << /Font << /F1 40 0 R >> >> /Contents %s >>" % (
        parent, content)


def text_stream(text, y=150):
    return stream(b"", b"BT /F1 12 Tf 20 %d Td (" % y + text + b") Tj ET")


FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def linearized_like(page_count):
    """The layout of a linearized file: the page tree, pages and font in an object stream under
    numbers above every plain object's, the content streams plain, a cross-reference stream last.
    Returns the file with one byte removed just before its cross-reference stream, which then
    sits one byte from where startxref says."""
    members = {30: b"<< /Type /Catalog /Pages 31 0 R >>", 40: FONT,
               31: b"<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 300 300] >>" % (
                   b" ".join(b"%d 0 R" % (50 + i) for i in range(page_count)), page_count)}
    plain = {}
    for i in range(page_count):
        members[50 + i] = text_page(31, b"%d 0 R" % (2 + i))
        plain[2 + i] = text_stream(b"Linear page %d" % (i + 1))
    data = object_stream_file(plain, members, 30)
    at = data.rindex(b"\n%d 0 obj" % (page_count + 2))
    return data[:at] + data[at + 1:]


def test_a_file_whose_cross_reference_stream_is_one_byte_off_saves_every_page(tmp_path):
    # MuPDF repairs the index by scanning the file; its scan registers object stream members
    # only below the highest plain object number, and lost the catalog's page tree.
    out, pages = save_and_judge(tmp_path, linearized_like(12))
    assert pages == (12, 12, 12)
    assert all("Linear page %d" % i in text_of(out) for i in range(1, 13))


@pytest.mark.parametrize("damage, kept", [
    (b"/Kids [10 0 R  /Count", True),    # the array's "]" lost: /Count and /MediaBox land in /Kids
    (b"/Kids [10 0 R> /Count", True),    # ">" where "]" belongs: the rest of the node is lost
    (b"/Kids [10 0 R>>/Count", True),    # ">>" where "]" belongs
    (b"/Kids [10 0 R) /Count", True),
    (b"/Kids  10 0 R] /Count", False),   # the "[" lost: /Kids is no array
    (b"/Kids [10 0 x] /Count", False),   # the "R" lost: no kid names the page
    (b"/Kids (10 0 R] /Count", False),   # a string swallows the rest of the node
    (b"/Kids <10 0 R] /Count", False),
])
def test_one_damaged_byte_in_kids(tmp_path, damage, kept):
    data = simple_pdf([(b"", b"The only page")])
    damaged = data.replace(b"/Kids [10 0 R] /Count", damage)
    assert len(damaged) == len(data)
    if kept:
        out, pages = save_and_judge(tmp_path, damaged)
        assert pages == (1, 1, 1) and "The only page" in text_of(out)
        return
    # The node does not hold the page any more: the save says which page it cannot keep.
    with pytest.raises(RuntimeError, match=r"^FPDF_SaveAsCopy failed: the page (object 10 0 R names the page "
                                           r"tree node 2 0 R as its parent|tree counts 1 pages but holds 0)"):
        Editor(damaged).save()


def four_page_objects(broken_contents):
    """Page 1 with `broken_contents`, then a node of two healthy pages, then page 4; the font is
    shared. Returns (plain objects, objects that may go into an object stream)."""
    members = {30: b"<< /Type /Catalog /Pages 31 0 R >>",
               31: b"<< /Type /Pages /Kids [32 0 R 33 0 R 36 0 R] /Count 4 /MediaBox [0 0 300 300] >>",
               32: text_page(31, broken_contents),
               33: b"<< /Type /Pages /Parent 31 0 R /Kids [34 0 R 35 0 R] /Count 2 >>",
               34: text_page(33, b"12 0 R"), 35: text_page(33, b"13 0 R"), 36: text_page(31, b"14 0 R"),
               40: FONT}
    plain = {10: text_stream(b"Page one a"), 11: text_stream(b"Page one b", 100), 12: text_stream(b"Page two"),
             13: text_stream(b"Page three"), 14: text_stream(b"Page four")}
    return plain, members


def four_page_tree(broken_contents, in_object_stream):
    """The four pages; in an object stream, the node and the font follow page 1 there."""
    plain, members = four_page_objects(broken_contents)
    if in_object_stream:
        return object_stream_file(plain, members, 30)
    return classic_file({**plain, **members}, b"/Root 30 0 R")


@pytest.mark.parametrize("in_object_stream", [False, True])
@pytest.mark.parametrize("broken_contents", [b"[10 0 R 11 0 R", b"[10 0 R 11 0 R >"])
def test_an_unterminated_contents_array_loses_no_page(tmp_path, in_object_stream, broken_contents):
    # MuPDF's parser reads the array on to the end of the file (or of the object stream, losing
    # every object stored there); the object is read again with the array closed where it ends.
    out, pages = save_and_judge(tmp_path, four_page_tree(broken_contents, in_object_stream))
    assert pages == (4, 4, 4)
    text = text_of(out)
    assert [text.find(t) >= 0 for t in ("Page one a", "Page one b", "Page two", "Page three", "Page four")] == [True] * 5
    saved = out.read_bytes()
    assert b"null" not in saved and saved.count(b"/BaseFont /Helvetica") == 1


def test_a_repair_keeps_the_objects_after_one_its_scan_cannot_parse(tmp_path):
    # The offset of the document information is wrong, so reading it makes MuPDF repair the
    # index; its scan gives up at page 1, whose array runs to the end of the file, before it has
    # found a trailer. The objects that stand where the file's own table says (the catalog, the
    # page tree, the pages, their contents and font) are kept from that table.
    plain, members = four_page_objects(b"[10 0 R 11 0 R")
    data = classic_file({5: b"<< /Title (Four pages) >>", **plain, **members}, b"/Root 30 0 R /Info 5 0 R")
    entry = data.rindex(b"\nxref\n") + len(b"\nxref\n0 41\n") + 20 * 5
    offset = int(data[entry:entry + 10])
    assert data[offset:offset + 8] == b"5 0 obj\n"
    data = data[:entry] + b"%010d" % (offset + 3) + data[entry + 10:]
    out, pages = save_and_judge(tmp_path, data)
    text = text_of(out)
    assert pages == (4, 4, 4)
    assert all(t in text for t in ("Page one a", "Page one b", "Page two", "Page three", "Page four"))


@pytest.mark.parametrize("counted, error", [
    (b"2", None),  # fewer than held: every page is written, the count says so
    (b"5", "the page tree counts 5 pages but holds 3: the pages at indexes 3 to 4 cannot be found"),
])
def test_a_node_states_the_pages_written_under_it(tmp_path, counted, error):
    data = simple_pdf([(b"", b"one"), (b"", b"two"), (b"", b"three")]).replace(b"/Count 3", b"/Count " + counted)
    if error is None:
        out, pages = save_and_judge(tmp_path, data)
        assert pages == (3, 3, 3) and b"/Count 3" in out.read_bytes()
        return
    with pytest.raises(RuntimeError, match="^FPDF_SaveAsCopy failed: " + error + "$"):
        Editor(data).save()


def two_level_tree(root_count, node_counts):
    """Six pages ("Page 1" to "Page 6") under two nodes of three, with the /Count entries given."""
    objects = page_tree([(b"", b"Page %d" % (i + 1)) for i in range(6)])
    objects[2] = b"<< /Type /Pages /Kids [40 0 R 41 0 R] /Count %d >>" % root_count
    for n, count in enumerate(node_counts):
        kids = [10 + 2 * (3 * n + i) for i in range(3)]
        objects[40 + n] = b"<< /Type /Pages /Parent 2 0 R /Kids [%s] /Count %d >>" % (
            b" ".join(b"%d 0 R" % kid for kid in kids), count)
        for kid in kids:
            objects[kid] = objects[kid].replace(b"/Parent 2 0 R", b"/Parent %d 0 R" % (40 + n))
    return classic_file(objects, b"/Root 1 0 R")


@pytest.mark.parametrize("root_count, node_counts", [(6, (1, 5)), (6, (2, 2)), (2, (3, 3))])
def test_an_import_counts_the_source_pages_through_its_tree(tmp_path, root_count, node_counts):
    # Nodes whose /Count is wrong: other readers find the pages by the tree's /Kids, MuPDF's
    # lookup skips pages by the counts and the import failed ("page 5 ... not in its page tree").
    # Every page the tree holds is imported, numbered as it stands in the tree.
    source = tmp_path / "source.pdf"
    source.write_bytes(two_level_tree(root_count, node_counts))
    assert text_of(source).split()[:4] == ["Page", "1", "Page", "2"]
    for page_range, expected in (("", [1, 2, 3, 4, 5, 6]), ("5,2,6", [5, 2, 6])):
        target = Editor()
        target.import_pages(Editor(str(source)), page_range)
        out = tmp_path / "imported.pdf"
        out.write_bytes(target.save())
        assert reader_pages(out) == (len(expected),) * 3
        check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
        assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout
        assert text_of(out).split() == [word for page in expected for word in ("Page", str(page))]


@pytest.mark.parametrize("body", [b"6 0 R", b"6 0 R\nstream\nxyz\nendstream"], ids=["object", "stream"])
def test_an_object_that_names_itself_is_imported_as_null(tmp_path, body):
    # A resource written as a reference to itself: the import refused the whole document ("an
    # object the pages use cannot be copied"); qpdf, pdfinfo and mutool read every page.
    objects = page_tree([(b"", b"Page one"), (b"", b"Page two")])
    objects[10] = objects[10].replace(b"/Font << /F1 3 0 R >>", b"/Font << /F1 3 0 R >> /XObject << /X 6 0 R >>")
    objects[6] = body
    target = Editor()
    target.import_pages(Editor(classic_file(objects, b"/Root 1 0 R")), "")
    saved = target.save()
    assert b"/XObject <</X null>>" in saved
    out = tmp_path / "imported.pdf"
    out.write_bytes(saved)
    assert reader_pages(out) == (2, 2, 2)
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout
    assert text_of(out).split() == ["Page", "one", "Page", "two"]


def test_a_failed_import_leaves_both_documents_as_they_were(tmp_path):
    # The source needs a repair as soon as its page tree is read, which happens before the
    # import fails on its range.
    path = tmp_path / "source.pdf"
    path.write_bytes(linearized_like(5))
    source = Editor(str(path))
    target = Editor(simple_pdf([(b"", b"Target page")]))
    target_before = target.save()
    with pytest.raises(RuntimeError, match=r'^FPDF_ImportPages failed: the page range "9" is not one of pages 1 to 5'):
        target.import_pages(source, "9")
    assert target.save() == target_before
    out = tmp_path / "source-saved.pdf"
    out.write_bytes(source.save())
    assert reader_pages(out) == (5, 5, 5)


def test_a_page_whose_parent_is_itself_imports(tmp_path):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 4 0 R >> >>"
                  b" /Contents 5 0 R >>",
               4: FONT, 5: stream(b"", b"BT /F1 12 Tf 20 100 Td (Own parent) Tj ET")}
    source_path = tmp_path / "own-parent.pdf"
    source_path.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    assert subprocess.run(["qpdf", "--check", str(source_path)], capture_output=True).returncode == 0
    target = Editor()
    target.import_pages(Editor(str(source_path)), "1")
    out = tmp_path / "imported.pdf"
    target.save_to_file(str(out))
    assert reader_pages(out) == (1, 1, 1) and "Own parent" in text_of(out)
    image = corvane_core.Document(str(source_path)).render_page(0, 1.0)
    assert image["samples"] != b"\xff" * len(image["samples"])


def rendered_blank(path, page):
    samples = corvane_core.Document(str(path)).render_page(page, 0.25)["samples"]
    return samples == b"\xff" * len(samples)


def looping_updates(page_count):
    """Pages in the original section, then two updates (the newer one replacing the catalog)
    whose /Prev links go from the newest to the older update and back: the chain never reaches
    the original section, whose objects the file still holds."""
    from pdf_writer import append_update
    base = simple_pdf([(b"", b"Loop page %d" % (i + 1)) for i in range(page_count)])
    older = append_update(base, {4: b"<< /Title (Looping updates) >>"})
    newer = append_update(older, {1: b"<< /Type /Catalog /Pages 2 0 R /Lang (en) >>"})
    table = lambda data: int(data[data.rindex(b"startxref") + 9:].split()[0])
    back, ahead = b"/Prev %d" % table(base), b"/Prev %d" % table(newer)
    assert len(back) == len(ahead)
    at = newer.index(back, len(base))
    return newer[:at] + ahead + newer[at + len(back):]


def test_a_cross_reference_chain_that_loops_loses_no_page(tmp_path):
    out, pages = save_and_judge(tmp_path, looping_updates(30))
    assert pages == (30, 30, 30)
    text = text_of(out)
    assert all("Loop page %d\n" % i in text for i in range(1, 31))
    source = tmp_path / "saved-in.pdf"
    assert corvane_core.Document(str(source)).page_count() == 30
    assert not rendered_blank(source, 29)


def shifted_offsets(data, shift):
    """The file with every offset of its (last) table moved by `shift` bytes."""
    at = data.rindex(b"\nxref\n") + 1
    moved = re.sub(rb"(\d{10}) 00000 n ", lambda m: b"%010d 00000 n " % (int(m.group(1)) + shift), data[at:])
    return data[:at] + moved


@pytest.mark.parametrize("shift, broken", [
    (3, b"<< /A (never closed"),                      # a string swallows the rest of the file
    (-3, b"<< /A << /B 1"),                           # a dictionary left open
    (1, b"<< /Type /Foo /Kids [10 0 R 11 0 R >>"),    # an array left open
])
def test_offsets_a_few_bytes_off_and_an_object_that_does_not_parse_lose_no_page(tmp_path, shift, broken):
    # Every object is a few bytes from where the table says, so reading one repairs the index;
    # the repair scan stops at object 20, which stands before the catalog and the page tree.
    plain, members = four_page_objects(b"[10 0 R 11 0 R]")
    data = shifted_offsets(classic_file({**plain, **members, 20: broken}, b"/Root 30 0 R"), shift)
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (4, 4, 4)
    text = text_of(out)
    assert all(t in text for t in ("Page one a", "Page one b", "Page two", "Page three", "Page four"))
    assert not rendered_blank(tmp_path / "saved-in.pdf", 3)


@pytest.mark.parametrize("header", [
    b"\f%d 0 obj\n",             # indented by a form feed
    b"0000000000%d 0 obj\n",      # a number padded with zeros past ten digits
    b"%d 000000000000 obj\n",     # a generation written with twelve digits
])
def test_a_repair_finds_the_headers_other_readers_find(tmp_path, header):
    # As above, the repair scan stops at object 20, before the catalog, the page tree and the
    # pages, and every offset is off; their headers are written as qpdf, mutool and pdftotext
    # read them, and as the engine's scan finds them.
    plain, members = four_page_objects(b"[10 0 R 11 0 R]")
    data = classic_file({**plain, **members, 20: b"<< /A (never closed"}, b"/Root 30 0 R")
    for number in members:
        data = data.replace(b"\n%d 0 obj\n" % number, b"\n" + header % number)
    data = data[:data.rindex(b"startxref\n")] + b"startxref\n%d\n%%%%EOF\n" % (data.rindex(b"\nxref\n") + 1)
    data = shifted_offsets(data, 3)
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (4, 4, 4)
    text = text_of(out)
    assert all(t in text for t in ("Page one a", "Page one b", "Page two", "Page three", "Page four"))
    assert corvane_core.Document(str(tmp_path / "saved-in.pdf")).page_count() == 4


@pytest.mark.parametrize("contents, text", [
    (b"[4 65536 R 5 0 R]", "Stream page"),  # a generation above 65535 names no object
    (b"[6 0 R 5 0 R null 7]", "Stream page"),  # a dictionary, a null and a number
    (b"[5 0 R 99 0 R]", "Stream page"),     # an object the file lacks
    (b"7 0 R", "Stream page"),              # an array object of its own, holding the same
    (b"4 65536 R", ""),
    (b"6 0 R", ""),
])
def test_the_saved_contents_hold_streams_only(tmp_path, contents, text):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 40 0 R >> >>"
                  b" /Contents " + contents + b" >>",
               4: text_stream(b"Generation page", 200), 5: text_stream(b"Stream page"),
               6: b"<< /Type /Foo >>", 7: b"[4 65536 R 6 0 R 5 0 R null]", 40: FONT}
    out, pages = save_and_judge(tmp_path, classic_file(objects, b"/Root 1 0 R"))
    assert pages == (1, 1, 1)
    assert text_of(out).strip() == text
    assert b"null" not in out.read_bytes()


def test_a_page_tree_the_index_marks_free_is_read_from_its_header(tmp_path):
    # The table marks the page tree's object free: the Document reads the two pages (it takes the
    # tree from its header), and so do rendering and the editor, which rebuild the index from the
    # objects' headers; the save keeps both pages.
    path = tmp_path / "orphans.pdf"
    path.write_bytes(page_tree_out_of_the_index([b"Orphan one", b"Orphan two"]))
    assert corvane_core.Document(str(path)).page_count() == 2
    target = tmp_path / "target.pdf"
    Editor(str(path)).save_to_file(str(target))
    assert text_of(target).split() == ["Orphan", "one", "Orphan", "two"]
    assert reader_pages(target) == (2, 2, 2)
    assert corvane_core.Document(str(path)).render_page(1, 0.5) == corvane_core.Document(str(target)).render_page(1, 0.5)
    # Imported pages count too: the empty document with one page imported keeps it.
    copy = Editor()
    copy.import_pages(Editor(simple_pdf([(b"", b"Kept")])), "1")
    assert corvane_core.Document(copy.save()).page_count() == 1


PAGE_ENTRIES = b"/Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R"


@pytest.mark.parametrize("kid, text", [
    (b"<< /Type /page " + PAGE_ENTRIES + b" >>", "The only page"),
    (b"<< /Type /Pgae " + PAGE_ENTRIES + b" >>", "The only page"),
    (b"<< " + PAGE_ENTRIES + b" >>", "The only page"),
    # A form in place of the page, which the file still holds but no kid names.
    (stream(b"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 5 5 re f"), ""),
])
def test_a_kid_not_typed_as_a_page_is_a_page_to_every_reader(tmp_path, kid, text):
    # A kid without /Kids is a page to qpdf, pdfinfo and MuPDF whatever its /Type says; the
    # Document took it for an empty node, read no page in the saved file and refused the save.
    objects = page_tree([(b"", b"The only page")])
    objects[2] = objects[2].replace(b"[10 0 R]", b"[20 0 R]")
    objects[20] = kid
    data = classic_file(objects, b"/Root 1 0 R")
    assert corvane_core.Document(data).page_count() == 1
    saved = Editor(data).save()
    out = tmp_path / "saved.pdf"
    out.write_bytes(saved)
    assert corvane_core.Document(saved).page_count() == 1
    assert reader_pages(out) == (1, 1, 1)
    assert text_of(out).strip() == text
    assert corvane_core.Document(saved).get_text_plain(0).strip() == text

def test_a_page_tree_node_read_as_a_stream_is_written_as_a_node(tmp_path):
    # qpdf and poppler refuse a stream as a page tree node and read no page under it; MuPDF
    # takes its dictionary. The output holds the dictionary alone.
    objects = page_tree([(b"", b"Under a stream node")])
    objects[2] = stream(objects[2][3:-3], b"x")
    out, pages = save_and_judge(tmp_path, classic_file(objects, b"/Root 1 0 R"))
    assert pages == (1, 1, 1) and "Under a stream node" in text_of(out)
    assert b"stream" not in out.read_bytes().split(b"2 0 obj", 1)[1].split(b"endobj", 1)[0]


def page_tree_out_of_the_index(texts=(b"Reached through the open action only",)):
    """Pages whose tree object the table marks free: MuPDF finds no page tree (the save writes
    the catalog's /Pages as null), while the first page stays reachable through the catalog's
    /OpenAction, so its content is in the output for a reader's last-resort scan."""
    objects = page_tree([(b"", text) for text in texts])
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /OpenAction [10 0 R /Fit] >>"
    data = classic_file(objects, b"/Root 1 0 R")
    table = data.rindex(b"\nxref\n") + len(b"\nxref\n")
    entry = data.index(b"\n", table) + 1 + 2 * 20
    return data[:entry] + b"0000000000 00001 f \n" + data[entry + 20:]


def test_the_pages_a_save_keeps_are_counted_through_the_page_tree(tmp_path):
    # The Document reads the page (it takes the tree from its header) and so does pdfinfo; the
    # save writes the tree it reads from the same header, not a null one where only a scan for
    # content streams would find a page.
    data = page_tree_out_of_the_index()
    source = tmp_path / "free-tree.pdf"
    source.write_bytes(data)
    assert corvane_core.Document(data).page_count() == 1 and reader_pages(source)[1] == 1
    saved = Editor(data).save()
    assert b"/Pages null" not in saved and corvane_core.Document(saved).page_count() == 1


# qpdf's key options and the revision of the standard security handler they give.
ENCRYPTIONS = {"rc4-40": (["40"], 2), "rc4-128": (["128", "--use-aes=n"], 3), "aes-128": (["128", "--use-aes=y"], 4),
               "aes-256": (["256"], 6)}


@pytest.mark.parametrize("encryption", ENCRYPTIONS)
@pytest.mark.parametrize("object_streams", ["disable", "generate"])
@pytest.mark.parametrize("damage", ["byte_order_mark", "offsets_three_bytes_off"])
def test_a_repaired_encrypted_file_saves_with_its_own_key(tmp_path, encryption, object_streams, damage):
    # MuPDF repairs these files on opening, and the repair reads the encryption dictionary again
    # through the document's decryption: its /O and /U were written decrypted, and no reader
    # opened the output with the empty password.
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(simple_pdf([(b"", b"Secret one"), (b"", b"Secret two"), (b"", b"Secret three")]))
    encrypted = tmp_path / "encrypted.pdf"
    options, revision = ENCRYPTIONS[encryption]
    subprocess.run(["qpdf", "--allow-weak-crypto", "--object-streams=" + object_streams, "--encrypt", "", "owner",
                    *options, "--", str(plain), str(encrypted)], check=True)
    data = encrypted.read_bytes()
    if damage == "byte_order_mark":
        data = b"\xef\xbb\xbf" + data
    else:  # three bytes after the header: every offset, startxref's included, three bytes short
        header_end = data.index(b"\n", data.index(b"\n") + 1) + 1
        data = data[:header_end] + b"   " + data[header_end:]
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    check = subprocess.run(["qpdf", "--show-encryption", str(out)], capture_output=True, text=True).stdout
    assert "R = %d" % revision in check
    assert text_of(out) == text_of(plain)


@pytest.mark.parametrize("damage", ["font_entry_three_bytes_off", "version_marker"])
def test_a_repair_keeps_the_objects_the_file_index_names(tmp_path, damage):
    # qpdf and pdfinfo read the three pages through the file's index; MuPDF rebuilt the index by
    # scanning (at opening, for a first line that is no version marker; when the font was not
    # where the index said) and took the attachment's page tree for the file's.
    data = file_with_an_embedded_pdf()
    if damage == "font_entry_three_bytes_off":
        entry = data.rindex(b"\nxref\n") + len(b"\nxref\n0 32\n") + 3 * 20
        data = data[:entry] + b"%010d" % (int(data[entry:entry + 10]) + 3) + data[entry + 10:]
    else:
        data = b"%PDE" + data[4:]
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    text = text_of(out)
    assert all(page in text for page in ("Outer one", "Outer two", "Outer three")) and "Inner page" not in text


def read_ppm(data):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), fields[4]


def rendered_pages_equal_mutool(data, reference, scale=0.5):
    """Every page of `data` as render_page draws it has the pixels mutool draws for the same page
    of the file `reference` (a file mutool reads whole: the undamaged original or a saved copy),
    and holds ink."""
    document = corvane_core.Document(data)
    for page in range(document.page_count()):
        ours = document.render_page(page, scale)
        ppm = subprocess.run(["mutool", "draw", "-q", "-F", "ppm", "-o", "-", "-r", str(72 * scale), str(reference),
                              str(page + 1)], capture_output=True, check=True).stdout
        width, height, rgb = read_ppm(ppm)
        assert (ours["width"], ours["height"]) == (width, height)
        samples = ours["samples"]
        assert sum(1 for i in range(width * height) if samples[4 * i:4 * i + 3] != rgb[3 * i:3 * i + 3]) == 0, page
        assert any(value < 128 for value in samples[0::4]), page


THREE_PAGES = [(b"", b"Page one"), (b"", b"Page two"), (b"", b"Page three")]


def without_header(data, damage):
    if damage == "written_without_header":  # offsets count from the first object, at byte 0
        return classic_file(page_tree(THREE_PAGES), b"/Root 1 0 R", header=b"")
    first_line = data.index(b"\n") + 1
    if damage == "version_line_gone":  # the binary comment line is first
        return data[first_line:]
    if damage == "header_lines_gone":  # the file starts "1 0 obj"
        return data[data.index(b"\n", first_line) + 1:]
    return b"%PDF" + b"\x00" * 4 + data[8:]  # the version damaged in place


@pytest.mark.parametrize("damage", ["version_line_gone", "header_lines_gone", "version_damaged_in_place",
                                    "written_without_header"])
def test_a_file_without_its_header_line_renders_and_saves_its_pages(tmp_path, damage):
    # pdfinfo, mutool and the Document read the three pages; the renderer found none and the save
    # failed: the layer wrote "%PDF-" over the file's first bytes, and MuPDF's repair then lost
    # the catalog ("1 0 o" of "1 0 obj" overwritten). The header is supplied before the file's
    # first byte now, and every offset counts from there as the other readers count it (the
    # object the index places at offset 0 included, which MuPDF takes for a free entry).
    original = tmp_path / "original.pdf"
    original.write_bytes(simple_pdf(THREE_PAGES))
    data = without_header(original.read_bytes(), damage)
    assert not data.startswith(b"%PDF-")
    assert corvane_core.Document(data).page_count() == 3
    rendered_pages_equal_mutool(data, original)
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    assert text_of(out) == text_of(original)


def test_an_update_after_a_lost_header_line_is_read(tmp_path):
    # The offsets of both revisions count as if the header stood: the file is repaired, the
    # update's page taking the place of the first one.
    base = simple_pdf(THREE_PAGES)
    updated = append_update(base, {10: b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> "
                                        b"/Contents 13 0 R >>"})
    data = without_header(updated, "header_lines_gone")
    reference = tmp_path / "reference.pdf"
    reference.write_bytes(updated)
    rendered_pages_equal_mutool(data, reference)
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    assert text_of(out).split() == ["Page", "two", "Page", "two", "Page", "three"]


def with_line_ends(objects, trailer, eol):
    """A classic file written with `eol` after every line (the table's entries end in a space and
    LF, CR LF, or a space and CR, as each is 20 bytes)."""
    entry_end = {b"\n": b" \n", b"\r\n": b"\r\n", b"\r": b" \r"}[eol]
    out = bytearray(b"%PDF-1.7" + eol + b"%\xe2\xe3\xcf\xd3" + eol)
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += b"%d 0 obj" % number + eol + body + eol + b"endobj" + eol
    size = max(offsets) + 1
    xref_at = len(out)
    out += b"xref" + eol + b"0 %d" % size + eol + b"0000000000 65535 f" + entry_end
    for number in range(1, size):
        out += (b"%010d 00000 n" % offsets[number] if number in offsets else b"0000000000 00000 f") + entry_end
    out += b"trailer" + eol + b"<< /Size %d %s >>" % (size, trailer) + eol + b"startxref" + eol + b"%d" % xref_at
    return bytes(out + eol + b"%%EOF" + eol)


@pytest.mark.parametrize("eol", [b"\n", b"\r\n", b"\r"], ids=["lf", "crlf", "cr"])
@pytest.mark.parametrize("left_open", [b"600 >>", b"600 /Name <4E61"], ids=["array", "array_and_hex_string"])
def test_an_array_left_open_is_closed_where_its_dictionary_ends(tmp_path, eol, left_open):
    # The font's /Widths array lost its "]": every offset after it is one byte short, and MuPDF's
    # repair scan read the array on to the end of the file and gave up before finding a trailer.
    # qpdf, pdfinfo and the Document read three pages; the renderer and the editor refused the
    # file as "not a PDF". A hex string left open there too runs on to the next ">": read again,
    # the dictionary ends at the next object's header, the string swallowing no page.
    objects = page_tree(THREE_PAGES)
    objects[3] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                  b"/LastChar 126 /Widths [" + b"600 " * 94 + b"600] >>")
    data = with_line_ends(objects, b"/Root 1 0 R", eol)
    data = data.replace(b"600] >>", left_open)
    assert corvane_core.Document(data).page_count() == 3
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    assert text_of(out).split() == ["Page", "one", "Page", "two", "Page", "three"]
    rendered_pages_equal_mutool(data, out)


def test_a_pdf_that_cannot_be_opened_says_what_could_not_be_read():
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadMemDocument64 failed: the PDF cannot be read: no objects found$"):
        Editor(b"%PDF-1.7\nnothing but words\n")
    # Cut inside an array before any trailer: the repair scan can find no end to the font.
    objects = page_tree(THREE_PAGES)
    objects[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [600 600 600] >>"
    data = classic_file(objects, b"/Root 1 0 R")
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadMemDocument64 failed: the PDF cannot be read: object 3 runs on "
                                           r"to the end of the file \(array not closed before end of file\)$"):
        Editor(data[:data.index(b"600 600 600]") + 7])
    with pytest.raises(RuntimeError, match=r"^FPDF_LoadMemDocument64 failed: the bytes are not a PDF$"):
        Editor(b"nothing but words\n")


@pytest.mark.parametrize("catalog, extra", [
    (b"<< /Type /Catalog >>", {}),
    (b"<< /Type /Catalog /Pages null >>", {}),
    (b"<< /Type /Catalog /Pages 7 0 R >>", {}),          # an object the file lacks
    (b"<< /Type /Catalog /Pages 3 >>", {}),
    (b"<< /Type /Catalog /Pages 2 0 R >>", {2: b"[1 2 3]"}),
    (b"<< /Type /Catalog /Pages 2 0 R >>", {2: b"<< /Type /Pages /Count 0 >>"}),  # no /Kids
], ids=["no_pages", "null", "missing", "number", "array", "no_kids"])
def test_a_save_without_pages_names_an_empty_page_tree(tmp_path, catalog, extra):
    # The Document and MuPDF read no page; the save wrote "/Pages null" (or kept no /Pages) and
    # reported success, a catalog qpdf and pdfinfo call damaged.
    objects = {1: catalog, 5: b"<< /Producer (test) >>"}
    objects.update(extra)
    data = classic_file(objects, b"/Root 1 0 R /Info 5 0 R")
    assert corvane_core.Document(data).page_count() == 0
    saved = Editor(data).save()
    out = tmp_path / "saved.pdf"
    out.write_bytes(saved)
    check = subprocess.run(["qpdf", "--check", str(out)], capture_output=True, text=True)
    assert check.returncode == 0 and "WARNING" not in check.stdout + check.stderr, check.stdout + check.stderr
    def shown(path):
        return subprocess.run(["mutool", "show", str(out), "trailer/Root/Pages/" + path], capture_output=True,
                              text=True).stdout.split()
    assert (shown("Type"), shown("Kids"), shown("Count")) == (["/Pages"], ["[", "]"], ["0"])
    assert subprocess.run(["qpdf", "--show-npages", str(out)], capture_output=True, text=True).stdout.strip() == "0"


@pytest.mark.parametrize("kid_at, count", [(0, b""), (1, b""), (1, b"/Count 1 "), (2, b"/Count 0 ")])
def test_a_kid_typed_pages_without_kids_is_a_page(tmp_path, kid_at, count):
    # qpdf, pdfinfo, mutool's count and the Document read the kid as a page ("/Type key should be
    # /Page"); MuPDF's lookup passed over it or failed at it, the save refused the file ("the page
    # tree counts 3 pages but holds 2") and the pages after it were drawn under the wrong numbers.
    objects = page_tree(THREE_PAGES)
    kid = 10 + 2 * kid_at
    objects[kid] = objects[kid].replace(b"/Type /Page ", b"/Type /Pages " + count)
    data = classic_file(objects, b"/Root 1 0 R")
    source = tmp_path / "source.pdf"
    source.write_bytes(data)
    assert corvane_core.Document(data).page_count() == 3 and reader_pages(source)[:2] == (3, 3)
    out, pages = save_and_judge(tmp_path, data)
    assert pages == (3, 3, 3)
    assert text_of(out).split() == ["Page", "one", "Page", "two", "Page", "three"]
    rendered_pages_equal_mutool(data, out)
    # An import takes the page at its place too.
    target = Editor()
    target.import_pages(Editor(data), str(kid_at + 1))
    imported = tmp_path / "imported.pdf"
    imported.write_bytes(target.save())
    assert text_of(imported).split() == ["Page", THREE_PAGES[kid_at][1].split()[1].decode()]


def without_stream_dictionary(objects, number):
    """The file of `objects` with the dictionary of stream `number` lost ("N 0 obj" then "stream"),
    every offset after it as many bytes off."""
    data = classic_file(objects, b"/Root 1 0 R")
    header = b"\n%d 0 obj\n" % number
    start = data.index(header) + len(header)
    return data[:start] + data[data.index(b"stream\n", start):]


@pytest.mark.parametrize("damaged", [0, 1])
@pytest.mark.parametrize("compressed", [False, True])
def test_a_content_stream_without_its_dictionary_loses_no_other_page(tmp_path, damaged, compressed):
    # qpdf, pdftotext and the Document read both pages; the layer refused the whole file ("not a
    # container"). The stream reads as its data: plain content draws its text, compressed
    # content (its filter lost with the dictionary) draws nothing.
    pages = [(b"", b"Page one"), (b"", b"Page two")]
    objects = page_tree(pages)
    if not compressed:
        for i, (_, text) in enumerate(pages):
            objects[11 + 2 * i] = stream(b"", b"BT /F1 14 Tf 72 720 Td 16 TL (" + text + b") Tj T* ET")
    original = tmp_path / "original.pdf"
    original.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    data = without_stream_dictionary(objects, 11 + 2 * damaged)
    document = corvane_core.Document(data)
    readable = [i for i in range(2) if not compressed or i != damaged]
    assert [document.get_text_plain(i).strip() for i in readable] == [pages[i][1].decode() for i in readable]
    for page in range(2):
        ours = document.render_page(page, 0.5)
        ppm = subprocess.run(["mutool", "draw", "-q", "-F", "ppm", "-o", "-", "-r", "36", str(original),
                              str(page + 1)], capture_output=True, check=True).stdout
        width, height, rgb = read_ppm(ppm)
        same = all(ours["samples"][4 * i:4 * i + 3] == rgb[3 * i:3 * i + 3] for i in range(width * height))
        assert same == (page in readable), page
    out, counts = save_and_judge(tmp_path, data)
    assert counts == (2, 2, 2)
    assert text_of(out).split() == [word for i in readable for word in pages[i][1].decode().split()]


@pytest.mark.parametrize("depth", [300, 5000])
@pytest.mark.parametrize("shift", [0, 3])
def test_a_value_nested_past_mupdfs_depth_loses_no_page(tmp_path, depth, shift):
    # A page whose /PieceInfo nests arrays `depth` deep: qpdf and pdftotext read both pages, MuPDF
    # cannot read the page object (its parser runs out of exception stack), and the layer refused
    # the page ("object nested too deeply"), also where every offset is off and the index is
    # repaired. The page is read without what lies past that depth: it renders, and a save,
    # which would write it cut, says so instead.
    pages = [(b"", b"Page one"), (b"", b"Page two")]
    objects = page_tree(pages)
    reference = tmp_path / "reference.pdf"
    reference.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    objects[10] = objects[10].replace(b"/Type /Page ", b"/Type /Page /PieceInfo << /Deep " + b"[" * depth + b"1" +
                                      b"]" * depth + b" >> ")
    data = classic_file(objects, b"/Root 1 0 R")
    data = shifted_offsets(data, shift) if shift else data
    rendered_pages_equal_mutool(data, reference)
    with pytest.raises(RuntimeError, match=r"^FPDF_SaveAsCopy failed: the page at index 0 \(10 0 R\) nests values "
                                           "deeper than can be read$"):
        Editor(data).save()


@pytest.mark.parametrize("depth", [255, 300])
def test_new_content_for_a_page_nested_past_mupdfs_depth(tmp_path, depth):
    # Giving such a page new content changes its object, which MuPDF first copies whole: a copy
    # that ran out of exception stack part way left the object held twice by the index, freed
    # twice when the document closed. The page gets its content, the save still names it, and
    # the process ends cleanly (checked in a child: the double free aborts at exit).
    objects = page_tree([(b"", b"Page one"), (b"", b"Page two")])
    objects[10] = objects[10].replace(b"/Type /Page ", b"/Type /Page /PieceInfo << /Deep " + b"[" * depth + b"1" +
                                      b"]" * depth + b" >> ")
    path = tmp_path / "deep.pdf"
    path.write_bytes(classic_file(objects, b"/Root 1 0 R"))
    code = """if True:
        import sys, corvane_core
        document = corvane_core.PdfiumEditorDoc(sys.argv[1])
        target = corvane_core.PdfiumEditorDoc()
        target.import_pages(document, "1")
        target.clean_contents(0)
        document.clean_contents(0)
        try:
            document.save()
        except RuntimeError as error:
            print(error)
        print(len(target.save()) > 0)
    """
    child = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == [
        "FPDF_SaveAsCopy failed: the page at index 0 (10 0 R) nests values deeper than can be read", "True"]


def pages_behind_an_open_array(entries_at_zero):
    """A font whose /Widths array is left open, then page 1, the pages' resources, page 2, the
    three pages' Flate-compressed contents, page 3, the page tree and the catalog; every offset of
    the index is 3 bytes off, and the entries `entries_at_zero` say "in use at offset 0" (which
    MuPDF reads as free)."""
    objects = [(1, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [500 500 5"),
               (2, b"<< /Type /Page /Parent 9 0 R /Resources 3 0 R /Contents 5 0 R >>"),
               (3, b"<< /Font << /F1 1 0 R >> >>"),
               (4, b"<< /Type /Page /Parent 9 0 R /Resources 3 0 R /Contents 6 0 R >>")]
    for page, number in enumerate((5, 6, 7), 1):
        content = b"BT /F1 24 Tf 72 700 Td (Page %d words) Tj ET 72 690 200 4 re f" % page
        objects.append((number, stream(b"/Filter /FlateDecode", zlib.compress(content))))
    objects += [(8, b"<< /Type /Page /Parent 9 0 R /Resources 3 0 R /Contents 7 0 R >>"),
                (9, b"<< /Type /Pages /Kids [2 0 R 4 0 R 8 0 R] /Count 3 /MediaBox [0 0 612 792] >>"),
                (10, b"<< /Type /Catalog /Pages 9 0 R >>")]
    data = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number, body in objects:
        offsets[number] = len(data)
        data += b"%d 0 obj\n%s\n" % (number, body) + (b"endobj\n" if number != 1 else b"")
    xref = len(data)
    data += b"xref\n0 11\n0000000000 65535 f \n"
    for number in range(1, 11):
        data += b"%010d 00000 n \n" % (0 if number in entries_at_zero else offsets[number] + 3)
    return bytes(data) + b"trailer\n<< /Size 11 /Root 10 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref


@pytest.mark.parametrize("entries_at_zero", [(), (2, 4), (10,)])
def test_a_repair_loses_no_page_that_the_engine_reads(tmp_path, entries_at_zero):
    # The engine and pdftotext read every page from the objects' headers; so do rendering and the
    # editor: no page is drawn blank, fails to draw or is saved empty.
    data = pages_behind_an_open_array(entries_at_zero)
    document = corvane_core.Document(data)
    assert [document.get_text_plain(page).split() for page in range(3)] == \
           [["Page", str(page), "words"] for page in (1, 2, 3)]
    drawn = [document.render_page(page, 0.5) for page in range(3)]
    source = tmp_path / "damaged.pdf"
    source.write_bytes(data)
    out = tmp_path / "saved.pdf"
    out.write_bytes(Editor(str(source)).save())
    assert text_of(out) == text_of(source) and text_of(out).split().count("words") == 3
    saved = corvane_core.Document(out.read_bytes())
    for page in range(3):
        assert drawn[page] == saved.render_page(page, 0.5)
        assert drawn[page]["samples"].count(0) > 100  # the bar under the words is drawn


def test_a_root_whose_last_kids_entry_is_empty_saves_as_an_empty_tree(tmp_path):
    # /Kids written twice, the last one empty, under /Count 1: the module reads no page (a key
    # written twice counts with its last value), and the editor saves the tree it reads, empty.
    objects = page_tree([(b"", b"Hidden")])
    objects[2] = objects[2].replace(b"/Kids [10 0 R]", b"/Kids [10 0 R] /Kids []")
    data = classic_file(objects, b"/Root 1 0 R")
    assert corvane_core.Document(data).page_count() == 0
    out = tmp_path / "saved.pdf"
    out.write_bytes(Editor(data).save())
    assert corvane_core.Document(out.read_bytes()).page_count() == 0
    assert reader_pages(out)[0::2] == (0, 0)  # qpdf and mutool (pdfinfo reads no page count of it)
    assert subprocess.run(["qpdf", "--check", str(out)], capture_output=True).returncode == 0


def test_a_stream_named_as_the_catalog_is_not_saved_as_one():
    # A catalog is a dictionary that is not a stream: written as /Root, qpdf finds no catalog in
    # the output ("unable to find /Root dictionary"). The save fails and says why.
    objects = page_tree([(b"", b"Hello")])
    objects[1] = stream(b"/Type /Catalog /Pages 2 0 R", b"data")
    with pytest.raises(RuntimeError, match=r"^FPDF_SaveAsCopy failed: the catalog \(1 0 R\) is a stream, not a "
                                           r"dictionary$"):
        Editor(classic_file(objects, b"/Root 1 0 R")).save()
