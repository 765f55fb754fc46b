"""Rows stored as INSERT IGNORE and REPLACE store them: a row whose primary
or unique key values are those of a row already there is left out
(IGNORE) or takes that row's place (REPLACE, which also removes any other
row it collides with).  A plain INSERT appends without looking.

Key values are compared as the stored bytes, a key prefix as that many
bytes; a key holding NULL collides with nothing.  The key maps of a table
are kept between statements while its list of rows is only appended to
here, so that a dump of one REPLACE per row is not read again for each.
"""

import weakref

_MAPS = weakref.WeakKeyDictionary()  # table -> (rows list, row count, key maps)


def _unique_keys(table):
    """For each primary or unique key: [(column position, prefix length)]."""
    names = [c.name.lower() for c in table.columns]
    keys = []
    for key in table.keys:
        if key.kind not in ("PRIMARY", "UNIQUE"):
            continue
        if all(name.lower() in names for name, _ in key.columns):
            keys.append([(names.index(name.lower()), sub) for name, sub in key.columns])
    return keys


def _value(row, parts):
    values = []
    for pos, sub in parts:
        v = row[pos]
        if v is None:
            return None
        values.append(v[:sub] if sub else v)
    return tuple(values)


def _maps(table, keys):
    cached = _MAPS.get(table)
    if cached is not None and cached[0] is table.rows and cached[1] == len(table.rows):
        return cached[2]
    maps = [{} for _ in keys]
    for i, row in enumerate(table.rows):
        for parts, found in zip(keys, maps):
            value = _value(row, parts)
            if value is not None:
                found.setdefault(value, i)
    return maps


def store_rows(table, rows, mode):
    """Stores rows (full rows of the table) as mode INSERT, IGNORE or
    REPLACE does; returns the affected-rows count the server reports."""
    keys = _unique_keys(table) if mode != "INSERT" else []
    if not keys:
        table.rows.extend(rows)
        return len(rows)
    maps = _maps(table, keys)
    affected = 0
    for row in rows:
        values = [_value(row, parts) for parts in keys]
        hits = sorted({found[v] for v, found in zip(values, maps) if v is not None and v in found})
        if hits and mode == "IGNORE":
            continue
        if not hits:
            for v, found in zip(values, maps):
                if v is not None:
                    found[v] = len(table.rows)
            table.rows.append(row)
            affected += 1
            continue
        affected += 1 + len(hits)
        if len(hits) == 1:
            old = table.rows[hits[0]]
            for parts, v, found in zip(keys, values, maps):
                gone = _value(old, parts)
                if gone is not None and found.get(gone) == hits[0]:
                    del found[gone]
                if v is not None:
                    found[v] = hits[0]
            table.rows[hits[0]] = row
            continue
        table.rows[hits[0]] = row
        for extra in reversed(hits[1:]):
            del table.rows[extra]
        _MAPS.pop(table, None)
        maps = _maps(table, keys)
    _MAPS[table] = (table.rows, len(table.rows), maps)
    return affected
