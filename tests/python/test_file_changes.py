"""A Document keeps reading the bytes it opened, whatever happens to its file afterwards."""
import os
import subprocess
import sys
import textwrap
import zlib

import pytest

from conftest import classic_file, page_tree, stream

# Runs in a child process, so that a fault fails the test instead of ending pytest. The child
# opens the file, changes it, then calls every method family and compares each result with the
# same call on a pristine copy of the original bytes.
CHILD = textwrap.dedent(r"""
    import os, shutil, sys
    import corvane_core
    path, change = sys.argv[1], sys.argv[2]
    pristine = path + ".pristine.pdf"
    shutil.copyfile(path, pristine)
    os.utime(pristine, (0, 0))
    os.utime(path, (0, 0))  # old enough that the file's identity is trusted
    reference = corvane_core.Document(pristine)
    doc = corvane_core.Document(path)
    rects = {0: [[0.0, 0.0, 300.0, 300.0]], 2: [[0.0, 0.0, 600.0, 800.0]]}
    size = os.path.getsize(path)
    if change == "truncate to nothing":
        open(path, "wb").close()
    elif change == "truncate to half":
        os.truncate(path, size // 2)
    elif change == "rewrite with the redacted bytes":
        data = doc.redact_pages_bytes(rects)
        open(path, "wb").write(data)
    elif change == "rewrite with garbage of the same size":
        open(path, "wb").write(b"x" * size)
    elif change == "replace by a rename":
        open(path + ".new", "wb").write(b"%PDF-1.4\n")
        os.replace(path + ".new", path)
    calls = [
        ("page_count", lambda d: d.page_count()),
        ("text", lambda d: [d.get_text_plain(i) for i in range(3)]),
        ("all text", lambda d: d.get_all_text()),
        ("dict", lambda d: d.get_dict(1)),
        ("json", lambda d: d.get_json(2, True)),
        ("fonts", lambda d: d.get_page_font_basenames(0)),
        ("redact_pages_bytes", lambda d: d.redact_pages_bytes(rects)),
        ("render_page", lambda d: d.render_page(1, 0.5)),
        ("get_drawings", lambda d: d.get_drawings(0)),
        ("insert_text_to_pages_json", lambda d: corvane_core.Document(
            d.insert_text_to_pages_json('{"0": [{"text": "Added", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]}')
        ).get_text_plain(0)),
    ]
    failures = []
    for name, call in calls:
        try:
            got = call(doc)
        except Exception as error:
            got = "error: %r" % error
        expected = call(reference)
        if got != expected:
            failures.append(name)
    print("differ:", failures)
    sys.exit(1 if failures else 0)
""")

CHANGES = [
    "truncate to nothing",
    "truncate to half",
    "rewrite with the redacted bytes",
    "rewrite with garbage of the same size",
    "replace by a rename",
]


def document_with_drawings():
    """Three pages of text, the first with a filled and a stroked path, after a long comment
    that puts the objects beyond the first memory pages of the file."""
    pages = [(b"", b"First page line one\nFirst page line two"), (b"", b"Second page"),
             (b"/Rotate 90", b"Third page")]
    objects = page_tree(pages)
    drawing = b"0 0 1 rg 100 500 200 100 re f 1 0 0 RG 2 w 100 400 m 300 450 l S\n"
    text = objects[11][objects[11].index(b"stream\n") + 7:objects[11].rindex(b"\nendstream")]
    objects[11] = stream(b"", drawing + zlib.decompress(text))
    return classic_file(objects, b"/Root 1 0 R", header=b"%PDF-1.7\n%" + b"x" * 65536 + b"\n")


@pytest.mark.parametrize("change", CHANGES)
def test_document_reads_the_bytes_it_opened(tmp_path, change):
    path = tmp_path / "changing.pdf"
    path.write_bytes(document_with_drawings())
    run = subprocess.run([sys.executable, "-c", CHILD, str(path), change], capture_output=True, timeout=120,
                         env=dict(os.environ))
    assert run.returncode == 0, (run.returncode, run.stdout.decode(errors="replace"),
                                 run.stderr.decode(errors="replace")[-2000:])
