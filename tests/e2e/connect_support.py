"""Shared pieces of the end-to-end tests of secure and compressed
connections: running vexdbdump against a test server in a clean
environment, and reading back how the server saw the connection.

    run_dump(server, args, env=None, host="127.0.0.1") -> CompletedProcess
    connect_records(server)   the server's log records of logins, in order
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))

PROGRAM = os.environ.get("VEXDBDUMP", "vexdbdump")
BINARY_DIR = os.environ.get("VEXDB_BINARY_DIR", os.path.join(HERE, "..", "..", "build"))
PLUGIN_DIR = os.path.join(BINARY_DIR, "plugins")
CATALOG_DATABASE = {"name": "shop", "tables": []}

_HOME = tempfile.mkdtemp(prefix="vexdb-e2e-home-")


def environment(extra=None):
    """The caller's environment without anything that changes a connect,
    with an empty home directory (no option or login-path files)."""
    env = dict(os.environ, HOME=_HOME, VEXDB_TEST_LOGIN_FILE=os.path.join(_HOME, "none.cnf"))
    for name in ("VEXDB_HOME", "VEXDB_GROUP_SUFFIX", "VEXDB_PWD", "VEXDB_TCP_PORT",
                 "VEXDB_UNIX_PORT", "LIBVEXDB_PLUGINS", "LIBVEXDB_PLUGIN_DIR",
                 "LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN"):
        env.pop(name, None)
    env.update(extra or {})
    return env


def run_dump(server, args, env=None, host="127.0.0.1", database="shop"):
    """Runs vexdbdump with args against server (over TCP to host, or over the
    local socket when host is "localhost" and no --protocol is given)."""
    where = ["--host=" + host, "--port=%d" % server.port]
    if host == "localhost" and not any(a.startswith("--protocol") for a in args):
        where.append("--socket=" + server.socket)
    command = [PROGRAM] + where + ["--skip-dump-date"] + list(args) + [database]
    return subprocess.run(command, capture_output=True, encoding="utf-8", errors="surrogateescape",
                          timeout=60,
                          env=environment(env))


def connect_records(server):
    return [r for r in server.log() if r["command"] == "connect"]
