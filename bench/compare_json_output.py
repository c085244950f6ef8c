#!/usr/bin/env python3
"""All-pages JSON against all-pages text and against mutool's structured-text JSON, all cores.

Usage: PYTHONPATH=build/release python3.12 bench/compare_json_output.py [PDF ...]
Defaults to the files of scripts/fetch_bench_pdfs.sh. Each of our figures is the best of five
calls in one fresh interpreter, each call on a newly opened document; mutool (which extracts on
one core) is the best of five processes. Milliseconds; "MB" is the size of our JSON text."""
import os
import sys

from bench_common import REPEATS, bench_pdfs, best_of, run_python, run_quietly

SCRIPT = (
    "import sys, time, corvane_core\n"
    "path = sys.argv[1]\n"
    "def best(work):\n"
    "    times = []\n"
    f"    for _ in range({REPEATS}):\n"
    "        start = time.perf_counter(); result = work(); times.append(time.perf_counter() - start)\n"
    "    return min(times) * 1000.0, len(result.encode())\n"
    "text = best(lambda: corvane_core.Document(path).get_all_text())\n"
    "plain = best(lambda: corvane_core.Document(path).get_all_dicts_json())\n"
    "chars = best(lambda: corvane_core.Document(path).get_all_dicts_json(include_chars=True))\n"
    "print(text[0], plain[0], plain[1], chars[0], chars[1])\n")


def main(paths):
    print(f"{os.cpu_count()} cores; ms; MB of JSON\n")
    print("| file | get_all_text | get_all_dicts_json | MB | with chars | MB | mutool stext.json | "
          "json / text | chars / text | mutool / json | mutool / chars |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for path in paths:
        text, plain, plain_size, chars, chars_size = (float(v) for v in run_python(SCRIPT, [path]).split())
        mupdf = best_of(lambda: run_quietly(["mutool", "draw", "-q", "-F", "stext.json", "-o", "/dev/null", path]))
        print(f"| {os.path.basename(path)} | {text:.0f} | {plain:.0f} | {plain_size / 1e6:.0f} | {chars:.0f} | "
              f"{chars_size / 1e6:.0f} | {mupdf:.0f} | {plain / text:.2f} | {chars / text:.2f} | {mupdf / plain:.2f} | "
              f"{mupdf / chars:.2f} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:] or bench_pdfs())
