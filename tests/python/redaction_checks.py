"""What the redaction tests check in a PDF written by a redaction: that it opens everywhere,
that text inside the rectangles is gone from every view of the file (extraction here and in
pdftotext, every stream raw and decoded, every earlier revision) and that the rest stays put."""
import html
import os
import re
import subprocess
import tempfile
import zlib

import corvane_core


def run(*command, data=None):
    return subprocess.run(command, input=data, capture_output=True)


def pdftotext(pdf, page=None, crop=None):
    """pdftotext of the file (or of one 0-based page, optionally of a crop x0, y0, x1, y1 in
    page points from the top left)."""
    args = ["pdftotext", "-q", "-r", "72"]
    if page is not None:
        args += ["-f", str(page + 1), "-l", str(page + 1)]
    if crop is not None:
        x0, y0, x1, y1 = (int(round(v)) for v in crop)
        args += ["-x", str(x0), "-y", str(y0), "-W", str(x1 - x0), "-H", str(y1 - y0)]
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = run(*args, handle.name, "-")
    return result.stdout.decode("utf-8", "replace")


def qpdf_status(pdf):
    """qpdf --check's exit status (0: no errors, 3: warnings only) and its report; asserts nothing
    (check_qpdf_accepts does)."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = run("qpdf", "--check", handle.name)
    return result.returncode, result.stdout.decode() + result.stderr.decode()


def raw_streams(pdf):
    """The data of every stream of the file, as stored."""
    for match in re.finditer(rb"(?<!end)stream\r?\n", pdf):
        end = pdf.find(b"endstream", match.end())
        if end >= 0:
            yield pdf[match.end():end]


def decoded(data):
    """Flate data inflated as far as it goes; anything else as it is."""
    for wbits in (15, -15):
        try:
            return zlib.decompressobj(wbits).decompress(data)
        except zlib.error:
            continue
    return data


def shown_bytes(content):
    """The bytes of every literal and hexadecimal string of a content stream, joined, so that text
    split over TJ elements or written in hexadecimal is found as well."""
    out = bytearray()
    i, n = 0, len(content)
    while i < n:
        c = content[i:i + 1]
        if c == b"(":
            depth, i = 1, i + 1
            while i < n and depth:
                b = content[i:i + 1]
                if b == b"\\" and i + 1 < n:
                    nxt = content[i + 1:i + 2]
                    simple = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"b": b"\b", b"f": b"\f"}
                    if nxt in simple:
                        out += simple[nxt]
                        i += 2
                    elif nxt in b"01234567":
                        j = i + 1
                        while j < n and j < i + 4 and content[j:j + 1] in b"01234567" and content[j:j + 1]:
                            j += 1
                        out.append(int(content[i + 1:j], 8) & 0xFF)
                        i = j
                    else:
                        out += nxt
                        i += 2
                    continue
                depth += b == b"("
                depth -= b == b")"
                if depth:
                    out += b
                i += 1
        elif c == b"<" and content[i + 1:i + 2] != b"<":
            end = content.find(b">", i)
            end = n if end < 0 else end
            digits = re.sub(rb"[^0-9A-Fa-f]", b"", content[i + 1:end])
            if len(digits) % 2:
                digits += b"0"
            out += bytes.fromhex(digits.decode())
            i = end + 1
        elif c == b"<":
            i += 2
        else:
            i += 1
    return bytes(out)


def revisions(pdf):
    """The file cut after each %%EOF but the last: its earlier revisions."""
    cuts = [m.end() for m in re.finditer(rb"%%EOF", pdf)]
    return [pdf[:cut] for cut in cuts[:-1]]


def searchable_views(pdf):
    """Every view of the file in which removed text could be found: the file, each stream raw,
    decoded and as shown text, and the text of every earlier revision (here and in pdftotext)."""
    views = [("raw file", pdf)]
    for index, data in enumerate(raw_streams(pdf)):
        plain = decoded(data)
        views.append(("decoded stream %d" % index, plain))
        if b"T" in plain and re.search(rb"T[jJ*'\"]|['\"]\s", plain):  # content that shows text
            views.append(("strings of stream %d" % index, shown_bytes(plain)))
    for index, earlier in enumerate(revisions(pdf)):
        views.append(("pdftotext of revision %d" % index, pdftotext(earlier).encode("latin-1", "replace")))
        try:
            text = corvane_core.Document(earlier).get_all_text()
            views.append(("extraction of revision %d" % index, text.encode("latin-1", "replace")))
        except RuntimeError:
            pass
    return views


def places_holding(pdf, needle, views=None):
    """The views (see searchable_views) that hold the bytes."""
    views = searchable_views(pdf) if views is None else views
    return [label for label, data in views if needle in data]


def raw_chars(document, page):
    """(character, origin, bbox) of every character of a page, in page view space."""
    chars = []
    for block in document.get_rawdict(page)["blocks"]:
        for line in block["lines"]:
            for span in line["spans"]:
                for char in span["chars"]:
                    chars.append((char["c"], char["origin"], char["bbox"]))
    return chars


def centre_inside(bbox, rect):
    x, y = (bbox[0] + bbox[2]) / 2, (bbox[1] + bbox[3]) / 2
    return rect[0] < x < rect[2] and rect[1] < y < rect[3]


def clear_of(bbox, rect, margin=1.0):
    return (bbox[2] < rect[0] - margin or bbox[0] > rect[2] + margin or bbox[3] < rect[1] - margin
            or bbox[1] > rect[3] + margin)


def check_layout_kept(before, after, rects):
    """Every character inside a rectangle is gone; every one clear of them is where it was."""
    by_char = {}
    for c, origin, _ in after:
        by_char.setdefault(c, []).append(origin)

    def present(char, tolerance):
        return any(abs(o[0] - char[1][0]) < tolerance and abs(o[1] - char[1][1]) < tolerance
                   for o in by_char.get(char[0], ()))
    for char in before:
        # Spaces the layout inserts between words, and the further characters of a ligature
        # (boxes of no width), are placed by their neighbours, not by glyphs of their own.
        if char[0].isspace() or char[2][2] <= char[2][0]:
            continue
        # A glyph goes when a rectangle covers part of its outline. The box reported for a
        # character spans the font's whole ascent and descent; the outline of a letter or digit
        # crosses the middle of that box, but punctuation may lie wholly above or below it (an
        # underscore, an apostrophe), and whether a rectangle over the middle covers it depends
        # on the outline.
        if any(centre_inside(char[2], rect) for rect in rects) and char[0].isalnum():
            assert not present(char, 1.0), "still there: %r" % (char,)
        elif any(centre_inside(char[2], rect) for rect in rects):
            continue
        elif all(clear_of(char[2], rect) for rect in rects):
            assert present(char, 0.01), "moved or lost: %r" % (char,)


def rect_around(document, page, word):
    """A view-space rectangle over the first occurrence of `word` on the page: its characters'
    horizontal extent, a band around the middle of their line (line boxes of tightly set text
    overlap, and a glyph whose box merely touches a rectangle goes)."""
    chars = raw_chars(document, page)
    text = "".join(c for c, _, _ in chars)
    start = text.index(word)
    boxes = [bbox for _, _, bbox in chars[start:start + len(word)]]
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[2] for b in boxes), max(b[3] for b in boxes)
    if x1 - x0 >= y1 - y0:  # a line across the view
        middle, half = (y0 + y1) / 2, (y1 - y0) / 6
        return (x0 + 0.5, middle - half, x1 - 0.5, middle + half)
    middle, half = (x0 + x1) / 2, (x1 - x0) / 6  # a line down the view (a rotated page)
    return (middle - half, y0 + 0.5, middle + half, y1 - 0.5)


def qpdf_warnings(pdf):
    """The warning and error lines of qpdf --check, without the file's (temporary) name."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        result = run("qpdf", "--check", handle.name)
        report = (result.stdout + result.stderr).decode("utf-8", "replace").replace(handle.name, "FILE")
    return [line for line in report.splitlines() if "WARNING" in line or line.startswith("ERROR")]


