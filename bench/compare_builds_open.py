#!/usr/bin/env python3
"""Opening and whole-document extraction of two builds of the module side by side: for each
bench document, the best of N fresh processes per build (alternating, so load changes hit both),
timing Document(path).page_count() and get_all_text() inside the process, and the process's peak
resident memory.

    python3.12 bench/compare_builds_open.py BUILD_DIR_A BUILD_DIR_B [PDF ...]

Each BUILD_DIR holds a corvane_core module (e.g. build/release, or a copy of an older build).
"""
import glob
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROUNDS = 5

CHILD = r"""
import json, resource, sys, time
import corvane_core
path = sys.argv[1]
start = time.perf_counter()
doc = corvane_core.Document(path)
doc.page_count()
opened = time.perf_counter()
doc.get_all_text()
done = time.perf_counter()
print(json.dumps({"open": opened - start, "extract": done - opened,
                  "rss": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))
"""


def measure(build, path):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    run = subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, env=env, check=True)
    return json.loads(run.stdout.decode().strip().splitlines()[-1])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    a, b = sys.argv[1], sys.argv[2]
    files = sys.argv[3:] or sorted(glob.glob(os.path.join(os.environ.get(
        "CORVANE_BENCH_PDFS", os.path.join(ROOT, "build", "bench-data", "pdfs")), "*.pdf")))
    print("| file | size MiB | open A ms | open B ms | extract A ms | extract B ms | peak RSS A MiB | peak RSS B MiB |")
    print("|---|---|---|---|---|---|---|---|")
    for path in files:
        best = {a: {}, b: {}}
        for _ in range(ROUNDS):
            for build in (a, b):
                got = measure(build, path)
                for key, value in got.items():
                    best[build][key] = min(best[build].get(key, value), value)
        print("| %s | %.1f | %.1f | %.1f | %.0f | %.0f | %.0f | %.0f |" % (
            os.path.basename(path), os.path.getsize(path) / 2**20, best[a]["open"] * 1e3, best[b]["open"] * 1e3,
            best[a]["extract"] * 1e3, best[b]["extract"] * 1e3, best[a]["rss"] / 1024, best[b]["rss"] / 1024))


if __name__ == "__main__":
    main()
