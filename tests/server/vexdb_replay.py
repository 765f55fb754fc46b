#!/usr/bin/env python3
"""Replays a dump script into a catalog the way a line-oriented client
feeding a server would: the script is split into statements (DELIMITER
lines, comments, quoted text), versioned comments are unwrapped for the
server's version, and each statement runs through the statement engine,
which keeps the session settings (SET NAMES, sql_mode, time_zone, USE) that
stored programs and views are created under.

    python3 vexdb_replay.py dump.sql --catalog in.json --out out.json

Only the statements a dump contains are understood; any other statement
stops the replay with its error (or is skipped with --force).
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from vexdb_catalog import Catalog  # noqa: E402
from vexdb_engine import Session  # noqa: E402
from vexdb_select import SqlError  # noqa: E402
from vexdb_sqltext import iter_statements, to_text  # noqa: E402


class ReplayError(Exception):
    def __init__(self, number, statement, error):
        super().__init__("statement %d failed: %s (%d): %s" % (
            number, error.message, error.code, statement[:200]))
        self.number = number
        self.statement = statement
        self.error = error


def replay(catalog, script, force=False, session=None):
    """Executes script (bytes or str) into catalog; returns the session
    (its current database and variables as the script left them) and the
    list of (statement, SqlError) skipped under force."""
    session = session or Session(catalog, thread_id=0)
    skipped = []
    statements = iter_statements(to_text(script),
                                 lambda: session.variable("character_set_client"))
    for number, statement in enumerate(statements, 1):
        try:
            session.execute(statement)
        except SqlError as exc:
            if not force:
                raise ReplayError(number, statement, exc)
            skipped.append((statement, exc))
    return session, skipped


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("script", help="dump script to replay ('-' for standard input)")
    ap.add_argument("--catalog", help="catalog to start from (default: empty server)")
    ap.add_argument("--out", required=True, help="where to write the resulting catalog")
    ap.add_argument("--force", action="store_true", help="skip failing statements")
    options = ap.parse_args(argv)
    catalog = Catalog.load(options.catalog) if options.catalog else Catalog()
    data = sys.stdin.buffer.read() if options.script == "-" else open(options.script, "rb").read()
    try:
        _, skipped = replay(catalog, data, options.force)
    except ReplayError as exc:
        print("vexdb_replay: %s" % exc, file=sys.stderr)
        return 1
    for statement, error in skipped:
        print("vexdb_replay: skipped (%d %s): %s" % (error.code, error.message, statement[:200]),
              file=sys.stderr)
    catalog.save(options.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
