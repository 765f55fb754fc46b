"""End-to-end cases of vexdbdump's command line that need no server.

Each case is a command line with its expected exit status and what must
appear on standard output and standard error: usage, --version, --help,
and every refusal of the options before a connection is made.  The program
runs with an empty HOME, so no option file of the user is read.
"""
import re
import unittest

from dump_cases import HomeTestCase, run_program

USAGE = (
    "Usage: vexdbdump [OPTIONS] database [tables]\n"
    "OR     vexdbdump [OPTIONS] --databases [OPTIONS] DB1 [DB2 DB3...]\n"
    "OR     vexdbdump [OPTIONS] --all-databases [OPTIONS]\n"
)
VERSION = "vexdbdump  Ver 10.13 Distrib 5.7.32, for linux-glibc2.12 (x86_64)\n"
# Every option of the dump in the order of its table (and of --help), with
# "_" written as "-".
OPTIONS_IN_ORDER = [
    "all-databases", "all-tablespaces", "no-tablespaces", "add-drop-database", "add-drop-table",
    "add-drop-trigger", "add-locks", "allow-keywords", "apply-slave-statements", "bind-address",
    "character-sets-dir", "comments", "compatible", "compact", "complete-insert", "compress",
    "compress-level", "create-options", "databases", "debug", "debug-check", "debug-info",
    "default-character-set", "delete-master-logs", "disable-keys", "dump-slave", "events",
    "extended-insert", "fields-terminated-by", "fields-enclosed-by",
    "fields-optionally-enclosed-by", "fields-escaped-by", "flush-logs", "flush-privileges",
    "force", "help", "hex-blob", "host", "ignore-error", "ignore-table",
    "include-master-host-port", "insert-ignore", "lines-terminated-by", "lock-all-tables",
    "lock-tables", "log-error", "master-data", "max-allowed-packet", "net-buffer-length",
    "no-autocommit", "no-create-db", "no-create-info", "no-data", "no-set-names", "opt",
    "order-by-primary", "parallel", "password", "port", "progress", "protocol", "quick",
    "quote-names", "replace",
    "result-file", "routines", "set-charset", "set-gtid-purged", "single-transaction",
    "dump-date", "skip-opt", "socket", "split-rows", "secure-auth", "ssl-mode", "ssl",
    "ssl-verify-server-cert", "ssl-ca", "ssl-capath", "ssl-cert", "ssl-cipher", "ssl-key",
    "ssl-crl", "ssl-crlpath", "tls-version", "server-public-key-path", "get-server-public-key",
    "tab", "tables", "triggers", "tz-utc", "tmpdir", "user", "verbose", "version", "where", "xml",
    "plugin-dir", "default-auth", "enable-cleartext-plugin",
]
# Options without a variable of their own: not rows of the value table.
OPTIONS_WITHOUT_VALUE = {"debug", "debug-check", "debug-info", "help", "ignore-table",
                         "no-set-names", "opt", "password", "protocol", "result-file",
                         "set-gtid-purged", "skip-opt", "ssl-mode", "tables", "version", "xml"}
ALTERNATIVES_SSL = ("Alternatives are: 'DISABLED','PREFERRED','REQUIRED','VERIFY_CA',"
                    "'VERIFY_IDENTITY'\n")


