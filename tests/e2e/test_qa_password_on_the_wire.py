"""End-to-end cases of what vexdbdump sends of a password: the dump reaches
the test server through a relay that keeps every byte the client sends,
and each case says whether the password may be among them.  Over plain
TCP only the clear-text plugin, when it is enabled, may send it as it is;
the native scramble, sha256_password and caching_sha2_password with an
RSA key, and every refused login, never do; over TLS even the clear-text
plugin's password is not visible on the wire.  Every case also runs with
--verbose and checks that the password shows neither on standard error
nor on standard output, also when the login fails.
"""
import os
import socket
import subprocess
import tempfile
import threading
import unittest

from connect_support import CATALOG_DATABASE, connect_records, run_dump
from certs import make_certificates
from harness import TestServer

SECRET = "Wire-Qz7-pw"
USERS = [{"name": "nat", "password": SECRET, "plugin": "vexdb_native_password"},
         {"name": "clear", "password": SECRET, "plugin": "vexdb_clear_password"}]
REFUSED = "Authentication requires secure connection."


class Relay:
    """Accepts connections on a loopback port, forwards each to the server
    and keeps what the client sent, one bytearray per connection."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.sent = []
        self.pumps = []
        self.stopping = False
        self.thread = threading.Thread(target=self.accept_loop, daemon=True)
        self.thread.start()

    def accept_loop(self):
        while not self.stopping:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target_port), timeout=30)
            client.settimeout(30)
            record = bytearray()
            self.sent.append(record)
            for args in ((client, upstream, record), (upstream, client, None)):
                pump = threading.Thread(target=self.pump, args=args, daemon=True)
                pump.start()
                self.pumps.append((pump, client, upstream))

    @staticmethod
    def pump(source, sink, record):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if record is not None:
                    record += data
                sink.sendall(data)
        except OSError:
            pass
        for s in (sink, source):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def client_bytes(self):
        return b"".join(bytes(r) for r in self.sent)

    def close(self):
        """Waits for the connections to end (the dump has exited), then
        closes every socket."""
        self.stopping = True
        self.thread.join(5)
        self.listener.close()
        for pump, client, upstream in self.pumps:
            pump.join(5)
            client.close()
            upstream.close()


class Through:
    """What run_dump needs of a server: the port to connect to."""

    def __init__(self, port):
        self.port = port
        self.socket = None


class Case:
    def __init__(self, name, user, args, status=0, on_wire=False, err=(), tls=False):
        self.name, self.user, self.args, self.status = name, user, args, status
        self.on_wire, self.err, self.tls = on_wire, err, tls


def cases(key):
    plain = ["--ssl-mode=DISABLED"]
    return [
        Case("native scramble", "nat", plain),
        Case("native scramble, wrong password", "nat", plain, status=2,
             err=["Got error: 1045: Access denied for user 'nat'"]),
        Case("sha256 with the key asked of the server", "sha", plain + ["--get-server-public-key"]),
        Case("sha256 with a key file", "sha", plain + ["--server-public-key-path=" + key]),
        Case("sha256 without a key is refused before the password is sent", "sha", plain,
             status=2, err=["Got error: 2061: ", REFUSED]),
        Case("caching full path with the key asked of the server", "cache",
             plain + ["--get-server-public-key"]),
        Case("caching full path without a key is refused", "cache2", plain, status=2,
             err=["Got error: 2061: ", REFUSED]),
        Case("clear text not enabled is refused", "clear", plain, status=2,
             err=["Got error: 2059: Authentication plugin 'vexdb_clear_password' cannot be "
                  "loaded: plugin not enabled"]),
        Case("clear text enabled over plain TCP sends it as it is", "clear",
             plain + ["--enable-cleartext-plugin"], on_wire=True),
        Case("clear text enabled over TLS hides it", "clear",
             ["--ssl-mode=REQUIRED", "--enable-cleartext-plugin"], tls=True),
        Case("sha256 over TLS", "sha", ["--ssl-mode=REQUIRED"], tls=True),
    ]


class PasswordOnTheWireTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        certs = make_certificates(os.path.join(d, "certs"))
        private = os.path.join(d, "rsa-private.pem")
        cls.public = os.path.join(d, "rsa-public.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:2048", "-out", private], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", cls.public],
                       check=True, capture_output=True)
        users = USERS + [
            {"name": "sha", "password": SECRET, "plugin": "sha256_password"},
            {"name": "cache", "password": SECRET, "plugin": "caching_sha2_password",
             "cached": False},
            {"name": "cache2", "password": SECRET, "plugin": "caching_sha2_password",
             "cached": False},
        ]
        cls.server = TestServer(catalog={"databases": [CATALOG_DATABASE], "users": users},
                                tls=certs, rsa_key=private).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.tmp.cleanup()

    def test_cases(self):
        for case in cases(self.public):
            with self.subTest(case.name):
                relay = Relay(self.server.port)
                try:
                    password = "wrong-" + SECRET if case.status and "wrong" in case.name \
                        else SECRET
                    before = len(connect_records(self.server))
                    result = run_dump(Through(relay.port),
                                      ["--user=" + case.user, "--password=" + password,
                                       "--verbose"] + case.args)
                finally:
                    relay.close()
                self.assertEqual(result.returncode, case.status, result.stderr)
                for text in case.err:
                    self.assertIn(text, result.stderr)
                self.assertNotIn(password, result.stderr)
                self.assertNotIn(password, result.stdout)
                wire = relay.client_bytes()
                self.assertTrue(wire, "the relay saw the client")
                self.assertEqual(password.encode() in wire, case.on_wire)
                logins = connect_records(self.server)[before:]
                if case.status == 0:
                    self.assertEqual([(r["result"], r["tls"]) for r in logins],
                                     [("ok", case.tls)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
