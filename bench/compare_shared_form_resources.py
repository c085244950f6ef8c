#!/usr/bin/env python3
"""Slides drawn as Form XObjects that share one resources dictionary listing every Form and
font (scripts/shared_form_slides.py), read by corvane_core, pdftotext and mutool: the words each
reads and the time each takes, in the same run.

Usage: python3 bench/compare_shared_form_resources.py
Needs corvane_core importable (build/release on PYTHONPATH, or installed). Times are the best of
several runs in milliseconds, opening the file included; ratios are peer time / our time."""
import os
import subprocess
import sys
import tempfile

from bench_common import ROOT, REPEATS, best_of, run_python, run_quietly

sys.path.insert(0, os.path.join(ROOT, "scripts"))
from shared_form_slides import build  # noqa: E402

# (small Forms, fonts, words per slide)
SIZES = [(80, 12, 93), (250, 40, 93)]

OURS = (
    "import sys, time, corvane_core\n"
    "best, words = 1e9, 0\n"
    f"for _ in range({REPEATS}):\n"
    "    start = time.perf_counter()\n"
    "    words = len(corvane_core.Document(sys.argv[1]).get_all_text().split())\n"
    "    best = min(best, time.perf_counter() - start)\n"
    "print(best * 1000.0, words)\n")


def peer_words(command):
    return len(subprocess.run(command, check=True, capture_output=True).stdout.split())


def main():
    print(f"best of {REPEATS} runs; times in ms; ratio = peer / ours\n")
    print("| Forms | fonts | words: ours / pdftotext / mutool | ours | pdftotext | mutool | "
          "pdftotext / ours | mutool / ours |")
    print("|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder:
        for forms, fonts, words in SIZES:
            path = os.path.join(folder, f"slides-{forms}.pdf")
            with open(path, "wb") as out:
                out.write(build(forms=forms, fonts=fonts, words=words))
            mine, our_words = run_python(OURS, [path]).split()
            mine = float(mine)
            poppler_command = ["pdftotext", path, "-"]
            mupdf_command = ["mutool", "draw", "-q", "-F", "txt", "-o", "-", path]
            poppler = best_of(lambda: run_quietly(poppler_command))
            mupdf = best_of(lambda: run_quietly(mupdf_command))
            print(f"| {forms} | {fonts} | {our_words} / {peer_words(poppler_command)} / {peer_words(mupdf_command)} | "
                  f"{mine:.1f} | {poppler:.1f} | {mupdf:.1f} | {poppler / mine:.2f} | {mupdf / mine:.2f} |")


if __name__ == "__main__":
    main()
