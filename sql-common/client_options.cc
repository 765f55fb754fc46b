/*
  Connection options of a handle: the setters and getters, the TLS
  shorthand, the connection attributes, and releasing all of it.

  Options live in the handle's st_vexdb_options record; those set less
  often live in its extension, created on first need.  Text options are
  private copies: setting one frees the previous value.  Setters report
  nothing but refusal, except the attribute errors of vexdb_options4().
*/
#include <cstring>

#include "client_priv.h"
#include "zq_sys.h"

unsigned long vexdb_max_allowed_packet = 1024UL * 1024UL * 1024UL;
unsigned long vexdb_net_buffer_length = 8192;

namespace {

// Growth step of the init-command list.
constexpr unsigned INIT_COMMANDS_GROWTH = 5;

// Stores a path with a leading ~ expanded.
void set_path(char **field, const char *value) {
  if (value == nullptr) {
    vexdb_set_option_text(field, nullptr);
    return;
  }
  char expanded[FN_REFLEN + 1];
  unpack_filename(expanded, value);
  vexdb_set_option_text(field, expanded);
}

void set_flag(unsigned long *flags, unsigned long bit, bool on) {
  if (on)
    *flags |= bit;
  else
    *flags &= ~bit;
}

}  // namespace

bool vexdb_options_add_init_command(st_vexdb_options *options,
                                    const char *command) {
  if (options->init_commands == nullptr) {
    auto *array = static_cast<DYNAMIC_ARRAY *>(
        zq_malloc(key_memory_vexdb, sizeof(DYNAMIC_ARRAY), 0));
    if (array == nullptr) return true;
    init_dynamic_array(array, sizeof(char *), 0, INIT_COMMANDS_GROWTH);
    options->init_commands = array;
  }
  char *copy = zq_strdup(key_memory_vexdb, command, 0);
  if (copy == nullptr) return true;
  if (insert_dynamic(options->init_commands, &copy)) {
    zq_free(copy);
    return true;
  }
  return false;
}

namespace {

/* ---- Connection attributes ---- */

// One attribute: both texts follow the record in the same allocation.
struct CONNECT_ATTR {
  char *name;
  size_t name_length;
  char *value;
  size_t value_length;
};

size_t attribute_stored_size(size_t name_length, size_t value_length) {
  return net_length_size(name_length) + name_length +
         net_length_size(value_length) + value_length;
}

const uchar *attribute_key(const uchar *record, size_t *length, zq_bool) {
  const auto *attr = reinterpret_cast<const CONNECT_ATTR *>(record);
  *length = attr->name_length;
  return reinterpret_cast<const uchar *>(attr->name);
}

void attribute_free(void *record) { zq_free(record); }

bool attributes_set_up(const st_vexdb_options_extention *ext) {
  return ext != nullptr && zq_hash_inited(&ext->connection_attributes);
}

int add_connection_attribute(VEXDB *handle, const char *name,
                             const char *value) {
  if (name == nullptr) name = "";
  if (value == nullptr) value = "";
  size_t name_length = strlen(name);
  size_t value_length = strlen(value);
  if (name_length == 0) {
    set_vexdb_error(handle, CR_INVALID_PARAMETER_NO, unknown_sqlstate);
    return 1;
  }
  size_t size = attribute_stored_size(name_length, value_length);
  st_vexdb_options_extention *ext = handle->options.extension;
  size_t current = ext != nullptr ? ext->connection_attributes_length : 0;
  if (size + current > CONNECT_ATTRS_MAX_LENGTH) {
    set_vexdb_error(handle, CR_INVALID_PARAMETER_NO, unknown_sqlstate);
    return 1;
  }
  if (!ensure_options_extension(&handle->options)) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  ext = handle->options.extension;
  if (!attributes_set_up(ext) &&
      _zq_hash_init(&ext->connection_attributes, 0, &zq_charset_bin, nullptr,
                    0, 0, 0, attribute_key, attribute_free, HASH_KEYS_UNIQUE,
                    key_memory_vexdb)) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  auto *attr = static_cast<CONNECT_ATTR *>(
      zq_malloc(key_memory_vexdb,
                sizeof(CONNECT_ATTR) + name_length + value_length + 2, 0));
  if (attr == nullptr) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  attr->name = reinterpret_cast<char *>(attr + 1);
  attr->name_length = name_length;
  memcpy(attr->name, name, name_length + 1);
  attr->value = attr->name + name_length + 1;
  attr->value_length = value_length;
  memcpy(attr->value, value, value_length + 1);
  if (zq_hash_insert(&ext->connection_attributes,
                     reinterpret_cast<uchar *>(attr))) {
    zq_free(attr);
    set_vexdb_error(handle, CR_DUPLICATE_CONNECTION_ATTR, unknown_sqlstate);
    return 1;
  }
  ext->connection_attributes_length += size;
  return 0;
}

void reset_connection_attributes(st_vexdb_options_extention *ext) {
  if (!attributes_set_up(ext)) return;
  zq_hash_free(&ext->connection_attributes);
  ext->connection_attributes_length = 0;
}

}  // namespace

