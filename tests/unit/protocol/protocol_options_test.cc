/*
  Options of a handle before it connects: the setters and getters, the
  connection attributes with their size limit, the library's own option
  files, and the client error table with the error routines.
*/
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "../../../sql-common/client_priv.h"
#include "protocol_client_fixture.h"

using peer::Handle;

namespace {

TEST(ProtocolOptions, InitDefaults) {
  Handle h;
  ASSERT_NE(h.h, nullptr);
  EXPECT_TRUE(h->free_me);
  // An exact comparison: local files are the only capability set on a new handle.
  EXPECT_EQ(h->options.client_flag, CAP_LOCAL_FILES);
  EXPECT_EQ(h->options.methods_to_use, VEXDB_OPT_GUESS_CONNECTION);
  EXPECT_EQ(h->options.report_data_truncation, 1);
  EXPECT_EQ(h->reconnect, 0);
  EXPECT_EQ(h->charset->number, 8u);
  EXPECT_STREQ(vexdb_sqlstate(h.h), "00000");
  unsigned mode = 0;
  ASSERT_EQ(vexdb_get_option(h.h, VEXDB_OPT_SSL_MODE, &mode), 0);
  EXPECT_EQ(mode, static_cast<unsigned>(SSL_MODE_PREFERRED));

  // For storage supplied by the caller, vexdb_init() returns the same pointer and leaves free_me
  // false. vexdb_close() must then release only what the handle holds, never the struct, which
  // lives on the stack here.
  VEXDB on_stack;
  ASSERT_EQ(vexdb_init(&on_stack), &on_stack);
  EXPECT_FALSE(on_stack.free_me);
  vexdb_close(&on_stack);
}

TEST(ProtocolOptions, ScalarOptionsRoundTrip) {
  Handle h;
  for (vexdb_option option :
       {VEXDB_OPT_CONNECT_TIMEOUT, VEXDB_OPT_READ_TIMEOUT,
        VEXDB_OPT_WRITE_TIMEOUT, VEXDB_OPT_PROTOCOL}) {
    // The value is nonzero and differs from option to option, so neither the initial 0 of out nor
    // a constant result could pass.
    unsigned in = 42 + option, out = 0;
    ASSERT_EQ(vexdb_options(h.h, option, &in), 0) << option;
    ASSERT_EQ(vexdb_get_option(h.h, option, &out), 0) << option;
    EXPECT_EQ(out, in) << option;
  }
  for (vexdb_option option :
       {VEXDB_REPORT_DATA_TRUNCATION, VEXDB_OPT_RECONNECT,
        VEXDB_OPT_SSL_VERIFY_SERVER_CERT, VEXDB_ENABLE_CLEARTEXT_PLUGIN,
        VEXDB_OPT_CAN_HANDLE_EXPIRED_PASSWORDS,
        VEXDB_OPT_GET_SERVER_PUBLIC_KEY}) {
    // Setting 1 first and 0 second shows that an option can also be switched off again. The 7 in
    // out is neither value, so a getter that writes nothing is noticed.
    for (zq_bool in : {zq_bool{1}, zq_bool{0}}) {
      zq_bool out = 7;
      ASSERT_EQ(vexdb_options(h.h, option, &in), 0) << option;
      ASSERT_EQ(vexdb_get_option(h.h, option, &out), 0) << option;
      EXPECT_EQ(out, in) << option;
    }
  }
}

TEST(ProtocolOptions, TextOptionsAreCopiedAndCleared) {
  Handle h;
  for (vexdb_option option :
       {VEXDB_READ_DEFAULT_FILE, VEXDB_READ_DEFAULT_GROUP,
        VEXDB_SET_CHARSET_DIR, VEXDB_SET_CHARSET_NAME, VEXDB_OPT_BIND,
        VEXDB_PLUGIN_DIR, VEXDB_DEFAULT_AUTH, VEXDB_OPT_SSL_CIPHER,
        VEXDB_SERVER_PUBLIC_KEY, VEXDB_OPT_SSL_KEY, VEXDB_OPT_SSL_CRL}) {
    std::string value = "value-" + std::to_string(option);
    ASSERT_EQ(vexdb_options(h.h, option, value.c_str()), 0) << option;
    value[0] = 'X';  // the handle keeps its own copy
    const char *out = nullptr;
    ASSERT_EQ(vexdb_get_option(h.h, option, &out), 0) << option;
    EXPECT_STREQ(out, ("value-" + std::to_string(option)).c_str()) << option;
    // A null value clears the stored text, and the getter then hands out a null pointer rather
    // than an empty string.
    ASSERT_EQ(vexdb_options(h.h, option, nullptr), 0) << option;
    vexdb_get_option(h.h, option, &out);
    EXPECT_EQ(out, nullptr) << option;
  }
  // Paths get a leading ~ expanded.
  const char *home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  vexdb_options(h.h, VEXDB_OPT_SSL_CA, "~/ca.pem");
  const char *ca = nullptr;
  vexdb_get_option(h.h, VEXDB_OPT_SSL_CA, &ca);
  // A slash is added only when HOME does not end in one: "/home/u" gives "/home/u/ca.pem" and "/"
  // gives "/ca.pem". The index needs HOME to be non-empty.
  std::string expected = std::string(home) + (home[strlen(home) - 1] == '/' ? "" : "/") + "ca.pem";
  EXPECT_STREQ(ca, expected.c_str());
}

TEST(ProtocolOptions, FlagsAndModes) {
  Handle h;
  // The identity flag follows the mode in both directions: VERIFY_IDENTITY sets it, and going down
  // to VERIFY_CA has to remove it again.
  unsigned mode = SSL_MODE_VERIFY_IDENTITY;
  vexdb_options(h.h, VEXDB_OPT_SSL_MODE, &mode);
  EXPECT_TRUE(h->options.client_flag & CAP_SSL_VERIFY_SERVER_CERT);
  mode = SSL_MODE_VERIFY_CA;
  vexdb_options(h.h, VEXDB_OPT_SSL_MODE, &mode);
  EXPECT_FALSE(h->options.client_flag & CAP_SSL_VERIFY_SERVER_CERT);

  zq_bool off = 0, on = 1;
  // Secure authentication can no longer be turned off: asking for that is an error, asking for it
  // to be on is accepted.
  EXPECT_EQ(vexdb_options(h.h, VEXDB_SECURE_AUTH, &off), 1);
  EXPECT_EQ(vexdb_options(h.h, VEXDB_SECURE_AUTH, &on), 0);

  unsigned zero = 0, out = 9;
  vexdb_options(h.h, VEXDB_OPT_LOCAL_INFILE, &zero);
  vexdb_get_option(h.h, VEXDB_OPT_LOCAL_INFILE, &out);
  EXPECT_EQ(out, 0u);
  // A null argument means "on" for this option, so it reverses the explicit 0 given before.
  vexdb_options(h.h, VEXDB_OPT_LOCAL_INFILE, nullptr);
  vexdb_get_option(h.h, VEXDB_OPT_LOCAL_INFILE, &out);
  EXPECT_EQ(out, 1u);

  // Compression is recorded twice, in its own field and as a capability flag, and the two must
  // agree.
  vexdb_options(h.h, VEXDB_OPT_COMPRESS, nullptr);
  EXPECT_TRUE(h->options.compress);
  EXPECT_TRUE(h->options.client_flag & CAP_COMPRESS);

  zq_bool enforced = 0;
  vexdb_options(h.h, VEXDB_OPT_SSL_ENFORCE, nullptr);
  vexdb_get_option(h.h, VEXDB_OPT_SSL_ENFORCE, &enforced);
  EXPECT_TRUE(enforced);

  // The connection methods exclude each other: choosing the remote one makes the default guess
  // read false.
  vexdb_options(h.h, VEXDB_OPT_USE_REMOTE_CONNECTION, nullptr);
  zq_bool remote = 0, guess = 1;
  vexdb_get_option(h.h, VEXDB_OPT_USE_REMOTE_CONNECTION, &remote);
  vexdb_get_option(h.h, VEXDB_OPT_GUESS_CONNECTION, &guess);
  EXPECT_TRUE(remote);
  EXPECT_FALSE(guess);

  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_TLS_VERSION, "SSLv2"), 1);
  const char *stored = nullptr;
  vexdb_get_option(h.h, VEXDB_OPT_TLS_VERSION, &stored);
  EXPECT_STREQ(stored, "SSLv2") << "a refused version list stays stored";
  // The earlier refusal does not block the option; a valid list is accepted afterwards.
  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_TLS_VERSION, "TLSv1.2"), 0);

  EXPECT_EQ(vexdb_ssl_set(h.h, "k", "c", "a", "p", "cipher"), 0);
  EXPECT_STREQ(h->options.ssl_cipher, "cipher");
}

