"""End-to-end cases of vexdbdump's TLS connections against the test server.

One table of cases: each names the kind of server (which certificate it
presents, whether it offers TLS at all, what it demands of the client),
the command line, the expected exit status, texts that must appear on
standard error and whether the server saw the login over TLS.  The
certificates are made once for the file; each kind of server is started
once and shared by the cases that use it.
"""
import unittest

from dump_cases import CATALOG_DATABASE, certificates, check_connect
from harness import TestServer

CATALOG = {"databases": [CATALOG_DATABASE],
           "users": [{"name": "root", "password": "", "plugin": "vexdb_native_password"}]}


def server_kinds(c):
    """Arguments of TestServer for each kind of server, by name."""
    return {
        "plain": dict(),
        "tls": dict(tls=c),
        "other-host": dict(tls=(c.other_cert, c.other_key)),
        "revoked": dict(tls=(c.revoked_cert, c.revoked_key)),
        "expired": dict(tls=(c.expired_cert, c.expired_key)),
        "client-cert": dict(tls=c, extra_args=["--tls-ca", c.ca_cert,
                                               "--tls-require-client-cert"]),
        "tls1.2-only": dict(tls=c, extra_args=["--tls-version", "TLSv1.2"]),
    }


class Case:
    def __init__(self, name, server, args, status=0, tls=None, err=(), host="127.0.0.1"):
        self.name, self.server, self.args, self.status = name, server, args, status
        self.tls, self.err, self.host = tls, err, host


