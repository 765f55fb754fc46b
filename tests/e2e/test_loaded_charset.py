"""A character set of one's own, loaded from --character-sets-dir: a
directory whose "Index.xml" declares the single-byte set vexsb with its
default collation vexsb_general_ci under number 250 (a number the program
also knows as a collation of another set) and whose "vexsb.xml" gives the
set's tables.  Its class table makes "-" a lower-case letter, so with
--skip-quote-names a table my-t is written bare wherever the dump may leave
a name unquoted, while the statements sent to the server still quote it;
the set is single-byte, so a byte E4 in a value is written as it is.
"""
import os
import tempfile
import unittest

from dump_cases import HomeTestCase, run_dump, table
from harness import TestServer

CT_UPPER, CT_LOWER, CT_DIGIT, CT_SPACE, CT_PUNCT, CT_CONTROL, CT_BLANK = 1, 2, 4, 8, 16, 32, 64


def byte_class(b):
    if ord("A") <= b <= ord("Z") or 0xC0 <= b <= 0xDE:
        return CT_UPPER
    if ord("a") <= b <= ord("z") or 0xE0 <= b <= 0xFE or b == ord("-"):
        return CT_LOWER
    if ord("0") <= b <= ord("9"):
        return CT_DIGIT
    if b == ord(" "):
        return CT_SPACE | CT_BLANK
    return CT_CONTROL if b < 0x20 or b == 0x7F else CT_PUNCT


def hex_map(values, digits=2):
    return " ".join("%0*X" % (digits, v) for v in values)


def write_charsets_dir(path):
    ctype = [0] + [byte_class(b) for b in range(256)]
    lower = [b + 32 if byte_class(b) == CT_UPPER else b for b in range(256)]
    upper = [b - 32 if byte_class(b) == CT_LOWER and b != ord("-") else b for b in range(256)]
    with open(os.path.join(path, "Index.xml"), "w") as f:
        f.write("<charsets>\n<charset name='vexsb'>\n"
                "  <collation name='vexsb_general_ci' id='250' flag='primary'/>\n"
                "</charset>\n</charsets>\n")
    with open(os.path.join(path, "vexsb.xml"), "w") as f:
        f.write("<charsets><charset name='vexsb'>\n"
                "<ctype><map>%s</map></ctype>\n<lower><map>%s</map></lower>\n"
                "<upper><map>%s</map></upper>\n<unicode><map>%s</map></unicode>\n"
                "<collation name='vexsb_general_ci'><map>%s</map></collation>\n"
                "</charset></charsets>\n"
                % (hex_map(ctype), hex_map(lower), hex_map(upper),
                   hex_map(range(256), 4), hex_map(upper)))


CATALOG = {"server": {"version": "5.7.32-vexdb-test"}, "databases": [{
    "name": "own", "charset": "latin1", "collation": "latin1_swedish_ci", "tables": [
        table("my-t", [{"name": "id", "type": "int(11)", "nullable": False},
                       {"name": "txt", "type": "varchar(10)"}],
              [[1, "s\u00e4"]], charset="latin1"),
    ]}]}


class LoadedCharacterSetTest(HomeTestCase):
    def test_own_classes_decide_name_quoting(self):
        with tempfile.TemporaryDirectory() as charsets, TestServer(catalog=CATALOG) as server:
            write_charsets_dir(charsets)
            result = run_dump(server, ["--character-sets-dir=" + charsets,
                                       "--default-character-set=vexsb", "--skip-quote-names",
                                       "own"], self.home)
            sent = server.statements()
        self.assertEqual(result.returncode, 0, result.stderr)
        dump = result.stdout
        for line in (b"/*!40101 SET NAMES vexsb */;", b"DROP TABLE IF EXISTS my-t;",
                     b"LOCK TABLES my-t WRITE;", b"/*!40000 ALTER TABLE my-t DISABLE KEYS */;",
                     b"INSERT INTO my-t VALUES (1,'s\xe4');",
                     # Comments always quote the name.
                     b"-- Dumping data for table `my-t`"):
            self.assertIn(b"\n" + line + b"\n", dump)
        self.assertIn("SET SESSION character_set_results = 'vexsb'", sent)
        self.assertIn("LOCK TABLES `my-t` READ /*!32311 LOCAL */", sent)
        self.assertIn("SELECT /*!40001 SQL_NO_CACHE */ * FROM `my-t`", sent)


if __name__ == "__main__":
    unittest.main(verbosity=2)