TEST(ProtocolOptions, RefusedOptions) {
  Handle h;
  int value = 0;
  // An attribute needs a name and a value, so adding one works only through vexdb_options4(). The
  // explicit int list lets enumerators and plain numbers that are no option share one loop.
  for (int option : std::initializer_list<int>{VEXDB_OPT_USE_RESULT, VEXDB_OPT_CONNECT_ATTR_ADD, 44, 999})
    EXPECT_EQ(vexdb_options(h.h, static_cast<vexdb_option>(option), &value), 1)
        << option;
  for (int option : std::initializer_list<int>{VEXDB_OPT_NAMED_PIPE, VEXDB_INIT_COMMAND,
                     VEXDB_OPT_USE_RESULT, VEXDB_OPT_CONNECT_ATTR_RESET,
                     VEXDB_OPT_CONNECT_ATTR_ADD, VEXDB_OPT_CONNECT_ATTR_DELETE,
                     999})
    EXPECT_EQ(vexdb_get_option(h.h, static_cast<vexdb_option>(option), &value), 1)
        << option;
  // The getter refuses a null destination even for an option it can read.
  EXPECT_EQ(vexdb_get_option(h.h, VEXDB_OPT_CONNECT_TIMEOUT, nullptr), 1);
  unsigned timeout = 5;
  EXPECT_EQ(vexdb_options(nullptr, VEXDB_OPT_CONNECT_TIMEOUT, &timeout), 1);
  // The reverse also holds: the two-argument setter refuses an option that takes a single value.
  EXPECT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_TIMEOUT, "a", "b"), 1);
}

