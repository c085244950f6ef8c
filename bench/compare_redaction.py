#!/usr/bin/env python3
"""Redaction of a whole document against the extraction of its text, on the same files, cores
and run: `redact_pages_bytes` with one rectangle on every page, and `get_all_text`, each timed
from a freshly opened Document (cold caches) in a fresh interpreter, then the thread scaling of
both with the process pinned to the first N cores.

Usage: python3 bench/compare_redaction.py [PDF ...]
Defaults to gnuplot.pdf (311 pages) from scripts/fetch_bench_pdfs.sh. Needs corvane_core
importable (build/release on PYTHONPATH) and `taskset`. Times are the best of several runs, in
milliseconds; the ratio is redaction time / extraction time (the target is at most 3)."""
import os
import sys

from bench_common import BENCH_PDFS, REPEATS, core_counts, run_python
# One rectangle per page, in page points from the top left: a band across the upper middle of
# the page, where body text is on every page of a manual.
RECT = (60, 250, 550, 400)

SCRIPT = """
import sys, time, corvane_core
path, what, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
rect = tuple(float(v) for v in sys.argv[4].split(","))
pages = corvane_core.Document(path).page_count()
best = 1e9
for _ in range(repeats):
    document = corvane_core.Document(path)
    start = time.perf_counter()
    if what == "text":
        document.get_all_text()
    else:
        document.redact_pages_bytes({page: [rect] for page in range(pages)})
    best = min(best, time.perf_counter() - start)
print(best * 1000.0)
"""


def timed(path, what, cpus=None):
    return float(run_python(SCRIPT, [path, what, REPEATS, ",".join(str(v) for v in RECT)], cpus).strip())


def main(paths):
    import corvane_core
    cores = os.cpu_count() or 1
    print(f"cores: {cores}; best of {REPEATS} runs, each on a freshly opened document; times in ms\n")
    print("| file | pages | get_all_text | redact_pages_bytes, one rectangle per page | redaction / extraction |")
    print("|---|---|---|---|---|")
    for path in paths:
        pages = corvane_core.Document(path).page_count()
        text, redact = timed(path, "text"), timed(path, "redact")
        print(f"| {os.path.basename(path)} | {pages} | {text:.0f} | {redact:.0f} | {redact / text:.2f} |")

    steps = core_counts()
    print("\nThread scaling (process pinned to the first N cores):\n")
    print("| file | method | " + " | ".join(f"{n} core{'s' if n > 1 else ''}" for n in steps) +
          " | speed-up | redaction / extraction at 1 and " + str(steps[-1]) + " cores |")
    print("|---|---|" + "---|" * len(steps) + "---|---|")
    for path in paths:
        rows = {what: [timed(path, what, n) for n in steps] for what in ("text", "redact")}
        for what, label in (("text", "get_all_text"), ("redact", "redact_pages_bytes")):
            times = rows[what]
            ratios = ""
            if what == "redact":
                ratios = f"{times[0] / rows['text'][0]:.2f} / {times[-1] / rows['text'][-1]:.2f}"
            print(f"| {os.path.basename(path)} | {label} | " + " | ".join(f"{t:.0f}" for t in times) +
                  f" | {times[0] / times[-1]:.2f} | {ratios} |")


if __name__ == "__main__":
    arguments = sys.argv[1:] or [os.path.join(BENCH_PDFS, "gnuplot.pdf")]
    main(arguments)
