"""End-to-end cases of the XML form of the dump: the whole document of the
demo catalog and of a catalog whose names and values need escaping
(markup characters in database, table, column and key names, comments and
defaults, NULL, empty values, non-finite numbers, binary values, control
characters and text that looks like CDATA or comment ends), --hex-blob,
--no-data, --no-create-info, selected tables, comments, the SQL lines that
options after --xml switch back on, and failures of the key list.

Every dump that ends normally must be a well-formed document: it is parsed
with xml.etree and xml.dom.minidom, and the row values read back from the
escaping catalog's document must equal the values the server holds.
"""
import re
import unittest
import xml.dom.minidom
import xml.etree.ElementTree as ElementTree

from dump_cases import Case, DEMO_CATALOG, HomeTestCase, check_case, check_cases, table
from harness import TestServer

DB = 'x&<y>"z'
DB_ATTR = 'x&amp;&lt;y&gt;&quot;z'
TABLE = 'q<&>"1'
TABLE_ATTR = 'q&lt;&amp;&gt;&quot;1'
XSI = "{http://www.w3.org/2001/XMLSchema-instance}"

# Rows of TABLE: id, a b (text), t (text), b (varbinary), f (float),
# d (double).  What the document must give back for each value is in
# READ_BACK below.
ROWS = [
    [1, "<&>\"' tab\tnl\ncr\r", "", {"hex": "616263"}, "inf", "-inf"],
    [2, None, "ctl\x01z", {"hex": "0001ab"}, "1.5", None],
    [3, "é 彼 📚", "]]> --", {"hex": ""}, "nan", "2"],
]
READ_BACK = [
    ["1", "<&>\"' tab\tnl\ncr\r", "", "abc", "NULL", "-inf"],
    ["2", None, b"ctl\x01z", b"\x00\x01\xab", "1.5", None],
    ["3", "é 彼 📚", "]]> --", "", "NULL", "2"],
]

ESCAPING = table(TABLE, [
    {"name": "id", "type": "int(11)", "nullable": False},
    {"name": "a b", "type": "varchar(40)", "comment": 'say "hi" & <bye>', "default": "it's"},
    {"name": "t", "type": "text"},
    {"name": "b", "type": "varbinary(10)"},
    {"name": "f", "type": "float"},
    {"name": "d", "type": "double"},
], ROWS, keys=[{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]},
               {"name": "k<1>", "kind": "KEY", "columns": ["a b"]}])
ESCAPING["comment"] = 'table & "comment"'

# Stored programs whose texts hold the end of a CDATA section, a comment
# end and markup characters.
PROGRAM_CONTEXT = {"sql_mode": "", "definer": "root@localhost", "character_set_client": "utf8",
                   "collation_connection": "utf8_general_ci",
                   "database_collation": "utf8_general_ci"}
FUNCTION_TEXT = "CREATE DEFINER=`root`@`localhost` FUNCTION `f<1>`() RETURNS text\nRETURN ']]>--<&>'"
EVENT_TEXT = ("CREATE DEFINER=`root`@`localhost` EVENT `e\"1` ON SCHEDULE EVERY 1 DAY "
              "DO DELETE FROM `q<&>\"1` WHERE id < 0 /* ]]]]> */")
TRIGGER_STATEMENT = "SET NEW.`a b` = CONCAT(NEW.`a b`, ']]>')"
ROUTINES = [dict(PROGRAM_CONTEXT, kind="FUNCTION", name="f<1>", create=FUNCTION_TEXT)]
TRIGGERS = [dict(PROGRAM_CONTEXT, name="tr&1", table=TABLE, timing="BEFORE", event="INSERT",
                 statement=TRIGGER_STATEMENT)]
EVENTS = [dict(PROGRAM_CONTEXT, name='e"1', create=EVENT_TEXT, time_zone="SYSTEM",
               kind="RECURRING", interval_value="1", interval_field="DAY", status="ENABLED")]

CATALOG = {"databases": [
    {"name": DB, "charset": "utf8", "tables": [
        ESCAPING, table("empty", [{"name": "k", "type": "varchar(10)"}], [])],
     "routines": ROUTINES, "triggers": TRIGGERS, "events": EVENTS},
    {"name": "faults", "charset": "utf8", "tables": [
        table("nokeys", [{"name": "a", "type": "int(11)"}], [[1]]),
        table("viewlike", [{"name": "a", "type": "int(11)"}], [[2]]),
        table("after", [{"name": "a", "type": "int(11)"}], [[3]])]},
    {"name": "vexdb", "charset": "utf8", "tables": [
        table("user", [{"name": "name", "type": "varchar(32)"}], [["root"]])]},
    # Values of numeric columns that are no numbers.
    {"name": "odd", "charset": "utf8", "tables": [
        table("n", [{"name": "i", "type": "int(11)"}, {"name": "d", "type": "double"}],
              [["1<2&3", "2.5e-07"], ["4</field>", "inf"]])]},
    # Control characters XML has no form for, in a table name, a column
    # name, comments and a numeric value.
    {"name": "ctl", "charset": "utf8", "tables": [
        dict(table("c\x01t", [{"name": "i\x02", "type": "int(11)", "comment": "bell\x07"}],
                   [["7\x01"]]), comment="x\x02y")]},
    {"name": "lost", "charset": "utf8", "tables": [
        table("a_rows", [{"name": "a", "type": "int(11)"}], [[1], [2], [3]]),
        table("b_next", [{"name": "a", "type": "int(11)"}], [[4]])]},
]}

