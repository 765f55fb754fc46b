"""The hostile-server sweep of dump_sweep.py, bounded for every test run: a
seeded sample of cuts at packet boundaries and inside packets and of
packet changes.  Each run ends with the complete dump and status 0, or with
a non-zero status and a message; never a hang, a crash or a sanitizer
report.  `python3 tests/e2e/dump_sweep.py --full` runs the whole sweep.
"""
import unittest

import dump_sweep


class SweepTest(unittest.TestCase):
    def test_sample_of_cuts_and_changes(self):
        table, bad, packets = dump_sweep.sweep(full=False)
        for name, count in packets.items():
            self.assertGreater(count, 100, name)
        self.assertEqual(bad, [], "runs that hung, crashed, said nothing or lost data")
        self.assertEqual(sum(row["runs"] for row in table.values()),
                         sum(row[dump_sweep.PASS_COMPLETE] + row[dump_sweep.PASS_FAILED]
                             for row in table.values()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