void delete_connection_attribute(VEXDB *handle, const char *name) {
  st_vexdb_options_extention *ext = handle->options.extension;
  if (!attributes_set_up(ext) || name == nullptr || name[0] == '\0') return;
  uchar *found = zq_hash_search(&ext->connection_attributes,
                                reinterpret_cast<const uchar *>(name),
                                strlen(name));
  if (found == nullptr) return;
  const auto *attr = reinterpret_cast<const CONNECT_ATTR *>(found);
  ext->connection_attributes_length -=
      attribute_stored_size(attr->name_length, attr->value_length);
  zq_hash_delete(&ext->connection_attributes, found);
}

unsigned char *send_client_connect_attrs(VEXDB *handle, unsigned char *buf) {
  if (!(handle->server_capabilities & CAP_CONNECT_ATTRS)) return buf;
  st_vexdb_options_extention *ext = handle->options.extension;
  size_t total = ext != nullptr ? ext->connection_attributes_length : 0;
  buf = net_store_length(buf, total);
  if (!attributes_set_up(ext)) return buf;
  HASH *attrs = &ext->connection_attributes;
  for (ulong i = 0; i < attrs->records; i++) {
    const auto *attr =
        reinterpret_cast<const CONNECT_ATTR *>(zq_hash_element(attrs, i));
    buf = net_store_length(buf, attr->name_length);
    memcpy(buf, attr->name, attr->name_length);
    buf += attr->name_length;
    buf = net_store_length(buf, attr->value_length);
    memcpy(buf, attr->value, attr->value_length);
    buf += attr->value_length;
  }
  return buf;
}

void vexdb_set_option_text(char **field, const char *value) {
  zq_free(*field);
  *field = value != nullptr ? zq_strdup(key_memory_vexdb, value, 0) : nullptr;
}

bool ensure_options_extension(st_vexdb_options *options) {
  if (options->extension != nullptr) return true;
  options->extension = static_cast<st_vexdb_options_extention *>(
      zq_malloc(key_memory_vexdb, sizeof(st_vexdb_options_extention),
                ZQ_ZERO_FILL));
  return options->extension != nullptr;
}

