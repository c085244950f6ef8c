"""Storing a map of character codes to numbers compactly, as the generated font tables do."""


def split_into_runs(items, min_range_run):
    """Sorted (code, value) pairs as arithmetic runs of at least `min_range_run` entries (consecutive
    codes whose values also step by one) stored as (first code, last code, first value), and the
    rest as runs of consecutive codes (first code, count, first index) with one value each in the
    value list. Returns (ranges, value_runs, values)."""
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
        if j - i >= min_range_run:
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
