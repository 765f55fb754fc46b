"""Shared runs of the end-to-end case tables whose rows carry their own
catalog and rules, and the replay round trip.

check_case_groups runs (catalog, rules, Case) rows: consecutive rows with
the same catalog and rules share one test server.  check_round_trip dumps a
catalog, replays the script into an empty server of the same version and
dumps that again: both dumps must be the same bytes (the date aside).
"""
import os

from dump_cases import check_case, run_dump, without_date
from harness import TestServer


def check_case_groups(test, rows, home):
    groups = []
    for catalog, rules, case in rows:
        if groups and groups[-1][0] is catalog and groups[-1][1] == rules:
            groups[-1][2].append(case)
        else:
            groups.append((catalog, rules, [case]))
    for catalog, rules, cases in groups:
        with TestServer(catalog=catalog, rules=rules) as server:
            for case in cases:
                with test.subTest(case.name):
                    check_case(test, server, case, home)


def check_round_trip(test, catalog, args, home):
    """Returns the first dump."""
    version = catalog.get("server", {}).get("version", "5.7.32-vexdb-test")
    with TestServer(catalog=catalog) as source:
        first = run_dump(source, args, home)
    test.assertEqual(first.returncode, 0, first.stderr)
    script = os.path.join(home, "first.sql")
    with open(script, "wb") as f:
        f.write(first.stdout)
    fresh = {"server": {"version": version}, "databases": []}
    with TestServer(catalog=fresh, replay=[script]) as copy_server:
        second = run_dump(copy_server, args, home)
    test.assertEqual(second.returncode, 0, second.stderr)
    test.assertEqual(without_date(second.stdout), without_date(first.stdout))
    return first.stdout
