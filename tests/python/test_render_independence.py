"""Document.render_page keeps pattern tiles, decoded images, display lists and glyphs between
renderings for speed; a rendering's pixels still depend only on the file, the page, the scale
and the window: renderings in one process give the pixels of each one done alone in a fresh
process."""
import os
import random
import subprocess
import sys
import zlib

import pytest

import corvane_core
from conftest import classic_file, stream

# Renders one page of a file in a process of its own and writes the samples to standard output.
RENDER_ALONE = r"""
import sys
import corvane_core
path, page, scale = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
clip = tuple(float(value) for value in sys.argv[4:8]) or None
image = corvane_core.Document(open(path, "rb").read()).render_page(page, scale, clip)
sys.stdout.buffer.write(image["samples"])
"""

CHECKER_CELL = b"1 0 0 rg 0 0 6 6 re f 0 0 1 rg 6 6 6 6 re f 0 g 0 0 m 12 12 l S"


def one_page(content, resources, objects=None, box=b"0 0 300 200"):
    """A page of the given content and resources; `objects` adds numbered objects (from 30)."""
    numbered = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [" + box + b"] /Resources << " + resources +
           b" >> /Contents 4 0 R >>",
        4: stream(b"", content),
    }
    numbered.update(objects or {})
    return classic_file(numbered, b"/Root 1 0 R")


