#!/usr/bin/env python3
"""Where the work bound of render_page stands: a heavy but ordinary page against mutool draw,
and the hostile pages of tests/python/test_render_drawings.py, each in a fresh process.

Usage: PYTHONPATH=build/release:tests/python python3 bench/compare_rendering_bounds.py
Prints one row a page and scale: our time (CPU seconds of a fresh process, the import included),
what render_page answered ("drawn" or the bound it stopped at), and for the plot the time of
`mutool draw` at the same resolution and the ratio mutool / ours. The plot (3,000,000 filled
squares of 0.6 pt, a 20 MB file, as a plotting library writes a large data set) must be drawn at
every scale; every hostile page must return (drawn, or stopped with its reason) within a few
seconds."""
import os
import random
import resource
import subprocess
import sys
import tempfile
import zlib

from bench_common import ROOT

sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from pdf_writer import classic_file, stream  # noqa: E402

CHILD = r"""
import sys
import corvane_core
try:
    corvane_core.Document(sys.argv[1]).render_page(0, float(sys.argv[2]))
    print("drawn")
except RuntimeError as error:
    print(str(error).split(": ", 1)[-1])
"""


def scatter_plot(markers, seed=1):
    """A letter page of `markers` blue squares of 0.6 pt at random places, Flate-compressed."""
    rnd = random.Random(seed)
    ops = [b"0 0 1 rg\n"] + [b"%.2f %.2f 0.6 0.6 re f\n" % (rnd.uniform(50, 560), rnd.uniform(50, 740))
                             for _ in range(markers)]
    return classic_file({1: b"<< /Type /Catalog /Pages 2 0 R >>",
                         2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                         3: b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                         4: stream(b"/Filter /FlateDecode", zlib.compress(b"".join(ops), 6))}, b"/Root 1 0 R")


def cpu_seconds_of(command):
    """Runs `command` and returns (CPU seconds of children it took, its standard output)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(command, capture_output=True, text=True, timeout=600).stdout.strip()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out


def main():
    import test_render_drawings as fixtures
    pages = [("plot of 3,000,000 markers", scatter_plot(3_000_000), (0.5, 1.0, 2.0), True),
             ("pattern cell every 0.001 unit", fixtures.tiling_pattern_pdf(b"0.001"), (1.0,), False),
             ("Forms ten times over, 10 deep", fixtures.nested_forms_pdf(10), (0.3, 1.0), False),
             ("groups four times over, 16 deep", fixtures.group_tree_pdf(16, 612), (0.25, 1.0), False),
             ("stroked Type 3 text under 1e-320", fixtures.sheared_type3_pdf(60), (0.3, 0.5, 1.0), False),
             ("nested Type 3 under 1e-320", fixtures.nested_type3_pdf(), (0.3,), False)]
    print("| page | scale | ours (CPU s) | answer | mutool draw (CPU s) | mutool / ours |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        for name, data, scales, with_mutool in pages:
            path = os.path.join(scratch, "page.pdf")
            with open(path, "wb") as handle:
                handle.write(data)
            for scale in scales:
                ours, answer = cpu_seconds_of([sys.executable, "-c", CHILD, path, str(scale)])
                peer = ratio = ""
                if with_mutool:
                    seconds, _ = cpu_seconds_of(["mutool", "draw", "-r", str(72 * scale), "-o",
                                                 os.path.join(scratch, "out.pnm"), path])
                    peer, ratio = f"{seconds:.2f}", f"{seconds / ours:.2f}"
                print(f"| {name} | {scale} | {ours:.2f} | {answer} | {peer} | {ratio} |", flush=True)


if __name__ == "__main__":
    main()