int vexdb_options(VEXDB *handle, enum vexdb_option option, const void *arg) {
  if (option == VEXDB_OPT_MAX_ALLOWED_PACKET) {
    unsigned long value = *static_cast<const unsigned long *>(arg);
    if (handle != nullptr)
      handle->options.max_allowed_packet = value;
    else
      vexdb_max_allowed_packet = value;
    return 0;
  }
  if (option == VEXDB_OPT_NET_BUFFER_LENGTH) {
    vexdb_net_buffer_length = *static_cast<const unsigned long *>(arg);
    return 0;
  }
  if (handle == nullptr) return 1;

  st_vexdb_options *options = &handle->options;
  const char *text = static_cast<const char *>(arg);
  auto uint_arg = [arg] { return *static_cast<const unsigned int *>(arg); };
  auto bool_arg = [arg] { return *static_cast<const zq_bool *>(arg) != 0; };

  // Options kept in the extension create it first.
  switch (option) {
    case VEXDB_PLUGIN_DIR:
    case VEXDB_DEFAULT_AUTH:
    case VEXDB_OPT_SSL_CRL:
    case VEXDB_OPT_SSL_CRLPATH:
    case VEXDB_SERVER_PUBLIC_KEY:
    case VEXDB_ENABLE_CLEARTEXT_PLUGIN:
    case VEXDB_OPT_SSL_ENFORCE:
    case VEXDB_OPT_TLS_VERSION:
    case VEXDB_OPT_SSL_MODE:
    case VEXDB_OPT_GET_SERVER_PUBLIC_KEY:
      if (!ensure_options_extension(options)) return 1;
      break;
    default:
      break;
  }
  st_vexdb_options_extention *ext = options->extension;

  switch (option) {
    case VEXDB_OPT_CONNECT_TIMEOUT:
      options->connect_timeout = uint_arg();
      break;
    case VEXDB_OPT_COMPRESS:
      options->compress = 1;
      options->client_flag |= CAP_COMPRESS;
      break;
    case VEXDB_OPT_NAMED_PIPE:
      options->protocol = VEXDB_PROTOCOL_PIPE;
      break;
    case VEXDB_INIT_COMMAND:
      if (text != nullptr) vexdb_options_add_init_command(options, text);
      break;
    case VEXDB_READ_DEFAULT_FILE:
      vexdb_set_option_text(&options->zq_cnf_file, text);
      break;
    case VEXDB_READ_DEFAULT_GROUP:
      vexdb_set_option_text(&options->zq_cnf_group, text);
      break;
    case VEXDB_SET_CHARSET_DIR:
      vexdb_set_option_text(&options->charset_dir, text);
      break;
    case VEXDB_SET_CHARSET_NAME:
      vexdb_set_option_text(&options->charset_name, text);
      break;
    case VEXDB_OPT_LOCAL_INFILE:
      set_flag(&options->client_flag, CAP_LOCAL_FILES,
               arg == nullptr || uint_arg() != 0);
      break;
    case VEXDB_OPT_PROTOCOL:
      options->protocol = uint_arg();
      break;
    case VEXDB_SHARED_MEMORY_BASE_NAME:
      break;
    case VEXDB_OPT_READ_TIMEOUT:
      options->read_timeout = uint_arg();
      break;
    case VEXDB_OPT_WRITE_TIMEOUT:
      options->write_timeout = uint_arg();
      break;
    case VEXDB_OPT_USE_REMOTE_CONNECTION:
    case VEXDB_OPT_USE_EMBEDDED_CONNECTION:
    case VEXDB_OPT_GUESS_CONNECTION:
      options->methods_to_use = option;
      break;
    case VEXDB_SET_CLIENT_IP:
    case VEXDB_OPT_BIND:
      vexdb_set_option_text(&options->ci, text);
      break;
    case VEXDB_SECURE_AUTH:
      // The old authentication protocol is not implemented, so turning the
      // guard against it off cannot be honoured.
      if (!bool_arg()) return 1;
      break;
    case VEXDB_REPORT_DATA_TRUNCATION:
      options->report_data_truncation = bool_arg() ? 1 : 0;
      break;
    case VEXDB_OPT_RECONNECT:
      handle->reconnect = bool_arg() ? 1 : 0;
      break;
    case VEXDB_OPT_SSL_VERIFY_SERVER_CERT:
      set_flag(&options->client_flag, CAP_SSL_VERIFY_SERVER_CERT, bool_arg());
      break;
    case VEXDB_PLUGIN_DIR:
      vexdb_set_option_text(&ext->plugin_dir, text);
      break;
    case VEXDB_DEFAULT_AUTH:
      vexdb_set_option_text(&ext->default_auth, text);
      break;
    case VEXDB_OPT_SSL_KEY:
      set_path(&options->ssl_key, text);
      break;
    case VEXDB_OPT_SSL_CERT:
      set_path(&options->ssl_cert, text);
      break;
    case VEXDB_OPT_SSL_CA:
      set_path(&options->ssl_ca, text);
      break;
    case VEXDB_OPT_SSL_CAPATH:
      set_path(&options->ssl_capath, text);
      break;
    case VEXDB_OPT_SSL_CIPHER:
      vexdb_set_option_text(&options->ssl_cipher, text);
      break;
    case VEXDB_OPT_SSL_CRL:
      set_path(&ext->ssl_crl, text);
      break;
    case VEXDB_OPT_SSL_CRLPATH:
      set_path(&ext->ssl_crlpath, text);
      break;
    case VEXDB_OPT_CONNECT_ATTR_RESET:
      reset_connection_attributes(ext);
      break;
    case VEXDB_OPT_CONNECT_ATTR_DELETE:
      delete_connection_attribute(handle, text);
      break;
    case VEXDB_SERVER_PUBLIC_KEY:
      vexdb_set_option_text(&ext->server_public_key_path, text);
      break;
    case VEXDB_ENABLE_CLEARTEXT_PLUGIN:
      ext->enable_cleartext_plugin = bool_arg() ? 1 : 0;
      break;
    case VEXDB_OPT_CAN_HANDLE_EXPIRED_PASSWORDS:
      set_flag(&options->client_flag, CAP_CAN_HANDLE_EXPIRED_PASSWORDS,
               bool_arg());
      break;
    case VEXDB_OPT_SSL_ENFORCE:
      ext->ssl_mode = SSL_MODE_REQUIRED;
      break;
    case VEXDB_OPT_TLS_VERSION:
      vexdb_set_option_text(&ext->tls_version, text);
      if (ext->tls_version != nullptr) {
        ext->ssl_ctx_flags = process_tls_version(ext->tls_version);
        if (ext->ssl_ctx_flags == -1) return 1;
      } else {
        ext->ssl_ctx_flags = 0;
      }
      break;
    case VEXDB_OPT_SSL_MODE:
      ext->ssl_mode = uint_arg();
      set_flag(&options->client_flag, CAP_SSL_VERIFY_SERVER_CERT,
               ext->ssl_mode == SSL_MODE_VERIFY_IDENTITY);
      break;
    case VEXDB_OPT_GET_SERVER_PUBLIC_KEY:
      ext->get_server_public_key = bool_arg() ? 1 : 0;
      break;
    default:
      return 1;
  }
  return 0;
}

