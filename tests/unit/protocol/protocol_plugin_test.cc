/*
  Tests of the client plugin registry: the built-in plugins, loading
  shared objects from the plugin directory (the test plugins of
  tests/plugins, built into the build tree), every refusal with its reason,
  registering a descriptor twice, the environment variables read at
  initialisation, and the plugin options hook.
*/
#include <cstdlib>
#include <string>

#include "protocol_client_fixture.h"
#include "vexdb_plugin.h"

namespace peer {
namespace {

// The option set in SetUp(), the environment variables set by two cases and the expected text for
// a missing file are all built from this one string, so they cannot drift apart.
const std::string kPluginDir = std::string(VEXDB_BINARY_DIR) + "/plugins";

// Runs each case on a registry that has just been torn down and initialised again, because the
// registry and the cleartext flag belong to the process and not to a handle. The handle is never
// connected; it supplies the plugin directory and receives the error text.
class PluginRegistry : public ::testing::Test {
 protected:
  // A fresh registry per case: loaded plugins do not carry over.
  void SetUp() override {
    // Cleared before the restart, since initialisation reads the environment: a value left in the
    // developer's shell could otherwise preload plugins or switch the cleartext plugin on.
    unsetenv("LIBVEXDB_PLUGINS");
    unsetenv("LIBVEXDB_PLUGIN_DIR");
    unsetenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN");
    restart_registry();
    vexdb_options(h.h, VEXDB_PLUGIN_DIR, kPluginDir.c_str());
  }
  void TearDown() override {
    unsetenv("LIBVEXDB_PLUGINS");
    unsetenv("LIBVEXDB_PLUGIN_DIR");
    unsetenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN");
    restart_registry();
  }
  static void restart_registry() {
    vexdb_client_plugin_deinit();
    // Reset by hand so that the flag seen afterwards comes from this initialisation. The
    // environment case expects false right after passes that expected true.
    libvexdb_cleartext_plugin_enabled = false;
    vexdb_client_plugin_init();
  }
  std::string error() const { return vexdb_error(h.h); }

  Handle h;
};

TEST_F(PluginRegistry, BuiltInPluginsAreFoundWithoutTheFileSystem) {
  // With no usable directory, a successful lookup must come from the built-in descriptors.
  vexdb_options(h.h, VEXDB_PLUGIN_DIR, "/nonexistent");
  const char *names[] = {"vexdb_native_password", "vexdb_clear_password", "sha256_password",
                         "caching_sha2_password"};
  for (const char *name : names) {
    st_vexdb_client_plugin *plugin =
        vexdb_client_find_plugin(h.h, name, VEXDB_CLIENT_AUTHENTICATION_PLUGIN);
    ASSERT_NE(plugin, nullptr) << name << ": " << error();
    EXPECT_STREQ(plugin->name, name);
    EXPECT_EQ(plugin->interface_version, 0x0100u) << name;
  }
  // A lookup matches name and type together. The same name is found as type 2 elsewhere in these
  // tests, but type 3 has no such entry and no file to load in its place.
  EXPECT_EQ(vexdb_client_find_plugin(h.h, "sha256_password", 3), nullptr)
      << "registered for another type only";
}

TEST_F(PluginRegistry, LoadingRefusals) {
  struct Case {
    std::string name;
    int type;
    std::string reason;  // the message after "cannot be loaded: "
  };
  // Each row is stopped by a different check. Type -1 asks for no particular type, so
  // test_plugin_badtype gets past the type comparison and is refused for its own type value. The
  // missing-file text is the wording of the system's dynamic loader.
  const Case cases[] = {
      {"../test_plugin", 2, "No paths allowed for shared library"},
      {std::string(65, 'a'), 2, "Invalid plugin name"},
      {"no_such_plugin", 2,
       kPluginDir + "/no_such_plugin.so: cannot open shared object file: No such file or "
                    "directory"},
      {"not_a_plugin", 2, "not a plugin"},
      {"test_plugin_trace", 2, "type mismatch"},
      {"test_plugin_renamed", 2, "name mismatch"},
      {"test_plugin_v2", 2, "Incompatible client plugin interface"},
      {"test_plugin_badtype", -1, "Unknown client plugin type"},
      {"test_plugin_initfail", -1, "init refused 0 argument(s), first none"},
      {"vexdb_native_password", 2, "it is already loaded"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vexdb_load_plugin(h.h, c.name.c_str(), c.type, 0), nullptr);
    EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_AUTH_PLUGIN_CANNOT_LOAD));
    // Every refusal has the same error number and SQL state, so the whole message is compared to
    // tell which check fired.
    EXPECT_EQ(error(), "Authentication plugin '" + c.name + "' cannot be loaded: " + c.reason);
    EXPECT_STREQ(vexdb_sqlstate(h.h), "HY000");
  }
}

