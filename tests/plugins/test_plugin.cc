/*
  A client authentication plugin for the tests of the plugin registry,
  built several times as a shared object with different descriptors:

    PLUGIN_FILE       nothing (the file name comes from the build)
    DECLARED_NAME     the name in the descriptor (default: the file name)
    PLUGIN_TYPE       the descriptor's type (default: authentication)
    PLUGIN_INTERFACE  its interface version (default 0x0101)
    INIT_FAILS        init refuses with a message naming its arguments
    NO_DESCRIPTOR     the object exports no descriptor at all

  The plugin answers the server with an empty response and leaves the rest
  to the server's switch request, so that a real server can accept a login
  that started with it.  Its options hook reports how many arguments init
  received.
*/
#include <cstdio>

#include "vexdb_plugin.h"

#ifndef NO_DESCRIPTOR

#ifndef DECLARED_NAME
#error DECLARED_NAME must name the plugin
#endif
#ifndef PLUGIN_TYPE
#define PLUGIN_TYPE VEXDB_CLIENT_AUTHENTICATION_PLUGIN
#endif
#ifndef PLUGIN_INTERFACE
#define PLUGIN_INTERFACE 0x0101
#endif

namespace {

int init_argc = -1;

int test_init(char *errbuf, size_t errbuf_len, int argc, va_list args) {
#ifdef INIT_FAILS
  const char *first = argc > 0 ? va_arg(args, const char *) : "none";
  snprintf(errbuf, errbuf_len, "init refused %d argument(s), first %s", argc, first);
  return 1;
#else
  (void)errbuf;
  (void)errbuf_len;
  (void)args;
  init_argc = argc;
  return 0;
#endif
}

int test_deinit() { return 0; }

int test_options(const char *option, const void *value) {
  (void)option;
  *static_cast<int *>(const_cast<void *>(value)) = init_argc;
  return 0;
}

int test_authenticate(st_plugin_vio *vio, VEXDB *) {
  return vio->write_packet(vio, reinterpret_cast<const unsigned char *>(""), 0) ? AUTH_ERROR
                                                                                : AUTH_OK;
}

}  // namespace

extern "C" {
st_vexdb_client_plugin_AUTHENTICATION _vexdb_client_plugin_declaration_ = {
    PLUGIN_TYPE,
    PLUGIN_INTERFACE,
    DECLARED_NAME,
    "VexDB tests",
    "Test plugin of the registry",
    {0, 0, 1},
    "GPL",
    nullptr,
    test_init,
    test_deinit,
    test_options,
    test_authenticate,
};
}

#else

extern "C" {
int vexdb_test_not_a_plugin = 1;
}

#endif