// Over every id: a handle reads back every option but the write-only ones,
// and without a handle only the two process-wide sizes are read.
TEST(ProtocolOptions, EveryIdReadsBackOrIsWriteOnly) {
  Handle h;
  const std::set<int> write_only = {VEXDB_OPT_NAMED_PIPE,         VEXDB_INIT_COMMAND,
                                    VEXDB_OPT_USE_RESULT,         VEXDB_OPT_CONNECT_ATTR_RESET,
                                    VEXDB_OPT_CONNECT_ATTR_ADD,   VEXDB_OPT_CONNECT_ATTR_DELETE};
  const std::set<int> process_wide = {VEXDB_OPT_MAX_ALLOWED_PACKET, VEXDB_OPT_NET_BUFFER_LENGTH};
  // The loop runs over the whole id range, so it relies on these two being the first and last
  // options. An option added behind the last one is covered only once the upper bound moves.
  for (int id = VEXDB_OPT_CONNECT_TIMEOUT; id <= VEXDB_OPT_GET_SERVER_PUBLIC_KEY; id++) {
    const auto option = static_cast<vexdb_option>(id);
    unsigned long value = 0;  // wide enough for every kind of value
    EXPECT_EQ(vexdb_get_option(h.h, option, &value), write_only.count(id) ? 1 : 0) << id;
    EXPECT_EQ(vexdb_get_option(nullptr, option, &value), process_wide.count(id) ? 0 : 1) << id;
  }
  unsigned long value = 0;
  // An id below the range must be refused as well, by the getter and the setter alike.
  EXPECT_EQ(vexdb_get_option(h.h, static_cast<vexdb_option>(-1), &value), 1);
  EXPECT_EQ(vexdb_options(h.h, static_cast<vexdb_option>(-1), &value), 1);
}

