/*
  The client plugin registry: the built-in authentication plugins and the
  plugins loaded from shared objects in the plugin directory.

  The registry is process-wide: one list per plugin type, newest first, of
  records allocated from one arena.  Plugins are only ever added (under
  LOCK_load_client_plugin) at the head of a list and all removed at once
  when the registry is released, so lookups read the lists without the
  lock.  Every refusal is error 2059 on the handle with the plugin's name
  and a reason; nothing is printed.
*/
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_sha2_auth.h"
#include "zq_charset.h"
#include "zq_thread.h"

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

constexpr PSI_memory_key key_memory_plugin = 0;
constexpr size_t REGISTRY_BLOCK_SIZE = 128;
constexpr size_t INIT_MESSAGE_SIZE = 1024;
constexpr size_t PLUGIN_NAME_MAX_CHARS = 64;
constexpr size_t PLUGIN_PATH_SIZE = 512;
constexpr const char DEFAULT_PLUGIN_DIR[] = "/usr/local/vexdb/lib/plugin";

// Interface version each plugin type must offer.
constexpr unsigned REQUIRED_INTERFACE_VERSION[VEXDB_CLIENT_MAX_PLUGINS] = {
    0, 0, VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION,
    VEXDB_CLIENT_TRACE_PLUGIN_INTERFACE_VERSION};

st_vexdb_client_plugin *const built_in_plugins[] = {
    reinterpret_cast<st_vexdb_client_plugin *>(&native_password_client_plugin),
    reinterpret_cast<st_vexdb_client_plugin *>(&clear_password_client_plugin),
    reinterpret_cast<st_vexdb_client_plugin *>(&sha256_password_client_plugin),
    reinterpret_cast<st_vexdb_client_plugin *>(&caching_sha2_password_client_plugin),
};

struct st_client_plugin_int {
  st_client_plugin_int *next;
  void *dlhandle;  // null for built-in plugins
  st_vexdb_client_plugin *plugin;
};

bool initialized = false;
MEM_ROOT mem_root;
// List heads are published with release order and read with acquire
// order, so a lookup without the lock sees a record only once it is
// complete.
std::atomic<st_client_plugin_int *> plugin_list[VEXDB_CLIENT_MAX_PLUGINS];
st_vexdb_client_plugin *trace_plugin = nullptr;
zq_mutex_t LOCK_load_client_plugin;

void set_plugin_error(VEXDB *handle, const char *name, const char *reason) {
  if (handle == nullptr) return;
  set_vexdb_extended_error(handle, CR_AUTH_PLUGIN_CANNOT_LOAD, unknown_sqlstate,
                           get_client_errmsg(CR_AUTH_PLUGIN_CANNOT_LOAD), name, reason);
}

bool valid_type(int type) { return type >= 0 && type < VEXDB_CLIENT_MAX_PLUGINS; }

// A plugin offers a compatible interface when it is at least the required
// version and of no higher major version.
bool compatible(const st_vexdb_client_plugin *plugin) {
  const unsigned required = REQUIRED_INTERFACE_VERSION[plugin->type];
  return plugin->interface_version >= required &&
         (plugin->interface_version >> 8) <= (required >> 8);
}

st_vexdb_client_plugin *find_registered(const char *name, int type) {
  for (st_client_plugin_int *p = plugin_list[type].load(std::memory_order_acquire); p != nullptr;
       p = p->next)
    if (strcmp(p->plugin->name, name) == 0) return p->plugin;
  return nullptr;
}

