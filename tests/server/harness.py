"""Starts the test server as a subprocess for a test and stops it again.

    from harness import TestServer
    with TestServer(catalog=catalog_dict_or_path, rules=[...]) as srv:
        srv.host, srv.port, srv.socket    where to connect
        srv.statements()                  texts of the queries received, in order
        srv.log()                         every log record (connect, query, ...)
        srv.catalog()                     the catalog as saved when stopped (after stop)

Options: tls=Certificates (from certs.make_certificates) or (cert, key),
plugin="caching_sha2_password" (the greeting's plugin), version="5.0.96",
bench_rows=N, bench_tables=K, row_delay=seconds per SELECT row, statement_delay=seconds per
query, replay=[script paths], cap_off=["CAP_SSL"], time_limit=s,
tcp=True/False, socket=True/False, extra_args=[...].
Without a catalog the server starts empty: a load fills it.
The server runs from this directory, so tests need only import harness.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "vexdb_test_server.py")


class TestServer:
    def __init__(self, catalog=None, rules=None, tls=None, plugin=None, version=None,
                 bench_rows=None, bench_tables=None, row_delay=None, replay=(), cap_off=(), time_limit=120, tcp=True,
                 socket=True, rsa_key=None, extra_args=(), statement_delay=None):
        self.dir = tempfile.mkdtemp(prefix="vexdb-server-")
        self.rules = list(rules or [])
        self.host = "127.0.0.1"
        self.port = None
        self.socket = os.path.join(self.dir, "vexdb.sock") if socket else None
        self.log_path = os.path.join(self.dir, "statements.jsonl")
        self.saved_catalog = os.path.join(self.dir, "catalog-out.json")
        args = [sys.executable, SERVER, "--log", self.log_path, "--time-limit",
                str(time_limit), "--save-catalog", self.saved_catalog]
        if tcp:
            self.port_file = os.path.join(self.dir, "port")
            args += ["--port", "0", "--port-file", self.port_file]
        else:
            self.port_file = None
        if self.socket:
            args += ["--socket", self.socket]
        if catalog is not None:
            if isinstance(catalog, dict):
                path = os.path.join(self.dir, "catalog.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(catalog, f)
                catalog = path
            args += ["--catalog", catalog]
        if rules:
            path = os.path.join(self.dir, "rules.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(rules, f)
            args += ["--rules", path]
        if tls is not None:
            cert, key = (tls.server_cert, tls.server_key) if hasattr(tls, "server_cert") else tls
            args += ["--tls-cert", cert, "--tls-key", key]
        for flag, value in (("--plugin", plugin), ("--version-string", version),
                            ("--bench-rows", bench_rows), ("--bench-tables", bench_tables),
                            ("--row-delay", row_delay), ("--rsa-key", rsa_key),
                            ("--statement-delay", statement_delay)):
            if value is not None:
                args += [flag, str(value)]
        for script in replay:
            args += ["--replay", script]
        for cap in cap_off:
            args += ["--cap-off", cap]
        self.args = args + list(extra_args)
        self.process = None

    def start(self):
        self.stderr_path = os.path.join(self.dir, "server.err")
        self._stderr = open(self.stderr_path, "w")
        self.process = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=self._stderr,
                                        text=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait(10)
            self._stderr.close()
            message = self.stderr()
            self.cleanup()
            raise RuntimeError("test server did not start:\n" + message)
        self.port = json.loads(line)["port"]
        return self

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process is not None:
            self.process.stdout.close()
            self._stderr.close()
            self.process = None

    def log(self):
        """Every record of the statement log.  A record is written before
        the command is answered, so it is there once the answer arrived."""
        with open(self.log_path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        # Every record ends with a newline: a last line without one is a
        # record the server is still writing.
        return [json.loads(line) for line in lines[:-1] if line.strip()]

    def statements(self):
        return [r["text"] for r in self.log() if r["command"] == "query"]

    def catalog(self):
        with open(self.saved_catalog, encoding="utf-8") as f:
            return json.load(f)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()