// These sizes are shared by the whole process. The test saves them first and restores them at the
// end, as other tests in the same program would otherwise run with the changed limits. The default
// checks in turn depend on nobody having changed them earlier.
TEST(ProtocolOptions, ProcessWidePacketSizes) {
  unsigned long saved_max = 0, saved_buffer = 0;
  vexdb_get_option(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &saved_max);
  vexdb_get_option(nullptr, VEXDB_OPT_NET_BUFFER_LENGTH, &saved_buffer);
  EXPECT_EQ(saved_max, 1073741824UL);
  EXPECT_EQ(saved_buffer, 8192UL);

  Handle h;
  // The handle's limit (4096) and the process-wide one (1048576) differ, so a mix-up between the
  // two would show.
  unsigned long handle_max = 4096, global_max = 1 << 20, buffer = 16384, out = 0;
  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_MAX_ALLOWED_PACKET, &handle_max), 0);
  EXPECT_EQ(vexdb_options(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &global_max), 0);
  // The buffer length has no value per handle: set through a handle, it is read back below without
  // one.
  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_NET_BUFFER_LENGTH, &buffer), 0);
  vexdb_get_option(h.h, VEXDB_OPT_MAX_ALLOWED_PACKET, &out);
  EXPECT_EQ(out, handle_max);
  vexdb_get_option(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &out);
  EXPECT_EQ(out, global_max);
  vexdb_get_option(nullptr, VEXDB_OPT_NET_BUFFER_LENGTH, &out);
  EXPECT_EQ(out, buffer);
  vexdb_options(nullptr, VEXDB_OPT_MAX_ALLOWED_PACKET, &saved_max);
  vexdb_options(nullptr, VEXDB_OPT_NET_BUFFER_LENGTH, &saved_buffer);
}

// The running size in bytes of all attributes as they will be encoded, length prefixes included.
// The extension is not checked for null, so it must exist when this is called.
size_t attrs_length(const Handle &h) {
  return h->options.extension->connection_attributes_length;
}

TEST(ProtocolOptions, ConnectionAttributes) {
  Handle h;
  ASSERT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "k", "vv"), 0);
  // A length byte and the one-character name, then a length byte and the two-character value: 5
  // bytes.
  EXPECT_EQ(attrs_length(h), 1u + 1 + 1 + 2);

  // A duplicate name is refused, not overwritten, and the size stays at 5, so the failed call must
  // not have counted anything.
  EXPECT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "k", "other"), 1);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_DUPLICATE_CONNECTION_ATTR));
  EXPECT_STREQ(vexdb_error(h.h), "There is an attribute with the same name already");
  EXPECT_EQ(attrs_length(h), 5u);

  EXPECT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "", "x"), 1);
  EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_INVALID_PARAMETER_NO));
  EXPECT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, nullptr, "x"), 1);

  // Deleting a name that is not there succeeds and leaves the size alone; deleting "k" gives back
  // exactly its 5 bytes.
  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_CONNECT_ATTR_DELETE, "absent"), 0);
  EXPECT_EQ(attrs_length(h), 5u);
  EXPECT_EQ(vexdb_options(h.h, VEXDB_OPT_CONNECT_ATTR_DELETE, "k"), 0);
  EXPECT_EQ(attrs_length(h), 0u);
  EXPECT_EQ(vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "k", nullptr), 0)
      << "a deleted name can be added again; a null value counts as empty";
  vexdb_options(h.h, VEXDB_OPT_CONNECT_ATTR_RESET, nullptr);
  EXPECT_EQ(attrs_length(h), 0u);
}

TEST(ProtocolOptions, AttributeBlockLimitIsInclusive) {
  // One attribute: 1 + 1 name byte + 3 (0xFD form) + value bytes.
  for (size_t value_length : {65531u, 65532u}) {
    Handle h;
    std::string value(value_length, 'v');
    int result = vexdb_options4(h.h, VEXDB_OPT_CONNECT_ATTR_ADD, "n", value.c_str());
    size_t stored = 1 + 1 + 3 + value_length;
    if (stored <= 65536) {
      EXPECT_EQ(result, 0) << stored;
      EXPECT_EQ(attrs_length(h), stored);
    } else {
      EXPECT_EQ(result, 1) << stored;
      EXPECT_EQ(vexdb_errno(h.h), static_cast<unsigned>(CR_INVALID_PARAMETER_NO));
    }
  }
}

