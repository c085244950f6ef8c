"""Where two independent readers put a page's words, and whether this module puts its characters
there too: `pdftotext -bbox` word boxes are the reference, kept only where `mutool draw -F stext`
reads the same word at the same place (so that a quirk of one reader is not held against us)."""
import html
import re
import subprocess
import unicodedata

# Two readers "agree" on a word, and we agree with them, when the word's left and right edges
# lie within this many points (glyph advances rounded differently, a space's width at the edge).
EDGE_TOLERANCE = 1.0


def normal(text):
    """Compared after NFKC without white space: readers expand ligatures and join marks differently."""
    return "".join(unicodedata.normalize("NFKC", text).split())


def pdftotext_words(path, page):
    """(text, x0, y0, x1, y1) of every word pdftotext reads on a 0-based page, from the top left."""
    page_html = subprocess.run(["pdftotext", "-q", "-bbox", "-f", str(page + 1), "-l", str(page + 1), path, "-"],
                               capture_output=True, check=True).stdout.decode("utf-8", "replace")
    words = []
    for match in re.finditer(r'<word xMin="([^"]+)" yMin="([^"]+)" xMax="([^"]+)" yMax="([^"]+)">([^<]*)</word>',
                             page_html):
        words.append((html.unescape(match.group(5)),) + tuple(float(v) for v in match.groups()[:4]))
    return words


def mutool_chars(path, page):
    """(c, x0, y0, x1, y1, line) of every character mutool reads on a 0-based page."""
    xml = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", path, str(page + 1)],
                         capture_output=True, check=True).stdout.decode("utf-8", "replace")
    chars = []
    for line_number, line in enumerate(re.findall(r"<line .*?</line>", xml, re.S)):
        for quad, c in re.findall(r'<char quad="([^"]+)"[^>]* c="([^"]*)"', line):
            xs = [float(v) for v in quad.split()[0::2]]
            ys = [float(v) for v in quad.split()[1::2]]
            chars.append((html.unescape(c), min(xs), min(ys), max(xs), max(ys), line_number))
    return chars


def our_chars(document, page):
    """(c, x0, y0, x1, y1, line) of every character of get_rawdict."""
    chars = []
    line_number = 0
    for block in document.get_rawdict(page)["blocks"]:
        for line in block.get("lines", []):
            for span in line["spans"]:
                for char in span["chars"]:
                    chars.append((char["c"],) + tuple(char["bbox"]) + (line_number,))
            line_number += 1
    return chars


def chars_in_word(chars, word):
    """The characters whose centre lies inside the word's box (widened by the tolerance)."""
    _, x0, y0, x1, y1 = word
    return [c for c in chars if x0 - EDGE_TOLERANCE <= (c[1] + c[3]) / 2 <= x1 + EDGE_TOLERANCE
            and y0 <= (c[2] + c[4]) / 2 <= y1 and not c[0].isspace()]


def reads_word(chars, word):
    """Whether the characters read the word at its place: as many of them, the same edges."""
    found = chars_in_word(chars, word)
    # As many characters, in any order: readers order right-to-left words and the parts of
    # ligatures drawn at one place differently, and tell the symbols of fonts that map none to
    # Unicode apart differently. What is checked is where the glyphs are.
    if not found or len(normal("".join(c[0] for c in found))) != len(normal(word[0])):
        return False
    return (abs(min(c[1] for c in found) - word[1]) <= EDGE_TOLERANCE
            and abs(max(c[3] for c in found) - word[3]) <= EDGE_TOLERANCE)


def disagreements(document, path, page, confirmed_by_mutool=True):
    """The pdftotext words of the page that this module does not read alike, with the number of
    words checked: those that mutool reads alike too, or every word when confirmed_by_mutool is
    false (small pages built to show one thing, whose fonts mutool may read its own way)."""
    mutool = mutool_chars(path, page) if confirmed_by_mutool else None
    ours = our_chars(document, page)
    checked = [word for word in pdftotext_words(path, page)
               if normal(word[0]) and (mutool is None or reads_word(mutool, word))]
    return [word for word in checked if not reads_word(ours, word)], len(checked)