# The key list of faults.nokeys fails with a missing-table error, the one of
# faults.viewlike with the error of an object that is not a base table.
RULES = [
    {"match": r"^show keys from `nokeys`$",
     "error": {"code": 1146, "sqlstate": "42S02", "message": "Table 'faults.nokeys' doesn't exist"}},
    {"match": r"^show keys from `viewlike`$",
     "error": {"code": 1347, "sqlstate": "HY000", "message": "'faults.viewlike' is not BASE TABLE"}},
    {"match": r"^SAVEPOINT sp$",
     "error": {"code": 1142, "sqlstate": "42000", "message": "SAVEPOINT command denied"}},
    # Column count, one column definition, its end and one row, then the
    # connection is gone.
    {"match": r"SQL_NO_CACHE \*/ \* FROM `a_rows`", "disconnect_after_packets": 4},
]

PROLOG = '<?xml version="1.0"?>\n<vexdbdump xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
FOOTER = "</vexdbdump>\n"
ROW_1 = ('\t<row>\n\t\t<field name="id">1</field>\n'
         '\t\t<field name="a b">&lt;&amp;&gt;&quot;\' tab\tnl\ncr&#13;</field>\n'
         '\t\t<field name="t"></field>\n')

CASES = [
    Case("names, values and stored programs that need escaping",
         ["--xml", "--routines", "--events", DB], expected="xml_escaping.xml"),
    Case("a database without routines gets an empty routines element, without events none",
         ["--xml", "--routines", "--events", "lost", "b_next"],
         out=['\t</table_data>\n\t<routines>\n\t</routines>\n</database>\n' + FOOTER],
         not_out=["<events", "<triggers"]),
    Case("--hex-blob: binary values in hexadecimal, an empty one as an empty element",
         ["--xml", "--skip-triggers", "--hex-blob", DB, TABLE],
         out=['\t\t<field name="b" xsi:type="xs:hexBinary">616263</field>\n',
              '\t\t<field name="b" xsi:type="xs:hexBinary">0001AB</field>\n',
              '\t\t<field name="b"></field>\n',
              '\t\t<field name="t" xsi:type="xs:hexBinary">63746C017A</field>\n']),
    Case("selected table: only its elements inside the database element",
         ["--xml", "--skip-triggers", DB, "empty"],
         out=[PROLOG + '<database name="' + DB_ATTR + '">\n\t<table_structure name="empty">\n',
              '\t</table_structure>\n\t<table_data name="empty">\n\t</table_data>\n'
              '</database>\n' + FOOTER],
         not_out=[TABLE_ATTR]),
    Case("--no-data: structure only", ["--xml", "--skip-triggers", "--no-data", DB],
         out=['\t<table_structure name="' + TABLE_ATTR + '">\n', '\t</table_structure>\n</database>\n'],
         not_out=["<table_data", "<row>"],
         not_statements=[re.compile(r"SQL_NO_CACHE")]),
    Case("--no-create-info: rows only", ["--xml", "--skip-triggers", "--no-create-info", DB],
         out=['<database name="' + DB_ATTR + '">\n\t<table_data name="empty">\n\t</table_data>\n'
              '\t<table_data name="' + TABLE_ATTR + '">\n' + ROW_1],
         not_out=["<table_structure", "<key ", "<options "],
         not_statements=[re.compile(r"^show keys")]),
    Case("--compact keeps the document frame", ["--xml", "--compact", "--skip-triggers", DB, "empty"],
         out=[PROLOG, FOOTER]),
    Case("--databases: one element per database, no USE or CREATE DATABASE",
         ["--xml", "--skip-triggers", "--databases", DB, "faults", "--force"], status=2,
         out=['</database>\n<database name="faults">\n'],
         not_out=["USE ", "CREATE DATABASE", "Current Database"]),
    Case("--comments: comments with single hyphens at their place",
         ["--xml", "--comments", "--skip-triggers", DB, "empty"],
         out=[PROLOG + '<database name="' + DB_ATTR + '">\n'
              "<!-- \n-\n- Table structure for table `empty`\n-\n\n -->\n"
              '\t<table_structure name="empty">\n',
              "\t</table_structure>\n<!-- \n-\n- Dumping data for table `empty`\n-\n -->\n"
              '\t<table_data name="empty">\n'],
         not_out=["\n--", "--\n", "-- T", "-- D", "VexDB dump", "Dump completed"]),
    Case("SQL lines switched back on after --xml are comments",
         ["--xml", "--add-drop-table", "--add-locks", "--disable-keys", "--no-autocommit",
          "--skip-triggers", DB, TABLE],
         out=['<database name="' + DB_ATTR + '">\n'
              '<!-- DROP TABLE IF EXISTS `q<&>"1`; -->\n'
              '\t<table_structure name="' + TABLE_ATTR + '">\n',
              '\t</table_structure>\n'
              '<!-- LOCK TABLES `q<&>"1` WRITE; -->\n'
              '<!-- /*!40000 ALTER TABLE `q<&>"1` DISABLE KEYS */; -->\n'
              '\t<table_data name="' + TABLE_ATTR + '">\n'
              '<!-- set autocommit=0; -->\n' + ROW_1,
              '\t</table_data>\n'
              '<!-- /*!40000 ALTER TABLE `q<&>"1` ENABLE KEYS */; -->\n'
              '<!-- UNLOCK TABLES; -->\n<!-- commit; -->\n</database>\n']),
    Case("--xml after the SQL options switches them off",
         ["--add-drop-table", "--add-locks", "--disable-keys", "--xml", "--skip-triggers", DB],
         not_out=["DROP TABLE", "LOCK TABLES", "DISABLE KEYS", "<!--"]),
    Case("a key list that cannot be read, under --force: the structure is closed",
         ["--xml", "--skip-triggers", "--force", "faults"], status=2,
         out=['\t<table_structure name="nokeys">\n'
              '\t\t<field Field="a" Type="int(11)" Null="YES" Key="" Extra="" Comment="" />\n'
              '\t</table_structure>\n\t<table_structure name="viewlike">\n'],
         not_out=['<table_data name="nokeys">'],
         err=["Couldn't execute 'show keys from `nokeys`': Table 'faults.nokeys' doesn't exist "
              "(1146)", "vexdbdump: Can't get keys for table `nokeys` ("]),
    Case("a key list refused for an object that is not a base table",
         ["--xml", "--skip-triggers", "--force", "faults", "viewlike"], status=2,
         out=['\t<table_structure name="viewlike">\n'
              '\t\t<field Field="a" Type="int(11)" Null="YES" Key="" Extra="" Comment="" />\n'
              '\t\t<options Comment="view" />\n\t</table_structure>\n'
              '\t<table_data name="viewlike">\n']),
    Case("rows cut off by a lost connection, under --force: the data element is closed",
         ["--xml", "--skip-triggers", "--force", "lost"], status=3,
         out=['\t<table_data name="a_rows">\n\t<row>\n\t\t<field name="a">1</field>\n\t</row>\n',
              '\t</row>\n\t</table_data>\n</database>\n' + FOOTER],
         not_out=['name="b_next"'],
         err=["vexdbdump: Error 2013: Lost connection to VexDB server during query when dumping "
              "table `a_rows` at row: "]),
    Case("a numeric column's value is quoted like text, so the document stays well-formed",
         ["--xml", "--skip-triggers", "odd"],
         out=['\t\t<field name="i">1&lt;2&amp;3</field>\n\t\t<field name="d">2.5e-07</field>\n',
              '\t\t<field name="i">4&lt;/field&gt;</field>\n\t\t<field name="d">NULL</field>\n']),
    Case("characters XML cannot hold in names, comments and numbers: U+FFFD in their place",
         ["--xml", "--skip-triggers", "ctl"],
         out=['\t<table_structure name="c\ufffdt">\n\t\t<field Field="i\ufffd" ',
              ' Comment="bell\ufffd" />\n', ' Comment="x\ufffdy" />\n',
              '\t\t<field name="i\ufffd">7\ufffd</field>\n']),
    Case("--flush-privileges: its comment and statement as XML comments after the database",
         ["--xml", "--skip-triggers", "--flush-privileges", "vexdb"],
         out=['\t</table_data>\n</database>\n<!-- -\n- Flush Grant Tables \n- -->\n'
              '<!-- /*! FLUSH PRIVILEGES */; -->\n' + FOOTER]),
    Case("a failed savepoint, under --force: each database element is still closed",
         ["--xml", "--skip-triggers", "--single-transaction", "--force", "--databases", "faults",
          DB], status=2,
         out=['<database name="faults">\n</database>\n<database name="' + DB_ATTR + '">\n'
              '</database>\n' + FOOTER],
         err=["Couldn't execute 'SAVEPOINT sp': SAVEPOINT command denied (1142)"]),
    Case("a failed savepoint with selected tables, under --force",
         ["--xml", "--skip-triggers", "--single-transaction", "--force", DB, "empty"], status=2,
         out=['<database name="' + DB_ATTR + '">\n</database>\n' + FOOTER]),
]

