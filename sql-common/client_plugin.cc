/*
  The built-in client plugins and the lookup of a plugin by name.

  The registry keeps the built-in authentication plugins in a table and
  finds them by exact name.  Loading plugins from shared objects is not
  part of this build: a name that is not built in is refused with 2059.
*/
#include <cstdlib>
#include <cstring>

#include "client_priv.h"

bool libvexdb_cleartext_plugin_enabled = false;

st_vexdb_client_plugin_AUTHENTICATION native_password_client_plugin = {
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN,
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION,
    NATIVE_PASSWORD_PLUGIN_NAME,
    "VexDB developers",
    "Native VexDB authentication",
    {1, 0, 0},
    "GPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    native_password_auth_client,
};

st_vexdb_client_plugin_AUTHENTICATION clear_password_client_plugin = {
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN,
    VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION,
    CLEAR_PASSWORD_PLUGIN_NAME,
    "VexDB developers",
    "Clear password authentication plugin",
    {0, 1, 0},
    "GPL",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    clear_password_auth_client,
};

namespace {

st_vexdb_client_plugin *const built_in_plugins[] = {
    reinterpret_cast<st_vexdb_client_plugin *>(&native_password_client_plugin),
    reinterpret_cast<st_vexdb_client_plugin *>(&clear_password_client_plugin),
};

bool registry_initialised = false;

void set_plugin_error(VEXDB *handle, const char *name, const char *reason) {
  if (handle == nullptr) return;
  set_vexdb_extended_error(handle, CR_AUTH_PLUGIN_CANNOT_LOAD,
                           unknown_sqlstate,
                           get_client_errmsg(CR_AUTH_PLUGIN_CANNOT_LOAD), name,
                           reason);
}

}  // namespace

int vexdb_client_plugin_init(void) {
  if (registry_initialised) return 0;
  registry_initialised = true;
  const char *cleartext = getenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN");
  if (cleartext != nullptr &&
      (cleartext[0] == '1' || cleartext[0] == 'Y' || cleartext[0] == 'y'))
    libvexdb_cleartext_plugin_enabled = true;
  return 0;
}

void vexdb_client_plugin_deinit(void) { registry_initialised = false; }

st_vexdb_client_plugin *vexdb_client_find_plugin(VEXDB *handle,
                                                 const char *name, int type) {
  if (!registry_initialised) {
    set_plugin_error(handle, name, "not initialized");
    return nullptr;
  }
  if (type < 0 || type >= VEXDB_CLIENT_MAX_PLUGINS) {
    set_plugin_error(handle, name, "invalid type");
    return nullptr;
  }
  for (st_vexdb_client_plugin *plugin : built_in_plugins)
    if (plugin->type == type && strcmp(plugin->name, name) == 0)
      return plugin;
  set_plugin_error(handle, name, "not available in this build");
  return nullptr;
}

int vexdb_plugin_options(st_vexdb_client_plugin *plugin, const char *option,
                         const void *value) {
  if (plugin == nullptr || plugin->options == nullptr) return 1;
  return plugin->options(option, value);
}
