"""get_dict / get_rawdict of every page against json.loads of that page's get_json text.

Run: PYTHONPATH=build/release python3.12 bench/compare_page_dicts.py [pdf ...]
(default: every PDF in CORVANE_BENCH_PDFS or build/bench-data/pdfs). Each figure is the best of
five passes over all pages of a warm document (fonts and resources already loaded), in
milliseconds. get_json itself (extraction and writing the text) stands for the extraction, so
"dict - get_json" estimates the time of building the dicts alone. Ratios above 1 mean the dicts
are faster.
"""
import json
import os
import sys

import corvane_core
from bench_common import BENCH_PDFS, bench_pdfs, best_of


def main():
    files = sys.argv[1:] or bench_pdfs(os.environ.get("CORVANE_BENCH_PDFS", BENCH_PDFS))
    print("| file | pages | mode | get_json | json.loads | get_dict or get_rawdict | loads / dict "
          "| loads / (dict - get_json) |")
    print("|---|---|---|---|---|---|---|---|")
    for path in files:
        document = corvane_core.Document(path)
        pages = range(document.page_count())
        document.get_all_text()  # every font and resource loaded once
        for mode, chars, method in (("dict", False, document.get_dict), ("rawdict", True, document.get_rawdict)):
            texts = [document.get_json(p, chars) for p in pages]
            t_json = best_of(lambda: [document.get_json(p, chars) for p in pages])
            t_loads = best_of(lambda: [json.loads(text) for text in texts])
            t_dict = best_of(lambda: [method(p) for p in pages])
            print(f"| {os.path.basename(path)} | {len(pages)} | {mode} | {t_json:.0f} | {t_loads:.0f} | {t_dict:.0f} "
                  f"| {t_loads / t_dict:.2f} | {t_loads / max(t_dict - t_json, 1e-9):.2f} |", flush=True)


if __name__ == "__main__":
    main()