# (name, arguments, exit status, standard error exactly or None,
#  text that standard error must contain)
REFUSALS = [
    ("fields-terminated-by without tab", ["--fields-terminated-by=,", "db"], 1,
     "vexdbdump: You must use option --tab with --fields-...\n", None),
    ("fields-escaped-by without tab", ["--fields-escaped-by=\\", "db"], 1,
     "vexdbdump: You must use option --tab with --fields-...\n", None),
    ("lines-terminated-by without tab", ["--lines-terminated-by=x", "db"], 1,
     "vexdbdump: You must use option --tab with --fields-...\n", None),
    ("single-transaction with lock-all-tables",
     ["--single-transaction", "--lock-all-tables", "db"], 1,
     "vexdbdump: You can't use --single-transaction and --lock-all-tables at the same "
     "time.\n", None),
    ("both enclosed-by options",
     ["--tab=.", "--fields-enclosed-by=a", "--fields-optionally-enclosed-by=b", "db"], 1,
     "vexdbdump: You can't use ..enclosed.. and ..optionally-enclosed.. at the same time.\n",
     None),
    ("tab with databases", ["--tab=.", "--databases", "db"], 1,
     "vexdbdump: --databases or --all-databases can't be used with --tab.\n", None),
    ("tab with all-databases", ["--tab=.", "--all-databases"], 1,
     "vexdbdump: --databases or --all-databases can't be used with --tab.\n", None),
    ("unknown compatible mode", ["--compatible=ansi,foo", "db"], 1,
     "Invalid mode to --compatible: foo\n", None),
    ("ignore-table without database", ["--ignore-table=t1", "db"], 1,
     "Illegal use of option --ignore-table=<database>.<table>\n", None),
    ("skip-secure-auth", ["--skip-secure-auth", "db"], 1,
     "vexdbdump: [ERROR] --skip-secure-auth is not supported.\n", None),
    ("unknown ssl-mode", ["--ssl-mode=sometimes", "db"], 1,
     "Unknown option to ssl-mode: sometimes\n" + ALTERNATIVES_SSL, None),
    ("unknown protocol", ["--protocol=carrier-pigeon", "db"], 1,
     "Unknown option to protocol: carrier-pigeon\n"
     "Alternatives are: 'TCP','SOCKET','PIPE','MEMORY'\n", None),
    ("unknown set-gtid-purged", ["--set-gtid-purged=maybe", "db"], 1,
     "Unknown option to set-gtid-purged: maybe\nAlternatives are: 'OFF','AUTO','ON'\n", None),
    ("tab directory name too long", ["--tab=" + "d" * 512, "db"], 1,
     "vexdbdump: Input filename too long: " + "d" * 512 + "\n", None),
    # A suffix that would carry the number past its type is refused, not
    # wrapped round to a small value.
    ("a number that a suffix carries out of range", ["--max-allowed-packet=17179869184G", "db"],
     9, "vexdbdump: [ERROR] Incorrect unsigned integer value: '17179869184G'\n"
     "vexdbdump: [ERROR] vexdbdump: Error while setting value '17179869184G' to "
     "'max_allowed_packet'\n", None),
    ("unknown character set", ["--default-character-set=nosuchset", "db"], 1, None,
     "nosuchset"),
    ("result file not openable", ["--result-file=/nonexistent/dir/out.sql", "db"], 1, None,
     "/nonexistent/dir/out.sql"),
    # Disabled options are refused by the option engine with its own status.
    ("debug disabled", ["--debug", "db"], 12,
     "vexdbdump: [ERROR] vexdbdump: Option 'debug' used, but is disabled\n", None),
    ("debug as short option", ["-#", "db"], 12,
     "vexdbdump: [ERROR] vexdbdump: Option '-#' used, but is disabled\n", None),
    ("debug-check disabled", ["--debug-check", "db"], 12, None,
     "Option 'debug-check' used, but is disabled"),
    ("debug-info disabled", ["--debug-info", "db"], 12, None,
     "Option 'debug-info' used, but is disabled"),
    # Unknown long options: one program name, from the message routine.
    ("unknown option", ["--no-such-option", "db"], 2,
     "vexdbdump: [ERROR] unknown option '--no-such-option'\n", None),
    ("unknown option with a value", ["--frobnicate=1", "db"], 7,
     "vexdbdump: [ERROR] unknown variable 'frobnicate=1'\n", None),
    ("abbreviated option", ["--compres", "db"], 2,
     "vexdbdump: [ERROR] unknown option '--compres'\n", None),
    ("option in the wrong case", ["--Compress", "db"], 2,
     "vexdbdump: [ERROR] unknown option '--Compress'\n", None),
    ("typed separator text", ["----args-separator----", "db"], 2,
     "vexdbdump: [ERROR] unknown option '----args-separator----'\n", None),
    ("loose unknown option warns and the run goes on",
     ["--loose-frobnicate=1", "--fields-terminated-by=,", "db"], 1,
     "vexdbdump: [Warning] unknown variable 'loose-frobnicate=1'\n"
     "vexdbdump: You must use option --tab with --fields-...\n", None),
    ("no-defaults when not first", ["--compress", "--no-defaults", "db"], 2,
     "vexdbdump: [ERROR] unknown option '--no-defaults'\n", None),
    ("print-defaults when not first", ["--compress", "--print-defaults", "db"], 2,
     "vexdbdump: [ERROR] unknown option '--print-defaults'\n", None),
    ("defaults-file when not first", ["--compress", "--defaults-file=x.cnf", "db"], 7,
     "vexdbdump: [ERROR] unknown variable 'defaults-file=x.cnf'\n", None),
]


class CommandLineTest(HomeTestCase):
    def test_refusals(self):
        for name, args, status, stderr_exact, stderr_part in REFUSALS:
            with self.subTest(name):
                result = run_program(args, self.home)
                err = result.stderr.decode("latin1")
                self.assertEqual(result.returncode, status, err)
                self.assertEqual(result.stdout, b"")
                if stderr_exact is not None:
                    self.assertEqual(err, stderr_exact)
                if stderr_part is not None:
                    self.assertIn(stderr_part, err)

    def test_usage_when_the_arguments_do_not_fit(self):
        for args in ([], ["--all-databases", "db"], ["-v"]):
            with self.subTest(args=args):
                result = run_program(args, self.home)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout.decode(),
                                 USAGE + "For more options, use vexdbdump --help\n")

    def test_version(self):
        result = run_program(["--version", "db"], self.home)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), VERSION)

    def test_help_lists_every_option_in_table_order(self):
        result = run_program(["--help"], self.home)
        self.assertEqual(result.returncode, 0)
        out = result.stdout.decode("latin1")
        self.assertTrue(out.startswith(
            VERSION + "Dumping structure and contents of VexDB databases and tables.\n" + USAGE),
            out[:400])
        self.assertIn("The following groups are read: vexdbdump client", out)
        variables = out.index("\nVariables (--variable-name=value)\n")
        listed = re.findall(r"^  (?:-., )?--([a-z-]+)", out[:variables], re.MULTILINE)
        self.assertEqual(listed, OPTIONS_IN_ORDER)
        values = out[out.index("-\n", variables) + 2:]
        rows = re.findall(r"^([a-z-]+) +\S", values, re.MULTILINE)
        self.assertEqual(rows, [name for name in OPTIONS_IN_ORDER
                                if name not in OPTIONS_WITHOUT_VALUE])
        self.assertNotIn("--skip-secure-auth to disable", out)
        self.assertIn("(Defaults to on; use --skip-add-drop-table to disable.)", out)
        self.assertRegex(out[variables:], r"\nnet-buffer-length +1046528\n")
        self.assertRegex(out[variables:], r"\ndefault-character-set +utf8\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
