#!/usr/bin/env python3
"""Per-file time over many small documents in one process against `mutool run` doing the same job
in one process: each file opened and the text of every page read (`Document(path).get_all_text()`
here; `new Document(path)`, `loadPage`, `toStructuredText` and a walk of its characters in
mutool's JavaScript). The documents are one-page files written by this script, each with six
standard fonts that it does not embed (Helvetica, Helvetica-Bold, Times-Roman, Times-Italic,
Courier, Courier-Bold: every reader loads a substitute program for each), and any PDFs named on
the command line. Each side runs in a fresh process and times its own loop (interpreter start-up
left out); best of several runs.

    PYTHONPATH=build/release python3.12 bench/compare_many_small_documents.py [--files N] [PDF ...]
"""
import argparse
import os
import subprocess
import sys
import tempfile

from bench_common import REPEATS, run_python

FONTS = [b"Helvetica", b"Helvetica-Bold", b"Times-Roman", b"Times-Italic", b"Courier", b"Courier-Bold"]

OURS = r"""
import sys, time
import corvane_core
paths = sys.argv[1:]
start = time.perf_counter()
chars = 0
for path in paths:
    chars += len(corvane_core.Document(path).get_all_text())
print((time.perf_counter() - start) * 1000.0, chars)
"""

PEER = r"""
var start = Date.now();
var chars = 0;
for (var i = 0; i < scriptArgs.length; ++i) {
    var doc = new Document(scriptArgs[i]);
    var pages = doc.countPages();
    for (var p = 0; p < pages; ++p) {
        var text = [];
        doc.loadPage(p).toStructuredText().walk({
            onChar: function (c) { text.push(c); },
            endLine: function () { text.push("\n"); }
        });
        chars += text.join("").length;
    }
}
print(Date.now() - start, chars);
"""


def small_document(index):
    """A one-page file showing one line in each of the six fonts, none embedded."""
    lines = b"".join(b"/F%d 11 Tf 0 -20 Td (Line %d of file %d, set in %s) Tj " % (k, k, index, name)
                     for k, name in enumerate(FONTS))
    content = b"BT 72 740 Td " + lines + b"ET"
    fonts = b" ".join(b"/F%d %d 0 R" % (k, 10 + k) for k in range(len(FONTS)))
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
           b" >> >> /Contents 4 0 R >>",
        4: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    }
    for k, name in enumerate(FONTS):
        objects[10 + k] = b"<< /Type /Font /Subtype /Type1 /BaseFont /" + name + b" /Encoding /WinAnsiEncoding >>"
    out = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def best_loop(command):
    """The best loop time (ms) a command printed over REPEATS runs, and its character count."""
    best, chars = float("inf"), 0
    for _ in range(REPEATS):
        elapsed, chars = command()
        best = min(best, elapsed)
    return best, chars


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=200, help="one-page files to write (default 200)")
    parser.add_argument("pdfs", nargs="*")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for index in range(options.files):
            path = os.path.join(folder, "small-%04d.pdf" % index)
            with open(path, "wb") as handle:
                handle.write(small_document(index))
            paths.append(path)
        sets = [("one page, six standard fonts", paths)]
        if options.pdfs:
            sets.append(("named on the command line", options.pdfs))
        script = os.path.join(folder, "peer.js")
        with open(script, "w") as handle:
            handle.write(PEER)

        def ours(files):
            elapsed, chars = run_python(OURS, files).split()
            return float(elapsed), int(chars)

        def peer(files):
            out = subprocess.run(["mutool", "run", script] + files, check=True, capture_output=True, text=True)
            elapsed, chars = out.stdout.split()
            return float(elapsed), int(chars)

        print("| documents | files | ours, ms per file | mutool run, ms per file | mutool / ours |")
        print("|---|---|---|---|---|")
        for name, files in sets:
            our_ms, _ = best_loop(lambda: ours(files))
            peer_ms, _ = best_loop(lambda: peer(files))
            print(f"| {name} | {len(files)} | {our_ms / len(files):.2f} | {peer_ms / len(files):.2f} | "
                  f"{peer_ms / our_ms:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
