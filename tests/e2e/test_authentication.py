"""End-to-end cases of authentication against the test server.

The SHA-256 plugins: sha256_password over TLS, with a key file and with the
key asked of the server; caching_sha2_password on its fast path and on its
full path over TLS, over the local socket and with RSA; the refusals when
no key may be had; and key files that are missing or not keys.  Each of
these cases logs in as its own account, because the server remembers the
accounts that passed a full authentication (later logins take the fast
path).

What is sent of a password: the dump reaches the test server through a
relay that keeps every byte the client sends, and each case says whether
the password may be among them.  Over plain TCP only the clear-text
plugin, when it is enabled, may send it as it is; the native scramble,
sha256_password and caching_sha2_password with an RSA key, and every
refused login, never do; over TLS even the clear-text plugin's password is
not visible on the wire.

Every case runs with --verbose (which writes progress lines to standard
error) and checks that the password shows neither on standard error nor on
standard output, also when the login fails.
"""
import os
import socket
import tempfile
import threading
import unittest

from dump_cases import CATALOG_DATABASE, certificates, check_connect
from harness import TestServer

SHA2_SECRET = "S3cret-pw"
SHA2_REFUSED = ("Authentication plugin '%s' reported error: Authentication requires secure "
                "connection.")


class Sha2Case:
    def __init__(self, name, plugin, args, status=0, tls=None, err=(), cached=False,
                 password=SHA2_SECRET, host="127.0.0.1"):
        self.name, self.plugin, self.args, self.status = name, plugin, args, status
        self.tls, self.err, self.cached, self.password = tls, err, cached, password
        self.host = host


def sha2_cases(key, not_a_key):
    sha, caching = "sha256_password", "caching_sha2_password"
    return [
        Sha2Case("sha256 over TLS", sha, ["--ssl-mode=REQUIRED"], tls=True),
        Sha2Case("sha256 over plain TCP with a key file", sha,
                 ["--ssl-mode=DISABLED", "--server-public-key-path=" + key], tls=False),
        Sha2Case("sha256 over plain TCP without a key", sha, ["--ssl-mode=DISABLED"], status=2,
                 err=["Got error: 2061: " + SHA2_REFUSED % sha]),
        Sha2Case("sha256 over plain TCP asking for the key", sha,
                 ["--ssl-mode=DISABLED", "--get-server-public-key"], tls=False),
        Sha2Case("sha256 over the local socket still encrypts", sha, ["--get-server-public-key"],
                 tls=False, host="localhost"),
        Sha2Case("sha256 with a wrong password", sha, ["--ssl-mode=REQUIRED"], status=2,
                 password="wrong-pw", err=["Got error: 1045: Access denied for user"]),
        Sha2Case("sha256 with an empty password", sha, ["--ssl-mode=DISABLED"], password="",
                 tls=False),
        Sha2Case("caching fast path needs no key", caching, ["--ssl-mode=DISABLED"], cached=True,
                 tls=False),
        Sha2Case("caching full path over TLS", caching, ["--ssl-mode=REQUIRED"], tls=True),
        Sha2Case("caching full path over the local socket", caching, [], tls=False,
                 host="localhost"),
        Sha2Case("caching full path with a key file", caching,
                 ["--ssl-mode=DISABLED", "--server-public-key-path=" + key], tls=False),
        Sha2Case("caching full path asking for the key", caching,
                 ["--ssl-mode=DISABLED", "--get-server-public-key"], tls=False),
        Sha2Case("caching full path without a key", caching, ["--ssl-mode=DISABLED"], status=2,
                 err=["Got error: 2061: " + SHA2_REFUSED % caching]),
        Sha2Case("caching with a wrong password on the full path", caching,
                 ["--ssl-mode=DISABLED", "--get-server-public-key"], status=2, password="wrong-pw",
                 err=["Got error: 1045: Access denied for user"]),
        Sha2Case("a missing key file warns and the key is asked for", caching,
                 ["--ssl-mode=DISABLED", "--server-public-key-path=/nonexistent/key.pem",
              "--get-server-public-key"], tls=False,
                 err=["[Warning] Can't locate server public key '/nonexistent/key.pem'"]),
        Sha2Case("a file that is not a key warns", sha,
                 ["--ssl-mode=DISABLED", "--server-public-key-path=" + not_a_key], status=2,
                 err=["[Warning] Public key is not in PEM format: '%s'" % not_a_key,
                  SHA2_REFUSED % sha]),
    ]


