"""Self-test of character-set handling: text stored once is served in the
connection's character set (the handshake's number, SET NAMES, the result
set, or each column's own set when results are binary), and a script
written in that set (literals escaped as a dump client escapes them,
multi-byte characters whose second byte is a quote or backslash left
alone) replays back to the same stored text, so that dump, replay and dump
again give the same bytes in every set a dump may ask for."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import TestServer  # noqa: E402
from vexdb_catalog import Catalog  # noqa: E402
from vexdb_engine import Session  # noqa: E402
from vexdb_replay import replay  # noqa: E402
from vexdb_test_client import Client, ServerError  # noqa: E402

SPECIALS = "'q\" \\ \0 \n \r \x1a"
# set, default collation number, Python codec, sample text the set can hold
SETS = [
    ("utf8", 33, "utf-8", "Grüße 日本語 "),
    ("utf8mb4", 45, "utf-8", "emoji \U0001F600 中文 "),
    ("latin1", 8, "cp1252", "Grüße € café "),
    ("big5", 1, "big5", "中文 么亡伾 "),
    ("gbk", 28, "gbk", "中文 乗乣俓 "),
    ("gb2312", 24, "gb2312", "简体中文 "),
    ("gb18030", 248, "gb18030", "乗乣 한국 \U0001F600 "),
    ("sjis", 13, "shift_jis", "日本語 ソ表予伝 "),
    ("cp932", 95, "cp932", "ソ表予 ①Ⅱ "),
    ("ujis", 12, "euc_jp", "日本語 かなカナ "),
    ("eucjpms", 97, "euc_jp", "日本語 カナ "),
    ("euckr", 19, "euc_kr", "한국어 "),
]
ESCAPES = {"\0": b"\\0", "\n": b"\\n", "\r": b"\\r", "\\": b"\\\\", "'": b"\\'", '"': b'\\"',
           "\x1a": b"\\Z"}


def escaped(text, codec):
    """The text as a dump client writes it inside quotes: ASCII specials
    escaped, every multi-byte character copied as it is."""
    out = b""
    for ch in text:
        data = ch.encode(codec)
        out += ESCAPES.get(ch, data) if len(data) == 1 else data
    return out


def samples_catalog():
    return {"databases": [{"name": "d", "charset": "latin1", "tables": [{
        "name": "samples",
        "columns": [{"name": "cs", "type": "varchar(10)"},
                    {"name": "txt", "type": "text", "charset": "utf8mb4"},
                    {"name": "l1", "type": "varchar(20)"},
                    {"name": "raw", "type": "blob"}],
        "rows": [[name, text + SPECIALS, "café", {"hex": "e90027"}]
                 for name, _, _, text in SETS]}]}]}


class ServedInEachSetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(catalog=samples_catalog()).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def connect(self, collation=33):
        c = Client(self.server.port)
        c.connect("root", "", database="d", collation=collation)
        return c

    def test_handshake_set_gives_text_in_that_set(self):
        for name, number, codec, text in SETS:
            with self.subTest(name):
                c = self.connect(number)
                rows = c.query("SELECT txt, raw FROM samples WHERE cs = '%s'" % name)[1]
                self.assertEqual(rows, [[(text + SPECIALS).encode(codec), b"\xe9\x00'"]])
                c.quit()

    def test_set_names_and_result_set_switches(self):
        c = self.connect()
        c.query("SET NAMES gbk")
        self.assertEqual(c.query("SELECT txt FROM samples WHERE cs = 'gbk'")[1],
                         [[("中文 乗乣俓 " + SPECIALS).encode("gbk")]])
        c.query("SET SESSION character_set_results = 'binary'")
        self.assertEqual(c.query("SELECT l1, txt FROM samples WHERE cs = 'utf8'")[1],
                         [["café".encode("cp1252"), ("Grüße 日本語 " + SPECIALS).encode()]],
                         "each column in its own set")
        c.query("SET character_set_results = latin1")
        self.assertEqual(c.query("SELECT txt FROM samples WHERE cs = 'big5'")[1],
                         [[("?? ??? " + SPECIALS).encode()]], "characters latin1 lacks")
        for sql in ("SET NAMES klingon", "SET character_set_results = 'klingon'"):
            with self.subTest(sql):
                with self.assertRaises(ServerError) as err:
                    c.query(sql)
                self.assertEqual((err.exception.code, err.exception.sqlstate), (1115, "42000"))
        c.quit()

    def test_outfile_writes_the_named_set(self):
        with tempfile.TemporaryDirectory() as tmp:
            c = self.connect()
            for charset, codec in (("sjis", "shift_jis"), ("binary", None)):
                with self.subTest(charset):
                    path = os.path.join(tmp, charset + ".txt")
                    c.query("SELECT l1, txt FROM samples WHERE cs = 'sjis' INTO OUTFILE '%s' "
                            "/*!50138 CHARACTER SET %s */" % (path, charset))
                    with open(path, "rb") as f:
                        data = f.read()
                    txt = "日本語 ソ表予伝 ".encode(codec or "utf-8")
                    l1 = "café".encode("shift_jis" if codec else "cp1252", "replace")
                    fields = data.split(b"\t")
                    self.assertEqual(fields[0], l1)
                    self.assertTrue(fields[1].startswith(txt + b"'q\" \\\\ \\0"), fields[1])
            c.quit()


class ReplayInEachSetTest(unittest.TestCase):
    CREATE = ("/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
              "/*!40101 SET character_set_client = utf8 */;\n"
              "CREATE TABLE `t` (\n  `txt` text CHARACTER SET utf8mb4,\n  `l1` varchar(20),\n"
              "  `raw` blob\n) ENGINE=VexStore DEFAULT CHARSET=latin1 COMMENT='表';\n"
              "/*!40101 SET character_set_client = @saved_cs_client */;\n")

    def test_script_in_each_set_replays_to_the_stored_text(self):
        for name, _, codec, text in SETS:
            with self.subTest(name):
                # the second row's hexadecimal literal is read in the text
                # column's own set (utf8mb4), as a server reads it
                sample = text + SPECIALS
                script = (("/*!40101 SET NAMES %s */;\nCREATE DATABASE d;\nUSE d;\n" % name)
                          .encode() + self.CREATE.encode("utf-8") + b"INSERT INTO `t` VALUES ('"
                          + escaped(sample, codec) + b"','" + escaped("cafe'\\", codec)
                          + b"',_binary '" + escaped("\xe9", "latin-1") + b"'),(0x"
                          + sample.encode().hex().encode() + b",NULL,NULL);\n")
                catalog = Catalog()
                replay(catalog, script)
                table = catalog.find_database("d").find_table("t")
                self.assertEqual(table.comment, "表", "definition read as utf8")
                self.assertEqual(table.rows[0], [sample.encode(), b"cafe'\\", b"\xe9"])
                session = Session(catalog)
                session.execute("SET NAMES %s" % name)
                result = session.execute("SELECT txt FROM d.t")
                self.assertEqual(session.wire_rows(result), [[sample.encode(codec)]] * 2,
                                 "served back in the same bytes")

    def test_multibyte_characters_keep_their_ascii_second_byte(self):
        """In sjis the second byte of "予" and "ソ" is a backslash: it
        neither escapes the closing quote nor the backslash after it."""
        catalog = Catalog()
        session = Session(catalog)
        for sql in ("CREATE DATABASE d", "USE d", "CREATE TABLE `t` (`v` varchar(20))",
                    "SET NAMES sjis"):
            session.execute(sql)
        session.execute(b"INSERT INTO `t` VALUES ('\x97\\'),('\x83\\\\\\'),('`\x93`')")
        self.assertEqual(catalog.find_database("d").find_table("t").rows,
                         [["予".encode()], ["ソ\\".encode()], ["`伝".encode()]])


if __name__ == "__main__":
    unittest.main()
