"""End-to-end cases of compressed result files: a --result-file ending in
.gz or .zst decompresses, with the system's gzip and zstd, to exactly the
bytes of the plain dump, at every level given before or after the file
name, compressed on several threads or (on one processor) on the writing
thread alone, and the level given is the one used (level 0 of gzip
stores, a higher level packs tighter, a zstd file is within 5% of what the
zstd command writes at the same level); a full device under a plain or a
compressed file (in the middle of the stream or only at its end) is exit
status 5; a level out of the format's range is refused before connecting;
standard output is never compressed.
"""
import hashlib
import os
import shutil
import subprocess
import unittest

from dump_cases import HomeTestCase, command, environment, run_dump, table
from harness import TestServer

USERS = [{"name": "root", "password": "", "plugin": "vexdb_native_password"}]


def catalog(rows):
    # Hexadecimal digests compress only about half, so a dump of a few
    # thousand rows passes through every buffer of the stream several times.
    values = [[i, hashlib.sha256(b"%d" % i).hexdigest(), "text %d" % (i % 97)]
              for i in range(rows)]
    columns = [{"name": "id", "type": "int(11)"}, {"name": "digest", "type": "char(64)"},
               {"name": "note", "type": "varchar(20)"}]
    return {"users": USERS,
            "databases": [{"name": "shop", "tables": [table("t", columns, values)]}]}


SMALL = catalog(20)
LARGE = catalog(30000)
COMMON = ["--skip-dump-date", "shop"]
DECOMPRESS = {".gz": ["gzip", "-dc"], ".zst": ["zstd", "-dcq"]}
WRITE_ERROR = b"vexdbdump: Got errno 28 on write\n"
# Runs a command on the first processor alone.
TASKSET = ["taskset", "-c", "0"] if shutil.which("taskset") else []


class Case:
    def __init__(self, name, suffix, before=(), after=(), compresses=True, level=None,
                 one_processor=False):
        self.name, self.suffix, self.before, self.after = name, suffix, list(before), list(after)
        self.compresses, self.level, self.one_processor = compresses, level, one_processor


CASES = [
    Case("gzip at zlib's default level", ".gz"),
    Case("gzip level 1 given before the file", ".gz", before=["--compress-level=1"]),
    Case("gzip level 9 given after the file", ".gz", after=["--compress-level=9"]),
    Case("gzip level 0 stores", ".gz", after=["--compress-level=0"], compresses=False),
    Case("zstd at libzstd's default level", ".zst", level=3),
    Case("zstd level 1", ".zst", after=["--compress-level=1"], level=1),
    Case("zstd level 19", ".zst", before=["--compress-level=19"], level=19),
    Case("gzip on one processor", ".gz", one_processor=True),
    Case("gzip level 9 on one processor", ".gz", after=["--compress-level=9"],
         one_processor=True),
    Case("zstd on one processor", ".zst", one_processor=True, level=3),
    Case("zstd negative level", ".zst", after=["--compress-level=-5"], compresses=False),
]

# How the files of two cases (or the plain dump) compare in size.
LEVEL_ORDER = [
    ("gzip level 0 stores", "at least", "the plain dump"),
    ("gzip level 1 given before the file", "larger than", "gzip level 9 given after the file"),
    ("zstd level 1", "larger than", "zstd level 19"),
]


@unittest.skipUnless(shutil.which("gzip") and shutil.which("zstd"), "needs gzip and zstd")
class ResultFileTest(HomeTestCase):
    def plain(self, server):
        result = run_dump(server, COMMON, self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_compressed_files_decompress_to_the_plain_dump(self):
        sizes = {}
        with TestServer(catalog=LARGE) as server:
            plain = self.plain(server)
            sizes["the plain dump"] = len(plain)
            for case in CASES:
                with self.subTest(case.name):
                    path = os.path.join(self.home, "dump" + case.suffix)
                    args = case.before + ["--result-file=" + path] + case.after + COMMON
                    if case.one_processor and not TASKSET:
                        continue
                    result = subprocess.run(
                        (TASKSET if case.one_processor else []) + command(server, args),
                        cwd=self.home, env=environment(self.home), capture_output=True,
                        timeout=120)
                    self.assertEqual((result.returncode, result.stderr, result.stdout),
                                     (0, b"", b""))
                    with open(path, "rb") as f:
                        packed = f.read()
                    if case.compresses:
                        self.assertLess(len(packed), len(plain) * 2 // 3)
                    unpacked = subprocess.run(DECOMPRESS[case.suffix] + [path],
                                              capture_output=True, check=True).stdout
                    self.assertEqual(unpacked, plain)
                    if case.level is not None:
                        reference = subprocess.run(["zstd", "-%d" % case.level, "-cq"],
                                                   input=plain, capture_output=True,
                                                   check=True).stdout
                        self.assertLessEqual(len(packed) * 100, len(reference) * 105)
                    sizes[case.name] = len(packed)
            # The level given is the level used: stored blocks are no
            # smaller than the text, and a higher level packs tighter.
            for first, relation, second in LEVEL_ORDER:
                with self.subTest("%s %s %s" % (first, relation, second)):
                    compare = (self.assertGreaterEqual if relation == "at least" else
                               self.assertGreater)
                    compare(sizes[first], sizes[second])

    def test_plain_file_and_standard_output_are_not_compressed(self):
        with TestServer(catalog=SMALL) as server:
            plain = self.plain(server)
            path = os.path.join(self.home, "dump.sql")
            for args in (["--result-file=" + path], ["--result-file=" + path,
                                                     "--compress-level=9"]):
                result = run_dump(server, args + COMMON, self.home)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), plain)
            # A level alone compresses nothing: standard output stays text.
            result = run_dump(server, ["--compress-level=9"] + COMMON, self.home)
            self.assertEqual((result.returncode, result.stdout), (0, plain))

    def test_full_device_is_a_write_error(self):
        # /dev/full behind a name with the format's ending: the disk fills in
        # the middle of a large dump, or only when a small one is finished.
        for name, data, suffix in [("plain file", LARGE, ""), ("plain small", SMALL, ""),
                                   ("gzip stream", LARGE, ".gz"), ("gzip end", SMALL, ".gz"),
                                   ("zstd stream", LARGE, ".zst"), ("zstd end", SMALL, ".zst")]:
            with self.subTest(name), TestServer(catalog=data) as server:
                path = os.path.join(self.home, "full-%s%s" % (name.replace(" ", "-"), suffix))
                os.symlink("/dev/full", path)
                result = run_dump(server, ["--result-file=" + path] + COMMON, self.home)
                self.assertEqual((result.returncode, result.stderr), (5, WRITE_ERROR))

    def test_level_out_of_range_is_refused_before_connecting(self):
        for suffix, level, text in [(".gz", "10", b"from 0 to 9"), (".gz", "-1", b"from 0 to 9"),
                                    (".zst", "23", b"to 22")]:
            with self.subTest(suffix + " " + level):
                path = os.path.join(self.home, "refused" + suffix)
                result = subprocess.run(
                    [os.environ.get("VEXDBDUMP", "vexdbdump"), "--no-defaults",
                     "--port=1", "--result-file=" + path, "--compress-level=" + level, "shop"],
                    capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"vexdbdump: --compress-level for a %s file must be " %
                              suffix.encode(), result.stderr)
                self.assertIn(text, result.stderr)
                self.assertNotIn(b"connect", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
