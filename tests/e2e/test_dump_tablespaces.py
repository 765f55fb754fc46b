"""End-to-end cases of the tablespaces of vexdbdump: CREATE and ALTER
statements of logfile groups and tablespaces, all of them or those used by
the dumped databases or tables, the comment on a server without
INFORMATION_SCHEMA.FILES, and failures of the two queries.

One table of cases; each names a fixture (one test server per fixture
serves all its cases), the command line, the exit status, texts that must
and must not appear in the dump and on standard error, and statements that
must and must not reach the server.
"""
import unittest
import xml.dom.minidom

from dump_cases import Case, HomeTestCase, check_cases, table

ENGINE = "vexcluster"


def undo(group, name, extra="CLUSTER_NODE=1;UNDO_BUFFER_SIZE=8388608;X"):
    return {"FILE_NAME": name, "FILE_TYPE": "UNDO LOG", "LOGFILE_GROUP_NAME": group,
            "TOTAL_EXTENTS": 10, "INITIAL_SIZE": 16777216, "ENGINE": ENGINE, "EXTRA": extra}


def data_file(space, name, group, initial=33554432):
    return {"FILE_NAME": name, "FILE_TYPE": "DATAFILE", "TABLESPACE_NAME": space,
            "LOGFILE_GROUP_NAME": group, "EXTENT_SIZE": 1048576, "INITIAL_SIZE": initial,
            "ENGINE": ENGINE}


def partition(schema, name, space):
    return {"TABLE_SCHEMA": schema, "TABLE_NAME": name, "TABLESPACE_NAME": space}


ID = [{"name": "id", "type": "int(11)"}]
DATABASES = [{"name": "shop", "tables": [table("items", ID, [[1]]), table("plain", ID, [])]},
             {"name": "other", "tables": [table("t", ID, [])]},
             {"name": "o'db", "tables": [table("q", ID, [])]}]
CLUSTER = {
    "databases": DATABASES,
    "files": [undo("lg1", "undo_1.log"), undo("lg1", "undo_2.log"),
              undo("lg2", "undo_9.log", extra="CLUSTER_NODE=2"),
              data_file("ts1", "ts1_1.dat", "lg1"), data_file("ts1", "ts1_2.dat", "lg1"),
              data_file("ts1", "ts1_3.dat", "lg1", initial=1024),
              data_file("ts2", "ts2_1.dat", "lg2")],
    "partitions": [partition("shop", "items", "ts1"), partition("other", "t", "ts2")],
}
HOSTILE = {
    "databases": DATABASES,
    "files": [undo("g`1", "u'1.log", extra="UNDO_BUFFER_SIZE=8M; DROP"),
              {"FILE_NAME": "d\n1.dat", "FILE_TYPE": "DATAFILE", "TABLESPACE_NAME": "t\ns",
               "LOGFILE_GROUP_NAME": "g`1", "EXTENT_SIZE": "1 2", "INITIAL_SIZE": 5,
               "ENGINE": "x;DROP"}],
}

LG1 = ("\n--\n-- Logfile group: lg1\n--\n"
       "\nCREATE LOGFILE GROUP `lg1`\n  ADD UNDOFILE 'undo_1.log'\n  UNDO_BUFFER_SIZE 8388608\n"
       "  INITIAL_SIZE 16777216\n  ENGINE=vexcluster;\n"
       "\nALTER LOGFILE GROUP `lg1`\n  ADD UNDOFILE 'undo_2.log'\n"
       "  INITIAL_SIZE 16777216\n  ENGINE=vexcluster;\n")
# A group whose EXTRA has no undo buffer size: a whole statement without it.
LG2 = ("\n--\n-- Logfile group: lg2\n--\n"
       "\nCREATE LOGFILE GROUP `lg2`\n  ADD UNDOFILE 'undo_9.log'\n"
       "  INITIAL_SIZE 16777216\n  ENGINE=vexcluster;\n")
TS1 = ("\n--\n-- Tablespace: ts1\n--\n"
       "\nCREATE TABLESPACE `ts1`\n  ADD DATAFILE 'ts1_1.dat'\n  USE LOGFILE GROUP `lg1`\n"
       "  EXTENT_SIZE 1048576\n  INITIAL_SIZE 33554432\n  ENGINE=vexcluster;\n"
       "\nALTER TABLESPACE `ts1`\n  ADD DATAFILE 'ts1_2.dat'\n"
       "  INITIAL_SIZE 33554432\n  ENGINE=vexcluster;\n"
       "\nALTER TABLESPACE `ts1`\n  ADD DATAFILE 'ts1_3.dat'\n"
       "  INITIAL_SIZE 1024\n  ENGINE=vexcluster;\n")