# Runs that end inside the dump: the document is left without its footer.
UNFINISHED = [
    Case("a key list that cannot be read ends the run without the footer",
         ["--xml", "--skip-triggers", "faults", "nokeys"], status=2,
         out=['\t<table_structure name="nokeys">\n'], not_out=[FOOTER]),
]

DEMO_CASES = [
    Case("demo catalog, every database",
         ["--xml", "--all-databases", "--routines", "--events"],
         expected="xml_all_databases.xml"),
    Case("demo catalog with --hex-blob", ["--xml", "--hex-blob", "--skip-triggers", "library"],
         out=['\t\t<field name="cover" xsi:type="xs:hexBinary">89504E470D0A1A0A0000</field>\n',
              '\t\t<field name="checksum" xsi:type="xs:hexBinary">00FF7F1A</field>\n',
              '\t\t<field name="title">Emoji 📚 and tabs\tand NUL-free text</field>\n']),
]


def parse(test, name, document):
    """Parses the document both ways; returns the element tree's root."""
    try:
        xml.dom.minidom.parseString(document)
        return ElementTree.fromstring(document)
    except Exception as error:  # noqa: BLE001 -- the parser's message names the place
        test.fail("%s: not well-formed: %s\n%s" % (name, error, document.decode("utf-8", "replace")))


