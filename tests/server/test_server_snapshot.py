"""Self-test of the consistency model of the test server: the global read
lock holds the writes of the other sessions until it is released (by
UNLOCK TABLES or the holder's disconnection), a consistent-snapshot
transaction reads the rows as they were when it began, and the statement
log names the holder of the lock beside every command received under it."""

import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import TestServer  # noqa: E402
from vexdb_catalog import Catalog  # noqa: E402
from vexdb_engine import GlobalReadLock, Session  # noqa: E402
from vexdb_select import SqlError  # noqa: E402
from vexdb_test_client import Client  # noqa: E402

CATALOG = {"databases": [{"name": "d", "tables": [{
    "name": "t", "columns": [{"name": "id", "type": "int(11)", "nullable": False}],
    "rows": [[1], [2]]}]}]}


def ids(session):
    return [int(row[0]) for row in session.execute("SELECT id FROM d.t").rows]


class SnapshotModelTest(unittest.TestCase):
    def setUp(self):
        self.catalog = Catalog.from_json(CATALOG)
        self.locker, self.reader, self.writer = (Session(self.catalog, thread_id=n)
                                                 for n in (1, 2, 3))

    def write_in_thread(self, statement):
        done = threading.Event()
        lock = GlobalReadLock.of(self.catalog)

        def run():
            self.writer.execute(statement)
            with lock.cond:
                done.set()
                lock.cond.notify_all()
        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        return thread, done

    def test_writes_wait_for_the_global_read_lock(self):
        lock = GlobalReadLock.of(self.catalog)
        for release in ("UNLOCK TABLES", None):
            with self.subTest(release=release):
                self.locker.execute("FLUSH TABLES WITH READ LOCK")
                # The holder itself may still write.
                self.locker.execute("INSERT INTO d.t VALUES (10)")
                thread, done = self.write_in_thread("INSERT INTO d.t VALUES (20)")
                # The write either waits for the lock or goes through: the
                # lock says which (the bound only keeps a broken model from
                # hanging the test).
                with lock.cond:
                    lock.cond.wait_for(lambda: lock.waiting or done.is_set(), 60)
                    self.assertFalse(done.is_set(), "a write went through under the lock")
                    self.assertEqual(lock.waiting, 1)
                if release:
                    self.locker.execute(release)
                else:
                    self.locker.close()
                thread.join(5)
                self.assertTrue(done.is_set())
                self.assertIn(20, ids(self.reader))

    def test_a_second_read_lock_is_refused(self):
        self.locker.execute("FLUSH TABLES WITH READ LOCK")
        with self.assertRaises(SqlError) as caught:
            self.reader.execute("FLUSH TABLES WITH READ LOCK")
        self.assertEqual(caught.exception.code, 1205)

    def test_a_snapshot_reads_the_rows_of_its_start(self):
        self.reader.execute("START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */")
        self.writer.execute("INSERT INTO d.t VALUES (3)")
        self.assertEqual(ids(self.reader), [1, 2])
        self.assertEqual(ids(self.writer), [1, 2, 3])
        # ROLLBACK TO SAVEPOINT keeps the transaction and its snapshot.
        self.reader.execute("SAVEPOINT sp")
        self.reader.execute("ROLLBACK TO SAVEPOINT sp")
        self.assertEqual(ids(self.reader), [1, 2])
        self.reader.execute("COMMIT")
        self.assertEqual(ids(self.reader), [1, 2, 3])

    def test_key_bounds_and_key_ranges_read_the_snapshot(self):
        # The statements of a table read in key ranges: the bounds, then
        # ranges with and without a condition; numbers compare as numbers
        # over the whole 64-bit range.
        for value in (-9223372036854775808, 18446744073709551615, 10, 9):
            self.writer.execute("INSERT INTO d.t VALUES (%d)" % value)
        self.reader.execute("START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */")
        self.writer.execute("INSERT INTO d.t VALUES (5)")
        cases = [
            ("SELECT MIN(`id`), MAX(`id`) FROM `d`.`t`",
             [[b"-9223372036854775808", b"18446744073709551615"]]),
            ("SELECT MIN(`id`), MAX(`id`) FROM `d`.`t` WHERE (id > 1 AND id < 100)",
             [[b"2", b"10"]]),
            ("SELECT MIN(`id`), MAX(`id`) FROM `d`.`t` WHERE (id > 1000) AND id < 0", [[None, None]]),
            ("SELECT * FROM `d`.`t` WHERE `id` < 2 ORDER BY `id`",
             [[b"-9223372036854775808"], [b"1"]]),
            ("SELECT * FROM `d`.`t` WHERE `id` >= 2 AND `id` < 10 ORDER BY `id`", [[b"2"], [b"9"]]),
            ("SELECT * FROM `d`.`t` WHERE `id` >= -9223372036854775808 AND `id` < -1 "
             "ORDER BY `id`", [[b"-9223372036854775808"]]),
            ("SELECT * FROM `d`.`t` WHERE (id != 9) AND `id` >= 2 AND `id` < 11 ORDER BY `id`",
             [[b"2"], [b"10"]]),
            ("SELECT * FROM `d`.`t` WHERE (id = 9 OR id = 10) AND `id` >= 2 AND `id` < 11 "
             "ORDER BY `id`", [[b"9"], [b"10"]]),
            ("SELECT * FROM `d`.`t` WHERE `id` >= 11 ORDER BY `id`", [[b"18446744073709551615"]]),
        ]
        for statement, rows in cases:
            with self.subTest(statement):
                self.assertEqual(self.reader.execute(statement).rows, rows)
        self.assertEqual(self.writer.execute("SELECT MIN(id), MAX(id) FROM d.t WHERE id < 100 "
                                             "AND id > 2").rows, [[b"5", b"10"]])

    def test_a_plain_transaction_has_no_snapshot(self):
        self.reader.execute("START TRANSACTION")
        self.writer.execute("DELETE FROM d.t")
        self.assertEqual(ids(self.reader), [])


class LockInTheLogTest(unittest.TestCase):
    def test_the_log_names_the_holder_until_it_disconnects(self):
        with TestServer(catalog=CATALOG) as server:
            holder, other = Client(port=server.port), Client(port=server.port)
            holder.connect()
            other.connect()
            holder.query("FLUSH TABLES WITH READ LOCK")
            other.query("START TRANSACTION WITH CONSISTENT SNAPSHOT")
            holder.close()
            # The disconnection gives the lock up: the write goes through
            # (it may be received while the lock is still being released).
            self.assertEqual(other.query("INSERT INTO d.t VALUES (7)")[:2], ("ok", 1))
            other.close()
            records = {r["text"]: r for r in server.log() if r["command"] == "query"}
        start = records["START TRANSACTION WITH CONSISTENT SNAPSHOT"]
        flush = records["FLUSH TABLES WITH READ LOCK"]
        self.assertEqual(start["read_lock"], flush["conn"])
        self.assertNotIn("read_lock", flush)


if __name__ == "__main__":
    unittest.main(verbosity=2)
