#!/usr/bin/env python3
"""Mutation campaign over the editing half of corvane_core.

Takes real documents, makes mutants of them (byte flips, truncations, duplicated or removed
ranges, number tweaks in cross-reference data, /Length, /Count, /W and /Size, deep nesting
spliced into an object, page tree cycles) and runs one editing call on each mutant in a child
process with a time limit and an address-space limit. A child that dies by a signal, runs out
of time or memory, or writes an output that qpdf, pdfinfo or mutool read with fewer pages than
the mutant itself, or that qpdf --check warns more on (for the editor, the source document saved
after the import and a page cleaning, and the imported page, which must read as one page), is
a failure: its mutant is shrunk while the failure still shows and saved with a JSON note under
the output folder. The editor keeps every page this module's own reader finds in its input: its
outputs are judged by a strict count of their page tree too (qpdf --show-npages, which finds no
page that the tree does not hold), which must reach the pages that reader finds in the input.
Encrypted inputs (the empty user password; RC4 and AES, with and without object streams) are
made by qpdf from the bench documents, smallest first, when the run starts (--encrypted). For
the other calls, an output that only this module's own reader counts fewer pages in (or cannot
open) is a note, listed apart and saved unshrunk: damaged inputs are read differently by
different readers, and the other readers are the judges.

Every iteration's mutant and call follow from (seed, iteration), so a run is reproduced by the
same seed; `--replay FILE CALL` runs one call on one file and judges it the way the campaign does
(`--page-choice` as the JSON note gives it).

    PYTHONPATH=build/release python3.12 bench/mutation_campaign.py --minutes 20 --workers 3 \\
        --out build/mutants
"""
import argparse
import concurrent.futures
import glob
import hashlib
import json
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALLS = ["redact_pages_bytes", "insert_text_to_pages_json", "render_page", "get_drawings", "editor"]
TIME_LIMIT = 20.0
MEMORY_LIMIT = 4 << 30
RSS_ALARM = 2 << 30  # a child that peaks above this is reported as a memory blow-up
EXIT_MEMORY = 3

# ---------------------------------------------------------------------------------------------
# The child: one call on one file. Exceptions are fine (a clean error); signals are not.

CHILD_CODE = r"""
import json, sys
import corvane_core
call, path, out, page_choice = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
report = {"exception": None, "input_pages": None, "output_pages": None}
def pages_of(data):
    try:
        return corvane_core.Document(data).page_count()
    except Exception as error:
        return "error: %s" % type(error).__name__
try:
    report["input_pages"] = pages_of(open(path, "rb").read())
    output = None
    if call == "editor":
        source = corvane_core.PdfiumEditorDoc(path)
        target = corvane_core.PdfiumEditorDoc()
        target.import_pages(source, "1")
        target.clean_contents(0)
        target.insert_image_rgba(0, 2, 2, bytes([255, 0, 0, 255] * 4), [10.0, 10.0, 60.0, 60.0])
        source.clean_contents(0)
        imported = target.save()
        report["target_pages"] = pages_of(imported)
        with open(out + ".target.pdf", "wb") as f:
            f.write(imported)
        # The source keeps its pages: its save is the output the readers judge.
        output = source.save()
    else:
        doc = corvane_core.Document(path)
        count = doc.page_count()
        page = page_choice % count if count > 0 else 0
        if call == "redact_pages_bytes":
            output = doc.redact_pages_bytes({page: [[0.0, 0.0, 400.0, 400.0]], 0: [[50.0, 50.0, 200.0, 300.0]]})
        elif call == "insert_text_to_pages_json":
            request = {str(page): [{"text": "Mutant \u00e9t\u00e9", "rect": [72, 72, 300, 100], "color": [0, 0, 0]}]}
            output = doc.insert_text_to_pages_json(json.dumps(request))
        elif call == "render_page":
            whole = doc.render_page(page, 0.5)
            # A window drawn twice: recorded while drawn, then replayed.
            w, h = whole["width"] * 2.0, whole["height"] * 2.0
            for _ in range(2):
                doc.render_page(page, 0.5, (w * 0.3, h * 0.3, w * 0.6, h * 0.6))
        elif call == "get_drawings":
            doc.get_drawings(page)
    if output is not None:
        with open(out, "wb") as f:
            f.write(output)
        report["output_pages"] = pages_of(output)
except MemoryError:
    sys.exit(3)
except Exception as error:
    report["exception"] = "%s: %s" % (type(error).__name__, str(error)[:200])
sys.stderr.flush()
print("REPORT " + json.dumps(report))
"""


