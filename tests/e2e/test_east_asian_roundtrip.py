"""Round trip of the East Asian character sets: for each of big5, gbk,
gb2312, gb18030, sjis, cp932, ujis, eucjpms and euckr, a table holding text
in that set is dumped with --default-character-set set to it, replayed into
a fresh test server and dumped again, and both dumps must be the same bytes.

In big5, gbk, gb18030, sjis and cp932 a backslash can be the second byte of
a character; the table also holds BLOB values with the byte strings that
make escaping dangerous there: a character ending in a backslash (copied
whole), a lone lead byte before a quote or at the end (escaped, so the
quote after it stays escaped).  Their escaped form is checked in the dump,
and the server must hold the original bytes after the replay.
"""
import os
import tempfile
import unittest

from dump_cases import run_dump, table, without_date
from harness import TestServer

SERVER = {"version": "5.7.32-vexdb-demo"}

PYTHON_CODECS = {"sjis": "shift_jis", "ujis": "euc_jp", "eucjpms": "euc_jp", "euckr": "euc_kr"}

# Set -> (text that is valid in it, [(value bytes, how the dump writes them)]).
# The texts hold characters whose second byte is a backslash where the set
# has them: 么 A45C and 許 B35C in big5, 乗 815C and 俓 825C in gbk and
# gb18030, 予 975C and 兔 995C in sjis, 予 in cp932.
SETS = {
    "big5": ("中文 么 許功蓋", [
        (b"\xa4\x5c", b"\xa4\x5c"),
        (b"\xa4\x5c'", b"\xa4\x5c\\'"),
        (b"\xa4'", b"\\\xa4\\'"),
        (b"x\xa4", b"x\\\xa4"),
    ]),
    "gbk": ("中文 乗 俓", [
        (b"\xbf\x5c", b"\xbf\x5c"),
        (b"\xbf'", b"\\\xbf\\'"),
        (b"\xbf\x5c'", b"\xbf\x5c\\'"),
        (b"\x81\x5c\x81", b"\x81\x5c\\\x81"),
    ]),
    "gb2312": ("中文", []),
    "gb18030": ("中文 乗 𠀀 㐀", [
        (b"\x81\x5c", b"\x81\x5c"),
        (b"\x81'", b"\\\x81\\'"),
        (b"\x81\x30\x81\x30'", b"\x81\x30\x81\x30\\'"),
        (b"\x81\x30'", b"\\\x81\x30\\'"),
    ]),
    "sjis": ("日本語 予 兔 ｶﾅ", [
        (b"\x95\x5c", b"\x95\x5c"),
        (b"\x95\x5c'", b"\x95\x5c\\'"),
        (b"\x95'", b"\\\x95\\'"),
        (b"x\x95", b"x\\\x95"),
    ]),
    "cp932": ("日本語 予 ①", [
        (b"\x81\x5c", b"\x81\x5c"),
        (b"\xfc'", b"\\\xfc\\'"),
        (b"\xe0\"", b"\\\xe0\\\""),
    ]),
    "ujis": ("日本語 ｶﾅ", []),
    "eucjpms": ("日本語", []),
    "euckr": ("한국어", []),
}


def catalog(charset):
    text, dangerous = SETS[charset]
    rows = [[1, text, None]]
    rows += [[i, None, {"hex": value.hex()}] for i, (value, _) in enumerate(dangerous, 2)]
    return {"server": SERVER, "databases": [{
        "name": "ea", "charset": charset, "collation": charset + "_bin", "tables": [
            table("t", [
                {"name": "id", "type": "int(11)", "nullable": False},
                {"name": "txt", "type": "text"},
                {"name": "raw", "type": "blob"},
            ], rows, keys=[{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
                charset=charset),
        ]}]}


class EastAsianRoundTripTest(unittest.TestCase):
    def test_each_set_round_trips_byte_for_byte(self):
        for charset, (text, dangerous) in SETS.items():
            with self.subTest(charset), tempfile.TemporaryDirectory() as home:
                options = ["--default-character-set=" + charset, "--databases", "ea"]
                with TestServer(catalog=catalog(charset)) as source:
                    first = run_dump(source, options, home)
                self.assertEqual(first.returncode, 0, first.stderr)
                self.assertIn(b"SET NAMES " + charset.encode(), first.stdout)
                # Nothing in the text needs escaping; a backslash byte that
                # ends a character is copied with it.
                self.assertIn(text.encode(PYTHON_CODECS.get(charset, charset)), first.stdout)
                for value, written in dangerous:
                    self.assertIn(b"'" + written + b"'", first.stdout, value.hex())
                script = os.path.join(home, "first.sql")
                with open(script, "wb") as f:
                    f.write(first.stdout)
                with TestServer(catalog={"server": SERVER, "databases": []},
                                replay=[script]) as copy_server:
                    second = run_dump(copy_server, options, home)
                    copy_server.stop()
                    replayed = stored_rows(copy_server.catalog())
                self.assertEqual(second.returncode, 0, second.stderr)
                self.assertEqual(without_date(second.stdout), without_date(first.stdout))
                for i, (value, _) in enumerate(dangerous, 2):
                    self.assertEqual(replayed[i], value, value.hex())


def stored_rows(saved):
    """id -> the bytes the server holds in the raw column of ea.t."""
    (db,) = [d for d in saved["databases"] if d["name"] == "ea"]
    (t,) = [t for t in db["tables"] if t["name"] == "t"]
    rows = {}
    for row_id, _, raw in t["rows"]:
        if isinstance(raw, dict):
            rows[int(row_id)] = bytes.fromhex(raw["hex"])
        elif raw is not None:
            rows[int(row_id)] = raw.encode("utf-8")
    return rows


if __name__ == "__main__":
    unittest.main(verbosity=2)
