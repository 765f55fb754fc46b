#!/usr/bin/env python3
"""Whole-dump benchmark of vexdbdump against the test server's bench mode.

Prints, for a table of 1,000,000 rows (bench.t, pre-encoded by the server):
  - rows/s and output MiB/s of `vexdbdump --quick` writing to /dev/null,
    beside the time a plain socket reader needs to drain the same reply
    from the server without decoding it (the reference of this run);
  - peak resident memory of vexdbdump for 10,000 and for 1,000,000 rows
    with --quick (streaming: the two must be within 2 MiB).

    python3 bench/dump_bench.py [--program build/bin/vexdbdump] [--rows N]

Use an optimised build (tools/demo.sh makes build/bin/vexdbdump); a
sanitizer build measures the sanitizer.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402
from vexdb_test_client import Client  # noqa: E402

QUERY = b"SELECT /*!40001 SQL_NO_CACHE */ * FROM `t`"
QUIET_SECONDS = 0.5


def dump_args(program, server):
    return [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
            "--quick", "bench", "t"]


def run_dump(program, server, stdout):
    """Runs one dump; returns (seconds, peak resident KiB, exit status)."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))
        start = time.perf_counter()
        process = subprocess.Popen(dump_args(program, server), stdout=stdout, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, usage.ru_maxrss, process.returncode


def output_bytes(program, server):
    process = subprocess.Popen(dump_args(program, server), stdout=subprocess.PIPE,
                               env=dict(os.environ, HOME=tempfile.gettempdir()))
    total = 0
    while True:
        chunk = process.stdout.read(1 << 20)
        if not chunk:
            break
        total += len(chunk)
    process.wait()
    return total


def drain_seconds(server):
    """Sends the same SELECT and reads the raw reply bytes without decoding
    them; the time runs to the last byte received."""
    client = Client(port=server.port)
    client.connect(database="bench")
    sock = client.sock
    start = time.perf_counter()
    client.command(0x03, QUERY)
    sock.settimeout(QUIET_SECONDS)
    last = start
    received = 0
    buffer = bytearray(1 << 20)
    while True:
        try:
            n = sock.recv_into(buffer)
        except socket.timeout:
            break
        if not n:
            break
        received += n
        last = time.perf_counter()
    sock.close()
    return last - start, received


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "vexdbdump"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--small-rows", type=int, default=10000)
    options = ap.parse_args()

    with TestServer(bench_rows=options.rows, time_limit=600) as server:
        reference, reply_bytes = drain_seconds(server)
        with open(os.devnull, "wb") as null:
            seconds, peak_large, status = run_dump(options.program, server, null)
        if status:
            sys.exit("vexdbdump ended with status %d" % status)
        size = output_bytes(options.program, server)
    with TestServer(bench_rows=options.small_rows) as server, open(os.devnull, "wb") as null:
        _, peak_small, _ = run_dump(options.program, server, null)

    mib = 1024 * 1024
    print("rows:                 %d" % options.rows)
    print("dump to /dev/null:    %.3f s  %.0f rows/s  %.1f MiB/s output (%.1f MiB)"
          % (seconds, options.rows / seconds, size / mib / seconds, size / mib))
    print("drain reply (ref.):   %.3f s  %.1f MiB/s of reply (%.1f MiB)"
          % (reference, reply_bytes / mib / reference, reply_bytes / mib))
    print("peak RSS --quick:     %d KiB at %d rows, %d KiB at %d rows, difference %d KiB"
          % (peak_small, options.small_rows, peak_large, options.rows, peak_large - peak_small))
    print("streaming (within 2 MiB): %s" % ("yes" if peak_large - peak_small <= 2048 else "NO"))


if __name__ == "__main__":
    main()