class Sha2Cases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        certs = certificates()
        cls.not_a_key = os.path.join(d, "not-a-key.pem")
        with open(cls.not_a_key, "w") as f:
            f.write("this is no key\n")
        cls.cases = sha2_cases(certs.rsa_public_key, cls.not_a_key)
        users = [{"name": "u%d" % i, "password": c.password if c.password != "wrong-pw"
                  else SHA2_SECRET, "plugin": c.plugin, "cached": c.cached}
                 for i, c in enumerate(cls.cases)]
        cls.server = TestServer(catalog={"databases": [CATALOG_DATABASE], "users": users},
                                tls=certs, rsa_key=certs.rsa_private_key).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.tmp.cleanup()

    def test_cases(self):
        for i, case in enumerate(self.cases):
            with self.subTest(case.name):
                args = ["--user=u%d" % i, "--verbose"] + case.args
                if case.password:
                    args.append("--password=" + case.password)
                result, logins = check_connect(self, self.server, args, case.status, case.err,
                                               host=case.host)
                if case.password:
                    self.assertNotIn(case.password, result.stderr)
                    self.assertNotIn(case.password, result.stdout)
                if case.status == 0:
                    self.assertEqual([(r["plugin"], r["result"], r["tls"]) for r in logins],
                                     [(case.plugin, "ok", case.tls)])



WIRE_SECRET = "Wire-Qz7-pw"
WIRE_USERS = [{"name": "nat", "password": WIRE_SECRET, "plugin": "vexdb_native_password"},
              {"name": "clear", "password": WIRE_SECRET, "plugin": "vexdb_clear_password"}]
WIRE_REFUSED = "Authentication requires secure connection."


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
    """What check_connect needs of a server: the port to connect to."""

    def __init__(self, port):
        self.port = port
        self.socket = None


class WireCase:
    def __init__(self, name, user, args, status=0, on_wire=False, err=(), tls=False):
        self.name, self.user, self.args, self.status = name, user, args, status
        self.on_wire, self.err, self.tls = on_wire, err, tls


def wire_cases(key):
    plain = ["--ssl-mode=DISABLED"]
    return [
        WireCase("native scramble", "nat", plain),
        WireCase("native scramble, wrong password", "nat", plain, status=2,
                 err=["Got error: 1045: Access denied for user 'nat'"]),
        WireCase("sha256 with the key asked of the server", "sha",
                 plain + ["--get-server-public-key"]),
        WireCase("sha256 with a key file", "sha", plain + ["--server-public-key-path=" + key]),
        WireCase("sha256 without a key is refused before the password is sent", "sha", plain,
                 status=2, err=["Got error: 2061: ", WIRE_REFUSED]),
        WireCase("caching full path with the key asked of the server", "cache",
                 plain + ["--get-server-public-key"]),
        WireCase("caching full path without a key is refused", "cache2", plain, status=2,
                 err=["Got error: 2061: ", WIRE_REFUSED]),
        WireCase("clear text not enabled is refused", "clear", plain, status=2,
                 err=["Got error: 2059: Authentication plugin 'vexdb_clear_password' cannot be "
                      "loaded: plugin not enabled"]),
        WireCase("clear text enabled over plain TCP sends it as it is", "clear",
                 plain + ["--enable-cleartext-plugin"], on_wire=True),
        WireCase("clear text enabled over TLS hides it", "clear",
                 ["--ssl-mode=REQUIRED", "--enable-cleartext-plugin"], tls=True),
        WireCase("sha256 over TLS", "sha", ["--ssl-mode=REQUIRED"], tls=True),
    ]


class PasswordOnTheWireTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        certs = certificates()
        users = WIRE_USERS + [
            {"name": "sha", "password": WIRE_SECRET, "plugin": "sha256_password"},
            {"name": "cache", "password": WIRE_SECRET, "plugin": "caching_sha2_password",
             "cached": False},
            {"name": "cache2", "password": WIRE_SECRET, "plugin": "caching_sha2_password",
             "cached": False},
        ]
        cls.server = TestServer(catalog={"databases": [CATALOG_DATABASE], "users": users},
                                tls=certs, rsa_key=certs.rsa_private_key).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def test_cases(self):
        for case in wire_cases(certificates().rsa_public_key):
            with self.subTest(case.name):
                relay = Relay(self.server.port)
                try:
                    password = "wrong-" + WIRE_SECRET if case.status and "wrong" in case.name \
                        else WIRE_SECRET
                    result, logins = check_connect(
                        self, Through(relay.port),
                        ["--user=" + case.user, "--password=" + password, "--verbose"] + case.args,
                        case.status, case.err, logged_by=self.server)
                finally:
                    relay.close()
                self.assertNotIn(password, result.stderr)
                self.assertNotIn(password, result.stdout)
                wire = relay.client_bytes()
                self.assertTrue(wire, "the relay saw the client")
                self.assertEqual(password.encode() in wire, case.on_wire)
                if case.status == 0:
                    self.assertEqual([(r["result"], r["tls"]) for r in logins],
                                     [("ok", case.tls)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
