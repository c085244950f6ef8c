#!/usr/bin/env python3
"""Rendering N pages on one core: render_page in one process against one `mutool draw` process
and one pdftoppm process rendering the same N pages at the same resolution, like with like.

Usage: python3 bench/compare_rendering_pages.py [--pages N] [--perf] [PDF ...]
Defaults to a Latin manual (gnuplot.pdf, scripts/fetch_bench_pdfs.sh), a Chinese one
(lshort-zh-cn.pdf) and a right-to-left one (bidi.pdf, both scripts/fetch_language_pdfs.sh).

Every process is pinned to core 0 (taskset -c 0; CORVANE_BENCH_CORE names another); every figure is the best of REPEATS fresh
processes, in milliseconds. "ours" is the time inside a fresh interpreter from opening the
Document to the last render_page returning (the module is imported before the clock starts;
fonts, glyphs and the document are loaded anew in every process, as in the peers); "ours,
process" is the whole process, the interpreter's start included; "ours, warm" is the same
pages rendered a second time in that process (document, fonts and glyphs loaded). The peers write PPM to
/dev/null (mutool: -F ppm -o /dev/null; pdftoppm: PPM on standard output). The clipped runs
render a centred window of a tenth of the page's area; mutool has no window option, pdftoppm
crops with -x -y -W -H. Ratios are peer time / ours: above 1 we are faster. "window after its
page" draws every page whole and then its window, in one process, and gives the windows' time
alone, against the pages' time in the same process.

With --perf, one more run of ours under `perf record --call-graph dwarf` gives the share of
the time spent outside MuPDF: everything except loading the document and page and MuPDF's
interpretation and drawing (pdf_open_document, pdf_load_page, pdf_run_page)."""
import os
import re
import subprocess
import sys
import tempfile
import time

from bench_common import BENCH_PDFS, LANGUAGE_PDFS, REPEATS, run_quietly

DEFAULT_FILES = [os.path.join(BENCH_PDFS, "gnuplot.pdf"), os.path.join(LANGUAGE_PDFS, "lshort-zh-cn.pdf"),
                 os.path.join(LANGUAGE_PDFS, "bidi.pdf")]
CORE = ["taskset", "-c", os.environ.get("CORVANE_BENCH_CORE", "0")]
TENTH = 0.1 ** 0.5  # side of a centred window of a tenth of the page's area, as a fraction

OURS = r"""
import sys, time
import corvane_core
path, pages, scale = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
clip = tuple(float(v) for v in sys.argv[4:8]) if len(sys.argv) > 4 else None
start = time.perf_counter()
document = corvane_core.Document(path)
for page in range(pages):
    document.render_page(page, scale, clip)
cold = time.perf_counter()
for page in range(pages):
    document.render_page(page, scale, clip)
print((cold - start) * 1000.0, (time.perf_counter() - cold) * 1000.0)
"""


# Every page drawn whole, then the window of it: the windows' time apart, as a viewer zooming
# into a page it has shown.
AFTER_PAGE = r"""
import sys, time
import corvane_core
path, pages, scale = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
clip = tuple(float(v) for v in sys.argv[4:8])
document = corvane_core.Document(path)
whole = window = 0.0
for page in range(pages):
    began = time.perf_counter()
    document.render_page(page, scale)
    drawn = time.perf_counter()
    document.render_page(page, scale, clip)
    whole += drawn - began
    window += time.perf_counter() - drawn
print(whole * 1000.0, window * 1000.0)
"""


def best_process(command, repeats=REPEATS):
    """Best wall time of `command` (ms), and the best of each figure it printed."""
    best_wall, best_inner = float("inf"), []
    for _ in range(repeats):
        start = time.perf_counter()
        done = subprocess.run(command, check=True, capture_output=True, text=True)
        best_wall = min(best_wall, (time.perf_counter() - start) * 1000.0)
        figures = [float(v) for v in done.stdout.split()]
        best_inner = [min(a, b) for a, b in zip(best_inner, figures)] if best_inner else figures
    return best_wall, best_inner


def page_points(path):
    import corvane_core
    image = corvane_core.Document(path).render_page(0, 1.0)
    return image["width"], image["height"]


