"""What the comparison scripts of bench/ share: where the fetched documents are, timing by best
of several runs, running a peer quietly and pinning a process to the first cores."""
import glob
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPEATS = 5
# scripts/fetch_bench_pdfs.sh fills the first folder, scripts/fetch_language_pdfs.sh the second.
BENCH_PDFS = os.path.join(ROOT, "build", "bench-data", "pdfs")
LANGUAGE_PDFS = os.path.join(ROOT, "build", "bench-data", "language", "pdfs")


def bench_pdfs(folder=BENCH_PDFS, pattern="*.pdf"):
    return sorted(glob.glob(os.path.join(folder, pattern)))


def best_of(function, repeats=REPEATS):
    """The best of `repeats` calls of `function`, in milliseconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best * 1000.0


def run_quietly(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pinned(command, cpus=None):
    """`command` pinned to the first `cpus` cores (unpinned when cpus is None)."""
    return command if not cpus else ["taskset", "-c", f"0-{cpus - 1}"] + command


def run_python(script, arguments, cpus=None, with_errors=False):
    """Runs `script` in a fresh interpreter (this one's executable) and returns what it printed
    (with `with_errors`, its standard output and its standard error)."""
    command = pinned([sys.executable, "-c", script] + [str(a) for a in arguments], cpus)
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return (result.stdout, result.stderr) if with_errors else result.stdout


def core_counts():
    """1, 2, 4, ... up to the machine's core count: the steps of a thread-scaling table."""
    cores = os.cpu_count() or 1
    return [n for n in (1, 2, 4, 8, 16, 32, 64) if n <= cores]
