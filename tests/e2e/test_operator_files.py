"""The operator's files: an install into a temporary DESTDIR holds the
programs, their manual pages and bash completions, the visitor object and
its header; each manual page reads without a warning (when groff is here)
and each completion registers itself; every long option of a program's
--help is in its page and its completion, so neither can fall behind the
option table; and the two commands of the
README and CI install their packages through the one shared script before
anything else, which does nothing once they are installed.
"""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("VEXDBDUMP", "vexdbdump")
LOADER = os.environ.get("VEXDBLOAD", os.path.join(os.path.dirname(PROGRAM), "vexdbload"))
SOURCE_DIR = os.environ.get("VEXDB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("VEXDB_BINARY_DIR")
MAN_PAGE = os.path.join(SOURCE_DIR, "man", "vexdbdump.1")
COMPLETION = os.path.join(SOURCE_DIR, "completion", "vexdbdump")
INSTALLED = ["bin/vexdbdump", "share/man/man1/vexdbdump.1",
             "share/bash-completion/completions/vexdbdump", "lib/querywalk.o",
             "include/querywalk.h", "bin/vexdbload", "share/man/man1/vexdbload.1",
             "share/bash-completion/completions/vexdbload"]
# Each program: its binary, manual page, completion and the options its
# --help must list.
PROGRAMS = [
    (PROGRAM, MAN_PAGE, COMPLETION, ["progress", "compress-level"]),
    (LOADER, os.path.join(SOURCE_DIR, "man", "vexdbload.1"),
     os.path.join(SOURCE_DIR, "completion", "vexdbload"), ["progress", "parallel", "force"]),
]


def help_options(program=PROGRAM):
    result = subprocess.run([program, "--no-defaults", "--help"], capture_output=True,
                            timeout=60, check=True)
    out = result.stdout.decode("latin1")
    options = out[:out.index("\nVariables (--variable-name=value)\n")]
    return re.findall(r"^  (?:-., )?--([a-z-]+)", options, re.MULTILINE)


def man_text(path):
    """The page's source with roff's escaped hyphens and font changes
    taken out, so that option names read as typed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return re.sub(r"\\f[BIRP]", "", text.replace("\\-", "-"))


def lint_man_page(test, path):
    if not shutil.which("groff"):
        test.skipTest("groff is not installed")
    result = subprocess.run(["groff", "-ww", "-z", "-man", path], capture_output=True,
                            timeout=60)
    test.assertEqual((result.returncode, result.stderr), (0, b""))


class ManPageAndCompletionTest(unittest.TestCase):
    def test_every_long_option_is_documented_and_completed(self):
        for program, man_page, completion_file, expected in PROGRAMS:
            options = help_options(program)
            for name in expected:
                self.assertIn(name, options, program)
            page = man_text(man_page)
            with open(completion_file, encoding="utf-8") as f:
                completion = f.read()
            for name in options + ["skip-progress"]:
                with self.subTest(name, program=os.path.basename(program)):
                    pattern = r"--%s(?![a-z-])" % re.escape(name)
                    self.assertRegex(page, pattern)
                    self.assertRegex(completion, pattern)

    def test_man_page_reads_without_warnings(self):
        for _, man_page, _, _ in PROGRAMS:
            with self.subTest(man_page):
                lint_man_page(self, man_page)

    def check_completion(self, program, completion, files, replies, expected):
        """Sources the completion file in bash, shows how it registers
        `program` and runs the `reply` lines (each word list completed; $2
        is a directory holding `files`, a name ending in "/" a directory);
        each line printed must be the expected one, "{work}" standing for
        that directory."""
        script = ('source "$1"\ncomplete -p %s\n'
                  'reply() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _%s; '
                  'echo "${COMPREPLY[*]}"; }\n' % (program, program)) + replies
        with tempfile.TemporaryDirectory() as work:
            for name in files:
                if name.endswith("/"):
                    os.mkdir(os.path.join(work, name))
                else:
                    open(os.path.join(work, name), "w").close()
            result = subprocess.run(["bash", "-c", script, "bash", completion, work],
                                    capture_output=True, timeout=60, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(),
                         [line.replace("{work}", work) for line in expected])

    def test_completion_offers_values_and_options(self):
        replies = r"""
reply vexdbdump --ssl-mode = VERIFY
reply vexdbdump --compatible=ansi,ms
reply vexdbdump --set-gtid-purged = A
reply vexdbdump --protocol = so
reply vexdbdump --tls-version = TLSv1.2,TLSv1.
reply vexdbdump --prog
reply vexdbdump --result-file "$2/du"
reply vexdbdump --tab = "$2/su"
"""
        self.check_completion("vexdbdump", COMPLETION, ["dump.sql", "sub/"], replies, [
            "complete -F _vexdbdump vexdbdump",
            "VERIFY_CA VERIFY_IDENTITY",
            "--compatible=ansi,mssql",
            "AUTO",
            "socket",
            "TLSv1.2,TLSv1.1 TLSv1.2,TLSv1.2",
            "--progress",
            "{work}/dump.sql",
            "{work}/sub",
        ])

    def test_loader_completion_offers_values_options_and_scripts(self):
        replies = r"""
reply vexdbload --ssl-mode = VERIFY
reply vexdbload --default-character-set=gb1
reply vexdbload --para
reply vexdbload --force "$2/du"
"""
        self.check_completion("vexdbload", PROGRAMS[1][2], ["dump.sql.zst"], replies, [
            "complete -F _vexdbload vexdbload",
            "VERIFY_CA VERIFY_IDENTITY",
            "--default-character-set=gb18030",
            "--parallel=",
            "{work}/dump.sql.zst",
        ])


@unittest.skipUnless(BINARY_DIR and shutil.which("cmake"), "needs the build directory")
class InstallTest(unittest.TestCase):
    def test_install_into_destdir(self):
        with tempfile.TemporaryDirectory() as destdir:
            env = dict(os.environ, DESTDIR=destdir)
            subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", "/opt/vexdb"],
                           env=env, capture_output=True, timeout=300, check=True)
            root = os.path.join(destdir, "opt", "vexdb")
            for name in INSTALLED:
                with self.subTest(name):
                    self.assertTrue(os.path.isfile(os.path.join(root, name)))
            self.assertTrue(os.access(os.path.join(root, "bin/vexdbdump"), os.X_OK))
            version = subprocess.run([os.path.join(root, "bin/vexdbdump"), "--version"],
                                     capture_output=True, timeout=60)
            self.assertTrue(version.stdout.startswith(b"vexdbdump  Ver 10.13"))
            completion = os.path.join(root, "share/bash-completion/completions/vexdbdump")
            registered = subprocess.run(["bash", "-c", 'source "$1"; complete -p vexdbdump',
                                         "bash", completion], capture_output=True, timeout=60)
            self.assertEqual(registered.stdout, b"complete -F _vexdbdump vexdbdump\n")
            lint_man_page(self, os.path.join(root, "share/man/man1/vexdbdump.1"))
            loader = subprocess.run([os.path.join(root, "bin/vexdbload"), "--version"],
                                    capture_output=True, timeout=60)
            self.assertTrue(loader.stdout.startswith(b"vexdbload  Ver "))
            lint_man_page(self, os.path.join(root, "share/man/man1/vexdbload.1"))


class PackageStepTest(unittest.TestCase):
    def first_command(self, script):
        """The first command of a script after its set and cd lines."""
        with open(os.path.join(SOURCE_DIR, script), encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith(("#", "set ", "cd ")):
                    return line
        return None

    def test_every_entry_installs_its_packages_first(self):
        for script, kind in [("tools/demo.sh", "demo"), ("tools/test.sh", "test"),
                             (".ci/run", "test")]:
            with self.subTest(script):
                self.assertEqual(self.first_command(script), "bash tools/packages.sh " + kind)

    def test_demo_needs_no_test_package(self):
        with open(os.path.join(SOURCE_DIR, "tools/packages.sh"), encoding="utf-8") as f:
            text = f.read()
        demo = re.search(r"^demo_packages=\(([^)]*)\)", text, re.M).group(1).split()
        for package in demo:
            self.assertNotRegex(package, r"gtest|gmock|benchmark|clang|tmux")

    def test_installs_only_what_is_missing(self):
        # Stand-ins for dpkg-query and apt-get on PATH: two packages of the
        # test set are missing, so only those two are installed, after one
        # update of the package lists.
        with tempfile.TemporaryDirectory() as work:
            log = os.path.join(work, "apt.log")
            stubs = {
                "dpkg-query": 'for p; do :; done\n'
                              'case " $MISSING " in *" $p "*) exit 1;; esac\n'
                              'printf "install ok installed"\n',
                "apt-get": 'echo "$*" >> "$APT_LOG"\n',
                "id": 'echo 0\n',
            }
            for name, body in stubs.items():
                path = os.path.join(work, name)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n" + body)
                os.chmod(path, 0o755)
            env = dict(os.environ, PATH=work + os.pathsep + os.environ["PATH"],
                       MISSING="tmux libzstd-dev", APT_LOG=log)
            result = subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools/packages.sh"),
                                     "test"], env=env, capture_output=True, timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(log) as f:
                self.assertEqual(f.read().splitlines(),
                                 ["update", "install -y --no-install-recommends libzstd-dev tmux"])

    @unittest.skipUnless(shutil.which("dpkg-query"), "needs dpkg")
    def test_nothing_to_do_once_installed(self):
        # The test run itself installed the test set first, so both sets are
        # complete: the script must neither print nor install anything.
        for kind in ("demo", "test"):
            with self.subTest(kind):
                result = subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools/packages.sh"),
                                         kind], capture_output=True, timeout=120)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"", b""))


if __name__ == "__main__":
    unittest.main(verbosity=2)
