"""The one stored form of the CMap tables compiled into the engine (fonts/cmap_tables.h), shared
by the generators of both sets: scripts/generate_font_tables.py (the built-in to-Unicode maps)
and scripts/generate_predefined_cmaps.py (the predefined CMaps of codes to CIDs).

A CMap is given as its map (code -> tuple of values) as the generator read it from its source.
write_cmap_tables() stores it, against the base among its candidates that makes the stored form
smallest: the codes it leaves out of the base, runs of codes with consecutive values as ranges,
other one-value codes as runs of codes with one 16-bit value each (a code whose value is larger is
a range of its own), and codes with any other number of values as sequences in a pool. Every
stored form is then expanded here exactly as fonts/cmap_tables.cpp expands it and compared with
the map it was made from; a mismatch stops the generator before anything is written.
"""

import sys

MAX_CODE = 0x7FFFFFFF  # codes and values are int32 in the engine's maps
MAX_LIST_VALUE = 0xFFFF  # the value lists are uint16_t
MAX_FIELD = 0xFFFFFFFF  # the fields of ranges, value runs and sequences are uint32_t
# A run of consecutive codes with consecutive values at least this long is stored as a range;
# shorter runs go into the value lists, where each code costs one 16-bit number.
MIN_RANGE_RUN = 3
# The longest chain of bases the engine follows (kMaxCMapTableBaseDepth in fonts/cmap_tables.h):
# a CMap whose chain would be longer is stored against a shorter one.
MAX_BASE_DEPTH = 8


def fail(message):
    sys.stderr.write("cmap_tables: " + message + "\n")
    sys.exit(1)


def split_into_runs(items):
    """Sorted (code, value) pairs as arithmetic runs (consecutive codes whose values also step by
    one) stored as (first code, last code, first value), and the rest as runs of consecutive codes
    (first code, count, first index) with one value each in the value list. A run becomes a range
    when it is at least MIN_RANGE_RUN long or when its values do not fit the value list. Returns
    (ranges, value_runs, values)."""
    ranges, value_runs, values = [], [], []
    pending = []  # consecutive codes not yet stored: (code, value)

    def flush():
        if pending:
            value_runs.append((pending[0][0], len(pending), len(values)))
            values.extend(value for _, value in pending)
            pending.clear()

    i = 0
    while i < len(items):
        code, value = items[i]
        j = i + 1
        while j < len(items) and items[j][0] == code + (j - i) and items[j][1] == value + (j - i):
            j += 1
        # The run's values rise, so its last one is its largest.
        if j - i >= MIN_RANGE_RUN or items[j - 1][1] > MAX_LIST_VALUE:
            flush()
            ranges.append((code, items[j - 1][0], value))
        else:
            for k in range(i, j):
                if pending and pending[-1][0] + 1 != items[k][0]:
                    flush()
                pending.append(items[k])
        i = j
    flush()
    return ranges, value_runs, values


def store(entries, base_entries):
    """The stored form of `entries` over the map of a base ({} for none)."""
    changed = {code: values for code, values in entries.items() if base_entries.get(code) != values}
    singles = sorted((code, values[0]) for code, values in changed.items() if len(values) == 1)
    ranges, value_runs, values = split_into_runs(singles)
    sequences, pool = [], []
    for code, sequence in sorted((c, v) for c, v in changed.items() if len(v) != 1):
        sequences.append((code, len(pool)))
        pool.append(len(sequence))
        pool.extend(sequence)
    return {"removed": sorted(code for code in base_entries if code not in entries), "ranges": ranges,
            "value_runs": value_runs, "values": values, "sequences": sequences, "pool": pool}


def stored_size(stored):
    """Bytes of the stored arrays, by the sizes of their C++ types."""
    return (4 * len(stored["removed"]) + 12 * len(stored["ranges"]) + 12 * len(stored["value_runs"])
            + 2 * len(stored["values"]) + 8 * len(stored["sequences"]) + 4 * len(stored["pool"]))


def expand(stored, base_entries):
    """The expansion expand_cmap_table performs (fonts/cmap_tables.cpp)."""
    result = dict(base_entries)
    for code in stored["removed"]:
        if code <= MAX_CODE:
            result.pop(code, None)
    for low, high, out in stored["ranges"]:
        for code in range(low, min(high, MAX_CODE) + 1):
            value = out + (code - low)
            if value > MAX_CODE:
                break
            result[code] = (value,)
    values = stored["values"]
    for low, count, first in stored["value_runs"]:
        if first + count > len(values):
            continue
        for k in range(count):
            if low + k > MAX_CODE:
                break
            result[low + k] = (values[first + k],)
    pool = stored["pool"]
    for code, index in stored["sequences"]:
        if code > MAX_CODE or index >= len(pool):
            continue
        length = pool[index]
        if length <= 0 or index + length + 1 > len(pool):
            continue
        result[code] = tuple(pool[index + 1:index + 1 + length])
    return result