def unnumbered_warning(line):
    """A qpdf warning line without the numbers of the objects and the offsets it names: qpdf
    writes an offset as "(object 5 0, offset 233)" and, for an object stream's member, as
    "object 7 0 at offset 120"."""
    return re.sub(r"(,| at) offset \d+", "", re.sub(r"\b(object|stream) \d+ \d+\b", r"\1", line))


def check_qpdf_accepts(before_pdf, after_pdf):
    """qpdf --check finds no error in the written file and no warning the input did not have. A
    warning about a content stream the update renumbered, or about a dictionary the update wrote
    again further on, is the one the input had: the numbers of objects and the offsets are left
    out of the comparison."""
    status, report = qpdf_status(after_pdf)
    assert status in (0, 3), report

    def unnumbered(pdf):
        return [unnumbered_warning(line) for line in qpdf_warnings(pdf)]
    before = unnumbered(before_pdf)
    assert [line for line in unnumbered(after_pdf) if line not in before] == []


def page_count_elsewhere(pdf):
    """The page counts pdfinfo and mutool read."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        counts = []
        for command in (["pdfinfo", handle.name], ["mutool", "info", handle.name]):
            found = re.search(rb"^Pages:\s+(\d+)", run(*command).stdout, re.M)
            counts.append(int(found.group(1)) if found else 0)
    return counts


def mutool_glyphs(pdf, page=0):
    """(character, x, y, box) of every character mutool draws on a 0-based page, where it draws
    it (vertical writing too); the box is the bounds of its quad, in page points from the top
    left."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        out = run("mutool", "draw", "-q", "-F", "stext", "-o", "-", handle.name, str(page + 1)).stdout.decode()
    glyphs = []
    for match in re.finditer(r'<char quad="([^"]*)" x="([^"]*)" y="([^"]*)"[^>]*c="([^"]*)"', out):
        quad = [float(v) for v in match.group(1).split()]
        box = (min(quad[0::2]), min(quad[1::2]), max(quad[0::2]), max(quad[1::2]))
        glyphs.append((html.unescape(match.group(4)), round(float(match.group(2)), 2), round(float(match.group(3)), 2),
                       box))
    return glyphs