TEST_F(PluginRegistry, TooLongPathIsRefused) {
  // The path would be "/" and 500 characters, then "/abcdefghijk.so": 501 + 15 = 516 characters.
  // The refusal names the path itself, not a file that could not be opened.
  const std::string dir(500, 'd');
  vexdb_options(h.h, VEXDB_PLUGIN_DIR, ("/" + dir).c_str());
  EXPECT_EQ(vexdb_load_plugin(h.h, "abcdefghijk", 2, 0), nullptr);
  EXPECT_EQ(error(), "Authentication plugin 'abcdefghijk' cannot be loaded: Invalid path");
}

TEST_F(PluginRegistry, LoadedPluginIsRegisteredWithItsArguments) {
  st_vexdb_client_plugin *plugin =
      vexdb_load_plugin(h.h, "test_plugin_args", VEXDB_CLIENT_AUTHENTICATION_PLUGIN, 2, "a", "b");
  ASSERT_NE(plugin, nullptr) << error();
  // Starts at a value no argument count can have, so reading 2 proves that the hook wrote it.
  int argc = -1;
  EXPECT_EQ(vexdb_plugin_options(plugin, "init_argc", &argc), 0);
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(vexdb_client_find_plugin(h.h, "test_plugin_args", 2), plugin) << "found, not reloaded";
  // Finding and loading treat a registered name differently: the find above returns the same
  // descriptor, while an explicit load is refused as a duplicate.
  EXPECT_EQ(vexdb_load_plugin(h.h, "test_plugin_args", -1, 0), nullptr);
  EXPECT_EQ(error(), "Authentication plugin 'test_plugin_args' cannot be loaded: it is already "
                     "loaded");
  EXPECT_EQ(vexdb_plugin_options(vexdb_client_find_plugin(h.h, "sha256_password", 2), "x", &argc),
            1)
      << "a plugin without an options hook";
}

TEST_F(PluginRegistry, MinorInterfaceVersionsAreAccepted) {
  // Counterpart of test_plugin_v2 in LoadingRefusals, which is refused for its interface version.
  EXPECT_NE(vexdb_load_plugin(h.h, "test_plugin_minor", 2, 0), nullptr) << error();
}

TEST_F(PluginRegistry, FindLoadsFromTheDirectoryAndRefusesAnInvalidType) {
  // The registry is fresh and this plugin is not built in, so the lookup has to fall back to
  // loading the file.
  EXPECT_NE(vexdb_client_find_plugin(h.h, "test_plugin", 2), nullptr) << error();
  EXPECT_EQ(vexdb_client_find_plugin(h.h, "test_plugin", 9), nullptr);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_AUTH_PLUGIN_CANNOT_LOAD));
}