int vexdb_options4(VEXDB *handle, enum vexdb_option option, const void *arg1,
                   const void *arg2) {
  if (handle == nullptr || option != VEXDB_OPT_CONNECT_ATTR_ADD) return 1;
  return add_connection_attribute(handle, static_cast<const char *>(arg1),
                                  static_cast<const char *>(arg2));
}

int vexdb_get_option(VEXDB *handle, enum vexdb_option option, void *arg) {
  if (arg == nullptr) return 1;
  auto put_uint = [arg](unsigned int v) {
    *static_cast<unsigned int *>(arg) = v;
  };
  auto put_ulong = [arg](unsigned long v) {
    *static_cast<unsigned long *>(arg) = v;
  };
  auto put_bool = [arg](bool v) { *static_cast<zq_bool *>(arg) = v ? 1 : 0; };
  auto put_text = [arg](const char *v) {
    *static_cast<const char **>(arg) = v;
  };

  if (option == VEXDB_OPT_MAX_ALLOWED_PACKET) {
    put_ulong(handle != nullptr ? handle->options.max_allowed_packet
                                : vexdb_max_allowed_packet);
    return 0;
  }
  if (option == VEXDB_OPT_NET_BUFFER_LENGTH) {
    put_ulong(vexdb_net_buffer_length);
    return 0;
  }
  if (handle == nullptr) return 1;

  const st_vexdb_options *options = &handle->options;
  const st_vexdb_options_extention *ext = options->extension;
  switch (option) {
    case VEXDB_OPT_CONNECT_TIMEOUT:
      put_uint(options->connect_timeout);
      break;
    case VEXDB_OPT_COMPRESS:
      put_bool(options->compress);
      break;
    case VEXDB_READ_DEFAULT_FILE:
      put_text(options->zq_cnf_file);
      break;
    case VEXDB_READ_DEFAULT_GROUP:
      put_text(options->zq_cnf_group);
      break;
    case VEXDB_SET_CHARSET_DIR:
      put_text(options->charset_dir);
      break;
    case VEXDB_SET_CHARSET_NAME:
      put_text(options->charset_name);
      break;
    case VEXDB_OPT_LOCAL_INFILE:
      put_uint((options->client_flag & CAP_LOCAL_FILES) ? 1 : 0);
      break;
    case VEXDB_OPT_PROTOCOL:
      put_uint(options->protocol);
      break;
    case VEXDB_SHARED_MEMORY_BASE_NAME:
      put_text("");
      break;
    case VEXDB_OPT_READ_TIMEOUT:
      put_uint(options->read_timeout);
      break;
    case VEXDB_OPT_WRITE_TIMEOUT:
      put_uint(options->write_timeout);
      break;
    case VEXDB_OPT_USE_REMOTE_CONNECTION:
    case VEXDB_OPT_USE_EMBEDDED_CONNECTION:
    case VEXDB_OPT_GUESS_CONNECTION:
      put_bool(options->methods_to_use == option);
      break;
    case VEXDB_SET_CLIENT_IP:
    case VEXDB_OPT_BIND:
      put_text(options->ci);
      break;
    case VEXDB_SECURE_AUTH:
      put_bool(true);
      break;
    case VEXDB_REPORT_DATA_TRUNCATION:
      put_bool(options->report_data_truncation);
      break;
    case VEXDB_OPT_RECONNECT:
      put_bool(handle->reconnect);
      break;
    case VEXDB_OPT_SSL_VERIFY_SERVER_CERT:
      put_bool(options->client_flag & CAP_SSL_VERIFY_SERVER_CERT);
      break;
    case VEXDB_PLUGIN_DIR:
      put_text(ext ? ext->plugin_dir : nullptr);
      break;
    case VEXDB_DEFAULT_AUTH:
      put_text(ext ? ext->default_auth : nullptr);
      break;
    case VEXDB_OPT_SSL_KEY:
      put_text(options->ssl_key);
      break;
    case VEXDB_OPT_SSL_CERT:
      put_text(options->ssl_cert);
      break;
    case VEXDB_OPT_SSL_CA:
      put_text(options->ssl_ca);
      break;
    case VEXDB_OPT_SSL_CAPATH:
      put_text(options->ssl_capath);
      break;
    case VEXDB_OPT_SSL_CIPHER:
      put_text(options->ssl_cipher);
      break;
    case VEXDB_OPT_SSL_CRL:
      put_text(ext ? ext->ssl_crl : nullptr);
      break;
    case VEXDB_OPT_SSL_CRLPATH:
      put_text(ext ? ext->ssl_crlpath : nullptr);
      break;
    case VEXDB_SERVER_PUBLIC_KEY:
      put_text(ext ? ext->server_public_key_path : nullptr);
      break;
    case VEXDB_ENABLE_CLEARTEXT_PLUGIN:
      put_bool(ext && ext->enable_cleartext_plugin);
      break;
    case VEXDB_OPT_CAN_HANDLE_EXPIRED_PASSWORDS:
      put_bool(options->client_flag & CAP_CAN_HANDLE_EXPIRED_PASSWORDS);
      break;
    case VEXDB_OPT_SSL_ENFORCE:
      put_bool(ext && ext->ssl_mode > SSL_MODE_PREFERRED);
      break;
    case VEXDB_OPT_TLS_VERSION:
      put_text(ext ? ext->tls_version : nullptr);
      break;
    case VEXDB_OPT_SSL_MODE:
      put_uint(ext ? ext->ssl_mode : 0);
      break;
    case VEXDB_OPT_GET_SERVER_PUBLIC_KEY:
      put_bool(ext && ext->get_server_public_key);
      break;
    default:
      return 1;
  }
  return 0;
}