// Adds plugin to its type's list; called with the lock held.  On failure
// the shared object (if any) is closed and 2059 recorded.
st_vexdb_client_plugin *do_add_plugin(VEXDB *handle, st_vexdb_client_plugin *plugin,
                                      void *dlhandle, int argc, va_list args) {
  const char *reason = nullptr;
  char message[INIT_MESSAGE_SIZE];
  if (plugin->type < 0 || plugin->type >= VEXDB_CLIENT_MAX_PLUGINS) {
    reason = "Unknown client plugin type";
  } else if (!compatible(plugin)) {
    reason = "Incompatible client plugin interface";
  } else if (plugin->type == VEXDB_CLIENT_TRACE_PLUGIN && trace_plugin != nullptr) {
    reason = "Can not load another trace plugin while one is already loaded";
  } else if (plugin->init != nullptr) {
    message[0] = '\0';
    if (plugin->init(message, sizeof(message), argc, args)) reason = message;
  }
  if (reason == nullptr) {
    auto *record =
        static_cast<st_client_plugin_int *>(alloc_root(&mem_root, sizeof(st_client_plugin_int)));
    if (record == nullptr) {
      if (plugin->deinit != nullptr) plugin->deinit();
      reason = "Out of memory";
    } else {
      record->plugin = plugin;
      record->dlhandle = dlhandle;
      record->next = plugin_list[plugin->type].load(std::memory_order_relaxed);
      plugin_list[plugin->type].store(record, std::memory_order_release);
      if (handle != nullptr) handle->net.last_errno = 0;
      if (plugin->type == VEXDB_CLIENT_TRACE_PLUGIN) trace_plugin = plugin;
      return plugin;
    }
  }
  set_plugin_error(handle, plugin->name, reason);
  if (dlhandle != nullptr) dlclose(dlhandle);
  return nullptr;
}

// do_add_plugin() without arguments for init.
st_vexdb_client_plugin *add_plugin_noargs(VEXDB *handle, st_vexdb_client_plugin *plugin,
                                          void *dlhandle, int argc, ...) {
  va_list args;
  va_start(args, argc);
  st_vexdb_client_plugin *added = do_add_plugin(handle, plugin, dlhandle, argc, args);
  va_end(args);
  return added;
}

const char *plugin_directory(const VEXDB *handle) {
  const st_vexdb_options_extention *ext = handle != nullptr ? handle->options.extension : nullptr;
  if (ext != nullptr && ext->plugin_dir != nullptr) return ext->plugin_dir;
  const char *env = getenv("LIBVEXDB_PLUGIN_DIR");
  return env != nullptr ? env : DEFAULT_PLUGIN_DIR;
}

// Why name cannot be the name of a plugin file in dir, or null when it can.
const char *check_name(const VEXDB *handle, const char *name, const char *dir) {
  const CHARSET_INFO *cs =
      handle != nullptr && handle->charset != nullptr ? handle->charset : &zq_charset_latin1;
  const size_t length = strlen(name);
  if (strchr(name, '/') != nullptr) return "No paths allowed for shared library";
  int ill_formed = 0;
  const size_t well_formed =
      cs->cset->well_formed_len(cs, name, name + length, PLUGIN_NAME_MAX_CHARS + 1, &ill_formed);
  if (ill_formed || well_formed != length ||
      cs->cset->numchars(cs, name, name + length) > PLUGIN_NAME_MAX_CHARS)
    return "Invalid plugin name";
  if (length + strlen(dir) + 1 >= PLUGIN_PATH_SIZE) return "Invalid path";
  return nullptr;
}

// Splits a copy of the list at each ';' and loads every part; failures are
// ignored.
void preload_plugins(const char *list) {
  VEXDB scratch{};
  for (const char *start = list;;) {
    const char *end = strchr(start, ';');
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : strlen(start);
    // A part too long for a path names no plugin: it fails as any other.
    char name[PLUGIN_PATH_SIZE];
    if (length > 0 && length < sizeof(name)) {
      memcpy(name, start, length);
      name[length] = '\0';
      vexdb_load_plugin(&scratch, name, -1, 0);
    }
    if (end == nullptr) break;
    start = end + 1;
  }
}

bool cleartext_switch_on(const char *value) {
  return value != nullptr && (value[0] == '1' || value[0] == 'Y' || value[0] == 'y');
}

}  // namespace

int vexdb_client_plugin_init(void) {
  if (initialized) return 0;
  zq_mutex_init(&LOCK_load_client_plugin, nullptr);
  init_alloc_root(key_memory_plugin, &mem_root, REGISTRY_BLOCK_SIZE, REGISTRY_BLOCK_SIZE);
  for (auto &head : plugin_list) head.store(nullptr, std::memory_order_relaxed);
  trace_plugin = nullptr;
  initialized = true;

  VEXDB scratch{};
  zq_mutex_lock(&LOCK_load_client_plugin);
  for (st_vexdb_client_plugin *plugin : built_in_plugins)
    add_plugin_noargs(&scratch, plugin, nullptr, 0);
  zq_mutex_unlock(&LOCK_load_client_plugin);

  if (cleartext_switch_on(getenv("LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN")))
    libvexdb_cleartext_plugin_enabled = true;
  if (const char *preload = getenv("LIBVEXDB_PLUGINS")) preload_plugins(preload);
  return 0;
}

