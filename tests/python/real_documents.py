"""Real PDFs from Debian documentation packages that scripts/setup.sh installs."""
import os

LIBTASN1_MANUAL = "/usr/share/doc/libtasn1-doc/libtasn1.pdf"  # pdfTeX, 36 letter pages
MIME_INFO_SPEC = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"  # pdfTeX, 17 pages


def real_pdf(path):
    assert os.path.exists(path), f"{path} is missing: run scripts/setup.sh"
    return path
