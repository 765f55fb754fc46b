"""The hostile-server sweep of dump_sweep.py, bounded for every test run: a
seeded sample of cuts at packet boundaries and inside packets and of
packet changes, and some aimed at the rows of a table larger than a batch
of the helper threads, for a serial, an XML and a parallel dump.  Each run
takes its fault and ends with the complete dump and status 0, or with a
non-zero status and a message (always, after a cut); never a hang, a crash
or a sanitizer report.  `python3 tests/e2e/dump_sweep.py --full` runs the
whole sweep.
"""
import unittest

import dump_sweep


class SweepTest(unittest.TestCase):
    def test_sample_of_cuts_and_changes(self):
        table, bad, packets = dump_sweep.sweep(full=False)
        self.assertEqual(list(packets), [name for name, _ in dump_sweep.CONFIGURATIONS])
        for name, count in packets.items():
            self.assertGreater(count, 100, name)
        # Every fault took effect, and a cut, which comes before the end of
        # the stream, ended the run with a failure.
        for key, row in table.items():
            self.assertEqual(row[dump_sweep.NOT_APPLIED], 0, key)
            if ": cut" in key:
                self.assertEqual(row[dump_sweep.PASS_FAILED], row["runs"], key)
        # The serial dumps also took faults while their rows were on the
        # helper threads.
        for name in ("sql", "xml snapshot"):
            for group in ("cut in the rows of the large table", "changed row of the large table"):
                self.assertGreater(table[name + ": " + group]["runs"], 0, name + ": " + group)
        self.assertEqual(bad, [], "runs that hung, crashed, said nothing, lost data or took "
                         "no fault")
        self.assertEqual(sum(row["runs"] for row in table.values()),
                         sum(row[dump_sweep.PASS_COMPLETE] + row[dump_sweep.PASS_FAILED]
                             for row in table.values()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
