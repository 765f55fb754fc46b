"""End-to-end cases of vexdbdump's compressed protocol against the test
server: a dump taken with --compress is byte for byte the dump taken
with the same options but without it, for rows small and large (one value of 17 MiB, so that a
logical packet spans several compressed packets), over plain TCP, over
TLS and over the local socket; against a server without compression the
option is dropped and the dump is still the same.
"""
import unittest

from dump_cases import certificates, check_connect
from harness import TestServer

BIG_VALUE = "".join(chr(ord("a") + i % 26) for i in range(17 * 1024 * 1024))
CATALOG = {
    "databases": [{"name": "shop", "tables": [{
        "name": "t",
        "columns": [{"name": "id", "type": "int(11)"}, {"name": "b", "type": "longtext"}],
        "rows": [[1, "short"], [2, BIG_VALUE], [3, None], [4, "x" * 70000],
                 [5, {"hex": "00ff0a0d5c27"}]]}]}],
    "users": [{"name": "root", "password": "", "plugin": "vexdb_native_password"}]}
COMMON = ["--user=root", "--max-allowed-packet=64M"]


class Case:
    def __init__(self, name, server, args, compressed, tls=False, host="127.0.0.1"):
        self.name, self.server, self.args, self.compressed = name, server, args, compressed
        self.tls, self.host = tls, host


CASES = [
    Case("compressed over TCP", "full", ["--compress", "--ssl-mode=DISABLED"], True),
    Case("compressed over TLS", "full", ["--compress", "--ssl-mode=REQUIRED"], True, tls=True),
    Case("compressed over the local socket", "full", ["--compress"], True, host="localhost"),
    Case("compression with small network buffers", "full",
         ["--compress", "--ssl-mode=DISABLED", "--net-buffer-length=4096"], True),
    Case("server without compression", "no-compress", ["--compress", "--ssl-mode=DISABLED"],
         False),
]


class CompressCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = {
            "full": TestServer(catalog=CATALOG, tls=certificates()).start(),
            "no-compress": TestServer(catalog=CATALOG, cap_off=["CAP_COMPRESS"]).start(),
        }

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.cleanup()

    def test_cases(self):
        for case in CASES:
            with self.subTest(case.name):
                server = self.servers[case.server]
                plain_args = [a for a in case.args if a != "--compress"]
                baseline, _ = check_connect(self, server, COMMON + plain_args, host=case.host)
                self.assertIn(BIG_VALUE, baseline.stdout)
                self.assertIn("-- Dump completed", baseline.stdout)
                result, logins = check_connect(self, server, COMMON + case.args, host=case.host)
                self.assertTrue(result.stdout == baseline.stdout,
                                "the dump differs from the one taken without --compress")
                self.assertEqual([(r["compress"], r["tls"]) for r in logins],
                                 [(case.compressed, case.tls)])


if __name__ == "__main__":
    unittest.main()