TS2 = ("\n--\n-- Tablespace: ts2\n--\n"
       "\nCREATE TABLESPACE `ts2`\n  ADD DATAFILE 'ts2_1.dat'\n  USE LOGFILE GROUP `lg2`\n"
       "  EXTENT_SIZE 1048576\n  INITIAL_SIZE 33554432\n  ENGINE=vexcluster;\n")
HEADER_END = "SQL_NOTES=0 */;\n"

GROUPS_QUERY = ("SELECT LOGFILE_GROUP_NAME, FILE_NAME, TOTAL_EXTENTS, INITIAL_SIZE, ENGINE, EXTRA "
                "FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'UNDO LOG' AND FILE_NAME IS NOT "
                "NULL AND LOGFILE_GROUP_NAME IS NOT NULL")
GROUPS_ORDER = (" GROUP BY LOGFILE_GROUP_NAME, FILE_NAME, ENGINE, TOTAL_EXTENTS, INITIAL_SIZE "
                "ORDER BY LOGFILE_GROUP_NAME")
SPACES_QUERY = ("SELECT DISTINCT TABLESPACE_NAME, FILE_NAME, LOGFILE_GROUP_NAME, EXTENT_SIZE, "
                "INITIAL_SIZE, ENGINE FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE'")
SPACES_ORDER = " ORDER BY TABLESPACE_NAME, LOGFILE_GROUP_NAME"
IN_PARTITIONS = (" AND TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM "
                 "INFORMATION_SCHEMA.PARTITIONS WHERE TABLE_SCHEMA")


def queries(condition=None):
    """The two statements of a tablespace dump with the given filter."""
    if condition is None:
        return [GROUPS_QUERY + GROUPS_ORDER, SPACES_QUERY + SPACES_ORDER]
    filter_text = IN_PARTITIONS + condition
    return [GROUPS_QUERY + " AND LOGFILE_GROUP_NAME IN (SELECT DISTINCT LOGFILE_GROUP_NAME FROM "
            "INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE'" + filter_text + ")" +
            GROUPS_ORDER, SPACES_QUERY + filter_text + SPACES_ORDER]


NO_FILES_COMMENT = ("\n--\n-- Not dumping tablespaces as no INFORMATION_SCHEMA.FILES table on "
                    "this server\n--\n")
DENIED = {"code": 1227, "message": "Access denied; you need the PROCESS privilege"}

# Fixture name: (catalog, rules).
FIXTURES = {
    "cluster": (CLUSTER, None),
    "no files": ({"databases": DATABASES}, None),
    "no files table": (dict(CLUSTER, has_files_table=False), None),
    "groups denied": (CLUSTER, [{"match": "^SELECT LOGFILE_GROUP_NAME", "error": DENIED}]),
    "spaces denied": (CLUSTER, [{"match": "^SELECT DISTINCT TABLESPACE_NAME", "error": DENIED}]),
    "hostile": (HOSTILE, None),
}


class TablespaceCase(Case):
    def __init__(self, fixture, name, args, **kwargs):
        super().__init__(name, ["--skip-dump-date"] + args, **kwargs)
        self.fixture = fixture


