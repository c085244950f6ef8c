"""Prints the page count and the text of every page of a PDF through corvane_core."""
import sys

import corvane_core


def main(path):
    document = corvane_core.Document(path)
    print(f"{path}: {document.page_count()} page(s)")
    for index in range(document.page_count()):
        print(f"--- page {index + 1} ---")
        print(document.get_text_plain(index), end="")


if __name__ == "__main__":
    main(sys.argv[1])
