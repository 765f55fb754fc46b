"""Dump, replay, dump again with the real vexdbdump (VEXDBDUMP) against the
test server: the two dumps must be identical bytes and the replayed catalog
must hold the original rows, for the demo catalog and for every character
set a dump may be asked to write (--default-character-set), each with text
that set can hold, quotes, backslashes, NUL, newline and control-Z, and
multi-byte characters whose second byte is a quote or backslash."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import TestServer  # noqa: E402
from vexdb_catalog import value_from_json  # noqa: E402

PROGRAM = os.environ.get("VEXDBDUMP", "")
DEMO = os.path.join(HERE, "..", "..", "demo", "catalog.json")
SPECIALS = "'q\" \\ \0 \n \r \x1a `"
TEXTS = {
    "utf8": "Grüße 日本語", "utf8mb4": "emoji \U0001F600 中文", "latin1": "Grüße € café",
    "big5": "中文 么亡伾", "gbk": "中文 乗乣俓", "gb2312": "简体中文", "gb18030": "乗 한국 \U0001F600",
    "sjis": "日本語 ソ表予伝", "cp932": "ソ表予 ①Ⅱ", "ujis": "日本語 かなカナ",
    "eucjpms": "日本語 カナ", "euckr": "한국어",
}


def database(charset):
    return {"name": "t_" + charset, "charset": "latin1", "tables": [{
        "name": "words",
        "columns": [{"name": "id", "type": "int(11)", "nullable": False},
                    {"name": "txt", "type": "varchar(100)", "charset": "utf8mb4"},
                    {"name": "raw", "type": "varbinary(10)"}],
        "keys": [{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
        "rows": [[1, TEXTS[charset] + SPECIALS, {"hex": "5c27005c8300"}], [2, "", None],
                 [3, None, {"hex": ""}]]}]}


def stored(rows):
    """Rows of a catalog file as the bytes the server holds."""
    return [[value_from_json(v) for v in row] for row in rows]


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "VEXDBDUMP names no built program")
class RoundTripTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def dump(self, server, args):
        run = subprocess.run([PROGRAM, "--host=127.0.0.1", "--port=%d" % server.port,
                              "--user=root", "--skip-dump-date"] + args,
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        return run.stdout

    def round_trip(self, catalog, runs):
        """Dumps catalog once per (name, arguments) run, replays every dump
        into one empty server and dumps that again; returns the first dumps,
        the second dumps and the replayed catalog."""
        with TestServer(catalog=catalog) as source:
            first = {name: self.dump(source, args) for name, args in runs}
        scripts = []
        for name, data in first.items():
            path = os.path.join(self.tmp.name, name + ".sql")
            with open(path, "wb") as f:
                f.write(data)
            scripts.append(path)
        empty = dict(catalog, databases=[])
        copy = TestServer(catalog=empty, replay=scripts).start()
        try:
            second = {name: self.dump(copy, args) for name, args in runs}
            copy.stop()
            return first, second, copy.catalog()
        finally:
            copy.cleanup()

    def test_every_character_set_round_trips(self):
        catalog = {"databases": [database(cs) for cs in TEXTS]}
        runs = [(cs, ["--default-character-set=" + cs, "--databases", "t_" + cs])
                for cs in TEXTS]
        first, second, replayed = self.round_trip(catalog, runs)
        rows = {db["name"]: stored(db["tables"][0]["rows"]) for db in replayed["databases"]}
        for cs in TEXTS:
            with self.subTest(cs):
                self.assertIn(b"SET NAMES %s " % cs.encode(), first[cs])
                self.assertEqual(first[cs], second[cs])
                self.assertEqual(rows["t_" + cs], stored(database(cs)["tables"][0]["rows"]))

    def test_demo_catalog_round_trips(self):
        with open(DEMO, encoding="utf-8") as f:
            demo = json.load(f)
        names = [db["name"] for db in demo["databases"]]
        for charset in ("utf8", "sjis"):  # sjis: stored programs switch sets around them
            with self.subTest(charset):
                runs = [("demo", ["--default-character-set=" + charset, "--routines",
                                  "--events", "--databases"] + names)]
                first, second, _ = self.round_trip(demo, runs)
                self.assertIn(b"DELIMITER ;;", first["demo"])
                self.assertEqual(first["demo"], second["demo"])


if __name__ == "__main__":
    unittest.main()
