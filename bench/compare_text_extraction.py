#!/usr/bin/env python3
"""Whole-document and single-page text extraction through corvane_core against poppler's
pdftotext and MuPDF's mutool (both from Debian), on the same files in the same run.

Usage: python3 bench/compare_text_extraction.py [PDF ...]
Defaults to the files fetched by scripts/fetch_bench_pdfs.sh. Needs corvane_core importable
(build/release on PYTHONPATH, or installed) and `taskset` for the thread-scaling rows.
Every figure is the best of several runs, in milliseconds; ratios are peer time / our time."""
import os
import sys

from bench_common import REPEATS, bench_pdfs, best_of, core_counts, run_python, run_quietly


def ours(code):
    """A script that times `code` (which uses `path` and `page`) in a fresh interpreter."""
    script = (
        "import sys, time, corvane_core\n"
        "path, page = sys.argv[1], int(sys.argv[2])\n"
        "best = 1e9\n"
        f"for _ in range({REPEATS}):\n"
        "    start = time.perf_counter()\n"
        f"    {code}\n"
        "    best = min(best, time.perf_counter() - start)\n"
        "print(best * 1000.0)\n")
    return script


def time_ours(code, path, page=0, cpus=None):
    return float(run_python(ours(code), [path, page], cpus).strip())


def main(paths):
    cores = os.cpu_count() or 1
    print(f"cores: {cores}; best of {REPEATS} runs; times in ms; ratio = peer / ours\n")
    print("| file | pages | ours, 1 thread | ours, all pages (pool) | pdftotext | mutool txt | "
          "pdftotext / ours 1T | mutool / ours 1T | pdftotext / ours pool | mutool / ours pool |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    import corvane_core  # noqa: F401  (fails early when the module is missing)
    for path in paths:
        pages = corvane_core.Document(path).page_count()
        single = time_ours("d = corvane_core.Document(path); [d.get_text_plain(i) for i in range(d.page_count())]",
                           path)
        pool = time_ours("corvane_core.Document(path).get_all_text()", path)
        poppler = best_of(lambda: run_quietly(["pdftotext", path, "/dev/null"]))
        mupdf = best_of(lambda: run_quietly(["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", path]))
        print(f"| {os.path.basename(path)} | {pages} | {single:.0f} | {pool:.0f} | {poppler:.0f} | {mupdf:.0f} | "
              f"{poppler / single:.2f} | {mupdf / single:.2f} | {poppler / pool:.2f} | {mupdf / pool:.2f} |")

    print("\nSingle page (page 10, opening the file included):\n")
    print("| file | ours | pdftotext | mutool txt | pdftotext / ours | mutool / ours |")
    print("|---|---|---|---|---|---|")
    for path in paths:
        page = 9
        mine = time_ours("corvane_core.Document(path).get_text_plain(page)", path, page)
        poppler = best_of(lambda: run_quietly(["pdftotext", "-f", str(page + 1), "-l", str(page + 1), path,
                                               "/dev/null"]))
        mupdf = best_of(lambda: run_quietly(["mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null", path,
                                             str(page + 1)]))
        print(f"| {os.path.basename(path)} | {mine:.1f} | {poppler:.1f} | {mupdf:.1f} | {poppler / mine:.2f} | "
              f"{mupdf / mine:.2f} |")

    print("\nThread scaling of get_all_text and get_all_dicts_json (process pinned to the first N cores):\n")
    counts = core_counts()
    print("| file | method | " + " | ".join(f"{n} core(s)" for n in counts) + " | speed-up |")
    print("|---|---|" + "---|" * len(counts) + "---|")
    for path in paths:
        for label, code in (("get_all_text", "corvane_core.Document(path).get_all_text()"),
                            ("get_all_dicts_json", "corvane_core.Document(path).get_all_dicts_json()")):
            times = [time_ours(code, path, cpus=n) for n in counts]
            cells = " | ".join(f"{t:.0f}" for t in times)
            print(f"| {os.path.basename(path)} | {label} | {cells} | {times[0] / times[-1]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:] or bench_pdfs())