def cases(c):
    ca, other_ca = "--ssl-ca=" + c.ca_cert, "--ssl-ca=" + c.other_ca_cert
    no_match = "Failed to verify the server certificate via X509 certificate matching functions"
    verify_failed = "SSL connection error: error:0A000086:SSL routines::certificate verify failed"
    return [
        Case("PREFERRED upgrades when the server offers TLS", "tls", [], tls=True),
        Case("PREFERRED stays plain when it does not", "plain", [], tls=False),
        Case("DISABLED stays plain against a TLS server", "tls", ["--ssl-mode=DISABLED"],
             tls=False),
        Case("PREFERRED over the local socket does not try TLS", "tls", [], tls=False,
             host="localhost"),
        Case("REQUIRED fails against a server without TLS", "plain", ["--ssl-mode=REQUIRED"],
             status=2, err=["Got error: 2026: SSL connection error: SSL is required but the "
                            "server doesn't support it when trying to connect"]),
        Case("REQUIRED does not verify the certificate", "other-host", ["--ssl-mode=REQUIRED"],
             tls=True),
        Case("VERIFY_CA fails with an untrusted CA", "tls", ["--ssl-mode=VERIFY_CA", other_ca],
             status=2, err=[verify_failed]),
        Case("VERIFY_CA succeeds with the right CA", "tls", ["--ssl-mode=VERIFY_CA", ca],
             tls=True),
        Case("a CA file alone means VERIFY_CA", "tls", [other_ca], status=2, err=[verify_failed]),
        Case("VERIFY_CA needs a CA", "tls", ["--ssl-mode=VERIFY_CA"], status=2,
             err=["CA certificate is required if ssl-mode is VERIFY_CA or VERIFY_IDENTITY"]),
        Case("VERIFY_CA accepts a certificate for another host", "other-host",
             ["--ssl-mode=VERIFY_CA", ca], tls=True),
        Case("VERIFY_IDENTITY refuses a certificate for another host", "other-host",
             ["--ssl-mode=VERIFY_IDENTITY", ca], status=2, err=[no_match]),
        Case("VERIFY_IDENTITY accepts 127.0.0.1", "tls", ["--ssl-mode=VERIFY_IDENTITY", ca],
             tls=True),
        Case("VERIFY_IDENTITY accepts localhost over TCP", "tls",
             ["--ssl-mode=VERIFY_IDENTITY", ca, "--protocol=TCP"], tls=True, host="localhost"),
        Case("VERIFY_IDENTITY over the local socket", "tls",
             ["--ssl-mode=VERIFY_IDENTITY", ca], tls=True, host="localhost"),
        Case("the deprecated switch asks for the host check", "other-host",
             [ca, "--ssl-verify-server-cert"], status=2, err=[no_match]),
        Case("an expired certificate fails verification", "expired",
             ["--ssl-mode=VERIFY_CA", ca], status=2, err=[verify_failed]),
        Case("a revoked certificate passes without the list", "revoked",
             ["--ssl-mode=VERIFY_CA", ca], tls=True),
        Case("a revoked certificate fails with --ssl-crl", "revoked",
             ["--ssl-mode=VERIFY_CA", ca, "--ssl-crl=" + c.crl], status=2, err=[verify_failed]),
        Case("a revoked certificate fails with --ssl-crlpath", "revoked",
             ["--ssl-mode=VERIFY_CA", ca, "--ssl-crlpath=" + c.crl_dir], status=2,
             err=[verify_failed]),
        Case("a good certificate passes the list", "tls",
             ["--ssl-mode=VERIFY_IDENTITY", ca, "--ssl-crl=" + c.crl], tls=True),
        Case("a missing CRL file", "tls", ["--ssl-mode=VERIFY_CA", ca, "--ssl-crl=/nonexistent"],
             status=2, err=["SSL connection error: SSL_CTX_set_default_verify_paths failed"]),
        Case("TLSv1.2 is permitted", "tls1.2-only", ["--tls-version=TLSv1.2"], tls=True),
        Case("version names are case-insensitive, unknown words ignored", "tls",
             ["--tls-version=tlsv1.2,foo", "--ssl-mode=REQUIRED"], tls=True),
        Case("a list without a known version", "tls", ["--tls-version=TLSv1.3"], status=2,
             err=["SSL connection error: TLS version is invalid"]),
        Case("a version the server refuses", "tls1.2-only",
             ["--tls-version=TLSv1.1", "--ssl-mode=REQUIRED"], status=2,
             err=["Got error: 2026: SSL connection error: "]),
        Case("a chosen cipher", "tls", ["--ssl-cipher=ECDHE-RSA-AES256-GCM-SHA384",
                                        "--ssl-mode=REQUIRED"], tls=True),
        Case("a cipher list with nothing usable", "tls", ["--ssl-cipher=NO-SUCH-CIPHER"],
             status=2, err=["SSL connection error: Failed to set ciphers to use"]),
        Case("a client certificate where the server demands one", "client-cert",
             ["--ssl-mode=VERIFY_IDENTITY", ca, "--ssl-cert=" + c.client_cert,
              "--ssl-key=" + c.client_key], tls=True),
        Case("no client certificate where the server demands one", "client-cert",
             ["--ssl-mode=VERIFY_IDENTITY", ca], status=2,
             err=["Got error: 2026: SSL connection error: "]),
        Case("a key of another certificate", "tls",
             ["--ssl-cert=" + c.client_cert, "--ssl-key=" + c.ca_key], status=2,
             err=["[ERROR] SSL error: Private key does not match the certificate public key",
                  "SSL connection error: Private key does not match the certificate public key"]),
        Case("a certificate file that cannot be read", "tls", ["--ssl-cert=/nonexistent.pem"],
             status=2, err=["SSL error: Unable to get certificate from '/nonexistent.pem'"]),
    ]


class TlsCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = certificates()
        cls.kinds = server_kinds(cls.certs)
        cls.servers = {}

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.cleanup()

    def server(self, kind):
        if kind not in self.servers:
            self.servers[kind] = TestServer(catalog=CATALOG, **self.kinds[kind]).start()
        return self.servers[kind]

    def test_cases(self):
        for case in cases(self.certs):
            with self.subTest(case.name):
                result, logins = check_connect(self, self.server(case.server),
                                               ["--user=root"] + case.args, case.status,
                                               case.err, host=case.host)
                if case.status == 0:
                    self.assertIn("-- Dump completed", result.stdout)
                    self.assertEqual(len(logins), 1)
                    self.assertEqual(logins[0]["tls"], case.tls)
                else:
                    self.assertEqual(logins, [], "no login after a failed TLS step")


if __name__ == "__main__":
    unittest.main()
