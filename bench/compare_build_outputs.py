#!/usr/bin/env python3
"""Whether two builds of the module give the same results, byte for byte, on the real documents:
text of every page (get_all_text), the JSON of every page with its characters
(get_all_dicts_json), redaction (three rectangles on every page: a band across its top third, a
column down its left half, a small box at its centre) and text insertion (one line on every page).
Each build runs in a fresh process; the digests of each result are compared, and every document
and call whose results differ is listed. Not a timing: a check that a change that should change
no output changed none.

    python3.12 bench/compare_build_outputs.py BUILD_DIR_A BUILD_DIR_B [PDF ...]

Each BUILD_DIR holds a corvane_core module (e.g. build/release, or a build of an older commit).
Without PDFs, every document of scripts/fetch_bench_pdfs.sh, scripts/fetch_language_pdfs.sh and
scripts/setup.sh's test data is compared.
"""
import glob
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import hashlib, json, sys
import corvane_core

def digest(value):
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogatepass")
    return hashlib.sha256(value).hexdigest()

def redaction_rects(rect):
    x0, y0, x1, y1 = rect
    w, h = x1 - x0, y1 - y0
    return [[x0, y0, x1, y0 + h / 3], [x0, y0, x0 + w / 2, y1],
            [x0 + w * 0.45, y0 + h * 0.45, x0 + w * 0.55, y0 + h * 0.55]]

path = sys.argv[1]
results = {}
def attempt(name, call):
    try:
        results[name] = digest(call())
    except Exception as error:  # a refusal is a result too
        results[name] = "error: %s" % error

document = corvane_core.Document(path)
pages = document.page_count()
attempt("get_all_text", document.get_all_text)
attempt("get_all_dicts_json", lambda: document.get_all_dicts_json(include_chars=True))
attempt("redact_pages_bytes", lambda: document.redact_pages_bytes(
    {page: redaction_rects(document.page_rect(page)) for page in range(pages)}))
request = json.dumps({str(page): [{"text": "Inserted line on page %d" % (page + 1), "rect": [72, 30, 400, 50],
                                   "size": 10, "color": [200, 0, 0]}] for page in range(pages)})
attempt("insert_text_to_pages_json", lambda: corvane_core.Document(path).insert_text_to_pages_json(request))
print("RESULT " + json.dumps(results))
"""


def results_of(build, path):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    run = subprocess.run([sys.executable, "-c", CHILD, path], capture_output=True, env=env, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[7:])
    return {"process": "exit %d: %s" % (run.returncode, run.stderr.strip()[-300:])}


def default_documents():
    data = os.path.join(ROOT, "build")
    patterns = ("bench-data/pdfs/*.pdf", "bench-data/language/pdfs/*.pdf", "test-data/*.pdf",
                "test-data/pdfs/*.pdf")
    return sorted(path for pattern in patterns for path in glob.glob(os.path.join(data, pattern)))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    a, b = sys.argv[1], sys.argv[2]
    documents = sys.argv[3:] or default_documents()
    differences = 0
    for path in documents:
        first, second = results_of(a, path), results_of(b, path)
        changed = sorted(name for name in set(first) | set(second) if first.get(name) != second.get(name))
        differences += len(changed)
        print("%-40s %s" % (os.path.basename(path), "same" if not changed else "DIFFERS: " + ", ".join(changed)))
        for name in changed:
            for label, result in (("A", first), ("B", second)):
                value = result.get(name, "(none)")
                if value.startswith("error") or value.startswith("exit"):
                    print("    %s %s: %s" % (label, name, value))
    print("%d document(s), %d result(s) that differ" % (len(documents), differences))
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
