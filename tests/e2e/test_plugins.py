"""End-to-end cases of client plugins in vexdbdump against the test server:
a plugin built by the tests as a shared object is loaded by name from the
plugin directory (given by --plugin_dir or LIBVEXDB_PLUGIN_DIR, or
preloaded through LIBVEXDB_PLUGINS), missing or malformed plugin files are
refused with their reasons, and the clear-text plugin runs only when it
is enabled by option or environment.

The test plugin answers the greeting with an empty response; the server
then switches the login to the account's own plugin, so a login that
names the test plugin succeeds and the server's log shows that the
client started with it.
"""
import os
import tempfile
import unittest

from dump_cases import CATALOG_DATABASE, PLUGIN_DIR, certificates, check_connect
from harness import TestServer

CANNOT_LOAD = "Got error: 2059: Authentication plugin '%s' cannot be loaded: %s"
USERS = [{"name": "root", "password": "", "plugin": "vexdb_native_password"},
         {"name": "nat", "password": "n-pw", "plugin": "vexdb_native_password"},
         {"name": "clear", "password": "c-pw", "plugin": "vexdb_clear_password"}]


class Case:
    def __init__(self, name, args, env=None, status=0, first_plugin=None, err=(),
                 user="root"):
        self.name, self.args, self.env, self.status = name, args, env or {}, status
        self.first_plugin, self.err, self.user = first_plugin, err, user


def cases(empty_dir):
    in_dir = "--plugin_dir=" + PLUGIN_DIR
    return [
        Case("loaded from --plugin_dir", [in_dir, "--default_auth=test_plugin"],
             first_plugin="test_plugin"),
        Case("loaded with a password to follow", [in_dir, "--default_auth=test_plugin",
                                                  "--password=n-pw"],
             user="nat", first_plugin="test_plugin"),
        Case("loaded from LIBVEXDB_PLUGIN_DIR", ["--default_auth=test_plugin"],
             env={"LIBVEXDB_PLUGIN_DIR": PLUGIN_DIR}, first_plugin="test_plugin"),
        Case("preloaded through LIBVEXDB_PLUGINS",
             ["--plugin_dir=" + empty_dir, "--default_auth=test_plugin"],
             env={"LIBVEXDB_PLUGIN_DIR": PLUGIN_DIR,
                  "LIBVEXDB_PLUGINS": "no_such_plugin;test_plugin"},
             first_plugin="test_plugin"),
        Case("a missing plugin file", [in_dir, "--default_auth=no_such_plugin"], status=2,
             err=[CANNOT_LOAD % ("no_such_plugin", PLUGIN_DIR + "/no_such_plugin.so: cannot "
                                 "open shared object file: No such file or directory")]),
        Case("a shared object without a descriptor", [in_dir, "--default_auth=not_a_plugin"],
             status=2, err=[CANNOT_LOAD % ("not_a_plugin", "not a plugin")]),
        Case("a descriptor of another name", [in_dir, "--default_auth=test_plugin_renamed"],
             status=2, err=[CANNOT_LOAD % ("test_plugin_renamed", "name mismatch")]),
        Case("a descriptor of another type", [in_dir, "--default_auth=test_plugin_trace"],
             status=2, err=[CANNOT_LOAD % ("test_plugin_trace", "type mismatch")]),
        Case("an incompatible interface", [in_dir, "--default_auth=test_plugin_v2"], status=2,
             err=[CANNOT_LOAD % ("test_plugin_v2", "Incompatible client plugin interface")]),
        Case("a plugin whose init refuses", [in_dir, "--default_auth=test_plugin_initfail"],
             status=2, err=[CANNOT_LOAD % ("test_plugin_initfail",
                                           "init refused 0 argument(s), first none")]),
        Case("a name with a path", [in_dir, "--default_auth=../plugins/test_plugin"], status=2,
             err=[CANNOT_LOAD % ("../plugins/test_plugin",
                                 "No paths allowed for shared library")]),
        Case("clear text needs to be enabled", ["--ssl-mode=REQUIRED", "--password=c-pw"],
             user="clear", status=2,
             err=[CANNOT_LOAD % ("vexdb_clear_password", "plugin not enabled")]),
        Case("clear text enabled by option", ["--ssl-mode=REQUIRED", "--password=c-pw",
                                              "--enable_cleartext_plugin"], user="clear"),
        Case("clear text enabled by the environment", ["--ssl-mode=REQUIRED",
                                                       "--password=c-pw"],
             env={"LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN": "yes"}, user="clear"),
        Case("clear text not enabled by 'no'", ["--ssl-mode=REQUIRED", "--password=c-pw"],
             env={"LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN": "no"}, user="clear", status=2,
             err=["plugin not enabled"]),
    ]


class PluginCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.empty_dir = os.path.join(cls.tmp.name, "no-plugins")
        os.makedirs(cls.empty_dir)
        cls.server = TestServer(catalog={"databases": [CATALOG_DATABASE], "users": USERS},
                                tls=certificates()).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()
        cls.tmp.cleanup()

    def test_plugins_were_built(self):
        self.assertTrue(os.path.exists(os.path.join(PLUGIN_DIR, "test_plugin.so")), PLUGIN_DIR)

    def test_cases(self):
        for case in cases(self.empty_dir):
            with self.subTest(case.name):
                result, logins = check_connect(self, self.server,
                                               ["--user=" + case.user] + case.args, case.status,
                                               case.err, env=case.env)
                self.assertNotIn("-pw", result.stderr.replace("--password", ""))
                if case.status == 0:
                    self.assertEqual(len(logins), 1)
                    self.assertEqual(logins[0]["result"], "ok")
                    if case.first_plugin:
                        self.assertEqual(logins[0]["client_plugin"], case.first_plugin)


if __name__ == "__main__":
    unittest.main()