def outside_mupdf_share(path, pages, scale):
    """Share of samples of our process under render_page that are not under MuPDF's loading and
    drawing, from perf's call graphs; None when perf is missing or fails."""
    with tempfile.TemporaryDirectory() as scratch:
        data = os.path.join(scratch, "perf.data")
        try:
            subprocess.run(["perf", "record", "-q", "-o", data, "--call-graph", "dwarf,16384"] + CORE +
                           [sys.executable, "-c", OURS, path, str(pages), str(scale)],
                           check=True, capture_output=True)
            report = subprocess.run(["perf", "report", "-i", data, "--children", "--sort", "symbol", "--stdio",
                                     "-g", "none"], check=True, capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError):
            return None
    inclusive = {}
    for line in report.splitlines():
        match = re.match(r"\s*([\d.]+)%\s+[\d.]+%\s+\[\.\]\s+(\S+)", line)
        if match:
            inclusive.setdefault(match.group(2), float(match.group(1)))
    total = inclusive.get("CorExtract::render_page_into", 0.0) + inclusive.get("CorExtract::open_document_from_path", 0.0)
    mupdf = sum(inclusive.get(name, 0.0) for name in ("pdf_open_document_with_stream", "pdf_load_page_imp",
                                                      "pdf_run_page_with_usage"))
    return None if total <= 0 else max(0.0, 1.0 - mupdf / total)


def main(arguments):
    pages, perf, files = 60, False, []
    while arguments:
        argument = arguments.pop(0)
        if argument == "--pages":
            pages = int(arguments.pop(0))
        elif argument == "--perf":
            perf = True
        else:
            files.append(argument)
    files = [f for f in (files or DEFAULT_FILES) if os.path.exists(f)]
    if not files:
        sys.exit("no PDFs: run scripts/fetch_bench_pdfs.sh and scripts/fetch_language_pdfs.sh")
    print(f"first {pages} pages, core {CORE[2]}, best of {REPEATS} processes, ms; ratio = peer / ours\n")
    print("| file | dpi | window | ours | ours, process | ours, warm | mutool draw | pdftoppm | mutool / ours | "
          "pdftoppm / ours | full / window | full / window, warm | window after its page | full / window after its page |" + (" outside MuPDF |" if perf else ""))
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|" + ("---|" if perf else ""))
    for path in files:
        width, height = page_points(path)
        for dpi in (72, 150):
            scale = dpi / 72.0
            full_ours = None
            for clipped in (False, True):
                # The window of the first page, for every page (the documents' pages are of one size).
                window = [width * (1 - TENTH) / 2, height * (1 - TENTH) / 2, width * (1 + TENTH) / 2,
                          height * (1 + TENTH) / 2] if clipped else []
                process, (ours, warm) = best_process(CORE + [sys.executable, "-c", OURS, path, str(pages), str(scale)] +
                                             [str(v) for v in window])
                mutool = best_process(CORE + ["mutool", "draw", "-q", "-r", str(dpi), "-F", "ppm", "-o", "/dev/null",
                                              path, f"1-{pages}"])[0] if not clipped else None
                crop = []
                if clipped:
                    # pdftoppm's crop in pixels, the window of the first page (pages of one size).
                    pw, ph = width * scale, height * scale
                    crop = ["-x", str(int(pw * (1 - TENTH) / 2)), "-y", str(int(ph * (1 - TENTH) / 2)),
                            "-W", str(int(pw * TENTH) + 1), "-H", str(int(ph * TENTH) + 1)]
                poppler = best_process(CORE + ["sh", "-c", 'pdftoppm "$@" > /dev/null', "pdftoppm", "-r", str(dpi),
                                               "-f", "1", "-l", str(pages)] + crop + [path])[0]
                after = ""
                if clipped:
                    whole, window_after = best_process(CORE + [sys.executable, "-c", AFTER_PAGE, path, str(pages),
                                                               str(scale)] + [str(v) for v in window])[1]
                    after = f" {window_after:.0f} | {whole / window_after:.2f} |"
                else:
                    full_ours, full_warm = ours, warm
                    after = " | |"
                share = ""
                if perf:
                    value = outside_mupdf_share(path, pages, scale) if not clipped else None
                    share = f" {value:.0%} |" if value is not None else " |"
                print(f"| {os.path.basename(path)} | {dpi} | {'tenth' if clipped else 'page'} | {ours:.0f} | "
                      f"{process:.0f} | {warm:.0f} | {'' if mutool is None else f'{mutool:.0f}'} | {poppler:.0f} | "
                      f"{'' if mutool is None else f'{mutool / ours:.2f}'} | {poppler / ours:.2f} | "
                      f"{full_ours / ours:.2f} | {full_warm / warm:.2f} |" + after + share, flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
