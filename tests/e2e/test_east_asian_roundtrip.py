"""Round trip of the East Asian character sets: for each of big5, gbk,
gb2312, gb18030, sjis, cp932, ujis, eucjpms and euckr a table in that set
is dumped with --default-character-set set to it, replayed into a fresh
test server and dumped again: both dumps must be the same bytes, and the
server must hold the original text and bytes after the replay.

In big5, gbk, gb18030, sjis and cp932 a backslash can be the second byte of
a character, which makes escaping dangerous there.  Two tables of cases:

- Samples: text with such characters, and BLOB values with the byte
  strings that matter: a character ending in a backslash (copied whole), a
  lone lead byte before a quote or at the end (escaped, so the quote after
  it stays escaped).  Their escaped form is checked in the dump.
- Whole ranges: one row per first byte holding every two-byte character
  of the set (every EUC-JP three-byte and half-width katakana character,
  and for gb18030 a spread of four-byte characters of both planes), and
  BLOB values built for every first byte: a character whose second byte is
  a backslash, followed or not by a quote, a backslash or another byte that
  is written escaped; the first byte alone before such a byte or at the
  end; the gb18030 four-byte prefixes cut short before a quote or a
  backslash.
"""
import unittest

from dump_cases import HomeTestCase, round_trip, run_dump, table
from harness import TestServer

SERVER = {"version": "5.7.32-vexdb-demo"}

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


CODECS = {"big5": "big5", "gbk": "gbk", "gb2312": "gb2312", "gb18030": "gb18030",
          "sjis": "shift_jis", "cp932": "cp932", "ujis": "euc_jp", "eucjpms": "euc_jp",
          "euckr": "euc_kr"}

# First bytes of the two-byte characters of the sets where the second byte
# can be an ASCII byte.
LEADS = {
    "big5": range(0xA1, 0xFA),
    "gbk": range(0x81, 0xFF),
    "gb18030": range(0x81, 0xFF),
    "sjis": list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)),
    "cp932": list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)),
}

# Bytes after a first byte that escaping must not get wrong: the backslash,
# the quotes, NUL, newline, carriage return, control-Z.
AFTER = [b"\\", b"'", b"\"", b"\x00", b"\n", b"\r", b"\x1a"]


def characters(charset, first, second_bytes, prefix=b""):
    """The characters prefix + first + s (s in second_bytes, each a bytes
    object) that the set's codec decodes to one character and encodes back
    to the same bytes."""
    codec = CODECS[charset]
    out = []
    for s in second_bytes:
        form = prefix + bytes([first]) + s
        try:
            ch = form.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(ch) == 1 and ord(ch) >= 0x80 and ch.encode(codec) == form:
            out.append(ch)
    return "".join(out)


def texts(charset):
    """Rows of text: one per first byte (and per three-byte prefix)."""
    seconds = [bytes([b]) for b in range(0x40, 0x100)]
    rows = []
    for first in range(0x81, 0x100):
        text = characters(charset, first, seconds)
        if text:
            rows.append(text)
    if charset in ("ujis", "eucjpms"):
        for second in range(0xA1, 0xFF):
            text = characters(charset, second, [bytes([b]) for b in range(0xA1, 0xFF)], b"\x8f")
            if text:
                rows.append(text)
    if charset in ("sjis", "cp932"):
        rows.append("".join(bytes([b]).decode(CODECS[charset]) for b in range(0xA1, 0xE0)))
    if charset == "gb18030":
        # Four-byte characters of the Basic Multilingual Plane (every 13th
        # third byte) and from U+10000 on (every 7th first byte, every 29th
        # third byte).
        for b1 in list(range(0x81, 0x85)) + list(range(0x90, 0xE4, 7)):
            step = 13 if b1 < 0x90 else 29
            for b2 in range(0x30, 0x3A):
                forms = [bytes([b2, b3, b4]) for b3 in range(0x81, 0xFF, step) for b4 in range(0x30, 0x3A)]
                text = characters(charset, b1, forms)
                if text:
                    rows.append(text)
    return rows