zq_bool vexdb_ssl_set(VEXDB *handle, const char *key, const char *cert,
                      const char *ca, const char *capath, const char *cipher) {
  bool refused = false;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_KEY, key) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CERT, cert) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CA, ca) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CAPATH, capath) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CIPHER, cipher) != 0;
  return refused ? 1 : 0;
}

void vexdb_close_free_options(VEXDB *handle) {
  st_vexdb_options *options = &handle->options;
  char **texts[] = {&options->host,        &options->user,
                    &options->password,    &options->unix_socket,
                    &options->db,          &options->zq_cnf_file,
                    &options->zq_cnf_group, &options->charset_dir,
                    &options->charset_name, &options->ssl_key,
                    &options->ssl_cert,    &options->ssl_ca,
                    &options->ssl_capath,  &options->ssl_cipher,
                    &options->ci};
  for (char **text : texts) zq_free(*text);
  if (options->init_commands != nullptr) {
    DYNAMIC_ARRAY *commands = options->init_commands;
    char **command = reinterpret_cast<char **>(commands->buffer);
    for (uint i = 0; i < commands->elements; i++) zq_free(command[i]);
    delete_dynamic(commands);
    zq_free(commands);
  }
  if (st_vexdb_options_extention *ext = options->extension) {
    zq_free(ext->plugin_dir);
    zq_free(ext->default_auth);
    zq_free(ext->ssl_crl);
    zq_free(ext->ssl_crlpath);
    zq_free(ext->server_public_key_path);
    zq_free(ext->tls_version);
    reset_connection_attributes(ext);
    zq_free(ext);
  }
  memset(options, 0, sizeof(*options));
}