void vexdb_client_plugin_deinit(void) {
  if (!initialized) return;
  for (auto &head : plugin_list) {
    for (st_client_plugin_int *p = head.exchange(nullptr); p != nullptr; p = p->next) {
      if (p->plugin->deinit != nullptr) p->plugin->deinit();
      if (p->dlhandle != nullptr) dlclose(p->dlhandle);
    }
  }
  trace_plugin = nullptr;
  initialized = false;
  free_root(&mem_root, 0);
  zq_mutex_destroy(&LOCK_load_client_plugin);
}

st_vexdb_client_plugin *vexdb_client_register_plugin(VEXDB *handle,
                                                     st_vexdb_client_plugin *plugin) {
  if (!initialized) {
    set_plugin_error(handle, plugin->name, "not initialized");
    return nullptr;
  }
  zq_mutex_lock(&LOCK_load_client_plugin);
  st_vexdb_client_plugin *added = nullptr;
  if (valid_type(plugin->type) && find_registered(plugin->name, plugin->type) != nullptr)
    set_plugin_error(handle, plugin->name, "it is already loaded");
  else
    added = add_plugin_noargs(handle, plugin, nullptr, 0);
  zq_mutex_unlock(&LOCK_load_client_plugin);
  return added;
}

st_vexdb_client_plugin *vexdb_load_plugin_v(VEXDB *handle, const char *name, int type, int argc,
                                            va_list args) {
  if (!initialized) {
    set_plugin_error(handle, name, "not initialized");
    return nullptr;
  }
  zq_mutex_lock(&LOCK_load_client_plugin);
  const char *reason = nullptr;
  void *dlhandle = nullptr;
  st_vexdb_client_plugin *plugin = nullptr;
  const char *dir = plugin_directory(handle);
  if (valid_type(type) && find_registered(name, type) != nullptr) {
    reason = "it is already loaded";
  } else if ((reason = check_name(handle, name, dir)) == nullptr) {
    char file[PLUGIN_PATH_SIZE + sizeof(".so")];
    snprintf(file, sizeof(file), "%s/%s.so", dir, name);
    dlhandle = dlopen(file, RTLD_NOW);
    if (dlhandle == nullptr) {
      reason = dlerror();
    } else if ((plugin = static_cast<st_vexdb_client_plugin *>(
                    dlsym(dlhandle, VEXDB_CLIENT_PLUGIN_SYMBOL))) == nullptr) {
      reason = "not a plugin";
    } else if (type >= 0 && plugin->type != type) {
      reason = "type mismatch";
    } else if (strcmp(name, plugin->name) != 0) {
      reason = "name mismatch";
    } else if (type < 0 && valid_type(plugin->type) &&
               find_registered(name, plugin->type) != nullptr) {
      reason = "it is already loaded";
    }
  }
  if (reason == nullptr) {
    // do_add_plugin() records its own refusal and closes the object.
    plugin = do_add_plugin(handle, plugin, dlhandle, argc, args);
  } else {
    set_plugin_error(handle, name, reason);
    if (dlhandle != nullptr) dlclose(dlhandle);
    plugin = nullptr;
  }
  zq_mutex_unlock(&LOCK_load_client_plugin);
  return plugin;
}

st_vexdb_client_plugin *vexdb_load_plugin(VEXDB *handle, const char *name, int type, int argc,
                                          ...) {
  va_list args;
  va_start(args, argc);
  st_vexdb_client_plugin *plugin = vexdb_load_plugin_v(handle, name, type, argc, args);
  va_end(args);
  return plugin;
}

st_vexdb_client_plugin *vexdb_client_find_plugin(VEXDB *handle, const char *name, int type) {
  if (!initialized) {
    set_plugin_error(handle, name, "not initialized");
    return nullptr;
  }
  if (!valid_type(type)) {
    set_plugin_error(handle, name, "invalid type");
  } else if (st_vexdb_client_plugin *plugin = find_registered(name, type)) {
    return plugin;
  }
  return vexdb_load_plugin(handle, name, type, 0);
}

int vexdb_plugin_options(st_vexdb_client_plugin *plugin, const char *option, const void *value) {
  if (plugin == nullptr || plugin->options == nullptr) return 1;
  return plugin->options(option, value);
}
