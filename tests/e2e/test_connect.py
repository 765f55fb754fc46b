"""End-to-end cases of vexdbdump's connection against the test server.

One table of cases: each names the server's catalog and rules, the command
line, the expected exit status, texts that must (and must not) appear on
standard error and in the dump, the first statements the server must log,
and facts of the server's connect record.  Together they cover both
transports, refused and switched authentication, TLS modes against a server
without TLS, every kind of broken greeting and reply, a row longer than one
16 MiB packet read buffered and row by row, and the packet limit.  The
malformed replies include compressed packets whose payload inflates to less
than their header claims (a little less: taken at its real length and the
dump goes on; an absurd 16 MiB claim for a few bytes: refused), a
compressed payload that is no zlib stream, and an authentication switch
without a plugin name; none crashes (the sanitizer build is the judge of
reads past a buffer).
"""
import subprocess
import tempfile
import unittest

from dump_cases import PROGRAM, environment
from harness import TestServer

USERS = [{"name": "root", "password": "pw"},
         {"name": "plain", "password": "clear-pw", "plugin": "vexdb_clear_password"}]


def catalog(rows=((1, "abc"), (2, None)), columns=("id", "v")):
    types = {"id": "int(11)", "v": "longtext"}
    return {"users": USERS,
            "databases": [{"name": "shop", "tables": [
                {"name": "t", "columns": [{"name": c, "type": types[c]} for c in columns],
                 "rows": [list(r) for r in rows]}]}]}