def dangerous(charset):
    """BLOB values whose escaping depends on where the characters of the
    set begin and end."""
    if charset not in LEADS:
        return []
    values = []
    for lead in LEADS[charset]:
        c = bytes([lead])
        values += [c + b"\\", c + b"\\\\", c, b"x" + c, c + c + b"\\", c + b"\\" + c]
        values += [c + after for after in AFTER]
        values += [c + b"\\'", c + b"\\\"", c + b"\\\x00"]
        if charset == "gb18030":
            values += [c + b"0", c + b"0'", c + b"0\\", c + b"0" + c, c + b"0" + c + b"'",
                       c + b"9" + c + b"9\\'", c + b"0\x81\x30\\", c + b"9\xfe\x39'\\"]
    # Bytes that begin no character, and in sjis and cp932 the one-byte
    # katakana, before a backslash or a quote.
    for b in range(0x80, 0x100):
        if b not in LEADS[charset]:
            values += [bytes([b]) + b"\\", bytes([b]) + b"'"]
    return values


def catalog(charset, text_rows, blob_values):
    rows = [[i, text, None] for i, text in enumerate(text_rows, 1)]
    base = len(rows) + 1
    rows += [[i, None, {"hex": value.hex()}] for i, value in enumerate(blob_values, base)]
    return {"server": SERVER, "databases": [{
        "name": "ea", "charset": charset, "collation": charset + "_bin", "tables": [
            table("t", [
                {"name": "id", "type": "int(11)", "nullable": False},
                {"name": "txt", "type": "mediumtext"},
                {"name": "raw", "type": "blob"},
            ], rows, keys=[{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
                charset=charset),
        ]}]}


def stored(saved):
    """id -> (text, raw bytes) held by the server in ea.t."""
    (db,) = [d for d in saved["databases"] if d["name"] == "ea"]
    (t,) = [t for t in db["tables"] if t["name"] == "t"]
    rows = {}
    for row_id, txt, raw in t["rows"]:
        if isinstance(raw, dict):
            raw = bytes.fromhex(raw["hex"])
        elif raw is not None:
            raw = raw.encode("utf-8")
        rows[int(row_id)] = (txt, raw)
    return rows


# Set -> names whose characters have a backslash (and in sjis a "_" and a
# backtick) for their second byte: 表 955C, ソ 835C, ＼ 815F and 〜 8160 in
# sjis; ソ and 予 975C in cp932; 么 A45C and 許 B35C in big5; 乗 815C and
# 俓 825C in gbk and gb18030, and there also 𠀀, four bytes, beyond the
# Basic Multilingual Plane.
NAMES = {"sjis": "ソ表＼〜", "cp932": "ソ予", "big5": "么許", "gbk": "乗俓", "gb18030": "乗俓𠀀"}


def named_catalog(charset, w):
    """A table, its column, its trigger, a view with its column, a
    procedure and an event, each named with the characters w."""
    return {"server": SERVER, "databases": [{
        "name": "ea", "charset": charset, "tables": [
            table("t" + w, [{"name": "c" + w, "type": "int(11)", "nullable": False}], [[1]],
                  charset=charset)],
        "views": [{"name": "v" + w, "definition": "select 1 AS `x%s`" % w, "columns": ["x" + w]}],
        "triggers": [{"name": "tr" + w, "table": "t" + w, "timing": "BEFORE", "event": "INSERT",
                      "statement": "SET @x = 1"}],
        "routines": [{"kind": "PROCEDURE", "name": "p" + w, "create":
                      "CREATE DEFINER=`root`@`localhost` PROCEDURE `p%s`()\nBEGIN\n  SELECT 1;\nEND"
                      % w}],
        "events": [{"name": "e" + w, "create": "CREATE DEFINER=`root`@`localhost` EVENT `e%s` ON "
                    "SCHEDULE EVERY 1 DAY STARTS '2025-01-01 00:00:00' ON COMPLETION NOT PRESERVE "
                    "ENABLE DO SELECT 1" % w, "time_zone": "SYSTEM"}]}]}


class EastAsianRoundTripTest(HomeTestCase):
    def check(self, charset, text_rows, blob_values):
        """Round trip of one set's table; returns the first dump."""
        options = ["--default-character-set=" + charset, "--databases", "ea"]
        first, saved = round_trip(self, catalog(charset, text_rows, blob_values), options,
                                  self.home)
        self.assertIn(b"SET NAMES " + charset.encode(), first)
        held = stored(saved)
        codec = CODECS[charset]
        for i, text in enumerate(text_rows, 1):
            # Text needs no escaping: it is written as its bytes.
            self.assertIn(b"'" + text.encode(codec) + b"'", first, text[:4])
            self.assertEqual(held[i][0], text, "%s row %d" % (charset, i))
        for i, value in enumerate(blob_values, len(text_rows) + 1):
            self.assertEqual(held[i][1], value, "%s %s" % (charset, value.hex()))
        return first

    def test_samples_round_trip_byte_for_byte(self):
        for charset, (text, dangerous_samples) in SETS.items():
            with self.subTest(charset):
                first = self.check(charset, [text], [value for value, _ in dangerous_samples])
                # A backslash byte that ends a character is copied with it.
                for value, written in dangerous_samples:
                    self.assertIn(b"'" + written + b"'", first, value.hex())

    def test_names_whose_characters_end_in_a_backslash_survive_a_replay(self):
        """Every object is found, read back by its name and written with
        the name in the set its statement is read in: the dump's set, or
        utf8 where the dump switches to it (the placeholder view, the
        trigger created under utf8)."""
        for charset, w in NAMES.items():
            with self.subTest(charset):
                native, utf8 = w.encode(CODECS[charset]), w.encode("utf-8")
                options = ["--default-character-set=" + charset, "--routines", "--events",
                           "--add-drop-trigger", "--databases", "ea"]
                catalog = named_catalog(charset, w)
                with TestServer(catalog=catalog) as server:
                    run = run_dump(server, options, self.home)
                    # Named on the command line, the table is found too.
                    named = run_dump(server, ["--default-character-set=" + charset, "ea",
                                              b"t" + native], self.home)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stderr, b"")
                self.assertEqual(named.returncode, 0, named.stderr)
                self.assertIn(b"INSERT INTO `t%s` VALUES (1);" % native, named.stdout)
                first, saved = round_trip(self, catalog, options, self.home)
                for written in (
                        b"INSERT INTO `t%s` VALUES (1);" % native,
                        b"/*!50032 DROP TRIGGER IF EXISTS `tr%s` */;\n" % utf8,
                        b"/*!50003 TRIGGER `tr%s` BEFORE INSERT ON `t%s`" % (utf8, utf8),
                        b"SET character_set_client = utf8;\n/*!50001 CREATE VIEW `v%s` AS "
                        b"SELECT \n 1 AS `x%s`*/;" % (utf8, utf8),
                        b"/*!50001 DROP VIEW IF EXISTS `v%s`*/;" % native,
                        b"/*!50003 DROP PROCEDURE IF EXISTS `p%s` */;\n" % native,
                        b"/*!50106 DROP EVENT IF EXISTS `e%s` */;\n" % native):
                    self.assertIn(written, first)
                (db,) = saved["databases"]
                self.assertEqual([t["name"] for t in db["triggers"]], ["tr" + w])
                self.assertEqual([r["name"] for r in db["routines"]], ["p" + w])
                self.assertEqual([e["name"] for e in db["events"]], ["e" + w])
                self.assertEqual([v["name"] for v in db["views"]], ["v" + w])

    def test_every_character_and_every_dangerous_value_survive_a_replay(self):
        for charset in CODECS:
            with self.subTest(charset):
                text_rows = texts(charset)
                self.assertGreater(len(text_rows), 0)
                self.check(charset, text_rows, dangerous(charset))


if __name__ == "__main__":
    unittest.main(verbosity=2)
