#!/usr/bin/env python3
"""Text insertion on a document whose page tree is one flat /Kids array, against redaction of
the same page of the same file: one line inserted on page 0 and one rectangle redacted on page
0, each from a freshly opened Document in a fresh interpreter, for trees of 2,000 to 20,000
pages. Both calls write an update of one page; neither should cost more than a walk of the tree
per call. The insertion is timed after a first insertion into a one-page file in the same
interpreter, so that reading the font folder is not counted.

Usage: python3 bench/compare_flat_page_tree.py [BUILD ...]
Each BUILD is a build folder holding corvane_core (default: build/release); with two, the first
is the baseline. Times are the best of several runs, in milliseconds; the ratio is insertion
time / redaction time."""
import os
import sys
import tempfile

from bench_common import REPEATS, ROOT, run_python

sys.path.insert(0, os.path.join(ROOT, "scripts"))
from pdf_writer import classic_file, page_tree, stream  # noqa: E402

PAGE_COUNTS = (2000, 10000, 20000)

SCRIPT = """
import json, sys, time
sys.path.insert(0, sys.argv[1])
import corvane_core
path, what, repeats, warm_up = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
request = json.dumps({"0": [{"text": "Inserted line", "rect": [72, 72, 400, 100], "color": [0, 0, 0]}]})
corvane_core.Document(warm_up).insert_text_to_pages_json(request)
best = 1e9
for _ in range(repeats):
    document = corvane_core.Document(path)
    start = time.perf_counter()
    if what == "insert":
        document.insert_text_to_pages_json(request)
    else:
        document.redact_pages_bytes({0: [(60, 60, 300, 120)]})
    best = min(best, time.perf_counter() - start)
print(best * 1000.0)
"""


def flat_tree_pdf(pages):
    """`pages` pages listed in the root's /Kids, all showing one shared content stream."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        4: stream(b"", b"BT /F1 12 Tf 72 700 Td (Page text on a flat tree) Tj ET"),
    }
    kids = []
    for index in range(pages):
        kids.append(b"%d 0 R" % (10 + index))
        objects[10 + index] = b"<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>" % pages
    return classic_file(objects, b"/Root 1 0 R")


def timed(build, path, what, warm_up):
    return float(run_python(SCRIPT, [build, path, what, REPEATS, warm_up]).strip())


def main(builds):
    print(f"best of {REPEATS} runs, each on a freshly opened document; times in ms\n")
    print("| build | pages | insert_text_to_pages_json, page 0 | redact_pages_bytes, page 0 | insertion / redaction |")
    print("|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        warm_up = os.path.join(folder, "one_page.pdf")
        with open(warm_up, "wb") as handle:
            handle.write(classic_file(page_tree([(b"", b"One page")]), b"/Root 1 0 R"))
        for pages in PAGE_COUNTS:
            path = os.path.join(folder, f"flat_{pages}.pdf")
            with open(path, "wb") as handle:
                handle.write(flat_tree_pdf(pages))
            for build in builds:
                insert, redact = timed(build, path, "insert", warm_up), timed(build, path, "redact", warm_up)
                print(f"| {os.path.basename(os.path.normpath(build))} | {pages} | {insert:.0f} | {redact:.0f} | "
                      f"{insert / redact:.1f} |")


if __name__ == "__main__":
    main([os.path.abspath(b) for b in sys.argv[1:]] or [os.path.join(ROOT, "build", "release")])
