#!/usr/bin/env python3
"""Whole-document text extraction on one core against mutool and pdftotext, every run a fresh
process pinned to one core (`taskset -c CORE`), so first-use costs (built-in CMaps, substitute
faces, the glyph list) count every time.

Usage: PYTHONPATH=build/release python3.12 bench/compare_single_core.py [PDF ...]
Defaults to the files of scripts/fetch_language_pdfs.sh and scripts/fetch_bench_pdfs.sh.
CORVANE_BENCH_CORE picks the core (default 0), CORVANE_BENCH_REPEATS the runs (default 5).
Figures are the best run in milliseconds. "ours" is the time of opening the document and
get_all_text inside the process; "ours, process" is the whole process, interpreter start and
import included. Ratios are the peer's time divided by ours (above 1: we are faster)."""
import math
import os
import subprocess
import sys
import time

from bench_common import BENCH_PDFS, LANGUAGE_PDFS, bench_pdfs

CORE = os.environ.get("CORVANE_BENCH_CORE", "0")
REPEATS = int(os.environ.get("CORVANE_BENCH_REPEATS", "5"))

OURS = (
    "import sys, time\n"
    "start = time.perf_counter()\n"
    "import corvane_core\n"
    "corvane_core.Document(sys.argv[1]).get_all_text()\n"
    "print((time.perf_counter() - start) * 1000.0)\n")


def pinned(command):
    return ["taskset", "-c", CORE] + command


def timed_process(command):
    start = time.perf_counter()
    result = subprocess.run(pinned(command), check=True, capture_output=True, text=True)
    return (time.perf_counter() - start) * 1000.0, result.stdout


def best(command, inside=False):
    runs = [timed_process(command) for _ in range(REPEATS)]
    if inside:
        return min(float(out.strip()) for _, out in runs), min(t for t, _ in runs)
    return min(t for t, _ in runs)


def default_paths():
    return bench_pdfs(LANGUAGE_PDFS) + bench_pdfs(BENCH_PDFS)


def main(paths):
    import corvane_core
    print(f"core {CORE} of {os.cpu_count()}; best of {REPEATS} fresh processes; ms; ratio = peer / ours\n")
    print("| file | pages | ours | ours, process | mutool txt | pdftotext | mutool / ours | mutool / ours, process "
          "| pdftotext / ours |")
    print("|---|---|---|---|---|---|---|---|---|")
    ratios = []
    for path in paths:
        pages = corvane_core.Document(path).page_count()
        inside, process = best([sys.executable, "-c", OURS, path], inside=True)
        mupdf = best(["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", path])
        poppler = best(["pdftotext", "-q", path, "/dev/null"])
        ratios.append((mupdf / inside, mupdf / process, poppler / inside))
        print(f"| {os.path.basename(path)} | {pages} | {inside:.0f} | {process:.0f} | {mupdf:.0f} | {poppler:.0f} | "
              f"{mupdf / inside:.2f} | {mupdf / process:.2f} | {poppler / inside:.2f} |", flush=True)
    if ratios:
        geo = [math.exp(sum(math.log(r[i]) for r in ratios) / len(ratios)) for i in range(3)]
        print(f"| geometric mean | | | | | | {geo[0]:.2f} | {geo[1]:.2f} | {geo[2]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:] or default_paths())
