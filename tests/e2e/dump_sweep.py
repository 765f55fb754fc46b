"""Sweep of the dump against a broken or hostile server: a full dump of the
demo catalog (tables, views, triggers, routines, events) through the fault
proxy of tests/server/vexdb_fault_proxy.py, once for each fault of a list.
Two dumps are swept: the SQL script, and the XML document of a consistent
snapshot with coordinates (read lock, snapshot transaction, SHOW MASTER
STATUS, a savepoint around each table, and the structure built from the
column and key lists).  For each of them:

- a cut at every packet boundary of the server's stream,
- a cut at a seeded sample of offsets inside packets,
- a seeded series of packet changes (flipped bytes, huge and truncated
  length-encoded values, wrong sequence numbers, dropped, doubled and
  short packets, NULL markers, impossible packet lengths).

Every run must end within the time limit with either status 0 and exactly
the complete dump, or a non-zero status and a line on standard error that
says what failed, and never with a signal or a sanitizer report.

  python3 tests/e2e/dump_sweep.py            the bounded sample that CI runs
  python3 tests/e2e/dump_sweep.py --full     every boundary and the long series
--jobs N runs N dumps at a time (default: the cores, at most 8); --seed
picks another sample.  It prints a table of the runs by kind of fault and
every bad run.  The program is $VEXDBDUMP (default: vexdbdump on the PATH);
under a sanitizer build, ASAN_OPTIONS and UBSAN_OPTIONS pass through.
"""
import argparse
import collections
import os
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
]
TIME_LIMIT = 30
SANITIZER_MARKS = (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:",
                   b"UndefinedBehaviorSanitizer")

# Outcomes of one run.
PASS_COMPLETE, PASS_FAILED, HANG, CRASH, SILENT, WRONG_OUTPUT = (
    "complete", "failed with a message", "hang", "crash", "no message", "status 0, wrong output")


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


def judge(status, stderr, stdout, complete):
    if status < 0 or any(mark in stderr for mark in SANITIZER_MARKS):
        return CRASH
    if status == 0:
        return PASS_COMPLETE if stdout == complete else WRONG_OUTPUT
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
    return ([("cut at a packet boundary", Cut(c)) for c in cuts] +
            [("cut inside a packet", Cut(c)) for c in inner] +
            [("changed packet: " + m.kind, m) for m in mutations])


def sweep(full=False, seed=15, jobs=None):
    """Runs the sweep; returns (rows of the table, list of bad runs, the
    number of packets of each dump by name)."""
    home = tempfile.mkdtemp(prefix="vexdb-sweep-")
    with TestServer(catalog=DEMO_CATALOG, time_limit=3600) as server:
        plan, complete, packets = [], {}, collections.OrderedDict()
        for name, options in CONFIGURATIONS:
            complete[name], boundaries = record(server, options, home)
            packets[name] = len(boundaries) - 1
            plan += [(name, options, group, fault)
                     for group, fault in faults(boundaries, full, seed)]

        def one(item):
            name, options, group, fault = item
            outcome, status, stderr, stdout, _ = run_dump(server, options, fault, home)
            if outcome is None:
                outcome = judge(status, stderr, stdout, complete[name])
            return "%s: %s" % (name, group), fault, outcome, status, stderr

        with ThreadPoolExecutor(max_workers=jobs or min(8, os.cpu_count() or 2)) as pool:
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
    heads = ("runs", PASS_COMPLETE, PASS_FAILED, HANG, CRASH, SILENT, WRONG_OUTPUT)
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