C = TablespaceCase
CASES = [
    C("cluster", "all tablespaces: groups then tablespaces, CREATE then ALTER",
      ["--all-tablespaces", "shop", "items"],
      out=[HEADER_END + LG1 + LG2 + TS1 + TS2 + "\n--\n-- Table structure"],
      statements=queries(), not_statements=["INFORMATION_SCHEMA.PARTITIONS"]),
    C("cluster", "all databases dump every tablespace", ["--all-databases"],
      out=[LG1 + LG2 + TS1 + TS2], statements=queries()),
    C("cluster", "one database: only the tablespaces its partitions use", ["shop"],
      out=[HEADER_END + LG1 + TS1], not_out=["lg2", "ts2"],
      statements=queries(" IN ('shop'))")),
    C("cluster", "several databases", ["--databases", "shop", "other"],
      out=[LG1 + LG2 + TS1 + TS2], statements=queries(" IN ('shop','other'))")),
    C("cluster", "a database name is an escaped literal in the filter", ["o'db"],
      not_out=["LOGFILE GROUP", "TABLESPACE"], statements=queries(" IN ('o\\'db'))")),
    C("cluster", "named tables of one database", ["shop", "items", "plain"],
      out=[LG1 + TS1], not_out=["ts2"],
      statements=queries("='shop' AND TABLE_NAME IN ('items','plain'))")),
    C("cluster", "a table without tablespace", ["other", "t"], out=[TS2],
      statements=queries("='other' AND TABLE_NAME IN ('t'))")),
    C("cluster", "no tablespaces", ["--no-tablespaces", "--all-databases"],
      not_out=["TABLESPACE", "LOGFILE"], not_statements=["INFORMATION_SCHEMA.FILES"]),
    C("cluster", "without comments the statements stay", ["--skip-comments", "--all-tablespaces",
                                                           "shop"],
      out=["/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n"
           "\nCREATE LOGFILE GROUP `lg1`\n"], not_out=["-- Logfile group", "-- Tablespace"]),
    C("cluster", "names bare without quoting", ["--skip-quote-names", "shop"],
      out=["\nCREATE TABLESPACE ts1\n  ADD DATAFILE 'ts1_1.dat'\n  USE LOGFILE GROUP lg1\n"]),
    C("cluster", "XML: each statement in a comment of a well-formed document",
      ["--xml", "--all-tablespaces", "shop"],
      out=["<!-- CREATE TABLESPACE `ts1`\n  ADD DATAFILE 'ts1_1.dat'\n"
           "  USE LOGFILE GROUP `lg1`\n  EXTENT_SIZE 1048576\n  INITIAL_SIZE 33554432\n"
           "  ENGINE=vexcluster; -->\n"], not_out=["Logfile group:"]),
    C("no files", "a server without cluster data files writes nothing", ["shop"],
      not_out=["TABLESPACE", "LOGFILE", "Not dumping"], statements=queries(" IN ('shop'))")),
    C("no files table", "no FILES table: a comment, and the dump goes on", ["shop"],
      out=[HEADER_END + NO_FILES_COMMENT + "\n--\n-- Table structure", "-- Dump completed"],
      not_statements=[SPACES_QUERY]),
    C("no files table", "the comment is written also without comments",
      ["--skip-comments", "shop"], out=[HEADER_END + NO_FILES_COMMENT]),
    C("groups denied", "failed first query: message, the dump goes on, the run fails",
      ["shop"], status=2,
      err=["vexdbdump: Error: 'Access denied; you need the PROCESS privilege' when trying to dump "
           "tablespaces\n"],
      out=["CREATE TABLE `items`", "-- Dump completed"], not_out=["TABLESPACE"],
      not_statements=[SPACES_QUERY]),
    C("spaces denied", "failed second query ends the run", ["shop"], status=2,
      err=["Couldn't execute '" + queries(" IN ('shop'))")[1] +
           "': Access denied; you need the PROCESS privilege (1227)"],
      out=[LG1], not_out=["CREATE TABLE", "-- Dump completed"]),
    C("spaces denied", "under force the dump goes on", ["--force", "shop"], status=2,
      out=[LG1, "CREATE TABLE `items`", "-- Dump completed"], not_out=["TABLESPACE `ts1`"]),
    C("hostile", "server values cannot add to the statements", ["--all-tablespaces", "shop"],
      out=["\n--\n-- Logfile group: g`1\n--\n\nCREATE LOGFILE GROUP `g``1`\n"
           "  ADD UNDOFILE 'u\\'1.log'\n  UNDO_BUFFER_SIZE 8M\n  INITIAL_SIZE 16777216\n"
           "  ENGINE=vexcluster;\n",
           "\n--\n-- Tablespace: t\n-- s\n--\n\nCREATE TABLESPACE `t\ns`\n"
           "  ADD DATAFILE 'd\\n1.dat'\n  USE LOGFILE GROUP `g``1`\n  EXTENT_SIZE '1 2'\n"
           "  INITIAL_SIZE 5\n  ENGINE='x;DROP';\n"]),
]


class TablespaceTest(HomeTestCase):
    def test_cases(self):
        for fixture, (data, rules) in FIXTURES.items():
            cases = [c for c in CASES if c.fixture == fixture]
            self.assertTrue(cases, fixture)
            check_cases(self, data, cases, self.home, rules, then=self.parse_xml)

    @staticmethod
    def parse_xml(case, result):
        if "--xml" in case.args:
            xml.dom.minidom.parseString(result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