def check_types(name, stored):
    """Every stored number fits the C++ type of its array."""
    fields = [n for key in ("removed", "ranges", "value_runs", "sequences") for item in stored[key]
              for n in (item if isinstance(item, tuple) else (item,))]
    if any(n < 0 or n > MAX_FIELD for n in fields):
        fail("%s stores a number outside uint32_t" % name)
    if any(v < 0 or v > MAX_LIST_VALUE for v in stored["values"]):
        fail("%s stores a listed value outside uint16_t" % name)
    if any(v < -0x80000000 or v > 0x7FFFFFFF for v in stored["pool"]):
        fail("%s stores a sequence value outside int32_t" % name)


def format_cells(cells, per_line):
    return ["    " + ", ".join(cells[k:k + per_line]) + "," for k in range(0, len(cells), per_line)]


def write_array(ctype, ident, items, per_line, cell_format=None):
    if not items:
        return []
    if cell_format is None:
        cells = ["{" + ", ".join(str(v) for v in item) + "}" if isinstance(item, tuple) else str(item)
                 for item in items]
    else:
        cells = [cell_format % item for item in items]
    return ["constexpr %s %s[] = {" % (ctype, ident)] + format_cells(cells, per_line) + ["};"]


def write_table(ident, table, base, stored):
    codespaces = [tuple(cs) for cs in table["codespaces"]]
    lines = []
    lines += write_array("CorCodeSpaceRange", ident + "_codespaces", codespaces, 4,
                         "{%d, 0x%X, 0x%X}")
    lines += write_array("uint32_t", ident + "_removed", stored["removed"], 12)
    lines += write_array("CorCMapRange", ident + "_ranges", stored["ranges"], 6)
    lines += write_array("CorCMapValueRun", ident + "_value_runs", stored["value_runs"], 6)
    lines += write_array("uint16_t", ident + "_values", stored["values"], 16)
    lines += write_array("CorCMapSequence", ident + "_sequences", stored["sequences"], 8)
    lines += write_array("int32_t", ident + "_pool", stored["pool"], 16)

    def span(field, items):
        return "    .%s = %s," % (field, ident + "_" + field if items else "{}")

    lines += [
        "constexpr CorCMapTable %s = {" % ident,
        '    .name = "%s",' % table["name"],
        '    .base = "%s",' % base,
        '    .collection = "%s",' % table["collection"],
        "    .wmode = %d," % table["wmode"],
        span("codespaces", codespaces),
        span("removed", stored["removed"]),
        span("ranges", stored["ranges"]),
        span("value_runs", stored["value_runs"]),
        span("values", stored["values"]),
        span("sequences", stored["sequences"]),
        span("pool", stored["pool"]),
        "};",
    ]
    return lines


def identifier(prefix, name):
    return prefix + "".join(c if c.isalnum() else "_" for c in name)


def write_cmap_tables(groups, index_file, index_comment, set_name, count_name, ident_prefix, rerun_note):
    """Stores one set of CMaps. `groups` lists (file name, comment, tables), each table a dict with
    name, collection, wmode, codespaces ((bytes, low, high) each), entries (code -> tuple of
    values) and candidates (names of tables earlier in the set it may be stored against). Returns
    the text of every file, the index last: it includes the others and holds the set's rows."""
    files = {}
    rows = []
    entries_of = {}
    depth_of = {}  # how many bases below each CMap stored so far
    index = [rerun_note, index_comment]
    for file_name, comment, tables in groups:
        lines = [rerun_note, comment]
        for table in tables:
            name, entries = table["name"], table["entries"]
            if name in entries_of:
                fail("%s is stored twice" % name)
            best_base, best = "", store(entries, {})
            for candidate in table.get("candidates", ()):
                if candidate not in entries_of:
                    fail("%s is stored against %s, which is not stored before it" % (name, candidate))
                if depth_of[candidate] >= MAX_BASE_DEPTH:
                    continue
                form = store(entries, entries_of[candidate])
                if stored_size(form) < stored_size(best):
                    best_base, best = candidate, form
            if expand(best, entries_of[best_base] if best_base else {}) != entries:
                fail("the stored form of %s does not expand to its source" % name)
            check_types(name, best)
            entries_of[name] = entries
            depth_of[name] = depth_of[best_base] + 1 if best_base else 0
            ident = identifier(ident_prefix, name)
            lines += write_table(ident, table, best_base, best)
            rows.append('    {"%s", &%s},' % (name, ident))
        files[file_name] = "\n".join(lines) + "\n"
        index.append('#include "fonts/generated/%s"' % file_name)
    index.append("static_assert(%s == %d, \"the set holds %d CMaps\");" % (count_name, len(rows), len(rows)))
    index.append("const std::array<CorCMapTableRow, %s> %s = {{" % (count_name, set_name))
    index += rows
    index.append("}};")
    files[index_file] = "\n".join(index) + "\n"
    return files