def field_value(field):
    """A row field as read back: None for nil, bytes for hexadecimal."""
    if field.get(XSI + "nil") == "true":
        return None
    if field.get(XSI + "type") == "xs:hexBinary":
        return bytes.fromhex(field.text)
    return field.text or ""


class XmlDumpTest(HomeTestCase):
    def test_cases(self):
        with TestServer(catalog=CATALOG, rules=RULES) as server:
            for case in CASES:
                with self.subTest(case.name):
                    result = check_case(self, server, case, self.home)
                    root = parse(self, case.name, result.stdout)
                    self.assertEqual(root.tag, "vexdbdump", case.name)
            for case in UNFINISHED:
                with self.subTest(case.name):
                    check_case(self, server, case, self.home)

    def test_values_read_back(self):
        """The parsed document gives back every value of the table: text
        with markup, quotes, tab, newline and carriage return, NULL,
        empty values, and values XML cannot hold as text in hexadecimal;
        and the texts of the stored programs."""
        with TestServer(catalog=CATALOG) as server:
            case = Case("read back", ["--xml", "--routines", "--events", DB, TABLE])
            root = parse(self, case.name, check_case(self, server, case, self.home).stdout)
        database = root.find("database")
        self.assertEqual(database.get("name"), DB)
        structure = database.find("table_structure")
        self.assertEqual(structure.get("name"), TABLE)
        column = structure.findall("field")[1]
        self.assertEqual((column.get("Field"), column.get("Default"), column.get("Comment")),
                         ("a b", "it's", 'say "hi" & <bye>'))
        self.assertEqual(structure.findall("key")[1].get("Key_name"), "k<1>")
        self.assertEqual(structure.find("options").get("Comment"), 'table & "comment"')
        rows = database.find("table_data").findall("row")
        names = ["id", "a b", "t", "b", "f", "d"]
        self.assertEqual([[f.get("name") for f in row.findall("field")] for row in rows],
                         [names] * len(READ_BACK))
        self.assertEqual([[field_value(f) for f in row.findall("field")] for row in rows],
                         READ_BACK)
        triggers = database.find("triggers")
        self.assertEqual(triggers.get("name"), TABLE)
        trigger = triggers.find("trigger")
        self.assertEqual(trigger.get("Trigger"), "tr&1")
        # Element text: the line end after the start tag, the CDATA sections
        # with the newlines inside their bounds, the indent of the end tag.
        self.assertTrue(trigger.text.endswith(" FOR EACH ROW " + TRIGGER_STATEMENT + "\n\n\t\t"))
        event = database.find("events/event")
        self.assertEqual((event.get("Event"), event.text), ('e"1', "\n\n" + EVENT_TEXT + "\n\n\t\t"))
        routine = database.find("routines/routine")
        self.assertEqual((routine.get("Function"), routine.text),
                         ("f<1>", "\n\n" + FUNCTION_TEXT + "\n\n\t\t"))

    def test_demo_catalog(self):
        check_cases(self, DEMO_CATALOG, DEMO_CASES, self.home,
                    then=lambda case, result: parse(self, case.name, result.stdout))


if __name__ == "__main__":
    unittest.main(verbosity=2)
