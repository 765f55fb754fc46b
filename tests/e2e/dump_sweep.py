"""Sweep of the dump against a broken or hostile server: a full dump of the
demo catalog (tables, views, triggers, routines, events) and of a table
larger than a batch of the row path's helper threads, through the fault
proxy of tests/server/vexdb_fault_proxy.py, once for each fault of a list.
Three dumps are swept: the SQL script, the XML document of a consistent
snapshot with coordinates (read lock, snapshot transaction, SHOW MASTER
STATUS, a savepoint around each table, and the structure built from the
column and key lists), and the script of a snapshot over four workers
(--parallel=4), whose main connection takes the faults.  For each of them:

- a cut at every packet boundary of the server's stream,
- a cut at a seeded sample of offsets inside packets,
- a seeded series of packet changes (flipped bytes, huge and truncated
  length-encoded values, wrong sequence numbers, dropped, doubled and
  short packets, NULL markers, impossible packet lengths),
- cuts and changes aimed at the packets of the large table's rows.

Every run must end within the time limit with either status 0 and exactly
the complete dump, or a non-zero status and a line on standard error that
says what failed, and never with a signal or a sanitizer report; the fault
must have taken effect, and a cut, which always comes before the end of
the stream, must end the run with a failure.

  python3 tests/e2e/dump_sweep.py            the bounded sample that CI runs
  python3 tests/e2e/dump_sweep.py --full     every boundary and the long series
--jobs N runs N dumps at a time (default: the cores, at most 8); --seed
picks another sample.  It prints a table of the runs by kind of fault and
every bad run.  The program is $VEXDBDUMP (default: vexdbdump on the PATH);
under a sanitizer build, ASAN_OPTIONS and UBSAN_OPTIONS pass through.
"""
import argparse
import collections
import contextlib
import json
import os
import queue
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
sys.path.insert(0, HERE)

from dump_cases import DEMO_CATALOG, PROGRAM, environment  # noqa: E402
from harness import TestServer  # noqa: E402
from vexdb_fault_proxy import MUTATIONS, Cut, FaultProxy, Mutation  # noqa: E402

FULL_DUMP = ["--all-databases", "--routines", "--events", "--skip-dump-date"]
# The dumps swept: a name and the options.
CONFIGURATIONS = [
    ("sql", FULL_DUMP),
    ("xml snapshot", ["--xml", "--single-transaction", "--master-data=2"] + FULL_DUMP),
    ("parallel snapshot", ["--parallel=4", "--single-transaction"] + FULL_DUMP),
]
# Rows of some 8 KiB each, 320 KiB in all: more than a batch of the row
# path (256 KiB), so the helper threads render it, in few packets.
LARGE_ROWS, LARGE_ROW_BYTES = 40, 8192