TEST(ProtocolErrors, ClientErrorTable) {
  // 2000 and 2063 lie on either side of the specific messages, 2062 being the last of them, and
  // both give the general text.
  EXPECT_STREQ(get_client_errmsg(2000), "Unknown VexDB error");
  EXPECT_STREQ(get_client_errmsg(2013), "Lost connection to VexDB server during query");
  EXPECT_STREQ(get_client_errmsg(2027), "Malformed packet");
  EXPECT_STREQ(get_client_errmsg(2029), "Invalid use of null pointer");
  EXPECT_STREQ(get_client_errmsg(2062), "Insecure API function call: '%s' Use instead: '%s'");
  EXPECT_STREQ(get_client_errmsg(2063), "Unknown VexDB error");

  Handle h;
  // A number outside the table is kept as it is; only its text falls back to the general one.
  set_vexdb_error(h.h, 2100, unknown_sqlstate);
  EXPECT_EQ(vexdb_errno(h.h), 2100u);
  EXPECT_STREQ(vexdb_error(h.h), "Unknown VexDB error");
  EXPECT_STREQ(vexdb_sqlstate(h.h), "HY000");
  // Placeholders are kept as they stand.
  set_vexdb_error(h.h, CR_CONN_HOST_ERROR, unknown_sqlstate);
  EXPECT_STREQ(vexdb_error(h.h), "Can't connect to VexDB server on '%-.100s' (%d)");
  // Here the arguments are filled into the message. The format cuts the host name at 100
  // characters.
  set_vexdb_extended_error(h.h, CR_CONN_HOST_ERROR, unknown_sqlstate,
                           get_client_errmsg(CR_CONN_HOST_ERROR), "db1", 111);
  EXPECT_STREQ(vexdb_error(h.h), "Can't connect to VexDB server on 'db1' (111)");
  net_clear_error(&h->net);
  EXPECT_EQ(vexdb_errno(h.h), 0u);
  EXPECT_STREQ(vexdb_error(h.h), "");
  EXPECT_STREQ(vexdb_sqlstate(h.h), "00000");

  // Without a handle the error is still kept and can be read back by passing null again. The SQL
  // state is then 08001 whatever was passed in: unknown_sqlstate reads as HY000 on a handle above.
  set_vexdb_error(nullptr, CR_OUT_OF_MEMORY, unknown_sqlstate);
  EXPECT_EQ(vexdb_errno(nullptr), static_cast<unsigned>(CR_OUT_OF_MEMORY));
  EXPECT_STREQ(vexdb_error(nullptr), "VexDB client ran out of memory");
  EXPECT_STREQ(vexdb_sqlstate(nullptr), "08001");
}

TEST(ProtocolOptions, ReadsItsOwnOptionFile) {
  char dir[] = "/tmp/vexdb_opts_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/client.cnf";
  {
    std::ofstream file(path);
    file << "[client]\n"
            "port=3307\n"
            "user=bob\n"
            "ssl_mode=REQUIRED\n"
            "ssl-mode=REQUIRED\n"
            "multi_statements\n"
            "init-command=SET x=1\n"
            "local-infile=0\n"
            "default_auth=some_plugin\n"
            "tls-version=TLSv1.2\n"
            "unknown-option=1\n"
            "[dumper]\n"
            "host=dbhost\n"
            "[other]\n"
            "password=never\n";
  }
  Handle h;
  // Starting from DISABLED makes the later change to PREFERRED visible, since PREFERRED is also
  // the default.
  unsigned mode = SSL_MODE_DISABLED;
  vexdb_options(h.h, VEXDB_OPT_SSL_MODE, &mode);
  // Two groups are read, [client] and the one named here. The host therefore comes from [dumper],
  // while the password under [other] must stay unset.
  vexdb_read_default_options(&h->options, path.c_str(), "dumper");
  EXPECT_EQ(h->options.port, 3307u);
  EXPECT_STREQ(h->options.user, "bob");
  EXPECT_STREQ(h->options.host, "dbhost");
  EXPECT_EQ(h->options.password, nullptr);
  // Allowing several statements brings several results with it, so one line in the file sets two
  // flags.
  EXPECT_EQ(h->options.client_flag & (CAP_MULTI_STATEMENTS | CAP_MULTI_RESULTS),
            CAP_MULTI_STATEMENTS | CAP_MULTI_RESULTS);
  // This flag is on by default, so the 0 in the file has to clear it.
  EXPECT_FALSE(h->options.client_flag & CAP_LOCAL_FILES);
  ASSERT_NE(h->options.init_commands, nullptr);
  EXPECT_EQ(h->options.init_commands->elements, 1u);
  EXPECT_STREQ(h->options.extension->default_auth, "some_plugin");
  // ssl_mode has no effect in either spelling; tls-version switches the
  // mode to PREFERRED.
  EXPECT_EQ(h->options.extension->ssl_mode, static_cast<unsigned>(SSL_MODE_PREFERRED));
  // The file goes first because rmdir() removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
