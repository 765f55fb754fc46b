"""End-to-end cases of vexdbdump's option files and login-path file.

Each case writes its files into a fresh temporary HOME, runs the program
with a command line that needs no server (--print-defaults, --help) and
checks the exit status, standard output and standard error: the order of
the files, groups and the group suffix, include directives, the login-path
file (made here with the openssl command, encrypting the way the file
format requires), and the refusal of damaged files with the file and line.
"""
import os
import struct
import subprocess
import unittest

from dump_cases import PROGRAM, HomeTestCase, run_program
FATAL = "vexdbdump: [ERROR] Fatal error in defaults handling. Program aborted!\n"
LOGIN_KEY = bytes(range(1, 21))


def encrypt_line(line):
    """AES-128-ECB with padding under the 20-byte key folded onto 16 bytes."""
    real = bytearray(16)
    for i, b in enumerate(LOGIN_KEY):
        real[i % 16] ^= b
    return subprocess.run(
        ["openssl", "enc", "-aes-128-ecb", "-nosalt", "-K", real.hex()],
        input=line.encode(), capture_output=True, check=True).stdout


def login_file(lines):
    out = bytes(4) + LOGIN_KEY
    for line in lines:
        cipher = encrypt_line(line + "\n")
        out += struct.pack("<i", len(cipher)) + cipher
    return out


LOGIN_LINES = ["[client]", "user=login-user", "[remote]", "host=remote-host",
               "password=remote-secret", "port=3310"]


