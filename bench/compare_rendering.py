#!/usr/bin/env python3
"""Page rendering through corvane_core (Document.render_page, on the PDFium layer built on
MuPDF) against poppler's pdftoppm and MuPDF's mutool draw, on the same pages in the same run.

Usage: python3 bench/compare_rendering.py [PDF ...]
Defaults to the files fetched by scripts/fetch_bench_pdfs.sh. Needs corvane_core importable
(build/release on PYTHONPATH). Every figure is the best of several runs in milliseconds, one
page per run, the document opened anew each time (render_page does so by design); the peers
run as processes writing PPM (no image compression), so their times include starting the
process. "beyond 1 px" is how much longer the whole page takes than a clip of one pixel (which
draws only its window and a margin around it). Ratios are peer time / our time. For like with
like (N pages in one process on one core), see compare_rendering_pages.py."""
import os
import sys
import tempfile

from bench_common import REPEATS, bench_pdfs, best_of, run_quietly

RUN_PAGES = 30


def render_pages(document, count, scale):
    for page in range(count):
        document.render_page(page, scale)  # each result dropped, as a caller saving pages would


def pick_pages(count):
    return sorted({0, min(10, count - 1), count // 2})


def main(paths):
    import corvane_core
    print(f"best of {REPEATS} runs; times in ms; ratio = peer / ours\n")
    print("| file | page | scale | ours | beyond 1 px | pdftoppm | mutool draw | pdftoppm / ours | mutool / ours | "
          "mutool / 1 px window |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    totals = {}
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "page")
        for path in paths:
            document = corvane_core.Document(path)
            for page in pick_pages(document.page_count()):
                for scale in (1, 2):
                    ours = best_of(lambda: document.render_page(page, float(scale)))
                    tiny = best_of(lambda: document.render_page(page, float(scale), (0, 0, 0.1, 0.1)))
                    dpi = str(72 * scale)
                    poppler = best_of(lambda: run_quietly(
                        ["pdftoppm", "-r", dpi, "-f", str(page + 1), "-l", str(page + 1), "-singlefile", path, out]))
                    mupdf = best_of(lambda: run_quietly(
                        ["mutool", "draw", "-q", "-r", dpi, "-o", out + ".ppm", path, str(page + 1)]))
                    for key, value in (("ours", ours), ("tiny", tiny), ("pdftoppm", poppler), ("mutool", mupdf)):
                        totals[(scale, key)] = totals.get((scale, key), 0.0) + value
                    print(f"| {os.path.basename(path)} | {page + 1} | {scale} | {ours:.1f} | {max(ours - tiny, 0):.1f} | "
                          f"{poppler:.1f} | {mupdf:.1f} | {poppler / ours:.2f} | {mupdf / ours:.2f} | "
                          f"{mupdf / tiny:.2f} |")
    print()
    for scale in (1, 2):
        ours, tiny = totals[(scale, "ours")], totals[(scale, "tiny")]
        print(f"scale {scale}, all pages: pdftoppm / ours {totals[(scale, 'pdftoppm')] / ours:.2f}, "
              f"mutool / ours {totals[(scale, 'mutool')] / ours:.2f}, "
              f"mutool / 1 px window {totals[(scale, 'mutool')] / tiny:.2f}")

    # Process start-up weighs on single pages: the first RUN_PAGES pages of each file in one
    # process for each peer, against as many render_page calls (each opening the file anew).
    print(f"\nfirst {RUN_PAGES} pages, one process per peer:\n")
    print("| file | scale | ours | pdftoppm | mutool draw | pdftoppm / ours | mutool / ours |")
    print("|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "page")
        for path in paths:
            document = corvane_core.Document(path)
            last = min(RUN_PAGES, document.page_count())
            for scale in (1, 2):
                dpi = str(72 * scale)
                ours = best_of(lambda: render_pages(document, last, float(scale)), 3)
                poppler = best_of(lambda: run_quietly(
                    ["pdftoppm", "-r", dpi, "-f", "1", "-l", str(last), path, out]), 3)
                mupdf = best_of(lambda: run_quietly(
                    ["mutool", "draw", "-q", "-r", dpi, "-o", out + "%d.ppm", path, f"1-{last}"]), 3)
                print(f"| {os.path.basename(path)} | {scale} | {ours:.0f} | {poppler:.0f} | {mupdf:.0f} | "
                      f"{poppler / ours:.2f} | {mupdf / ours:.2f} |")


if __name__ == "__main__":
    files = sys.argv[1:] or bench_pdfs()
    if not files:
        sys.exit("no PDFs: run scripts/fetch_bench_pdfs.sh or name files on the command line")
    main(files)