# A value whose row needs two physical packets: more than 16 MiB.  Letters
# only, so the dump writes it unescaped.
BIG = "".join(chr(ord("a") + i % 26) for i in range(26)) * ((16 << 20) // 26 + 8)
BIG_CATALOG = catalog(rows=((1, BIG), (2, "after")))

DATA_QUERY = r"SQL_NO_CACHE \*/ \* FROM `t`"
SESSION_STATEMENTS = ["/*!40100 SET @@SQL_MODE='' */", "/*!40103 SET TIME_ZONE='+00:00' */"]
CONNECT_FAILED = "when trying to connect"
LOST_IN_SESSION = ("vexdbdump: Couldn't execute '/*!40100 SET @@SQL_MODE='' */': "
                   "Lost connection to VexDB server during query (2013)\n")


class Case:
    def __init__(self, name, args, status=0, user="root", password="pw", transport="tcp",
                 catalog=None, rules=None, env=None, err=(), err_exact=None, not_err=(),
                 out=(), not_out=(), statements=None, not_statements=(), connect=None):
        self.name, self.args, self.status = name, args, status
        self.user, self.password, self.transport = user, password, transport
        self.catalog = catalog if catalog is not None else catalog_default
        self.rules, self.env = rules, env or {}
        self.err, self.err_exact, self.not_err = err, err_exact, not_err
        self.out, self.not_out = out, not_out
        self.statements, self.not_statements = statements, not_statements
        self.connect = connect


catalog_default = catalog()
# The malformed results of the test server have one text column: with a
# table of one column the dump reads their rows.
ONE_COLUMN = catalog(rows=(("abc",),), columns=("v",))


def greeting_rule(**rule):
    return [dict(stage="greeting", **rule)]


def data_rule(**rule):
    return [dict(match=DATA_QUERY, **rule)]


def session_rule(**rule):
    return [dict(match=r"SET @@SQL_MODE", **rule)]


CASES = [
    # --- transports and the connection-stage statements ---
    Case("TCP with the right password", ["shop"],
         out=["INSERT INTO `t` VALUES (1,'abc'),(2,NULL);", "-- Dump completed"],
         statements=SESSION_STATEMENTS, connect={"local": False, "tls": False,
                                                 "plugin": "vexdb_native_password"}),
    Case("local socket with the right password", ["shop"], transport="socket",
         out=["-- Host: localhost    Database: shop", "-- Dump completed"],
         statements=SESSION_STATEMENTS, connect={"local": True}),
    Case("SQL mode of the compatible mode, no time zone without --tz-utc",
         ["--compatible=ansi", "--skip-tz-utc", "shop"],
         statements=["/*!40100 SET @@SQL_MODE='ANSI' */"], not_statements=["TIME_ZONE"],
         not_out=["SET TIME_ZONE='+00:00'"]),
    Case("TCP port from the environment", ["shop"], transport="env-tcp",
         env={"VEXDB_TCP_PORT": "{port}"}, out=["-- Dump completed"],
         connect={"local": False}),
    Case("socket path from the environment, no host given", ["shop"], transport="env-socket",
         env={"VEXDB_UNIX_PORT": "{socket}"}, out=["-- Dump completed"],
         connect={"local": True}),
    Case("password from the environment", ["shop"], password=None,
         env={"VEXDB_PWD": "pw"}, out=["-- Dump completed"], connect={"result": "ok"}),
    Case("the program announces itself in the connection attributes", ["shop"],
         connect={"attributes": {"program_name": "vexdbdump", "_client_name": "libvexdb"}}),

    # --- authentication ---
    Case("wrong password over TCP", ["shop"], status=2, password="nope",
         err_exact="vexdbdump: Got error: 1045: Access denied for user 'root'@'127.0.0.1' "
                   "(using password: YES) " + CONNECT_FAILED + "\n",
         not_out=["-- VexDB dump"]),
    Case("wrong password over the local socket", ["shop"], status=2, password="nope",
         transport="socket",
         err_exact="vexdbdump: Got error: 1045: Access denied for user 'root'@'localhost' "
                   "(using password: YES) " + CONNECT_FAILED + "\n"),
    Case("switch to the clear-text plugin refused unless enabled", ["shop"], status=2,
         user="plain", password="clear-pw",
         err_exact="vexdbdump: Got error: 2059: Authentication plugin 'vexdb_clear_password' "
                   "cannot be loaded: plugin not enabled " + CONNECT_FAILED + "\n"),
    Case("switch to the clear-text plugin enabled by the option",
         ["--enable-cleartext-plugin", "shop"], user="plain", password="clear-pw",
         out=["-- Dump completed"], connect={"plugin": "vexdb_clear_password", "result": "ok"}),
    Case("switch to the clear-text plugin enabled by the environment", ["shop"],
         user="plain", password="clear-pw", env={"LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN": "1"},
         out=["-- Dump completed"], connect={"plugin": "vexdb_clear_password"}),
    Case("the option switched off keeps the clear-text plugin refused",
         ["--enable-cleartext-plugin=0", "shop"], status=2, user="plain",
         password="clear-pw", err=["plugin not enabled " + CONNECT_FAILED]),
    Case("server refuses the account after authentication", ["shop"], status=2,
         rules=[{"stage": "auth", "error": {"code": 1045, "sqlstate": "28000",
                                            "message": "Account is locked"}}],
         err_exact="vexdbdump: Got error: 1045: Account is locked " + CONNECT_FAILED + "\n"),

    # --- TLS modes against a server without TLS ---
    Case("TLS preferred against a server without TLS continues in plain text",
         ["--ssl-mode=PREFERRED", "shop"], connect={"tls": False},
         out=["-- Dump completed"]),
    Case("TLS disabled", ["--ssl-mode=DISABLED", "shop"], connect={"tls": False}),
    Case("TLS required against a server without TLS", ["--ssl-mode=REQUIRED", "shop"],
         status=2,
         err_exact="vexdbdump: Got error: 2026: SSL connection error: SSL is required but the "
                   "server doesn't support it " + CONNECT_FAILED + "\n"),

    # --- broken greetings ---
    Case("greeting of another protocol version", ["shop"], status=2,
         rules=greeting_rule(malformed="protocol_version", value=9),
         err=["Got error: 2007: Protocol mismatch; server version = 9, client version = 10 "
              + CONNECT_FAILED]),
    Case("truncated greeting", ["shop"], status=2,
         rules=greeting_rule(malformed="truncated_greeting"),
         err=["Got error: 2027: Malformed packet " + CONNECT_FAILED]),
    Case("greeting with a negative challenge length", ["shop"], status=2,
         rules=greeting_rule(malformed="bad_challenge_length", value=0x80),
         err=["Got error: 2027: Malformed packet " + CONNECT_FAILED]),
    # Before its greeting the server has announced no capabilities, so an
    # SQLSTATE marker in its error packet is not recognised as one.
    Case("server refuses the host in place of a greeting", ["shop"], status=2,
         rules=greeting_rule(error={"code": 1130, "message": "Host is not allowed"}),
         err=["vexdbdump: Got error: 1130: ", "Host is not allowed " + CONNECT_FAILED + "\n"]),
    Case("server closes before its greeting", ["shop"], status=2,
         rules=greeting_rule(disconnect_after_packets=0),
         err=["Got error: 2013: Lost connection to VexDB server at 'reading initial "
              "communication packet', system error: "]),

    # --- broken or lost replies to statements ---
    Case("a malformed OK packet fails the session statement", ["shop"], status=2,
         rules=session_rule(malformed="bad_ok"),
         err=["Couldn't execute '/*!40100 SET @@SQL_MODE='' */': Malformed packet (2027)"]),
    Case("an error packet of three bytes", ["shop"], status=2,
         rules=session_rule(malformed="short_error"),
         err=["Couldn't execute '/*!40100 SET @@SQL_MODE='' */': Unknown VexDB error (2000)"]),
    Case("a request for a local file is declined", ["shop"], status=2,
         rules=session_rule(malformed="local_infile", file="/etc/passwd"),
         err=["Couldn't execute '/*!40100 SET @@SQL_MODE='' */'"], not_err=["root:"]),
    Case("a reply with the wrong sequence number", ["shop"], status=2,
         rules=session_rule(malformed="wrong_sequence"),
         err=["Lost connection to VexDB server during query (2013)"]),
    Case("a row value running past its packet, row by row", ["shop"], status=3,
         catalog=ONE_COLUMN, rules=data_rule(malformed="bad_lenenc"),
         err=["Error 2000: Unknown VexDB error when dumping table `t` at row: 0"],
         not_out=["-- Dump completed"]),
    Case("a row value running past its packet, buffered", ["--skip-quick", "shop"], status=2,
         catalog=ONE_COLUMN, rules=data_rule(malformed="bad_lenenc"),
         err=["Got error: 2027: Malformed packet when retrieving data from server"]),
    Case("a column definition with a short block", ["shop"], status=2,
         rules=data_rule(malformed="bad_column_definition"), err=["Malformed packet"]),
    Case("a result set cut after its column count", ["shop"], status=2,
         rules=data_rule(malformed="truncated"),
         err=["Lost connection to VexDB server during query"]),
    Case("a header announcing more than is sent", ["shop"], status=2,
         rules=data_rule(malformed="oversized_length"),
         err=["Lost connection to VexDB server during query"]),
    Case("server closes in the middle of the rows", ["shop"], status=3,
         rules=data_rule(disconnect_after_packets=4),
         err=["Error 2013: Lost connection to VexDB server during query when dumping table "
              "`t` at row: 1"],
         out=["INSERT INTO `t` VALUES (1,'abc')"], not_out=["(2,NULL)", "-- Dump completed"]),
    Case("server closes in the middle of a buffered result", ["--skip-quick", "shop"],
         status=2, rules=data_rule(disconnect_after_packets=4),
         err=["Got error: 2013: Lost connection to VexDB server during query when retrieving "
              "data from server"],
         not_out=["-- Dump completed"]),

    # --- malformed compressed framing and authentication switch ---
    Case("compressed payload inflating to less than its claim",
         ["--compress", "--ssl-mode=DISABLED", "shop"],
         rules=session_rule(malformed="bad_compressed_length", length=1000),
         statements=SESSION_STATEMENTS[:1],
         out=["INSERT INTO `t` VALUES (1,'abc'),(2,NULL);", "-- Dump completed"]),
    Case("compressed payload claiming 16 MiB", ["--compress", "--ssl-mode=DISABLED", "shop"],
         status=2, rules=session_rule(malformed="bad_compressed_length"),
         statements=SESSION_STATEMENTS[:1], err_exact=LOST_IN_SESSION,
         not_out=["CREATE TABLE", "-- Dump completed"]),
    Case("compressed payload that is no zlib stream",
         ["--compress", "--ssl-mode=DISABLED", "shop"], status=2,
         rules=session_rule(malformed="corrupt_compressed"), statements=SESSION_STATEMENTS[:1],
         err_exact=LOST_IN_SESSION, not_out=["CREATE TABLE", "-- Dump completed"]),
    Case("switch request without a plugin name", ["--ssl-mode=DISABLED", "shop"], status=2,
         rules=[{"stage": "switch", "malformed": "short_switch"}],
         err_exact="vexdbdump: Got error: 2027: Malformed packet " + CONNECT_FAILED + "\n",
         not_out=["CREATE TABLE", "-- Dump completed"]),

    # --- rows longer than one physical packet, and the packet limit ---
    Case("a 16 MiB row read row by row", ["--max_allowed_packet=64M", "shop"],
         catalog=BIG_CATALOG, out=["(1,'" + BIG + "')", "(2,'after')", "-- Dump completed"]),
    Case("a 16 MiB row read buffered", ["--skip-quick", "--max_allowed_packet=64M", "shop"],
         catalog=BIG_CATALOG, out=["(1,'" + BIG + "')", "(2,'after')", "-- Dump completed"]),
    Case("a packet above max_allowed_packet, row by row", ["--max_allowed_packet=1M", "shop"],
         catalog=BIG_CATALOG, status=3,
         err=["Error 2020: Got packet bigger than 'max_allowed_packet' bytes when dumping "
              "table `t` at row: 0"],
         not_out=["-- Dump completed"]),
    Case("a packet above max_allowed_packet, buffered",
         ["--skip-quick", "--max_allowed_packet=1M", "shop"], catalog=BIG_CATALOG, status=2,
         err=["Got error: 2020: Got packet bigger than 'max_allowed_packet' bytes when "
              "retrieving data from server"],
         not_out=["-- Dump completed"]),
]


def case_environment(home, case, server):
    return environment(home, {name: value.format(port=server.port, socket=server.socket)
                              for name, value in case.env.items()})


WHERE = {"tcp": lambda s: ["--host=127.0.0.1", "--port=%d" % s.port],
         "socket": lambda s: ["--host=localhost", "--socket=" + s.socket],
         "env-tcp": lambda s: ["--host=127.0.0.1"],
         "env-socket": lambda s: []}


def command_line(case, server):
    password = [] if case.password is None else ["--password=" + case.password]
    return ([PROGRAM] + WHERE[case.transport](server) + ["--user=" + case.user] + password
            + ["--skip-dump-date"] + case.args)


class ConnectCases(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as home:
            for case in CASES:
                with self.subTest(case.name):
                    self.run_case(case, home)

    def run_case(self, case, home):
        with TestServer(catalog=case.catalog, rules=case.rules) as server:
            result = subprocess.run(command_line(case, server), capture_output=True,
                                    env=case_environment(home, case, server), timeout=120)
            stdout = result.stdout.decode("utf-8", "replace")
            stderr = result.stderr.decode("utf-8", "replace")
            # The password warning is not what these cases look at.
            stderr = "".join(line for line in stderr.splitlines(True)
                             if "password on the command line" not in line)
            self.assertEqual(result.returncode, case.status, stderr)
            if case.err_exact is not None:
                self.assertEqual(stderr, case.err_exact)
            for text in case.err:
                self.assertIn(text, stderr)
            for text in case.not_err:
                self.assertNotIn(text, stderr)
            for text in case.out:
                self.assertIn(text, stdout, "missing in the dump: %.80r" % text)
            for text in case.not_out:
                self.assertNotIn(text, stdout)
            log = server.log()
            statements = server.statements()
            if case.statements is not None:
                self.assertEqual(statements[:len(case.statements)], case.statements)
            for text in case.not_statements:
                self.assertEqual([s for s in statements if text in s], [])
            if case.connect is not None:
                connects = [r for r in log if r["command"] == "connect"]
                self.assertEqual(len(connects), 1, connects)
                for key, value in case.connect.items():
                    if isinstance(value, dict):
                        for k, v in value.items():
                            self.assertEqual(connects[0][key].get(k), v, key + "." + k)
                    else:
                        self.assertEqual(connects[0][key], value, key)


if __name__ == "__main__":
    unittest.main()
