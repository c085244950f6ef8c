#!/usr/bin/python3
"""Writes the substitute font files resources/fonts/urw/*.cff: the bare CFF programs of the URW
base 35 fonts (Debian package fonts-urw-base35), copied byte for byte out of the 'CFF ' table of
each OpenType file. The files are produced at set-up time and never committed (they carry their
own licence); resources/fonts/urw/ is ignored by git.

Usage: /usr/bin/python3 scripts/extract_urw_cff.py [SOURCE_DIR [DEST_DIR]]
Defaults: /usr/share/fonts/opentype/urw-base35 and <repository>/resources/fonts/urw.
Runs again safely: every file is rewritten from its source.
"""

import os
import sys

from fontTools.ttLib import TTFont

DEFAULT_SOURCE = "/usr/share/fonts/opentype/urw-base35"

# Substitute file name -> OpenType file of the package.
FILES = {
    "StandardSymbolsPS.cff": "StandardSymbolsPS.otf",
    "Dingbats.cff": "D050000L.otf",
    "NimbusMonoPS-Regular.cff": "NimbusMonoPS-Regular.otf",
    "NimbusMonoPS-Bold.cff": "NimbusMonoPS-Bold.otf",
    "NimbusMonoPS-Italic.cff": "NimbusMonoPS-Italic.otf",
    "NimbusMonoPS-BoldItalic.cff": "NimbusMonoPS-BoldItalic.otf",
    "NimbusRoman-Regular.cff": "NimbusRoman-Regular.otf",
    "NimbusRoman-Bold.cff": "NimbusRoman-Bold.otf",
    "NimbusRoman-Italic.cff": "NimbusRoman-Italic.otf",
    "NimbusRoman-BoldItalic.cff": "NimbusRoman-BoldItalic.otf",
    "NimbusSans-Regular.cff": "NimbusSans-Regular.otf",
    "NimbusSans-Bold.cff": "NimbusSans-Bold.otf",
    "NimbusSans-Italic.cff": "NimbusSans-Italic.otf",
    "NimbusSans-BoldItalic.cff": "NimbusSans-BoldItalic.otf",
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SOURCE
    dest = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "resources", "fonts", "urw")
    os.makedirs(dest, exist_ok=True)
    for cff_name, otf_name in sorted(FILES.items()):
        otf_path = os.path.join(source, otf_name)
        if not os.path.isfile(otf_path):
            sys.stderr.write("extract_urw_cff: missing %s (install fonts-urw-base35)\n" % otf_path)
            return 1
        font = TTFont(otf_path, lazy=True)
        if "CFF " not in font.reader:
            sys.stderr.write("extract_urw_cff: %s has no CFF table\n" % otf_path)
            return 1
        data = font.reader["CFF "]
        font.close()
        # A bare CFF program starts with major version 1 and its header size.
        if len(data) < 4 or data[0] != 1:
            sys.stderr.write("extract_urw_cff: %s holds no CFF 1 program\n" % otf_path)
            return 1
        out_path = os.path.join(dest, cff_name)
        temp_path = out_path + ".tmp"
        with open(temp_path, "wb") as out:
            out.write(data)
        os.replace(temp_path, out_path)
    print("extract_urw_cff: wrote %d files to %s" % (len(FILES), dest))
    return 0


if __name__ == "__main__":
    sys.exit(main())
