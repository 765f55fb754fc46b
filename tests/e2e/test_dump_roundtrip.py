"""Round trip: a dump replayed into a fresh test server and dumped again
gives the same bytes.  The catalog is the demo catalog plus a table whose
values are the hard cases of escaping: every byte value 0-255 in a BLOB,
text with quotes, backslashes, NUL, newline and control-Z, four-byte UTF-8
text, NULLs and large DECIMALs.  Also run for the one-INSERT-per-row form,
--hex-blob and --compatible=ansi.
"""
import copy
import json
import unittest

from dump_cases import DEMO_CATALOG, HomeTestCase, round_trip, table
from harness import TestServer

EVERY_BYTE = bytes(range(256)).hex()


def round_trip_catalog():
    with open(DEMO_CATALOG, encoding="utf-8") as f:
        catalog = json.load(f)
    catalog = copy.deepcopy(catalog)
    catalog["databases"].append({"name": "hard", "charset": "utf8mb4", "tables": [
        table("cases", [
            {"name": "id", "type": "int(11)", "nullable": False},
            {"name": "raw", "type": "blob"},
            {"name": "txt", "type": "text"},
            {"name": "big", "type": "decimal(65,30)"},
        ], [
            [1, {"hex": EVERY_BYTE}, {"hex": "27225c000a1a0d"}, "12345678901234567890123456789012345"
             ".123456789012345678901234567890"],
            [2, {"hex": ""}, "It's \"quoted\" \\ and \\\\ twice", "-0.000000000000000000000000000001"],
            [3, None, "emoji 😀 and 𝄞 and ✓", None],
            [4, {"hex": "5c6e"}, "", "99999999999999999999999999999999999.999999999999999999999999999999"],
        ], keys=[{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
            charset="utf8mb4"),
    ]})
    return catalog


DATABASES = ["--databases", "shop", "library", "metrics", "hard"]
VARIANTS = [
    ("default options", []),
    ("--skip-extended-insert", ["--skip-extended-insert"]),
    ("--hex-blob", ["--hex-blob"]),
    ("--compatible=ansi", ["--compatible=ansi"]),
]


class RoundTripTest(HomeTestCase):
    def test_dump_replay_dump_gives_the_same_bytes(self):
        catalog = round_trip_catalog()
        with TestServer(catalog=catalog) as source:
            for name, options in VARIANTS:
                with self.subTest(name):
                    first, _ = round_trip(self, catalog, options + DATABASES, self.home, source)
                    self.assertIn(b"INSERT INTO", first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
