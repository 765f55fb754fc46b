"""Self-test of the test server's authentication: every plugin with the
right and a wrong password, over plain TCP, a local socket and TLS, with the
switch request, the RSA key exchange and both caching_sha2_password paths."""

import os
import ssl
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from certs import make_certificates  # noqa: E402
from harness import TestServer  # noqa: E402
from vexdb_test_client import Client, Lost, ServerError, tls_context  # noqa: E402

USERS = [
    {"name": "nat", "password": "n-pw", "plugin": "vexdb_native_password"},
    {"name": "empty", "password": "", "plugin": "vexdb_native_password"},
    {"name": "clear", "password": "c-pw", "plugin": "vexdb_clear_password"},
    {"name": "sha", "password": "s-pw", "plugin": "sha256_password"},
    {"name": "cache", "password": "k-pw", "plugin": "caching_sha2_password"},
    {"name": "cache_s", "password": "k-pw", "plugin": "caching_sha2_password"},
    {"name": "cache_t", "password": "k-pw", "plugin": "caching_sha2_password"},
    {"name": "warm", "password": "w-pw", "plugin": "caching_sha2_password", "cached": True},
    {"name": "uni", "password": "p\u00e4ss\u20ac", "plugin": "caching_sha2_password",
     "cached": True},
]


CERTS = None


def setUpModule():
    global CERTS, TMP
    TMP = tempfile.TemporaryDirectory()
    CERTS = make_certificates(TMP.name)


def tearDownModule():
    TMP.cleanup()


class AuthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = CERTS
        cls.server = TestServer(catalog={"users": USERS}, tls=cls.certs).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def client(self, transport):
        if transport == "socket":
            return Client(socket_path=self.server.socket), None
        if transport == "tls":
            return Client(self.server.port), tls_context(self.certs.ca_cert)
        return Client(self.server.port), None

    def attempt(self, user, password, transport):
        c, tls = self.client(transport)
        try:
            c.connect(user, password, tls=tls)
        except ServerError as e:
            return c, e
        c.query("SELECT 1")
        c.quit()
        return c, None

    def test_plugins_accept_the_right_password_and_refuse_a_wrong_one(self):
        # (user, password, transport, steps the client saw during authentication)
        cases = [
            ("nat", "n-pw", "tcp", []),
            ("empty", "", "tcp", []),
            ("clear", "c-pw", "tcp", ["switch"]),
            ("sha", "s-pw", "tcp", ["switch", "key"]),
            ("sha", "s-pw", "tls", ["switch"]),
            ("sha", "s-pw", "socket", ["switch", "key"]),
            ("warm", "w-pw", "tcp", ["switch", "fast"]),
            ("uni", "p\u00e4ss\u20ac".encode(), "tcp", ["switch", "fast"]),
            ("cache_s", "k-pw", "socket", ["switch", "full"]),
            ("cache_t", "k-pw", "tls", ["switch", "full"]),
        ]
        for user, password, transport, steps in cases:
            with self.subTest(user=user, transport=transport):
                c, error = self.attempt(user, password, transport)
                self.assertIsNone(error)
                seen = [kind for kind, _ in c.auth_log if kind in ("switch", "key", "fast",
                                                                    "full")]
                self.assertEqual(seen, steps)
                c2, error = self.attempt(user, "wrong", transport)
                self.assertIsNotNone(error)
                self.assertEqual((error.code, error.sqlstate), (1045, "28000"))
                self.assertIn("Access denied for user '%s'" % user, error.message)

    def test_caching_sha2_takes_the_fast_path_once_the_user_is_cached(self):
        c, error = self.attempt("cache", "k-pw", "tcp")
        self.assertIsNone(error)
        self.assertEqual([k for k, _ in c.auth_log if k in ("fast", "full", "key")],
                         ["full", "key"])
        c, error = self.attempt("cache", "k-pw", "tcp")
        self.assertEqual([k for k, _ in c.auth_log if k in ("fast", "full")], ["fast"])

    def test_full_path_without_protection_or_key_is_refused_by_the_client(self):
        c, tls = self.client("tcp")
        with self.assertRaises(Lost):
            c.connect("cache_t", "wrong", tls=tls, get_public_key=False)

    def test_unknown_user_is_denied(self):
        _, error = self.attempt("nobody", "x", "tcp")
        self.assertEqual(error.code, 1045)

    def test_connect_record_names_the_final_plugin_and_the_transport(self):
        self.attempt("sha", "s-pw", "tls")
        record = [r for r in self.server.log() if r["command"] == "connect"][-1]
        self.assertEqual((record["user"], record["client_plugin"], record["plugin"],
                          record["tls"], record["result"]),
                         ("sha", "vexdb_native_password", "sha256_password", True, "ok"))