def pattern_page(cell=CHECKER_CELL, area=b"20 20 260 160", cell_resources=b""):
    """A rectangle filled with a 12-point tiling pattern (always object 31) whose cell draws `cell`."""
    pattern = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 "
                     b"/Resources << " + cell_resources + b" >>", cell)
    return one_page(b"/Pattern cs /P1 scn " + area + b" re f", b"/Pattern << /P1 31 0 R >>",
                    {31: pattern, 32: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"})


def text_pattern_page():
    """A pattern whose cell shows a glyph, filling a square in the middle of the page."""
    return pattern_page(b"BT /F1 11 Tf 1 2 Td (g) Tj ET", b"120 60 60 60", b"/Font << /F1 32 0 R >>")


def devicen_image_page():
    """A 400 x 300 image in a two-colourant DeviceN space (gradients with noise), drawn 75 points
    wide: MuPDF decodes it at a quarter of its width for scale 1, at half for scale 1.5."""
    noise = random.Random(7)
    samples = bytes(value for y in range(300) for x in range(400)
                    for value in ((x * 255 // 400) ^ noise.randrange(64), (y * 255 // 300) ^ noise.randrange(64)))
    image = stream(b"/Type /XObject /Subtype /Image /Width 400 /Height 300 /BitsPerComponent 8 "
                   b"/ColorSpace [/DeviceN [/Cyan /Spot1] /DeviceCMYK 31 0 R] /Filter /FlateDecode",
                   zlib.compress(samples))
    tint = stream(b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                  b"{ 0.7 mul exch 0 exch 0 4 -1 roll }")
    return one_page(b"q 75 0 0 56 40 40 cm /Im1 Do Q", b"/XObject << /Im1 30 0 R >>", {30: image, 31: tint})


@pytest.fixture
def files(tmp_path):
    made = {
        "pattern": pattern_page(),
        # The same object numbers as "pattern", another cell.
        "other_pattern": pattern_page(b"0 1 0 rg 0 0 12 12 re f 1 1 0 rg 3 3 6 6 re f"),
        "text_pattern": text_pattern_page(),
        "devicen": devicen_image_page(),
    }
    paths = {}
    for name, data in made.items():
        paths[name] = str(tmp_path / (name + ".pdf"))
        with open(paths[name], "wb") as out:
            out.write(data)
    return paths


def render_alone(path, page, scale, clip):
    return subprocess.run([sys.executable, "-c", RENDER_ALONE, path, str(page), str(scale), *map(str, clip or ())],
                          capture_output=True, check=True, env=os.environ).stdout


def render_here(path, page, scale, clip):
    with open(path, "rb") as data:
        return corvane_core.Document(data.read()).render_page(page, scale, clip)["samples"]


def pixels_differing(a, b):
    return sum(1 for i in range(0, min(len(a), len(b)), 4) if a[i:i + 4] != b[i:i + 4])


WINDOW = (100, 50, 200, 150)


@pytest.mark.parametrize("sequence", [
    # A window that the pattern fill crosses (drawn whole instead), then the page.
    [("pattern", 0, 1.0, WINDOW), ("pattern", 0, 1.0, None), ("pattern", 0, 1.0, (10, 10, 120, 120))],
    # A window inside a pattern whose cell lies outside the window, then the page.
    [("text_pattern", 0, 1.0, WINDOW), ("text_pattern", 0, 1.0, None)],
    # An image drawn larger, then smaller, then a window of it.
    [("devicen", 0, 1.5, None), ("devicen", 0, 1.0, None), ("devicen", 0, 1.0, (30, 30, 130, 110))],
    [("devicen", 0, 1.0, None), ("devicen", 0, 1.5, None), ("devicen", 0, 2.0, None), ("devicen", 0, 1.0, None)],
    # Two files whose patterns have the same object number, in both orders and scales.
    [("pattern", 0, 1.0, None), ("other_pattern", 0, 1.0, None), ("pattern", 0, 1.0, WINDOW)],
    [("other_pattern", 0, 2.0, None), ("pattern", 0, 2.0, None), ("other_pattern", 0, 2.0, WINDOW)],
], ids=["pattern-window-then-page", "pattern-cell-outside-window", "image-larger-then-smaller",
        "image-scales-back", "pattern-files-a-then-b", "pattern-files-b-then-a"])
def test_renderings_in_one_process_equal_each_alone(files, sequence):
    for step, (name, page, scale, clip) in enumerate(sequence):
        here = render_here(files[name], page, scale, clip)
        alone = render_alone(files[name], page, scale, clip)
        assert len(here) == len(alone)
        assert pixels_differing(here, alone) == 0, (step, name, scale, clip)


def cut(samples, width, x0, y0, x1, y1):
    return b"".join(samples[(y * width + x0) * 4:(y * width + x1) * 4] for y in range(y0, y1))


def dark_pixels(samples):
    return sum(1 for value in samples[0::4] if value < 128)


@pytest.mark.parametrize("name, clip", [
    ("pattern", WINDOW),                # the fill crosses every edge of the window
    ("pattern", (0, 0, 300, 30)),
    ("text_pattern", WINDOW),           # the fill inside the window, its cell's glyph far outside it
    ("text_pattern", (130, 70, 170, 110)),
])
def test_a_window_is_the_cut_of_the_page_drawn_alone(files, name, clip):
    page = render_alone(files[name], 0, 1.0, None)
    window = render_alone(files[name], 0, 1.0, clip)
    expected = cut(page, 300, *clip)
    assert dark_pixels(expected) > 100
    assert pixels_differing(window, expected) == 0


def read_ppm(data):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255"
    return int(fields[1]), int(fields[2]), fields[4]


@pytest.mark.parametrize("name, scale", [("pattern", 1.0), ("other_pattern", 2.0), ("text_pattern", 1.0)])
def test_a_pattern_page_has_the_pixels_mutool_draws(files, name, scale):
    ppm = subprocess.run(["mutool", "draw", "-q", "-F", "ppm", "-o", "-", "-r", str(72 * scale), files[name], "1"],
                         capture_output=True, check=True).stdout
    width, height, rgb = read_ppm(ppm)
    ours = render_alone(files[name], 0, scale, None)
    assert len(ours) == width * height * 4
    differing = sum(1 for i in range(width * height) if ours[4 * i:4 * i + 3] != rgb[3 * i:3 * i + 3])
    assert differing == 0