def pdftotext_words(pdf, page):
    """(word, x0, y0, x1, y1) of every word pdftotext reads on a 0-based page, in page points
    from the top left."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as handle:
        handle.write(pdf)
        handle.flush()
        html = run("pdftotext", "-q", "-bbox", "-f", str(page + 1), "-l", str(page + 1), handle.name, "-").stdout
    words = []
    for match in re.finditer(rb'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>', html):
        words.append((match.group(5).decode("utf-8", "replace"),) + tuple(float(v) for v in match.groups()[:4]))
    return words


def check_words_outside_kept(before_pdf, after_pdf, page, rects, margin=1.0):
    """Every word pdftotext reads on the page clear of the rectangles is still read, in its place."""
    after = pdftotext_words(after_pdf, page)
    for word in pdftotext_words(before_pdf, page):
        if all(clear_of(word[1:], rect, margin) for rect in rects):
            assert any(other[0] == word[0] and all(abs(a - b) < 0.5 for a, b in zip(other[1:], word[1:]))
                       for other in after), "pdftotext lost %r" % (word,)


def rendered_gray(pdf, page, tool):
    """(width, height, pixels) of a 0-based page drawn at 72 dpi in gray by pdftoppm or mutool."""
    with tempfile.TemporaryDirectory() as folder:
        path = folder + "/in.pdf"
        with open(path, "wb") as handle:
            handle.write(pdf)
        if tool == "pdftoppm":
            run("pdftoppm", "-r", "72", "-gray", "-f", str(page + 1), "-l", str(page + 1), path, folder + "/out")
            image = [name for name in os.listdir(folder) if name.startswith("out")][0]
        else:
            run("mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", folder + "/out.pgm", path, str(page + 1))
            image = "out.pgm"
        with open(os.path.join(folder, image), "rb") as handle:
            data = handle.read()
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+\d+\s", data)
    return int(header.group(1)), int(header.group(2)), data[header.end():]


def pixels_changed_outside(before_pdf, after_pdf, page, rects, margin=2, rendered=None, tools=("pdftoppm", "mutool")):
    """For pdftoppm and mutool (or the `tools` named): the pixels of the page that differ between the two files outside
    the (view-space) rectangles grown by `margin` pixels, as {tool: count}. `rendered`, a dict
    when given, keeps the drawings of before_pdf for further calls with the same file."""
    changed = {}
    rendered = {} if rendered is None else rendered
    for tool in tools:
        if (tool, page) not in rendered:
            rendered[tool, page] = rendered_gray(before_pdf, page, tool)
        width, height, before = rendered[tool, page]
        _, _, after = rendered_gray(after_pdf, page, tool)
        count = 0
        size = min(len(before), len(after))
        for row in range(0, size, width):  # rows that differ nowhere are passed over whole
            if before[row:row + width] == after[row:row + width]:
                continue
            for index in range(row, min(row + width, size)):
                if before[index] == after[index]:
                    continue
                x, y = index % width + 0.5, index // width + 0.5
                if not any(r[0] - margin <= x <= r[2] + margin and r[1] - margin <= y <= r[3] + margin for r in rects):
                    count += 1
        changed[tool] = count + abs(len(before) - len(after))
    return changed
