/*
  Client plugins of the VexDB client library.

  A client plugin is a plain record: a common header (type, interface
  version, name, texts, version, and optional init/deinit/options hooks)
  followed by the operations of its type.  Authentication plugins add
  authenticate_user(), which conducts one authentication dialogue with the
  server through the small packet interface st_plugin_vio: the plugin reads
  what the server sent and writes its responses; the library turns the
  first write into the handshake reply and handles plugin switches.

  Plugins are found by name through the registry (vexdb_client_find_plugin);
  the built-in ones are always registered.  A plugin in a shared object
  exports its descriptor under VEXDB_CLIENT_PLUGIN_SYMBOL.
*/
#ifndef VEXDB_PLUGIN_INCLUDED
#define VEXDB_PLUGIN_INCLUDED

#include <cstdarg>
#include <cstddef>

struct VEXDB;

// Plugin types (slots of the registry).
#define VEXDB_CLIENT_RESERVED1 0
#define VEXDB_CLIENT_RESERVED2 1
#define VEXDB_CLIENT_AUTHENTICATION_PLUGIN 2
#define VEXDB_CLIENT_TRACE_PLUGIN 3
#define VEXDB_CLIENT_MAX_PLUGINS 4

// Interface versions this library implements, per type.
#define VEXDB_CLIENT_AUTHENTICATION_PLUGIN_INTERFACE_VERSION 0x0100
#define VEXDB_CLIENT_TRACE_PLUGIN_INTERFACE_VERSION 0x0100

// Symbol under which a plugin shared object exports its descriptor.
#define VEXDB_CLIENT_PLUGIN_SYMBOL "_vexdb_client_plugin_declaration_"

// Names of the built-in authentication plugins.
#define NATIVE_PASSWORD_PLUGIN_NAME "vexdb_native_password"
#define CLEAR_PASSWORD_PLUGIN_NAME "vexdb_clear_password"
#define SHA256_PASSWORD_PLUGIN_NAME "sha256_password"
#define CACHING_SHA2_PASSWORD_PLUGIN_NAME "caching_sha2_password"

// Fields every client plugin descriptor starts with.
#define VEXDB_CLIENT_PLUGIN_HEADER                                            \
  int type;                                                                  \
  unsigned int interface_version;                                            \
  const char *name;                                                          \
  const char *author;                                                        \
  const char *desc;                                                          \
  unsigned int version[3];                                                   \
  const char *license;                                                       \
  void *vexdb_api;                                                           \
  /* Called on registration; non-zero = failure with a message in errbuf. */ \
  int (*init)(char *errbuf, size_t errbuf_len, int argc, va_list args);      \
  /* Called when the registry is released. */                                \
  int (*deinit)(void);                                                       \
  /* Sets a plugin option; non-zero = refused. */                            \
  int (*options)(const char *option, const void *value);

// The common header alone: how the registry sees any plugin.
struct st_vexdb_client_plugin {
  VEXDB_CLIENT_PLUGIN_HEADER
};

// What kind of connection the dialogue runs over.
enum vexdb_vio_protocol {
  VEXDB_VIO_INVALID = 0,
  VEXDB_VIO_TCP = 1,
  VEXDB_VIO_SOCKET = 2,
  VEXDB_VIO_PIPE = 3,
  VEXDB_VIO_MEMORY = 4
};

struct st_plugin_vio_info {
  enum vexdb_vio_protocol protocol;
  int socket;  // descriptor of the connection (not for VEXDB_VIO_INVALID)
};

// The packet interface an authentication plugin talks through.
struct st_plugin_vio {
  // Points *buf at the next packet of server data and returns its length,
  // or -1 on failure (also when the server asks to switch plugins).  The
  // data stays valid until the next read.
  int (*read_packet)(st_plugin_vio *vio, unsigned char **buf);
  // Sends length bytes of data to the server.  Returns 0, or 1 on failure
  // (the error is recorded on the handle).
  int (*write_packet)(st_plugin_vio *vio, const unsigned char *data,
                      int length);
  // Describes the connection.
  void (*info)(st_plugin_vio *vio, st_plugin_vio_info *info);
};
typedef st_plugin_vio VEXDB_PLUGIN_VIO;

// Results of authenticate_user(); a positive value is a client error number.
#define AUTH_OK (-1)                     // done; the verdict is still to read
#define AUTH_OK_HANDSHAKE_COMPLETE (-2)  // done; the verdict was already read
#define AUTH_ERROR 0                     // failed; error on the handle or none

// An authentication plugin.
struct st_vexdb_client_plugin_AUTHENTICATION {
  VEXDB_CLIENT_PLUGIN_HEADER
  // Conducts the dialogue for handle through vio.  Returns AUTH_OK,
  // AUTH_OK_HANDSHAKE_COMPLETE, AUTH_ERROR or a client error number.
  int (*authenticate_user)(st_plugin_vio *vio, VEXDB *handle);
};

/* ---- Registry ---- */

// Initialises the registry once per process with the built-in plugins.
// Returns 0.
int vexdb_client_plugin_init(void);
// Releases the registry (deinit of every plugin).
void vexdb_client_plugin_deinit(void);
// Adds a descriptor that is already in memory.  Returns it, or null with
// error 2059 recorded on handle.
st_vexdb_client_plugin *vexdb_client_register_plugin(
    VEXDB *handle, st_vexdb_client_plugin *plugin);
// Loads a plugin of the given type (-1: any) from the plugin directory,
// passing argc arguments to its init.  Returns it, or null with error 2059.
st_vexdb_client_plugin *vexdb_load_plugin(VEXDB *handle, const char *name,
                                          int type, int argc, ...);
st_vexdb_client_plugin *vexdb_load_plugin_v(VEXDB *handle, const char *name,
                                            int type, int argc, va_list args);
// The registered plugin of that type and name, else loaded from the plugin
// directory.  Null with error 2059 recorded on handle when neither works.
st_vexdb_client_plugin *vexdb_client_find_plugin(VEXDB *handle,
                                                 const char *name, int type);
// Sets a plugin option through its options hook; 1 when it has none.
int vexdb_plugin_options(st_vexdb_client_plugin *plugin, const char *option,
                         const void *value);

// The process-wide switch that allows the clear-text plugin (set from the
// environment variable LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN at initialisation).
extern bool libvexdb_cleartext_plugin_enabled;

#endif  // VEXDB_PLUGIN_INCLUDED