TEST_F(PluginRegistry, DirectoryFromTheEnvironmentWhenTheOptionIsUnset) {
  // Null removes the directory that SetUp() stored in the handle. The registry is not restarted
  // after the variable is set, so the variable must be read when a plugin is loaded.
  vexdb_options(h.h, VEXDB_PLUGIN_DIR, nullptr);
  setenv("LIBVEXDB_PLUGIN_DIR", kPluginDir.c_str(), 1);
  EXPECT_NE(vexdb_load_plugin(h.h, "test_plugin", 2, 0), nullptr) << error();
  unsetenv("LIBVEXDB_PLUGIN_DIR");
  // A different plugin is needed here, because test_plugin is registered by now and would be
  // refused as a duplicate before its path mattered.
  EXPECT_EQ(vexdb_load_plugin(h.h, "test_plugin_minor", 2, 0), nullptr);
  EXPECT_NE(error().find("/usr/local/vexdb/lib/plugin/test_plugin_minor.so"), std::string::npos)
      << error();
}

TEST_F(PluginRegistry, RegisteringTwiceIsRefused) {
  // Static storage keeps the descriptor alive until TearDown() closes the registry, which happens
  // after this body has returned.
  static st_vexdb_client_plugin_AUTHENTICATION twin = {
      VEXDB_CLIENT_AUTHENTICATION_PLUGIN,
      0x0100,
      "vexdb_native_password",
      "tests",
      "a second native plugin",
      {1, 0, 0},
      "GPL",
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  EXPECT_EQ(vexdb_client_register_plugin(h.h, reinterpret_cast<st_vexdb_client_plugin *>(&twin)),
            nullptr);
  EXPECT_EQ(error(), "Authentication plugin 'vexdb_native_password' cannot be loaded: it is "
                     "already loaded");
  // The name is the sole change, which shows that the name caused the refusal above.
  twin.name = "a_new_twin";
  EXPECT_NE(vexdb_client_register_plugin(h.h, reinterpret_cast<st_vexdb_client_plugin *>(&twin)),
            nullptr)
      << error();
}

TEST_F(PluginRegistry, NothingWorksBeforeInitialisation) {
  // TearDown() will deinitialise once more, so this case also depends on a repeated deinit being
  // accepted.
  vexdb_client_plugin_deinit();
  EXPECT_EQ(vexdb_client_find_plugin(h.h, "sha256_password", 2), nullptr);
  EXPECT_EQ(error(), "Authentication plugin 'sha256_password' cannot be loaded: not initialized");
  EXPECT_EQ(vexdb_load_plugin(h.h, "test_plugin", 2, 0), nullptr);
  EXPECT_EQ(error(), "Authentication plugin 'test_plugin' cannot be loaded: not initialized");
}

TEST_F(PluginRegistry, EnvironmentReadAtInitialisation) {
  struct Case {
    const char *cleartext;  // null: unset
    bool enabled;
  };
  // The order matters: the values expected to give false come after those that give true, so a
  // flag that is not refreshed would be noticed. The empty string is set in the environment,
  // unlike the null case.
  for (const Case &c : {Case{"yes", true}, Case{"1", true}, Case{"Y", true}, Case{"no", false},
                        Case{"", false}, Case{nullptr, false}}) {
    SCOPED_TRACE(c.cleartext ? c.cleartext : "(unset)");
    if (c.cleartext)
      setenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN", c.cleartext, 1);
    else
      unsetenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN");
    restart_registry();
    EXPECT_EQ(libvexdb_cleartext_plugin_enabled, c.enabled);
  }

  // Both names are tried; the missing one is ignored.
  setenv("LIBVEXDB_PLUGIN_DIR", kPluginDir.c_str(), 1);
  setenv("LIBVEXDB_PLUGINS", "no_such_plugin;test_plugin_args", 1);
  restart_registry();
  // Points the handle away from the real directory, so that the lookup is answered by the copy
  // preloaded during initialisation.
  vexdb_options(h.h, VEXDB_PLUGIN_DIR, "/nonexistent");
  st_vexdb_client_plugin *plugin = vexdb_client_find_plugin(h.h, "test_plugin_args", 2);
  ASSERT_NE(plugin, nullptr) << "preloaded: " << error();
  int argc = -1;
  vexdb_plugin_options(plugin, "init_argc", &argc);
  // Preloading from the variable passes no arguments, unlike the explicit load with "a" and "b".
  EXPECT_EQ(argc, 0);
}

}  // namespace
}  // namespace peer