class OptionFileCase(HomeTestCase):
    def write(self, name, content, mode=0o644):
        path = os.path.join(self.home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        os.chmod(path, mode)
        return path

    def run_program(self, args, env_extra=None, cwd=None):
        """The program with HOME's files and no test login-path file, so that
        the one in HOME is read; in cwd, or in HOME."""
        env = dict(env_extra or {}, VEXDB_TEST_LOGIN_FILE=None)
        return run_program(args, self.home, env, text=True, cwd=cwd or self.home)

    def assert_started_with(self, result, arguments):
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(
            PROGRAM + " would have been started with the following arguments:\n"
            + arguments + "\n", result.stdout)

    def test_files_in_order_and_groups(self):
        self.write("vh/zq.cnf", "[client]\nhost=vexdb-home\n")
        self.write("extra.cnf", "[vexdbdump]\nport=7\n")
        self.write(".zq.cnf", "[client]\nhost=home\n[other]\nx=1\n"
                              "[VexdbDump]\nuser=u\n[client_s]\ncompress\n")
        result = self.run_program(
            ["--defaults-extra-file=extra.cnf", "--defaults-group-suffix=_s",
             "--print-defaults", "db"],
            {"VEXDB_HOME": os.path.join(self.home, "vh")})
        self.assert_started_with(
            result, "--host=vexdb-home --port=7 --host=home --user=u --compress db ")

    def test_include_directives(self):
        self.write("conf.d/b.cnf", "[client]\nuser=b\n")
        self.write("conf.d/a.cnf", "[client]\nuser=a\n")
        self.write("conf.d/c.txt", "[client]\nuser=c\n")
        self.write(".zq.cnf", "[client]\n!includedir %s\n!include %s\n"
                   % (os.path.join(self.home, "conf.d"),
                      os.path.join(self.home, "conf.d/c.txt")))
        self.assert_started_with(self.run_program(["--print-defaults"]),
                                 "--user=a --user=b --user=c ")

    def test_later_settings_and_the_command_line_win(self):
        self.write("vh/zq.cnf", "[client]\nuser=first\nhost=h1\n")
        self.write(".zq.cnf", "[client]\nuser=second\nhost=h2\n"
                              "[vexdbdump]\nnet_buffer_length=100\n")
        result = self.run_program(["--host=h3", "--help"],
                                  {"VEXDB_HOME": os.path.join(self.home, "vh")})
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("\nuser                              second\n", result.stdout)
        self.assertIn("\nhost                              h3\n", result.stdout)
        self.assertIn("\nnet-buffer-length                 4096\n", result.stdout)
        self.assertIn("vexdbdump: [Warning] option 'net_buffer_length': unsigned "
                      "value 100 adjusted to 4096\n", result.stderr)

    def test_no_defaults_reads_no_option_file(self):
        self.write(".zq.cnf", "[client]\nuser=home\n")
        result = self.run_program(["--no-defaults", "--help"])
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn("\nuser                              (No default value)\n",
                      result.stdout)

    def test_login_path(self):
        self.write(".zq.cnf", "[client]\nuser=file-user\n")
        self.write(".zqlogin.cnf", login_file(LOGIN_LINES), 0o600)
        self.assert_started_with(
            self.run_program(["--login-path=remote", "--print-defaults"]),
            "--user=file-user --user=login-user --host=remote-host --password=***** "
            "--port=3310 ")
        self.assert_started_with(self.run_program(["--print-defaults"]),
                                 "--user=file-user --user=login-user ")
        # The values reach the settings; the command line still wins.
        result = self.run_program(["--login-path=remote", "--port=4000", "--help"])
        self.assertEqual(0, result.returncode, result.stderr)
        for name, value in (("user", "login-user"), ("host", "remote-host"), ("port", "4000")):
            self.assertIn("\n%-34s%s\n" % (name, value), result.stdout)
        result = self.run_program(["--login-path=remote", "--help"])
        self.assertIn("\n%-34s%s\n" % ("port", "3310"), result.stdout)

    def test_login_file_checks(self):
        good = login_file(LOGIN_LINES[:2])
        cases = [
            ("group readable", good, 0o640,
             "vexdbdump: [Warning] %s should be readable/writable only by current "
             "user.\n", ""),
            ("executable", good, 0o700,
             "vexdbdump: [Warning] %s should be readable/writable only by current "
             "user.\n", ""),
            ("truncated key", good[:20], 0o600, "", ""),
            ("truncated record", good[:-3], 0o600, "", ""),
            ("overlong record", good + struct.pack("<i", 5000) + bytes(64), 0o600, "",
             "--user=login-user "),
            ("corrupted record", good[:-1] + bytes([good[-1] ^ 0x5A]), 0o600, "", ""),
        ]
        for name, content, mode, warning, arguments in cases:
            with self.subTest(name):
                path = self.write(".zqlogin.cnf", content, mode)
                result = self.run_program(["--print-defaults"])
                self.assert_started_with(result, arguments)
                self.assertEqual(warning.replace("%s", path), result.stderr)

    def test_damaged_option_files(self):
        too_long = "[client]\nhost=" + "x" * 5000 + "\n"
        cases = [
            ("bad group", "[client\nhost=a\n",
             "Wrong group definition in config file %s at line 1!"),
            ("option before group", "# comment\nhost=a\n",
             "Found option without preceding group in config file %s at line 2!"),
            ("empty include", "[client]\n!include\n",
             "Wrong '!include' directive in config file %s at line 2!"),
            ("NUL byte", "[client]\nhost=a\0b\n",
             "Found a NUL byte in config file %s at line 2!"),
            ("overlong line", too_long, "Line too long in config file %s at line 2!"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                path = self.write(".zq.cnf", content)
                result = self.run_program(["--print-defaults"])
                self.assertEqual(1, result.returncode)
                self.assertEqual("", result.stdout)
                self.assertEqual("vexdbdump: [ERROR] " + message.replace("%s", path)
                                 + "\n" + FATAL, result.stderr)

    def test_missing_files_that_must_exist(self):
        self.write(".zq.cnf", "[client]\n!includedir %s\n"
                   % os.path.join(self.home, "nodir"))
        result = self.run_program(["--print-defaults"])
        self.assertEqual(1, result.returncode)
        self.assertIn("Can't read dir of '%s" % os.path.join(self.home, "nodir"),
                      result.stderr)
        self.assertTrue(result.stderr.endswith(FATAL), result.stderr)

        missing = os.path.join(self.home, "missing.cnf")
        result = self.run_program(["--defaults-file=" + missing, "db"])
        self.assertEqual(1, result.returncode)
        self.assertEqual("vexdbdump: [ERROR] Could not open required defaults file: "
                         + missing + "\n" + FATAL, result.stderr)

    def test_relative_names_of_required_files(self):
        # Run from HOME/w/sub: each name must reach the file it names, never
        # a file of the same name in the working directory.
        self.write("x.cnf", "[client]\nuser=home\n")
        self.write("w/x.cnf", "[client]\nuser=parent\n")
        self.write("w/sub/x.cnf", "[client]\nuser=current\n")
        self.write("h.cnf", "[client]\nuser=tilde\n")
        cwd = os.path.join(self.home, "w", "sub")
        cases = [
            ("../x.cnf", "parent"),
            ("./../x.cnf", "parent"),
            ("a/../x.cnf", "current"),
            ("../../x.cnf", "home"),
            ("~/h.cnf", "tilde"),
            (os.path.join(self.home, "w", "x.cnf"), "parent"),
            (os.path.join(self.home, "w", "sub", "..", "..", "x.cnf"), "home"),
        ]
        for name, user in cases:
            for option in ("--defaults-file=", "--defaults-extra-file="):
                with self.subTest(option + name):
                    result = self.run_program([option + name, "--print-defaults"],
                                              cwd=cwd)
                    self.assert_started_with(result, "--user=%s " % user)

    def test_unknown_options_in_a_file(self):
        cases = [
            ("without value", "frobnicate\n", 2,
             "vexdbdump: [ERROR] unknown option '--frobnicate'\n"),
            ("with value", "frobnicate=1\n", 7,
             "vexdbdump: [ERROR] unknown variable 'frobnicate=1'\n"),
            ("loose", "loose-frobnicate=1\n", 0,
             "vexdbdump: [Warning] unknown variable 'loose-frobnicate=1'\n"),
        ]
        for name, line, status, stderr in cases:
            with self.subTest(name):
                self.write(".zq.cnf", "[vexdbdump]\n" + line)
                result = self.run_program(["--version"])
                self.assertEqual(status, result.returncode, result.stderr)
                self.assertEqual(stderr, result.stderr)

    def test_include_cycle_is_cut(self):
        path = self.write(".zq.cnf", "[client]\ncompress\n!include %s\n"
                          % os.path.join(self.home, ".zq.cnf"))
        result = self.run_program(["--print-defaults"])
        self.assert_started_with(result, "--compress " * 11)
        self.assertEqual(
            "vexdbdump: [Warning] skipping '!include %s' directive as maximum "
            "includerecursion level was reached in file %s at line 3!\n"
            % (path, path), result.stderr)


if __name__ == "__main__":
    unittest.main()
