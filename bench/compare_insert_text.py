#!/usr/bin/env python3
"""Text insertion on every page of a real document against get_all_text of the same document,
in the same run: one short line per page, the first call (font set-up included) and a repeated
call reported separately, and the thread scaling of both (process pinned to the first N cores).

Usage: python3 bench/compare_insert_text.py [PDF ...]
Defaults to gnuplot.pdf (311 pages) from scripts/fetch_bench_pdfs.sh. Needs corvane_core
importable (build/release on PYTHONPATH) and `taskset`. Times in milliseconds, best of several
runs; "engine" is the insertion itself (the sum of the phases it reports), "call" adds the
re-save of the result as a complete file."""
import json
import os
import sys

from bench_common import REPEATS, bench_pdfs, core_counts, run_python

SCRIPT = r"""
import json, sys, time, corvane_core
path, repeats = sys.argv[1], int(sys.argv[2])
document = corvane_core.Document(path)
pages = document.page_count()
request = json.dumps({str(i): [{"text": "Inserted line on page %d" % (i + 1), "rect": [72, 30, 400, 50],
                                "size": 10, "color": [200, 0, 0]}] for i in range(pages)})
def timed(function):
    start = time.perf_counter()
    function()
    return (time.perf_counter() - start) * 1000.0
first = timed(lambda: document.insert_text_to_pages_json(request))
repeated = min(timed(lambda: document.insert_text_to_pages_json(request)) for _ in range(repeats))
text_cold = min(timed(lambda: corvane_core.Document(path).get_all_text()) for _ in range(repeats))
text_warm = min(timed(lambda: document.get_all_text()) for _ in range(repeats))
sys.stdout.flush()
print("RESULT " + json.dumps({"pages": pages, "first": first, "repeated": repeated, "text_cold": text_cold,
                              "text_warm": text_warm}), flush=True)
"""


def run(path, cpus=None):
    output, errors = run_python(SCRIPT, [path, REPEATS], cpus, with_errors=True)
    result = json.loads(next(line for line in output.splitlines() if line.startswith("RESULT "))[7:])
    # The phases each call prints on standard error: the first call's, and the best repeated
    # call's engine time.
    lines = errors.splitlines()
    calls = []
    for i, line in enumerate(lines):
        if line.startswith("C++ Profiling:"):
            phases = {}
            for row in lines[i + 1:i + 6]:
                label, value = row.split(":")
                phases[label.strip()] = float(value.strip().rstrip("s")) * 1000.0
            calls.append(phases)
    result["first_phases"] = calls[0]
    result["engine_first"] = sum(calls[0].values())
    result["engine_repeated"] = min(sum(call.values()) for call in calls[1:])
    return result


def main(paths):
    cores = os.cpu_count() or 1
    print(f"cores: {cores}; best of {REPEATS} runs; times in ms\n")
    print("| file | pages | first call | its font set-up | repeated call | engine, repeated | "
          "get_all_text (cold) | get_all_text (warm) | repeated / cold text | engine / cold text |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for path in paths:
        r = run(path)
        print(f"| {os.path.basename(path)} | {r['pages']} | {r['first']:.0f} | "
              f"{r['first_phases']['Font Resolve']:.0f} | {r['repeated']:.0f} | {r['engine_repeated']:.0f} | "
              f"{r['text_cold']:.0f} | {r['text_warm']:.0f} | {r['repeated'] / r['text_cold']:.2f} | "
              f"{r['engine_repeated'] / r['text_cold']:.2f} |")
        print("\nPhases of the first call: " +
              ", ".join(f"{label} {value:.1f}" for label, value in r["first_phases"].items()))

    print("\nThread scaling (process pinned to the first N cores):\n")
    counts = core_counts()
    print("| file | what | " + " | ".join(f"{n} core(s)" for n in counts) + " | speed-up |")
    print("|---|---|" + "---|" * len(counts) + "---|")
    for path in paths:
        results = [run(path, cpus=n) for n in counts]
        for label, key in (("insert, repeated call", "repeated"), ("insert, engine only", "engine_repeated"),
                           ("get_all_text (cold)", "text_cold")):
            times = [r[key] for r in results]
            cells = " | ".join(f"{t:.0f}" for t in times)
            print(f"| {os.path.basename(path)} | {label} | {cells} | {times[0] / times[-1]:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:] or bench_pdfs(pattern="gnuplot.pdf"))