class CertificatesTest(unittest.TestCase):
    """The generated certificates behave as their names say, so the
    transport tests of the client can rely on them."""

    @classmethod
    def setUpClass(cls):
        cls.certs = CERTS

    def handshake(self, server_cert, context, extra_args=()):
        c = self.certs
        cert, key = getattr(c, server_cert + "_cert"), getattr(c, server_cert + "_key")
        with TestServer(tls=(cert, key), extra_args=extra_args) as srv:
            client = Client(srv.port)
            try:
                client.connect("root", "", tls=context)
                client.query("SELECT 1")
                client.quit()
                return True
            except (ssl.SSLError, Lost, OSError):
                client.close()
                return False

    def test_each_certificate_passes_or_fails_verification(self):
        c = self.certs

        def verifying(crl=False):
            ctx = tls_context(c.ca_cert)
            if crl:
                ctx.load_verify_locations(c.crl)
                ctx.verify_flags |= ssl.VERIFY_CRL_CHECK_LEAF
            return ctx

        cases = [("server", verifying(), True), ("other", verifying(), False),
                 ("expired", verifying(), False), ("revoked", verifying(), True),
                 ("revoked", verifying(crl=True), False), ("server", verifying(crl=True), True),
                 ("other", tls_context(), True), ("server", tls_context(c.other_ca_cert), False)]
        for server_cert, context, accepted in cases:
            with self.subTest(server_cert=server_cert, accepted=accepted):
                self.assertEqual(self.handshake(server_cert, context), accepted)

    def test_client_certificate_required(self):
        c = self.certs
        args = ["--tls-ca", c.ca_cert, "--tls-require-client-cert"]
        self.assertFalse(self.handshake("server", tls_context(c.ca_cert), args))
        with_cert = tls_context(c.ca_cert)
        with_cert.load_cert_chain(c.client_cert, c.client_key)
        self.assertTrue(self.handshake("server", with_cert, args))

    def test_ca_directory_verifies_like_the_ca_file(self):
        self.assertTrue(self.handshake("server", ssl.create_default_context(
            capath=self.certs.ca_dir)))

    def test_rsa_pair_from_the_set(self):
        """A server given the set's private key accepts passwords encrypted
        with the set's public key file, and no other."""
        with open(self.certs.rsa_public_key, "rb") as f:
            right = f.read()
        with open(self.certs.ca_key, "rb") as f:
            wrong = subprocess.run(["openssl", "pkey", "-pubout"], input=f.read(),
                                   capture_output=True, check=True).stdout
        with TestServer(catalog={"users": USERS}, rsa_key=self.certs.rsa_private_key) as srv:
            for user, pem, accepted in (("sha", right, True), ("cache_t", right, True),
                                        ("sha", wrong, False)):
                with self.subTest(user=user, accepted=accepted):
                    client = Client(srv.port)
                    password = "s-pw" if user == "sha" else "k-pw"
                    if accepted:
                        client.connect(user, password, get_public_key=pem)
                        self.assertNotIn("key", [k for k, _ in client.auth_log])
                        client.quit()
                    else:
                        with self.assertRaises(ServerError):
                            client.connect(user, password, get_public_key=pem)

    def test_single_tls_version(self):
        old = tls_context(self.certs.ca_cert)
        old.maximum_version = ssl.TLSVersion.TLSv1_2
        self.assertFalse(self.handshake("server", old, ["--tls-version", "TLSv1.3"]))
        self.assertTrue(self.handshake("server", old, ["--tls-version", "TLSv1.2"]))


class GreetingPluginTest(unittest.TestCase):
    def test_client_that_starts_with_the_greeting_plugin_needs_no_switch(self):
        with TestServer(catalog={"users": USERS}, plugin="caching_sha2_password") as srv:
            c = Client(srv.port).connect("warm", "w-pw")
            self.assertEqual([k for k, _ in c.auth_log if k in ("switch", "fast")], ["fast"])
            c.quit()
            # a client starting with another plugin is switched, even to the
            # greeting's own plugin, with a fresh challenge
            c = Client(srv.port).connect("nat", "n-pw", plugin="vexdb_native_password")
            self.assertIn(("switch", "vexdb_native_password"), c.auth_log)
            c.quit()


if __name__ == "__main__":
    unittest.main()
