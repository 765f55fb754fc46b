#!/usr/bin/env python3
"""Many-tables benchmark of vexdbdump: what each table costs besides its rows.

Dumps the test server's bench database with 1,000 and with 10,000 small
tables (bench.t01 ... of the bench mode, a few rows each) to /dev/null and
prints for each count:
  - the statements the dump sent per table, and its round trips per table:
    the times the server had to wait for the dump's next command (the
    "waited" mark of the statement log, see tests/server/vexdb_waits.py),
    from the first table's first statement to the end of the tables,
    divided by the tables;
  - the processor seconds of the dump, user and system (the figure that
    other work on the machine stretches least), and its wall seconds;
then the same dump of fewer tables through a relay that delays every byte
by a fixed time (tests/server/vexdb_delay_relay.py), where the wall time
is nearly the round trips times the link's round-trip time; and the round
trips per table of every worker of --parallel.

    python3 bench/tables_bench.py [--program build-bench/bin/vexdbdump]
        [--tables 1000,10000] [--rows 4] [--relay-tables 200]
        [--delay 0.002] [--repeat 3]

Use an optimised build; a sanitizer build measures the sanitizer.  The
test server is one Python process, so the wall times are mostly its own:
the client's processor seconds are the figure of the client.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402
from vexdb_delay_relay import DelayRelay  # noqa: E402

# Commands that are statements of the dump (not the login or the quit).
STATEMENT_COMMANDS = ("query", "init_db")
# The first statement of a table, and the statements after the last.
TABLE_START = "show table status like "
TABLES_END = ("UNLOCK TABLES", "RELEASE SAVEPOINT sp")
# Targets of a run.
ROUND_TRIPS_PER_TABLE = 5
CPU_SECONDS_PER_THOUSAND_TABLES = 0.1


def dump_env(home):
    return dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))


def timed_dump(program, port, args):
    """One dump to /dev/null: (wall seconds, processor seconds, user and
    system, of the dump alone)."""
    command = [program, "--host=127.0.0.1", "--port=%d" % port, "--user=root"] + args
    with tempfile.TemporaryDirectory() as home, open(os.devnull, "wb") as null, \
            tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=null, stderr=err, env=dump_env(home))
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code:
            err.seek(0)
            sys.exit("%s ended with status %d: %s" % (command, code,
                                                       err.read().decode("utf-8", "replace")))
    return seconds, usage.ru_utime + usage.ru_stime


def connection_costs(log):
    """Per connection of the log: [statements, round trips, tables (the
    SELECTs of rows it sent)], counted from its first table's first
    statement to the end of its tables (the unlock or the release of the
    savepoint): the statements of the run's start and end are not the
    tables'."""
    costs = {}
    counting = set()
    for record in log:
        if record["command"] not in STATEMENT_COMMANDS:
            continue
        text = record.get("text", "")
        if text.startswith(TABLE_START):
            counting.add(record["conn"])
        if text in TABLES_END:
            counting.discard(record["conn"])
        if record["conn"] not in counting:
            continue
        cost = costs.setdefault(record["conn"], [0, 0, 0])
        cost[0] += 1
        cost[1] += bool(record.get("waited"))
        if re.match(r"SELECT /\*!40001 SQL_NO_CACHE \*/ \* FROM ", record.get("text", "")):
            cost[2] += 1
    return costs


def measure(program, tables, rows, repeat):
    """(statements per table, round trips per table, best processor
    seconds, best wall seconds) of dumping `tables` tables."""
    with TestServer(bench_rows=rows, bench_tables=tables, time_limit=3600,
                    extra_args=["--bench-shape", "ints"]) as server:
        before = len(server.log())
        wall, cpu = timed_dump(program, server.port, ["bench"])
        log = server.log()[before:]
        # The largest counts take the Python server a minute a run: once.
        for _ in range(repeat - 1 if tables < 5000 else 0):
            w, c = timed_dump(program, server.port, ["bench"])
            wall, cpu = min(wall, w), min(cpu, c)
    (statements, trips, _), = connection_costs(log).values()
    return statements / tables, trips / tables, cpu, wall


def measure_relay(program, tables, rows, delay):
    """(wall seconds, round trips) of a dump through the delaying relay."""
    with TestServer(bench_rows=rows, bench_tables=tables, time_limit=3600,
                    extra_args=["--bench-shape", "ints"]) as server, \
            DelayRelay(server.port, delay) as relay:
        before = len(server.log())
        wall, _ = timed_dump(program, relay.port, ["bench"])
        (_, trips, _), = connection_costs(server.log()[before:]).values()
    return wall, trips


def measure_parallel(program, tables, rows, workers):
    """Round trips per table of each worker connection of --parallel."""
    with TestServer(bench_rows=rows, bench_tables=tables, time_limit=3600,
                    extra_args=["--bench-shape", "ints"]) as server:
        before = len(server.log())
        timed_dump(program, server.port, ["--parallel=%d" % workers, "--single-transaction",
                                          "bench"])
        costs = connection_costs(server.log()[before:])
    return sorted(trips / dumped for _, trips, dumped in costs.values() if dumped)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build-bench", "bin", "vexdbdump"))
    ap.add_argument("--tables", default="1000,10000")
    ap.add_argument("--rows", type=int, default=4, help="rows of each table")
    ap.add_argument("--relay-tables", type=int, default=200)
    ap.add_argument("--delay", type=float, default=0.002, help="one-way delay of the relay")
    ap.add_argument("--parallel", type=int, default=4)
    ap.add_argument("--repeat", type=int, default=3)
    options = ap.parse_args()

    print("load average before the runs: %.2f %.2f %.2f" % os.getloadavg())
    print("%8s %14s %16s %9s %10s %12s" % ("tables", "statements/t", "round trips/t",
                                          "cpu s", "wall s", "cpu/1000 t"))
    for tables in (int(t) for t in options.tables.split(",")):
        statements, trips, cpu, wall = measure(options.program, tables, options.rows,
                                               options.repeat)
        print("%8d %14.2f %16.2f %9.3f %10.2f %12.3f" % (
            tables, statements, trips, cpu, wall, cpu * 1000 / tables), flush=True)
        if tables == 1000:
            print("  targets at 1,000 tables: round trips/t <= %d: %s; cpu <= %.1f s: %s" % (
                ROUND_TRIPS_PER_TABLE, "yes" if trips <= ROUND_TRIPS_PER_TABLE else "NO",
                CPU_SECONDS_PER_THOUSAND_TABLES,
                "yes" if cpu <= CPU_SECONDS_PER_THOUSAND_TABLES else "NO"), flush=True)

    wall, trips = measure_relay(options.program, options.relay_tables, options.rows,
                                options.delay)
    print("through a link of %.1f ms round trip, %d tables: %.2f s, %.2f round trips/t "
          "(%.2f s of waiting for the round trips alone)" % (
              2000 * options.delay, options.relay_tables, wall,
              trips / options.relay_tables, trips * 2 * options.delay), flush=True)

    per_worker = measure_parallel(options.program, options.relay_tables, options.rows,
                                  options.parallel)
    print("--parallel=%d, %d tables: round trips per table of each worker: %s" % (
        options.parallel, options.relay_tables, ", ".join("%.2f" % t for t in per_worker)))


if __name__ == "__main__":
    main()