def catalog():
    """The demo catalog and a database of one table larger than a batch."""
    with open(DEMO_CATALOG, encoding="utf-8") as f:
        data = json.load(f)
    rows = [[i, ("%05d " % i) + "row text with 'quotes' and \\ " * (LARGE_ROW_BYTES // 32)]
            for i in range(LARGE_ROWS)]
    data["databases"].append({"name": "bulk", "charset": "utf8", "collation": "utf8_general_ci",
                              "tables": [{"name": "pages", "engine": "VexStore",
                                          "charset": "utf8",
                                          "columns": [{"name": "id", "type": "int(11)",
                                                       "nullable": False},
                                                      {"name": "body", "type": "text"}],
                                          "keys": [{"name": "PRIMARY", "kind": "PRIMARY",
                                                    "columns": ["id"]}],
                                          "rows": rows}]})
    return data

TIME_LIMIT = 30
SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer")

# Outcomes of one run.
PASS_COMPLETE, PASS_FAILED, HANG, CRASH, SILENT, WRONG_OUTPUT, NOT_APPLIED, CUT_COMPLETE = (
    "complete", "failed with a message", "hang", "crash", "no message", "status 0, wrong output",
    "fault not applied", "cut, yet complete")


def run_dump(server, options, fault, home):
    """(outcome, status, stderr, stdout, proxy) of one run with `options`
    through a proxy with `fault`."""
    with FaultProxy(server.port, fault) as proxy:
        args = [PROGRAM, "--host=127.0.0.1", "--port=%d" % proxy.port, "--user=root"] + options
        try:
            result = subprocess.run(args, cwd=home, env=environment(home), capture_output=True,
                                    timeout=TIME_LIMIT)
        except subprocess.TimeoutExpired as e:
            return HANG, None, e.stderr or b"", None, proxy
    return None, result.returncode, result.stderr, result.stdout, proxy


def judge(status, stderr, stdout, complete, fault, applied):
    if status < 0 or any(mark in stderr for mark in SANITIZER_MARKS):
        return CRASH
    if not applied:
        return NOT_APPLIED
    if status == 0:
        if stdout != complete:
            return WRONG_OUTPUT
        # The stream after the cut holds at least a reply the dump waits for.
        return CUT_COMPLETE if isinstance(fault, Cut) else PASS_COMPLETE
    says = any(line.startswith(b"vexdbdump: ") or line.startswith(b"Error")
               for line in stderr.splitlines())
    return PASS_FAILED if says else SILENT


def record(server, options, home):
    """The complete dump and the packet boundaries of the server's stream."""
    outcome, status, stderr, stdout, proxy = run_dump(server, options, None, home)
    if outcome or status != 0:
        raise RuntimeError("the dump without faults failed: %r %r" % (status, stderr))
    return stdout, [0] + proxy.boundaries


def faults(boundaries, full, seed):
    """The faults of a sweep of one dump: all of them with `full`, else a
    sample."""
    rng = random.Random(seed)
    cuts = list(boundaries[:-1])
    inside = [rng.randrange(a + 1, b) for a, b in zip(boundaries, boundaries[1:]) if b - a > 1]
    packets = len(boundaries) - 1
    if full:
        inner = rng.sample(inside, min(len(inside), 300))
        changes = 2000
    else:
        cuts = rng.sample(cuts, min(len(cuts), 20))
        inner = rng.sample(inside, min(len(inside), 8))
        changes = 60
    mutations = [Mutation(MUTATIONS[i % len(MUTATIONS)], rng.randrange(packets),
                          rng.randrange(2 ** 32)) for i in range(changes)]
    # The rows of the large table, which come in few packets among many:
    # faults aimed at them, while the helper threads hold batches.
    rng = random.Random(seed + 1)
    large = [k for k in range(packets)
             if boundaries[k + 1] - boundaries[k] > LARGE_ROW_BYTES // 2]
    aimed = large if full else rng.sample(large, min(len(large), 4))
    in_rows = [Cut(rng.randrange(boundaries[k], boundaries[k + 1])) for k in aimed]
    rows_changed = [Mutation(MUTATIONS[i % len(MUTATIONS)], k, rng.randrange(2 ** 32))
                    for i, k in enumerate(aimed)]
    return ([("cut at a packet boundary", Cut(c)) for c in cuts] +
            [("cut inside a packet", Cut(c)) for c in inner] +
            [("changed packet: " + m.kind, m) for m in mutations] +
            [("cut in the rows of the large table", c) for c in in_rows] +
            [("changed row of the large table: " + m.kind, m) for m in rows_changed])


def sweep(full=False, seed=15, jobs=None):
    """Runs the sweep; returns (rows of the table, list of bad runs, the
    number of packets of each dump by name)."""
    home = tempfile.mkdtemp(prefix="vexdb-sweep-")
    jobs = jobs or min(8, os.cpu_count() or 2)
    data = catalog()
    # A server for each dump running at a time: a consistent dump takes the
    # server's one global read lock, which a second dump would be refused.
    with contextlib.ExitStack() as stack:
        servers = queue.Queue()
        for _ in range(jobs):
            servers.put(stack.enter_context(TestServer(catalog=data, time_limit=3600)))
        server = servers.queue[0]
        plan, complete, packets = [], {}, collections.OrderedDict()
        for name, options in CONFIGURATIONS:
            complete[name], boundaries = record(server, options, home)
            packets[name] = len(boundaries) - 1
            plan += [(name, options, group, fault)
                     for group, fault in faults(boundaries, full, seed)]

        def one(item):
            name, options, group, fault = item
            server = servers.get()
            try:
                outcome, status, stderr, stdout, proxy = run_dump(server, options, fault, home)
            finally:
                servers.put(server)
            if outcome is None:
                outcome = judge(status, stderr, stdout, complete[name], fault,
                                proxy.fault_applied)
            return "%s: %s" % (name, group), fault, outcome, status, stderr

        with ThreadPoolExecutor(max_workers=jobs) as pool:
            results = list(pool.map(one, plan))
    table = collections.OrderedDict()
    bad = []
    for group, fault, outcome, status, stderr in results:
        key = ":".join(group.split(":")[:2])
        row = table.setdefault(key, collections.Counter())
        row["runs"] += 1
        row[outcome] += 1
        row.setdefault("statuses", collections.Counter())[status] += 1
        if outcome not in (PASS_COMPLETE, PASS_FAILED):
            bad.append((group, fault, outcome, status,
                        stderr.decode("utf-8", "replace")[-2000:]))
    return table, bad, packets


def print_table(table, packets, out=sys.stdout):
    for name, count in packets.items():
        out.write("packets of the %s dump: %d\n" % (name, count))
    heads = ("runs", PASS_COMPLETE, PASS_FAILED, HANG, CRASH, SILENT, WRONG_OUTPUT, NOT_APPLIED,
             CUT_COMPLETE)
    out.write("| faults | " + " | ".join(heads) + " | statuses seen (status: runs) |\n")
    out.write("|" + "---|" * (len(heads) + 2) + "\n")
    total = collections.Counter()
    statuses = collections.Counter()

    def seen(counts):
        # "status: runs", a hang's status being None.
        return ", ".join("%s: %d" % (s, counts[s]) for s in sorted(counts, key=str))

    for key, row in table.items():
        out.write("| %s | %s | %s |\n" % (key, " | ".join(str(row[h]) for h in heads),
                                          seen(row["statuses"])))
        for h in heads:
            total[h] += row[h]
        statuses.update(row["statuses"])
    out.write("| all | %s | %s |\n" % (" | ".join(str(total[h]) for h in heads), seen(statuses)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--full", action="store_true", help="every boundary and the long series")
    ap.add_argument("--seed", type=int, default=15)
    ap.add_argument("--jobs", type=int)
    options = ap.parse_args()
    table, bad, packets = sweep(options.full, options.seed, options.jobs)
    print_table(table, packets)
    for group, fault, outcome, status, stderr in bad:
        print("BAD %s %r: %s (status %r)\n%s" % (group, fault, outcome, status, stderr))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
