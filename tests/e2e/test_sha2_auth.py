"""End-to-end cases of the SHA-256 authentication plugins against the test
server: sha256_password over TLS, with a key file and with the key asked
of the server; caching_sha2_password on its fast path and on its full path
over TLS, over the local socket and with RSA; the refusals when no key may
be had; and key files that are missing or not keys.  Every case also
checks that the password never shows on standard error, where --verbose
also writes its progress lines.

Each case logs in as its own account, because the server remembers the
accounts that passed a full authentication (later logins take the fast
path).
"""
import os
import subprocess
import tempfile
import unittest

from connect_support import CATALOG_DATABASE, connect_records, run_dump
from certs import make_certificates
from harness import TestServer

SECRET = "S3cret-pw"
REFUSED = "Authentication plugin '%s' reported error: Authentication requires secure connection."


class Case:
    def __init__(self, name, plugin, args, status=0, tls=None, err=(), cached=False,
                 password=SECRET, host="127.0.0.1"):
        self.name, self.plugin, self.args, self.status = name, plugin, args, status
        self.tls, self.err, self.cached, self.password = tls, err, cached, password
        self.host = host


def cases(key, not_a_key):
    sha, caching = "sha256_password", "caching_sha2_password"
    return [
        Case("sha256 over TLS", sha, ["--ssl-mode=REQUIRED"], tls=True),
        Case("sha256 over plain TCP with a key file", sha,
             ["--ssl-mode=DISABLED", "--server-public-key-path=" + key], tls=False),
        Case("sha256 over plain TCP without a key", sha, ["--ssl-mode=DISABLED"], status=2,
             err=["Got error: 2061: " + REFUSED % sha]),
        Case("sha256 over plain TCP asking for the key", sha,
             ["--ssl-mode=DISABLED", "--get-server-public-key"], tls=False),
        Case("sha256 over the local socket still encrypts", sha, ["--get-server-public-key"],
             tls=False, host="localhost"),
        Case("sha256 with a wrong password", sha, ["--ssl-mode=REQUIRED"], status=2,
             password="wrong-pw", err=["Got error: 1045: Access denied for user"]),
        Case("sha256 with an empty password", sha, ["--ssl-mode=DISABLED"], password="",
             tls=False),
        Case("caching fast path needs no key", caching, ["--ssl-mode=DISABLED"], cached=True,
             tls=False),
        Case("caching full path over TLS", caching, ["--ssl-mode=REQUIRED"], tls=True),
        Case("caching full path over the local socket", caching, [], tls=False,
             host="localhost"),
        Case("caching full path with a key file", caching,
             ["--ssl-mode=DISABLED", "--server-public-key-path=" + key], tls=False),
        Case("caching full path asking for the key", caching,
             ["--ssl-mode=DISABLED", "--get-server-public-key"], tls=False),
        Case("caching full path without a key", caching, ["--ssl-mode=DISABLED"], status=2,
             err=["Got error: 2061: " + REFUSED % caching]),
        Case("caching with a wrong password on the full path", caching,
             ["--ssl-mode=DISABLED", "--get-server-public-key"], status=2, password="wrong-pw",
             err=["Got error: 1045: Access denied for user"]),
        Case("a missing key file warns and the key is asked for", caching,
             ["--ssl-mode=DISABLED", "--server-public-key-path=/nonexistent/key.pem",
              "--get-server-public-key"], tls=False,
             err=["[Warning] Can't locate server public key '/nonexistent/key.pem'"]),
        Case("a file that is not a key warns", sha,
             ["--ssl-mode=DISABLED", "--server-public-key-path=" + not_a_key], status=2,
             err=["[Warning] Public key is not in PEM format: '%s'" % not_a_key,
                  REFUSED % sha]),
    ]


class Sha2Cases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        d = cls.tmp.name
        cls.certs = make_certificates(os.path.join(d, "certs"))
        private = os.path.join(d, "rsa-private.pem")
        cls.public = os.path.join(d, "rsa-public.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt",
                        "rsa_keygen_bits:2048", "-out", private], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", cls.public],
                       check=True, capture_output=True)
        cls.not_a_key = os.path.join(d, "not-a-key.pem")
        with open(cls.not_a_key, "w") as f:
            f.write("this is no key\n")
        cls.cases = cases(cls.public, cls.not_a_key)
        users = [{"name": "u%d" % i, "password": c.password if c.password != "wrong-pw"
                  else SECRET, "plugin": c.plugin, "cached": c.cached}
                 for i, c in enumerate(cls.cases)]
        cls.server = TestServer(catalog={"databases": [CATALOG_DATABASE], "users": users},
                                tls=cls.certs, rsa_key=private).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.tmp.cleanup()

    def test_cases(self):
        for i, case in enumerate(self.cases):
            with self.subTest(case.name):
                before = len(connect_records(self.server))
                args = ["--user=u%d" % i, "--verbose"] + case.args
                if case.password:
                    args.append("--password=" + case.password)
                result = run_dump(self.server, args, host=case.host)
                self.assertEqual(result.returncode, case.status, result.stderr)
                for text in case.err:
                    self.assertIn(text, result.stderr)
                if case.password:
                    self.assertNotIn(case.password, result.stderr)
                    self.assertNotIn(case.password, result.stdout)
                logins = connect_records(self.server)[before:]
                if case.status == 0:
                    self.assertEqual([(r["plugin"], r["result"], r["tls"]) for r in logins],
                                     [(case.plugin, "ok", case.tls)])


if __name__ == "__main__":
    unittest.main()
