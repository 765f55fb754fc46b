"""End-to-end cases of --all-databases against servers on each side of the
versions that bring the special schemas: information_schema from 5.0.3,
performance_schema from 5.5.3 and sys from 5.7.7.  Below its version a
schema of that name is an ordinary database and is dumped; from its
version on it is skipped in any letter case.  The catalog spells the
schemas in mixed case, so the skip must not depend on the letter case.
Structures only: the test server takes a current database named
information_schema for its own read-only one on every version, so rows
could not be read from it below 5.0.3.
"""
import re
import tempfile
import unittest

from dump_cases import Case, check_case, table
from harness import TestServer


def one_table_db(name):
    return {"name": name, "charset": "utf8",
            "tables": [table("t", [{"name": "c", "type": "varchar(10)"}], [[name]])]}


NAMES = ["Information_Schema", "Performance_Schema", "Sys", "app"]

# (server version, databases the dump must hold, in the server's order)
VERSIONS = [
    ("5.0.2", ["Information_Schema", "Performance_Schema", "Sys", "app"]),
    ("5.0.3", ["Performance_Schema", "Sys", "app"]),
    ("5.5.2", ["Performance_Schema", "Sys", "app"]),
    ("5.5.3", ["Sys", "app"]),
    ("5.7.6", ["Sys", "app"]),
    ("5.7.7", ["app"]),
]

CURRENT = re.compile(r"^-- Current Database: `([^`]*)`$", re.M)


class SpecialSchemaVersionTest(unittest.TestCase):
    def test_each_schema_is_skipped_from_its_version_on(self):
        with tempfile.TemporaryDirectory() as home:
            for version, dumped in VERSIONS:
                catalog = {"server": {"version": version + "-vexdb"},
                           "databases": [one_table_db(n) for n in NAMES]}
                with self.subTest(version), TestServer(catalog=catalog) as server:
                    result = check_case(self, server, Case(version, ["--all-databases", "--no-data"]), home)
                    out = result.stdout.decode("utf-8", "replace")
                    self.assertEqual(CURRENT.findall(out), dumped, version)
                    self.assertEqual(out.count("CREATE TABLE `t`"), len(dumped), version)


if __name__ == "__main__":
    unittest.main(verbosity=2)