def limit_child():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.setsid()


def run_child(call, path, out, page_choice, time_limit=TIME_LIMIT):
    """Runs the call in a child; returns (outcome, detail, report). Outcome is one of ok,
    signal, timeout, memory, error (the child failed without a signal, e.g. an abort message)."""
    # Output goes to files: a pipe reader would reap the child before wait4 reads its usage.
    folder = tempfile.mkdtemp(prefix="child-", dir=os.path.dirname(os.path.abspath(path)))
    with open(os.path.join(folder, "stdout"), "w+b") as out_file, open(os.path.join(folder, "stderr"), "w+b") as err_file:
        proc = subprocess.Popen([sys.executable, "-c", CHILD_CODE, call, path, out, str(page_choice)],
                                stdout=out_file, stderr=err_file, stdin=subprocess.DEVNULL, preexec_fn=limit_child)
        deadline = time.monotonic() + time_limit
        while True:
            pid, status, rusage = os.wait4(proc.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                os.killpg(proc.pid, signal.SIGKILL)
                os.wait4(proc.pid, 0)
                proc.returncode = -9
                subprocess.run(["rm", "-rf", folder])
                return "timeout", "no result in %.0f s" % time_limit, {}
            time.sleep(0.02)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out_file.seek(0)
        err_file.seek(0)
        stdout, stderr = out_file.read(), err_file.read()
    subprocess.run(["rm", "-rf", folder])
    report = {}
    for line in stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("REPORT "):
            report = json.loads(line[7:])
    report["max_rss_mib"] = rusage.ru_maxrss // 1024
    tail = stderr.decode("utf-8", "replace").strip().splitlines()[-3:]
    if os.WIFSIGNALED(status):
        return "signal", signal.Signals(os.WTERMSIG(status)).name, report
    code = os.WEXITSTATUS(status)
    if code == EXIT_MEMORY or any("bad_alloc" in line or "MemoryError" in line for line in tail):
        return "memory", "allocation failed under %d GiB" % (MEMORY_LIMIT >> 30), report
    if rusage.ru_maxrss * 1024 > RSS_ALARM:
        return "memory", "peak %d MiB" % (rusage.ru_maxrss // 1024), report
    if code != 0 or not report:
        return "error", "exit %d: %s" % (code, " | ".join(tail)[:300]), report
    return "ok", "", report


# ---------------------------------------------------------------------------------------------
# Judges of an output file.

def qpdf_pages(path):
    try:
        run = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, timeout=60)
        return int(run.stdout.strip()) if run.returncode in (0, 3) and run.stdout.strip().isdigit() else None
    except (subprocess.TimeoutExpired, ValueError):
        return None


def listed_pages(command, path, after=()):
    """The "Pages:" count a reader's information command prints, or None."""
    try:
        run = subprocess.run(command + [path] + list(after), capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    match = re.search(rb"^Pages:\s+(\d+)", run.stdout, re.M)
    return int(match.group(1)) if match else None


def held_pages(path):
    """The pages qpdf finds walking the page tree that are page dictionaries, or None: unlike the
    counts the readers print, no /Count is taken for pages the tree does not hold, and no kid qpdf
    lists that is no dictionary (a reference to no object, a number of a garbled /Kids that qpdf
    turns into an object of its own) counts as a page."""
    try:
        run = subprocess.run(["qpdf", "--json", "--json-key=pages", path], capture_output=True, timeout=60)
        if run.returncode not in (0, 3):
            return None
        pages = [page["object"] for page in json.loads(run.stdout)["pages"]]
        if not pages:
            return 0
        numbers = sorted({page.split()[0] for page in pages})
        run = subprocess.run(["qpdf", "--json", "--json-key=qpdf"] + ["--json-object=" + n for n in numbers] + [path],
                             capture_output=True, timeout=60)
        if run.returncode not in (0, 3):
            return None
        objects = json.loads(run.stdout)["qpdf"][1]
    except (subprocess.TimeoutExpired, ValueError, KeyError, IndexError, TypeError):
        return None
    def is_page(entry):  # a dictionary, or a stream (whose dictionary says /Type /Page)
        return isinstance(entry.get("value"), dict) or "stream" in entry
    return sum(1 for page in pages if is_page(objects.get("obj:" + page, {})))


def reader_pages(path):
    # mutool info lists the fonts and images of the pages named after the file: page 1 only.
    return {"qpdf": qpdf_pages(path), "pdfinfo": listed_pages(["pdfinfo"], path),
            "mutool": listed_pages(["mutool", "info"], path, ["1"])}


def qpdf_warnings(path):
    """The warning and error lines qpdf --check prints, or None when it opens nothing."""
    try:
        run = subprocess.run(["qpdf", "--check", path], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None
    # Exit status 2 is also what a file that opens and then shows errors (a stream that does not
    # decode) gives: only a file that shows no version opened nothing.
    if run.returncode not in (0, 2, 3) or b"PDF Version:" not in run.stdout:
        return None
    # qpdf names the file in its lines: the name is taken out, so that lines compare across files.
    text = (run.stdout + run.stderr).decode("utf-8", "replace").replace(path, "")
    # A line repeated word for word (the same object at the same offset: qpdf reads a section
    # that both /Prev and /XRefStm name twice) is one warning.
    return list(dict.fromkeys(line for line in text.splitlines() if "WARNING" in line or line.startswith("ERROR")))


def engine_count_judgement(report, out):
    """The reason an editor output fails the count of pages the editor keeps, else None: every
    page the engine's own reader finds in its input, so an output (or the imported page) that
    reader reads with fewer pages, or cannot open, is a failure as for the other readers; and so
    is an output whose page tree, counted strictly (qpdf --show-npages: no scan for pages the
    tree does not hold), holds fewer pages than that reader finds in the input."""
    in_pages = report.get("input_pages")
    if not isinstance(in_pages, int):
        return None  # the engine cannot read the input: it does not judge the output
    if in_pages > 0 and report.get("target_pages") != 1:
        return "Document(bytes) reads the imported page as %s pages" % report.get("target_pages")
    out_pages = report.get("output_pages")
    if not isinstance(out_pages, int) or out_pages < in_pages:
        return "Document(bytes) reads %s pages of the output, %d of the input" % (out_pages, in_pages)
    tree_pages = qpdf_pages(out)
    if tree_pages is None or tree_pages < in_pages:
        return "the output's page tree holds %s pages (qpdf --show-npages), Document(bytes) reads %d in the input" % (
            tree_pages, in_pages)
    return None


def judge_output(mutant, out, report, call):
    """(kind, reason) when an output does not reopen as its input did, else None. Kind "reopen"
    is a failure: qpdf, pdfinfo or mutool read fewer pages in the output than in the input, or
    qpdf --check warns more on the output, or (for the editor, which keeps the pages this
    module's own reader finds) that reader counts fewer pages in the output than in the input;
    kind "own-count" is a note: only this module's own reader counts fewer pages in the output
    of another call (or cannot open it), which damaged inputs it reads differently from the
    others can give."""
    if not os.path.exists(out) or call not in ("redact_pages_bytes", "insert_text_to_pages_json", "editor"):
        return None
    if call == "editor":
        for reader, pages in reader_pages(out + ".target.pdf").items():
            if pages != 1:
                return "reopen", "%s reads the imported page as %s pages" % (reader, pages)
    judged_in, judged_out = reader_pages(mutant), reader_pages(out)
    # A reader that takes a /Count of the input past the pages its tree holds (qpdf and pdfinfo
    # print /Count 255 for a tree of one page) is held to the pages that are there: those qpdf
    # finds walking the tree, or this module's reader finds, whichever is more.
    held = [pages for pages in (held_pages(mutant), report.get("input_pages")) if isinstance(pages, int)]
    for reader, pages_in in judged_in.items():
        if pages_in is not None and held:
            pages_in = min(pages_in, max(held))
        pages_out = judged_out[reader]
        if pages_in is not None and (pages_out is None or pages_out < pages_in):
            return "reopen", "%s reads %s pages in the output, %d in the input" % (reader, pages_out, pages_in)
    warnings_in = qpdf_warnings(mutant)
    if warnings_in is not None:
        warnings_out = qpdf_warnings(out)
        if warnings_out is None or len(warnings_out) > len(warnings_in):
            first = warnings_out[len(warnings_in)] if warnings_out else "no output"
            return "reopen", "qpdf --check warns more on the output than on the input: %s" % first[:120]
    if call == "editor":
        reason = engine_count_judgement(report, out)
        return ("reopen", reason) if reason else None
    if isinstance(report.get("output_pages"), str):
        return "own-count", "Document(bytes) of the output raised %s" % report["output_pages"]
    in_pages, out_pages = report.get("input_pages"), report.get("output_pages")
    if isinstance(in_pages, int) and isinstance(out_pages, int) and out_pages < in_pages:
        return "own-count", "Document(bytes) reads %d pages of the output, %d of the input" % (out_pages, in_pages)
    return None


# ---------------------------------------------------------------------------------------------
# Mutations. Each takes the bytes and a seeded generator and returns new bytes and a label.

NUMBER_FIELDS = [
    rb"/Length\s+(\d+)", rb"/Count\s+(-?\d+)", rb"/Size\s+(\d+)", rb"/N\s+(\d+)", rb"/First\s+(\d+)",
    rb"/Prev\s+(\d+)", rb"startxref\s+(\d+)", rb"(\d{10}) \d{5} [nf]", rb"/W\s*\[\s*(\d+)", rb"/W\s*\[\s*\d+\s+(\d+)",
    rb"/Index\s*\[\s*(\d+)", rb"(\d+) 0 R", rb"/Kids\s*\[\s*(\d+)",
]
INTERESTING = [0, 1, -1, 2, 7, 255, 256, 65535, 65536, 2147483647, 2147483648, 4294967295, 4294967296,
               9999999999, 18446744073709551615]


def mutate_flip(data, rng):
    out = bytearray(data)
    for _ in range(rng.choice([1, 2, 4, 16, 64])):
        pos = rng.randrange(len(out))
        out[pos] = rng.choice([out[pos] ^ (1 << rng.randrange(8)), rng.randrange(256)])
    return bytes(out), "flip"


def mutate_truncate(data, rng):
    # Near the end (the trailer), or anywhere.
    cut = len(data) - rng.randrange(1, min(len(data), 4096)) if rng.random() < 0.5 else rng.randrange(len(data))
    return data[:max(cut, 1)], "truncate"


def mutate_duplicate(data, rng):
    start = rng.randrange(len(data))
    length = rng.randrange(1, min(len(data) - start, 1 << rng.randrange(4, 16)) + 1)
    at = rng.randrange(len(data))
    return data[:at] + data[start:start + length] * rng.choice([1, 2, 8]) + data[at:], "duplicate"


def mutate_remove(data, rng):
    start = rng.randrange(len(data))
    length = rng.randrange(1, min(len(data) - start, 1 << rng.randrange(2, 16)) + 1)
    return data[:start] + data[start + length:], "remove"


def mutate_number(data, rng):
    pattern = re.compile(rng.choice(NUMBER_FIELDS))
    matches = list(pattern.finditer(data))
    if not matches:
        return mutate_flip(data, rng)
    for match in rng.sample(matches, min(len(matches), rng.choice([1, 1, 3, 10]))):
        old = int(match.group(1))
        new = rng.choice([old + 1, old - 1, old * 2, old // 2, rng.choice(INTERESTING), -old])
        text = str(new).encode()
        if pattern.pattern.startswith(rb"(\d{10})"):
            text = text.rjust(10, b"0")[-10:] if new >= 0 else text
        data = data[:match.start(1)] + text + data[match.end(1):]
        matches = list(pattern.finditer(data))  # offsets moved
        if not matches:
            break
    return data, "number"


def mutate_nesting(data, rng):
    depth = rng.choice([300, 5000, 100000])
    opener, closer = rng.choice([(b"[", b"]"), (b"<</A ", b">>"), (b"[<</K ", b">>]")])
    nest = opener * depth + b"0" + closer * (depth if rng.random() < 0.5 else 0)
    anchors = [m.end() for m in re.finditer(rb"/(Resources|Contents|Font|Kids|MediaBox|Annots|XObject)\s*", data)]
    at = rng.choice(anchors) if anchors else rng.randrange(len(data))
    return data[:at] + nest + b" " + data[at:], "nesting"


def mutate_cycle(data, rng):
    # Point a page-tree or resource reference at an object that refers back.
    refs = list(re.finditer(rb"/(Parent|Kids|Resources|Contents|XObject|Font)\s*(\[?\s*)(\d+) 0 R", data))
    headers = list(re.finditer(rb"(\d+) 0 obj", data))
    if not refs or not headers:
        return mutate_number(data, rng)
    for _ in range(rng.choice([1, 4, 16])):
        ref = rng.choice(refs)
        target = rng.choice(headers).group(1)
        data = data[:ref.start(3)] + target + data[ref.end(3):]
        refs = list(re.finditer(rb"/(Parent|Kids|Resources|Contents|XObject|Font)\s*(\[?\s*)(\d+) 0 R", data))
        if not refs:
            break
    return data, "cycle"


MUTATORS = [mutate_flip, mutate_truncate, mutate_duplicate, mutate_remove, mutate_number, mutate_number,
            mutate_nesting, mutate_cycle]


# Encryptions qpdf makes of a source at the start of a run: (options, object streams).
ENCRYPTIONS = [(["128", "--use-aes=n"], "disable"), (["128", "--use-aes=y"], "generate"), (["256"], "disable"),
               (["256"], "generate"), (["40"], "generate")]


def encrypted_sources(sources, count, folder):
    """Encrypted copies (empty user password) of `count` sources, the bench documents first and
    the smallest first, one encryption each in turn; the files are made in `folder` (a source
    qpdf cannot open gives none)."""
    made = []
    ordered = sorted(sources, key=lambda path: ("bench-data" not in path, os.path.getsize(path)))
    for index, source in enumerate(ordered[:count]):
        options, object_streams = ENCRYPTIONS[index % len(ENCRYPTIONS)]
        target = os.path.join(folder, "encrypted-%d-%s" % (index, os.path.basename(source)))
        run = subprocess.run(["qpdf", "--allow-weak-crypto", "--object-streams=" + object_streams, "--encrypt", "",
                              "owner", *options, "--", source, target], capture_output=True, timeout=120)
        if run.returncode in (0, 3) and os.path.exists(target):
            made.append(target)
    return made


def make_mutant(sources, seed, iteration, calls=CALLS):
    rng = random.Random(seed * 1000003 + iteration)
    source = rng.choice(sources)
    with open(source, "rb") as f:
        data = f.read()
    labels = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        if len(data) < 2:
            break  # an earlier cut left nothing the mutators can pick a range in
        data, label = rng.choice(MUTATORS)(data, rng)
        labels.append(label)
    call = rng.choice(calls)
    return data, "+".join(labels), os.path.basename(source), call, rng.randrange(1 << 20)


# ---------------------------------------------------------------------------------------------
# Shrinking: remove ranges while the same failure shows, within a time budget.

def failure_key(call, outcome, detail):
    if outcome == "signal":
        return "%s:%s" % (call, detail)
    if outcome in ("reopen", "own-count"):
        # The judgement without the sample of qpdf's words after its colon.
        return "%s:%s:%s" % (call, outcome, re.sub(r"\d+", "N", detail.split(":")[0]))
    return "%s:%s" % (call, outcome)


def run_and_judge(call, path, out, page_choice):
    """run_child, with an output the readers judge turned into outcome "reopen" (a failure) or
    "own-count" (a note)."""
    outcome, detail, report = run_child(call, path, out, page_choice)
    if outcome == "ok":
        judgement = judge_output(path, out, report, call)
        if judgement:
            outcome, detail = judgement
    return outcome, detail, report


def shrink(data, call, page_choice, key, workdir, budget):
    end = time.monotonic() + budget
    chunk = len(data) // 2
    while chunk >= 16 and time.monotonic() < end:
        start = 0
        while start < len(data) and time.monotonic() < end:
            candidate = data[:start] + data[start + chunk:]
            path = os.path.join(workdir, "shrink.pdf")
            out = os.path.join(workdir, "shrink.out")
            with open(path, "wb") as f:
                f.write(candidate)
            if os.path.exists(out):
                os.unlink(out)
            outcome, detail, report = run_and_judge(call, path, out, page_choice)
            if candidate and failure_key(call, outcome, detail) == key:
                data = candidate
            else:
                start += chunk
        chunk //= 2
    return data


# ---------------------------------------------------------------------------------------------

def one_iteration(args, sources, iteration, seen, notes, lock):
    data, label, source, call, page_choice = make_mutant(sources, args.seed, iteration, args.calls)
    workdir = tempfile.mkdtemp(prefix="mutant-", dir=args.scratch)
    path = os.path.join(workdir, "mutant.pdf")
    out = os.path.join(workdir, "out.pdf")
    with open(path, "wb") as f:
        f.write(data)
    outcome, detail, report = run_and_judge(call, path, out, page_choice)
    record = None
    if outcome != "ok":
        key = failure_key(call, outcome, detail)
        tally = notes if outcome == "own-count" else seen
        with lock:
            count = tally.get(key, 0)
            tally[key] = count + 1
        if count < args.keep:
            small = data
            if outcome in ("signal", "error", "reopen") and not args.no_shrink:
                small = shrink(data, call, page_choice, key, workdir, args.shrink_seconds)
            digest = hashlib.sha1(small).hexdigest()[:10]
            name = "%s_%s" % (re.sub(r"[^A-Za-z0-9]+", "-", key), digest)
            repro = os.path.join(args.out, name + ".pdf")
            with open(repro, "wb") as f:
                f.write(small)
            record = {"key": key, "call": call, "outcome": outcome, "detail": detail, "mutation": label,
                      "source": source, "seed": args.seed, "iteration": iteration, "page_choice": page_choice,
                      "repro": repro, "original_size": len(data), "repro_size": len(small), "report": report}
            with open(os.path.join(args.out, name + ".json"), "w") as f:
                json.dump(record, f, indent=1)
    subprocess.run(["rm", "-rf", workdir])
    return call, outcome, record


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=20)
    parser.add_argument("--workers", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--start", type=int, default=0, help="first iteration number")
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "mutants"))
    parser.add_argument("--keep", type=int, default=2, help="repro files kept per failure kind")
    parser.add_argument("--shrink-seconds", type=float, default=90)
    parser.add_argument("--no-shrink", action="store_true")
    parser.add_argument("--sources", nargs="*", default=None, help="PDF files (default: bench and test data)")
    parser.add_argument("--replay", nargs=2, metavar=("FILE", "CALL"))
    parser.add_argument("--page-choice", type=int, default=0, help="the page number a replay draws its page from")
    parser.add_argument("--calls", nargs="+", choices=CALLS, default=CALLS, help="the calls tried (default: all)")
    parser.add_argument("--encrypted", type=int, default=12,
                        help="encrypted copies made by qpdf of the smallest sources, added to them (default 12)")
    args = parser.parse_args()

    if args.replay:
        with tempfile.TemporaryDirectory(prefix="replay-") as folder:
            outcome, detail, report = run_and_judge(args.replay[1], args.replay[0], os.path.join(folder, "out.pdf"),
                                                    args.page_choice)
        print(outcome, detail, json.dumps(report))
        return
    sources = args.sources or sorted(
        glob.glob(os.path.join(ROOT, "build", "bench-data", "pdfs", "*.pdf")) +
        glob.glob(os.path.join(ROOT, "build", "bench-data", "language", "pdfs", "*.pdf")) +
        glob.glob(os.path.join(ROOT, "build", "test-data", "**", "*.pdf"), recursive=True) +
        glob.glob(os.path.join(ROOT, "samples", "*.pdf")) + glob.glob(os.path.join(ROOT, "fuzz", "corpus", "*.pdf")))
    if not sources:
        sys.exit("no source documents: run scripts/setup.sh and scripts/fetch_bench_pdfs.sh")
    os.makedirs(args.out, exist_ok=True)
    args.scratch = tempfile.mkdtemp(prefix="mutation-campaign-")
    encrypted = encrypted_sources(sources, args.encrypted, args.scratch)
    sources = sources + encrypted
    print("sources: %d, %d of them encrypted copies" % (len(sources), len(encrypted)), flush=True)
    seen, notes, lock = {}, {}, threading.Lock()
    outcomes, per_call = {}, {}
    started = time.monotonic()
    end = started + args.minutes * 60
    iteration = args.start
    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        running = set()
        while time.monotonic() < end or running:
            while time.monotonic() < end and len(running) < args.workers:
                running.add(pool.submit(one_iteration, args, sources, iteration, seen, notes, lock))
                iteration += 1
            done, running = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                call, outcome, record = future.result()
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                per_call[call] = per_call.get(call, 0) + 1
                if record:
                    print("%s  %s  (%s, %s)  %s" % (record["key"], record["detail"][:100], record["source"],
                                                    record["mutation"], record["repro"]), flush=True)
    subprocess.run(["rm", "-rf", args.scratch])
    print("iterations %d..%d in %.1f minutes, outcomes %s" % (args.start, iteration - 1, (time.monotonic() - started) / 60,
                                                               json.dumps(outcomes, sort_keys=True)))
    print("calls %s" % json.dumps(per_call, sort_keys=True))
    print("failure kinds: %d" % sum(seen.values()))
    for key, count in sorted(seen.items()):
        print("  %-60s %d" % (key, count))
    # Only this module's reader counts fewer pages: not the readers' criterion, listed apart.
    print("notes (own count only): %d" % sum(notes.values()))
    for key, count in sorted(notes.items()):
        print("  %-60s %d" % (key, count))


if __name__ == "__main__":
    main()
