"""Writes small PDF files: objects, streams, page trees, classic cross-reference tables,
cross-reference streams with object streams, and incremental updates. Used by the sample and
seed generator and by the Python tests."""
import zlib


def obj(number, body):
    return b"%d 0 obj\n" % number + body + b"\nendobj\n"


def stream(dict_entries, data):
    return b"<< " + dict_entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def classic_file(objects, trailer, header=b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", prev=None):
    out = bytearray(header)
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += obj(number, body)
    size = max(offsets) + 1
    xref_at = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[n]) if n in offsets else b"0000000000 00000 f \n"
    extra = b" /Prev %d" % prev if prev is not None else b""
    out += b"trailer\n<< /Size %d %s%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, extra, xref_at)
    return bytes(out)


def append_update(base, objects):
    """An incremental update that replaces `objects`, with a /Prev link to the base's table."""
    out = bytearray(base)
    entries = b"xref\n0 1\n0000000000 65535 f \n"
    for number, body in sorted(objects.items()):
        entries += b"%d 1\n%010d 00000 n \n" % (number, len(out))
        out += obj(number, body)
    xref_at = len(out)
    prev = int(base[base.rindex(b"startxref") + 9:].split()[0])  # a table or a cross-reference stream
    size = max(max(objects) + 1, 12)
    out += entries + b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, xref_at)
    return bytes(out)


def page_tree(pages, fonts=b"<< /F1 3 0 R >>"):
    """Catalog 1, page tree 2, font 3, then a page and its content per entry of `pages`:
    (box entries, text)."""
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    kids = []
    for i, (boxes, text) in enumerate(pages):
        page, content = 10 + 2 * i, 11 + 2 * i
        kids.append(b"%d 0 R" % page)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R " + boxes + b" /Resources << /Font " + fonts +
                         b" >> /Contents %d 0 R >>" % content)
        ops = b"BT /F1 14 Tf 72 720 Td 16 TL"
        for line in text.split(b"\n"):
            ops += b" (" + line + b") Tj T*"
        objects[content] = stream(b"/Filter /FlateDecode", zlib.compress(ops + b" ET"))
    objects[2] = (b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d /MediaBox [0 0 612 792] >>"
                  % len(pages))
    return objects


def xref_stream_file(objects, compressed, root, object_stream=90, xref=91):
    """Objects at offsets plus members of one object stream (number `object_stream`), indexed by
    a PNG-predicted cross-reference stream (number `xref`)."""
    out = bytearray(b"%PDF-1.7\n")
    head, body = b"", b""
    for number, text in sorted(compressed.items()):
        head += b"%d %d " % (number, len(body))
        body += text + b"\n"
    objects = dict(objects)
    objects[object_stream] = stream(b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(compressed), len(head)),
                         zlib.compress(head + body))
    offsets = {}
    for number, text in sorted(objects.items()):
        offsets[number] = len(out)
        out += obj(number, text)
    size = max([xref] + list(objects) + list(compressed)) + 1
    xref_at = len(out)
    members = sorted(compressed)
    rows = b""
    for n in range(size):
        if n in offsets:
            row = bytes([1]) + offsets[n].to_bytes(4, "big") + b"\0\0"
        elif n == xref:
            row = bytes([1]) + xref_at.to_bytes(4, "big") + b"\0\0"
        elif n in compressed:
            row = bytes([2]) + object_stream.to_bytes(4, "big") + members.index(n).to_bytes(2, "big")
        else:
            row = bytes(7)
        rows += b"\x00" + row  # PNG "None" filter byte per row
    out += obj(xref, stream(b"/Type /XRef /Size %d /W [1 4 2] /Root %d 0 R /Filter /FlateDecode "
                          b"/DecodeParms << /Predictor 12 /Columns 7 >>" % (size, root), zlib.compress(rows)))
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def append_packed_update(base, objects, compressed, objstm=80, xref=81, compress=True):
    """An incremental update of `base` with `objects` at offsets and `compressed` ones in object
    stream `objstm` (Flate-compressed, or plain so that its members can be read in its data),
    indexed by a cross-reference stream `xref` that links to the base's newest section."""
    out = bytearray(base)
    head, body = b"", b""
    for number, text in sorted(compressed.items()):
        head += b"%d %d " % (number, len(body))
        body += text + b"\n"
    data = head + body
    objects = dict(objects)
    objects[objstm] = stream(b"/Type /ObjStm /N %d /First %d" % (len(compressed), len(head)) +
                             (b" /Filter /FlateDecode" if compress else b""), zlib.compress(data) if compress else data)
    entries = {}
    for number, text in sorted(objects.items()):
        entries[number] = (1, len(out), 0)
        out += obj(number, text)
    for index, number in enumerate(sorted(compressed)):
        entries[number] = (2, objstm, index)
    xref_at = len(out)
    entries[xref] = (1, xref_at, 0)
    rows, index = b"", b""
    for number in sorted(entries):
        kind, field, place = entries[number]
        rows += bytes([kind]) + field.to_bytes(4, "big") + place.to_bytes(2, "big")
        index += b"%d 1 " % number
    prev = int(base[base.rindex(b"startxref") + 9:].split()[0])
    out += obj(xref, stream(b"/Type /XRef /Size %d /W [1 4 2] /Index [%s] /Root 1 0 R /Prev %d"
                            % (max(entries) + 1, index, prev), rows))
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)
