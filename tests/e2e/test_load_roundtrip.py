"""The round trip through vexdbload: every case of the table of dumps of
the end-to-end catalogs (tests/server/test_server_load.py: every INSERT
form, views, triggers, routines and events whose bodies need DELIMITER ;;,
tablespaces, replication coordinates, names and values of the East Asian
sets with 0x5C and 0x27 after lead bytes) is dumped with vexdbdump, loaded
with vexdbload over one connection and over four into an empty test
server, and dumped again with the same options: the same bytes.
"""
import os
import sys
import unittest

from dump_cases import HomeTestCase, LOAD_LEVELS, run_dump, run_load
from harness import TestServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
import test_server_load as load_table  # noqa: E402


class LoaderRoundTripTest(HomeTestCase):
    def dump(self, server, args):
        run = run_dump(server, ["--skip-dump-date"] + args, self.home)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        return run.stdout

    def test_every_catalog_loads_back_to_the_same_dump(self):
        script = os.path.join(self.home, "dump.sql")
        for fixture, make in load_table.FIXTURES.items():
            cases = [(what, args) for name, what, args in load_table.CASES if name == fixture]
            catalog = make()
            with TestServer(catalog=catalog) as source:
                for what, args in cases:
                    first = self.dump(source, args)
                    with open(script, "wb") as f:
                        f.write(first)
                    # A statement as large as the dump's is one the loader sends.
                    packet = [a for a in args if a.startswith("--max-allowed-packet=")]
                    for level in LOAD_LEVELS:
                        with self.subTest(fixture=fixture, case=what, parallel=level):
                            with TestServer(catalog=load_table.empty_like(catalog)) as target:
                                loaded = run_load(target, packet + ["--parallel=%d" % level,
                                                                    script], self.home)
                                self.assertEqual(loaded.returncode, 0,
                                                 loaded.stderr.decode(errors="replace"))
                                second = self.dump(target, args)
                            self.assertEqual(second, first)


if __name__ == "__main__":
    unittest.main(verbosity=2)
