"""End-to-end cases of vexdbdump against the test server's malformed replies
of the compressed framing and of the authentication switch: a compressed
packet whose payload inflates to less than its header claims (a little
less: the packet inflated is taken at its real length and the dump goes
on; an absurd 16 MiB claim for a few bytes: refused), a compressed payload
that is no zlib stream, and a switch request without a plugin name.  Each
refusal ends in the client error of its kind with status 2 and nothing of
the dump's body written; none crashes (the sanitizer build is the judge of
reads past a buffer).
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))

from dump_cases import environment  # noqa: E402
from harness import TestServer  # noqa: E402

PROGRAM = os.environ.get("VEXDBDUMP", "vexdbdump")
CATALOG = {"databases": [{"name": "shop", "tables": [
    {"name": "t", "columns": [{"name": "id", "type": "int(11)"}], "rows": [[1]]}]}]}
SESSION = r"SET @@SQL_MODE"
LOST_IN_SESSION = ("vexdbdump: Couldn't execute '/*!40100 SET @@SQL_MODE='' */': "
                   "Lost connection to VexDB server during query (2013)\n")

# (name, extra arguments, rule, standard error exactly; None: the dump
# succeeds)
CASES = [
    ("compressed payload inflating to less than its claim", ["--compress"],
     {"match": SESSION, "malformed": "bad_compressed_length", "length": 1000}, None),
    ("compressed payload claiming 16 MiB", ["--compress"],
     {"match": SESSION, "malformed": "bad_compressed_length"}, LOST_IN_SESSION),
    ("compressed payload that is no zlib stream", ["--compress"],
     {"match": SESSION, "malformed": "corrupt_compressed"}, LOST_IN_SESSION),
    ("switch request without a plugin name", [],
     {"stage": "switch", "malformed": "short_switch"},
     "vexdbdump: Got error: 2027: Malformed packet when trying to connect\n"),
]


class MalformedClassesTest(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as home:
            for name, args, rule, stderr in CASES:
                with self.subTest(name), TestServer(catalog=CATALOG, rules=[rule]) as server:
                    result = subprocess.run(
                        [PROGRAM, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
                         "--ssl-mode=DISABLED"] + args + ["shop"],
                        cwd=home, env=environment(home), capture_output=True, timeout=60)
                    if "match" in rule:
                        self.assertTrue(any(SESSION in s for s in server.statements()))
                    if stderr is None:
                        self.assertEqual(result.returncode, 0, result.stderr)
                        self.assertIn(b"INSERT INTO `t` VALUES (1);", result.stdout)
                        self.assertIn(b"-- Dump completed", result.stdout)
                        continue
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr.decode("utf-8", "replace"), stderr)
                    self.assertNotIn(b"CREATE TABLE", result.stdout)
                    self.assertNotIn(b"-- Dump completed", result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
