"""Table shapes of the test server's bench mode: the columns of bench.t
and a cycle of pre-encoded row payloads that the server repeats until it
has sent the rows asked for.

  mixed       int, varchar, double, text with quotes (the rows benchmark)
  realistic   int key, varchar with quotes and backslashes, datetime,
              decimal, text with UTF-8, 48 random bytes
  ints        four int columns
  ascii       int and ASCII text with nothing to escape
  blob1k      int and 1 KiB of random bytes
  blob1m      int and 1 MiB of random bytes
  keyed       the columns of mixed, unique ids in key order, every row of
              one width (vexdb_bench_keyed): a table read in key ranges
"""
import random

import vexdb_wire as wire

SHAPES = ("mixed", "realistic", "ints", "ascii", "blob1k", "blob1m", "keyed")


def _mixed(j):
    return [str(j).encode(), ("name-%03d-%s" % (j, "x" * (j % 40))).encode(),
            ("%d.25" % (j * 7)).encode(),
            None if j % 10 == 0 else ("note %d with 'quote' and \\ backslash" % j).encode()]


def _realistic(j, rng):
    return [str(j).encode(), ("O'Brien \\ %d \"q\" %s" % (j, "n" * (j % 24))).encode(),
            ("2026-%02d-%02d 12:%02d:%02d" % (j % 12 + 1, j % 28 + 1, j % 60, j * 7 % 60)).encode(),
            ("%d.%02d" % (j * 37, j % 100)).encode(),
            ("Gr\u00fc\u00dfe aus K\u00f6ln \u2014 \u6771\u4eac %d %s" % (j, "w" * (j % 50))).encode(),
            rng.randbytes(48)]


def columns(shape):
    """(name, type) pairs of bench.t in this shape."""
    return {
        "mixed": [("id", "int(11)"), ("name", "varchar(64)"), ("value", "double"),
                  ("note", "text")],
        "keyed": [("id", "int(11)"), ("name", "varchar(64)"), ("value", "double"),
                  ("note", "text")],
        "realistic": [("id", "int(11)"), ("name", "varchar(96)"), ("at", "datetime"),
                      ("amount", "decimal(12,2)"), ("note", "text"), ("raw", "varbinary(48)")],
        "ints": [("id", "int(11)"), ("a", "int(11)"), ("b", "int(11)"), ("c", "int(11)")],
        "ascii": [("id", "int(11)"), ("title", "varchar(128)"), ("body", "text")],
        "blob1k": [("id", "int(11)"), ("data", "blob")],
        "blob1m": [("id", "int(11)"), ("data", "longblob")],
    }[shape]


def rows(shape):
    """The cycle of row payloads: 256 rows, so that the sequence numbers of
    a repeated cycle stay in step (the large shapes repeat fewer distinct
    values inside it)."""
    rng = random.Random(14)
    if shape in ("mixed", "keyed"):
        values = [_mixed(j) for j in range(256)]
    elif shape == "realistic":
        values = [_realistic(j, rng) for j in range(256)]
    elif shape == "ints":
        values = [[str(j * k + 1000000).encode() for k in (1, 3, 7, 11)] for j in range(256)]
    elif shape == "ascii":
        values = [[str(j).encode(), ("Plain title number %d of the list" % j).encode(),
                   ("Body text of row %d, nothing in it to escape at all. " % j * 3).encode()]
                  for j in range(256)]
    elif shape == "blob1k":
        blobs = [rng.randbytes(1024) for _ in range(64)]
        values = [[str(j).encode(), blobs[j % 64]] for j in range(256)]
    else:
        blobs = [rng.randbytes(1 << 20) for _ in range(4)]
        return [wire.text_row([str(j).encode(), blobs[j % 4]]) for j in range(256)]
    return [wire.text_row(v) for v in values]
