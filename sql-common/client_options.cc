/*
  Connection options of a handle: the defaults of a new handle, the setters
  and getters, the TLS shorthand, the connection attributes, and releasing
  all of it.

  Options live in the handle's st_vexdb_options record; those set less
  often live in its extension, created on first need.  Text options are
  private copies: setting one frees the previous value.  Setters report
  nothing but refusal, except the attribute errors of vexdb_options4().
*/
#include <cstring>
#include <iterator>

#include "client_priv.h"
#include "vexdb_handle.h"
#include "zq_sys.h"

// Keeps the settings a connection is later opened with and gives programs a uniform way to set and
// read them. vexdb_options() and vexdb_get_option() look up a row of a constant table by option id
// and call the setter or getter stored there, which finds its target field through the row.
// cli_make_handle() must run first, since it supplies the defaults and the extension;
// vexdb_close_free_options() releases the texts, init commands and attributes at the end.
// Connection attributes go through vexdb_options4() into a hash, with a running byte total that
// the handshake reply relies on.
unsigned long vexdb_max_allowed_packet = NET_DEFAULT_LIMITS.max_allowed_packet;
unsigned long vexdb_net_buffer_length = NET_DEFAULT_LIMITS.net_buffer_length;

namespace {

// Growth step of the init-command list.
constexpr unsigned INIT_COMMANDS_GROWTH = 5;

// Stores a path with a leading ~ expanded.
void set_path(char **field, const char *value) {
  // Null clears the option and must skip the expansion, which needs a text to work on.
  if (value == nullptr) {
    vexdb_set_option_text(field, nullptr);
    return;
  }
  // A stack buffer is enough here because vexdb_set_option_text() stores its own copy.
  char expanded[FN_REFLEN + 1];
  unpack_filename(expanded, value);
  vexdb_set_option_text(field, expanded);
}

// Touches the one bit and leaves the others alone, since several options share the same flag word.
void set_flag(unsigned long *flags, unsigned long bit, bool on) {
  if (on)
    *flags |= bit;
  else
    *flags &= ~bit;
}

}  // namespace

// Returns true on failure, the opposite sense of ensure_options_extension(). The list is created
// with the first command, and the commands keep the order in which they were added.
bool vexdb_options_add_init_command(st_vexdb_options *options,
                                    const char *command) {
  if (options->init_commands == nullptr) {
    auto *array = static_cast<DYNAMIC_ARRAY *>(
        zq_malloc(key_memory_vexdb, sizeof(DYNAMIC_ARRAY), 0));
    if (array == nullptr) return true;
    init_dynamic_array(array, sizeof(char *), 0, INIT_COMMANDS_GROWTH);
    // The array is attached before the text is copied, so if the copy fails the empty array
    // already belongs to the options and is released with them.
    options->init_commands = array;
  }
  char *copy = zq_strdup(key_memory_vexdb, command, 0);
  if (copy == nullptr) return true;
  // The list stores the pointer itself, hence the address of copy. On success the list owns the
  // text; on failure nobody else does, so it is freed here.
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
  // Points just behind the record, at a text with its own NUL.
  char *name;
  // Length without the NUL; it serves both as the hash key length and as the length sent to the
  // server.
  size_t name_length;
  char *value;
  size_t value_length;
};

// Counts the bytes one attribute takes in the handshake reply: each text plus its length prefix.
// Example: "os" with "linux" takes 1 + 2 + 1 + 5 = 9. It must agree with what
// send_client_connect_attrs() writes, because the sum of these sizes is sent ahead of the
// attributes.
size_t attribute_stored_size(size_t name_length, size_t value_length) {
  return net_length_size(name_length) + name_length +
         net_length_size(value_length) + value_length;
}

// Hash callback: the key is the name without its NUL, which is why delete_connection_attribute()
// can search with strlen(name).
const uchar *attribute_key(const uchar *record, size_t *length, zq_bool) {
  const auto *attr = reinterpret_cast<const CONNECT_ATTR *>(record);
  *length = attr->name_length;
  return reinterpret_cast<const uchar *>(attr->name);
}

// One call releases the record and both texts, as they share an allocation. The hash calls this
// when a record is deleted or the table is freed.
void attribute_free(void *record) { zq_free(record); }

// The extension is allocated zero-filled, so the hash counts as not set up until the first
// attribute arrives. Callers may pass a null extension.
bool attributes_set_up(const st_vexdb_options_extention *ext) {
  return ext != nullptr && zq_hash_inited(&ext->connection_attributes);
}

// Adds one attribute, or records an error on the handle and returns 1. A null value is stored as
// an empty text, but a null or empty name is refused.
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
  // The limit covers all attributes together, prefixes included, and a total exactly at the limit
  // is accepted. Example: with 9 bytes stored, a new attribute of 12 is tested as 21. Testing
  // before any allocation means a refusal changes nothing.
  if (size + current > CONNECT_ATTRS_MAX_LENGTH) {
    set_vexdb_error(handle, CR_INVALID_PARAMETER_NO, unknown_sqlstate);
    return 1;
  }
  if (!ensure_options_extension(&handle->options)) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  // Read again, because the call above may just have created the extension.
  ext = handle->options.extension;
  // The binary character set compares names byte by byte, so "OS" and "os" are two attributes.
  // HASH_KEYS_UNIQUE makes the insert further down refuse a name that is already present.
  if (!attributes_set_up(ext) &&
      _zq_hash_init(&ext->connection_attributes, 0, &zq_charset_bin, nullptr,
                    0, 0, 0, attribute_key, attribute_free, HASH_KEYS_UNIQUE,
                    key_memory_vexdb)) {
    set_vexdb_error(handle, CR_OUT_OF_MEMORY, unknown_sqlstate);
    return 1;
  }
  // The 2 extra bytes are the two NULs. For "os" and "linux", 9 bytes follow the record: the name
  // in bytes 0 to 2 and the value in bytes 3 to 8.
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
  // After a refused insert the table does not own the record, so it is freed here and the running
  // total stays as it was.
  if (zq_hash_insert(&ext->connection_attributes,
                     reinterpret_cast<uchar *>(attr))) {
    zq_free(attr);
    set_vexdb_error(handle, CR_DUPLICATE_CONNECTION_ATTR, unknown_sqlstate);
    return 1;
  }
  // Added only once the record is in the table, which keeps the total equal to the sum over the
  // stored records.
  ext->connection_attributes_length += size;
  return 0;
}

// Frees the records through attribute_free() and clears the total with them, so that the two never
// disagree. Does nothing when no attribute was ever added.
void reset_connection_attributes(st_vexdb_options_extention *ext) {
  if (!attributes_set_up(ext)) return;
  zq_hash_free(&ext->connection_attributes);
  ext->connection_attributes_length = 0;
}

}  // namespace

// An unknown, empty or null name is ignored without an error.
void delete_connection_attribute(VEXDB *handle, const char *name) {
  st_vexdb_options_extention *ext = handle->options.extension;
  if (!attributes_set_up(ext) || name == nullptr || name[0] == '\0') return;
  uchar *found = zq_hash_search(&ext->connection_attributes,
                                reinterpret_cast<const uchar *>(name),
                                strlen(name));
  if (found == nullptr) return;
  const auto *attr = reinterpret_cast<const CONNECT_ATTR *>(found);
  // The size has to be taken off before the delete, because deleting frees the record that attr
  // points to.
  ext->connection_attributes_length -=
      attribute_stored_size(attr->name_length, attr->value_length);
  zq_hash_delete(&ext->connection_attributes, found);
}

// Writes the attribute block at buf and returns the position behind it. There is no bounds check:
// the caller must have room for the stored total plus 9 bytes for its prefix, as
// send_client_reply_packet() reserves. A server without the capability gets nothing, not even a
// zero length.
unsigned char *send_client_connect_attrs(VEXDB *handle, unsigned char *buf) {
  if (!(handle->server_capabilities & CAP_CONNECT_ATTRS)) return buf;
  st_vexdb_options_extention *ext = handle->options.extension;
  size_t total = ext != nullptr ? ext->connection_attributes_length : 0;
  // The total goes out even when it is 0, since a server with the capability expects the block.
  // Example: for "os" and "linux" the bytes are 9, 2, "os", 5, "linux".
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

// Frees the old text before copying, so value must not point into the text the field currently
// holds. Null leaves the field null, which means "not set".
void vexdb_set_option_text(char **field, const char *value) {
  zq_free(*field);
  *field = value != nullptr ? zq_strdup(key_memory_vexdb, value, 0) : nullptr;
}

// Returns true when the extension exists afterwards. The zero fill matters: null texts can be
// freed or replaced straight away, and the attribute hash reads as not set up.
bool ensure_options_extension(st_vexdb_options *options) {
  if (options->extension != nullptr) return true;
  options->extension = static_cast<st_vexdb_options_extention *>(
      zq_malloc(key_memory_vexdb, sizeof(st_vexdb_options_extention),
                ZQ_ZERO_FILL));
  return options->extension != nullptr;
}

namespace {

/* ---- The option table ---- */

// One row per option id: how vexdb_options() applies the argument and how
// vexdb_get_option() reads the value back.  The builders below name the
// kind of a row; the kind decides which of the field members is used.  A
// null setter or getter refuses the option in that direction.
struct CLIENT_OPTION;
// Returns 0 when the argument was accepted and non-zero when it was refused; vexdb_options()
// passes the result on unchanged. The row is handed over so that one function can serve every
// option of a kind.
typedef int (*option_setter)(VEXDB *handle, const CLIENT_OPTION &row,
                             const void *arg);
// Writes the value through arg, whose type depends on the option, and returns 0.
typedef int (*option_getter)(const VEXDB *handle, const CLIENT_OPTION &row,
                             void *arg);

// The field members are pointers to members: they name a field without naming a handle, and so can
// sit in a constant table. Those a kind does not use are null and must not be applied.
struct CLIENT_OPTION {
  // Must equal the row's index in the table, which is checked at compile time.
  enum vexdb_option option;
  option_setter set;
  option_getter get;
  unsigned int st_vexdb_options::*number;           // number()
  char *st_vexdb_options::*text;                    // text(), path()
  char *st_vexdb_options_extention::*ext_text;      // ext_text(), ext_path()
  zq_bool st_vexdb_options_extention::*ext_flag;    // ext_flag()
  // A bit of options.client_flag, or 0 for the other kinds.
  unsigned long capability;                         // capability()
  bool process_wide;  // also accepted with a null handle
};

// The argument is dereferenced as it is, so callers must pass a non-null pointer to exactly this
// type. The same holds for the two readers below.
unsigned int uint_arg(const void *arg) {
  return *static_cast<const unsigned int *>(arg);
}
bool bool_arg(const void *arg) { return *static_cast<const zq_bool *>(arg) != 0; }
unsigned long ulong_arg(const void *arg) {
  return *static_cast<const unsigned long *>(arg);
}

int put_uint(void *arg, unsigned int value) {
  *static_cast<unsigned int *>(arg) = value;
  return 0;
}
int put_ulong(void *arg, unsigned long value) {
  *static_cast<unsigned long *>(arg) = value;
  return 0;
}
// Stores exactly 1 or 0, whatever non-zero value the option is kept as.
int put_bool(void *arg, bool value) {
  *static_cast<zq_bool *>(arg) = value ? 1 : 0;
  return 0;
}
// Hands out the stored pointer, not a copy. The program must not free it, and it goes stale when
// the option is set again or the options are released.
int put_text(void *arg, const char *value) {
  *static_cast<const char **>(arg) = value;
  return 0;
}

// The options extension, created when missing; null when out of memory.
st_vexdb_options_extention *extension_of(VEXDB *handle) {
  // Used by setters only; getters take a const handle and treat a missing extension as "not set".
  if (!ensure_options_extension(&handle->options)) return nullptr;
  return handle->options.extension;
}

/* Operations of the kinds. */

int set_number(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  // row.number binds first, then .* applies it to this handle's options. For
  // VEXDB_OPT_READ_TIMEOUT the line therefore writes options.read_timeout.
  handle->options.*row.number = uint_arg(arg);
  return 0;
}
int get_number(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  return put_uint(arg, handle->options.*row.number);
}

// A null argument clears the option.
int set_text(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  vexdb_set_option_text(&(handle->options.*row.text),
                        static_cast<const char *>(arg));
  return 0;
}
int set_path_text(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  set_path(&(handle->options.*row.text), static_cast<const char *>(arg));
  return 0;
}
int get_text(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  return put_text(arg, handle->options.*row.text);
}

int set_ext_text(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  st_vexdb_options_extention *ext = extension_of(handle);
  // Out of memory is reported as a refusal; no error is recorded on the handle.
  if (ext == nullptr) return 1;
  vexdb_set_option_text(&(ext->*row.ext_text), static_cast<const char *>(arg));
  return 0;
}
int set_ext_path(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  st_vexdb_options_extention *ext = extension_of(handle);
  if (ext == nullptr) return 1;
  set_path(&(ext->*row.ext_text), static_cast<const char *>(arg));
  return 0;
}
int get_ext_text(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  // Without an extension the text was never set, which reads back as null.
  return put_text(arg, ext != nullptr ? ext->*row.ext_text : nullptr);
}

int set_ext_flag(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  st_vexdb_options_extention *ext = extension_of(handle);
  if (ext == nullptr) return 1;
  ext->*row.ext_flag = bool_arg(arg) ? 1 : 0;
  return 0;
}
int get_ext_flag(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  return put_bool(arg, ext != nullptr && ext->*row.ext_flag);
}

int set_capability(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  set_flag(&handle->options.client_flag, row.capability, bool_arg(arg));
  return 0;
}
int get_capability(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  // The parameter of put_bool() is a bool, so the masked value becomes true for any bit position,
  // high ones included.
  return put_bool(arg, handle->options.client_flag & row.capability);
}

/* Options with work of their own. */

int set_compress(VEXDB *handle, const CLIENT_OPTION &, const void *) {
  handle->options.compress = 1;
  handle->options.client_flag |= CAP_COMPRESS;
  return 0;
}
int get_compress(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  return put_bool(arg, handle->options.compress);
}

// Writes the same field as VEXDB_OPT_PROTOCOL, so whichever of the two is set last applies.
int set_named_pipe(VEXDB *handle, const CLIENT_OPTION &, const void *) {
  handle->options.protocol = VEXDB_PROTOCOL_PIPE;
  return 0;
}

// Each call appends a command instead of replacing the earlier ones; null adds nothing.
int set_init_command(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  if (arg != nullptr)
    vexdb_options_add_init_command(&handle->options,
                                   static_cast<const char *>(arg));
  return 0;
}

// A null argument asks for local files as a non-zero one does.
int set_local_infile(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  // Unlike the capability rows, this option takes an unsigned int, not a zq_bool, and its getter
  // writes one.
  set_flag(&handle->options.client_flag, CAP_LOCAL_FILES,
           arg == nullptr || uint_arg(arg) != 0);
  return 0;
}
int get_local_infile(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  return put_uint(arg, (handle->options.client_flag & CAP_LOCAL_FILES) ? 1 : 0);
}

// Shared memory is not a transport of this library: accepted, no effect.
int set_nothing(VEXDB *, const CLIENT_OPTION &, const void *) { return 0; }
int get_empty_text(const VEXDB *, const CLIENT_OPTION &, void *arg) {
  return put_text(arg, "");
}

// The option id itself is the stored value and the argument is ignored. Three ids share the field,
// so setting one unsets the others, and the getter is true only for the id set last.
int set_methods(VEXDB *handle, const CLIENT_OPTION &row, const void *) {
  handle->options.methods_to_use = row.option;
  return 0;
}
int get_methods(const VEXDB *handle, const CLIENT_OPTION &row, void *arg) {
  return put_bool(arg, handle->options.methods_to_use == row.option);
}

// The old authentication protocol is not implemented, so turning the guard
// against it off cannot be honoured.
int set_secure_auth(VEXDB *, const CLIENT_OPTION &, const void *arg) {
  // Turning the guard on succeeds without storing anything, because it is permanently on; the
  // getter accordingly answers true for every handle.
  return bool_arg(arg) ? 0 : 1;
}
int get_secure_auth(const VEXDB *, const CLIENT_OPTION &, void *arg) {
  return put_bool(arg, true);
}

int set_report_truncation(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  handle->options.report_data_truncation = bool_arg(arg) ? 1 : 0;
  return 0;
}
int get_report_truncation(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  return put_bool(arg, handle->options.report_data_truncation);
}

int set_reconnect(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  // This flag lives in the handle, not in its options, so vexdb_close_free_options() leaves it as
  // it is.
  handle->reconnect = bool_arg(arg) ? 1 : 0;
  return 0;
}
int get_reconnect(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  return put_bool(arg, handle->reconnect);
}

int set_attributes_reset(VEXDB *handle, const CLIENT_OPTION &, const void *) {
  reset_connection_attributes(handle->options.extension);
  return 0;
}
int set_attribute_delete(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  delete_connection_attribute(handle, static_cast<const char *>(arg));
  return 0;
}

int set_ssl_enforce(VEXDB *handle, const CLIENT_OPTION &, const void *) {
  st_vexdb_options_extention *ext = extension_of(handle);
  if (ext == nullptr) return 1;
  ext->ssl_mode = SSL_MODE_REQUIRED;
  return 0;
}
int get_ssl_enforce(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  // True for each mode that compares greater than SSL_MODE_PREFERRED, however it was set, so
  // VEXDB_OPT_SSL_MODE can change this answer too.
  return put_bool(arg, ext != nullptr && ext->ssl_mode > SSL_MODE_PREFERRED);
}

// With a handle the handle's own limit, without one the process-wide value.
int set_max_allowed_packet(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  // The null check is needed because this row is accepted without a handle.
  if (handle != nullptr)
    handle->options.max_allowed_packet = ulong_arg(arg);
  else
    vexdb_max_allowed_packet = ulong_arg(arg);
  return 0;
}
int get_max_allowed_packet(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  // A new handle starts with 0 here, since cli_make_handle() does not copy the process-wide value
  // into it.
  return put_ulong(arg, handle != nullptr ? handle->options.max_allowed_packet
                                          : vexdb_max_allowed_packet);
}

// Always the process-wide value, handle or not.
int set_net_buffer_length(VEXDB *, const CLIENT_OPTION &, const void *arg) {
  vexdb_net_buffer_length = ulong_arg(arg);
  return 0;
}
int get_net_buffer_length(const VEXDB *, const CLIENT_OPTION &, void *arg) {
  return put_ulong(arg, vexdb_net_buffer_length);
}

// A version list the transport cannot parse is refused, but stays stored.
int set_tls_version(VEXDB *handle, const CLIENT_OPTION &row, const void *arg) {
  // The generic setter stores the text through the row's ext_text field and also creates the
  // extension, so ext cannot be null afterwards.
  if (set_ext_text(handle, row, arg) != 0) return 1;
  st_vexdb_options_extention *ext = handle->options.extension;
  // No version list means no restriction to pass on, so flags left from an earlier list are
  // cleared.
  if (ext->tls_version == nullptr) {
    ext->ssl_ctx_flags = 0;
    return 0;
  }
  ext->ssl_ctx_flags = process_tls_version(ext->tls_version);
  // A result of -1 marks a list that could not be parsed; it stays in ssl_ctx_flags until the
  // option is set again.
  return ext->ssl_ctx_flags == -1 ? 1 : 0;
}

// VERIFY_IDENTITY is the one mode that checks the server's name.
int set_ssl_mode(VEXDB *handle, const CLIENT_OPTION &, const void *arg) {
  st_vexdb_options_extention *ext = extension_of(handle);
  if (ext == nullptr) return 1;
  ext->ssl_mode = uint_arg(arg);
  // Each mode other than VERIFY_IDENTITY clears the bit, even if VEXDB_OPT_SSL_VERIFY_SERVER_CERT
  // had set it before; the call made last decides.
  set_flag(&handle->options.client_flag, CAP_SSL_VERIFY_SERVER_CERT,
           ext->ssl_mode == SSL_MODE_VERIFY_IDENTITY);
  return 0;
}
int get_ssl_mode(const VEXDB *handle, const CLIENT_OPTION &, void *arg) {
  const st_vexdb_options_extention *ext = handle->options.extension;
  return put_uint(arg, ext != nullptr ? ext->ssl_mode : 0);
}

/* Builders, one per kind. */

constexpr CLIENT_OPTION handled(vexdb_option option, option_setter set,
                                option_getter get) {
  // The values are positional, so in this and the other builders they must follow the member order
  // of CLIENT_OPTION.
  return {option, set, get, nullptr, nullptr, nullptr, nullptr, 0, false};
}
constexpr CLIENT_OPTION refused(vexdb_option option) {
  // With both functions null, setting and reading the option return 1.
  return handled(option, nullptr, nullptr);
}
constexpr CLIENT_OPTION process_wide(vexdb_option option, option_setter set,
                                     option_getter get) {
  // The only builder that sets process_wide; functions named in such a row must cope with a null
  // handle.
  return {option, set, get, nullptr, nullptr, nullptr, nullptr, 0, true};
}
constexpr CLIENT_OPTION number(vexdb_option option,
                               unsigned int st_vexdb_options::*field) {
  return {option, set_number, get_number, field, nullptr, nullptr, nullptr, 0, false};
}
// Two ids may name the same field: VEXDB_SET_CLIENT_IP and VEXDB_OPT_BIND both store into ci, so
// setting one replaces the other.
constexpr CLIENT_OPTION text(vexdb_option option, char *st_vexdb_options::*field) {
  return {option, set_text, get_text, nullptr, field, nullptr, nullptr, 0, false};
}
// A file name: a leading ~ is expanded before it is stored.
constexpr CLIENT_OPTION path(vexdb_option option, char *st_vexdb_options::*field) {
  return {option, set_path_text, get_text, nullptr, field, nullptr, nullptr, 0, false};
}
// The setter can be swapped while the text getter stays, as VEXDB_OPT_TLS_VERSION does in order to
// check its list.
constexpr CLIENT_OPTION ext_text(vexdb_option option,
                                 char *st_vexdb_options_extention::*field,
                                 option_setter set = set_ext_text) {
  return {option, set, get_ext_text, nullptr, nullptr, field, nullptr, 0, false};
}
constexpr CLIENT_OPTION ext_path(vexdb_option option,
                                 char *st_vexdb_options_extention::*field) {
  return {option, set_ext_path, get_ext_text, nullptr, nullptr, field, nullptr, 0, false};
}
constexpr CLIENT_OPTION ext_flag(vexdb_option option,
                                 zq_bool st_vexdb_options_extention::*field) {
  return {option, set_ext_flag, get_ext_flag, nullptr, nullptr, nullptr, field, 0, false};
}
// A capability bit requested from the server, switched by a zq_bool.
constexpr CLIENT_OPTION capability(vexdb_option option, unsigned long bit) {
  return {option, set_capability, get_capability, nullptr, nullptr, nullptr, nullptr, bit,
          false};
}

using OPTIONS = st_vexdb_options;
using EXTENSION = st_vexdb_options_extention;

// Indexed by option id (checked below).
constexpr CLIENT_OPTION CLIENT_OPTIONS[] = {
    number(VEXDB_OPT_CONNECT_TIMEOUT, &OPTIONS::connect_timeout),
    handled(VEXDB_OPT_COMPRESS, set_compress, get_compress),
    handled(VEXDB_OPT_NAMED_PIPE, set_named_pipe, nullptr),
    handled(VEXDB_INIT_COMMAND, set_init_command, nullptr),
    text(VEXDB_READ_DEFAULT_FILE, &OPTIONS::zq_cnf_file),
    text(VEXDB_READ_DEFAULT_GROUP, &OPTIONS::zq_cnf_group),
    text(VEXDB_SET_CHARSET_DIR, &OPTIONS::charset_dir),
    text(VEXDB_SET_CHARSET_NAME, &OPTIONS::charset_name),
    handled(VEXDB_OPT_LOCAL_INFILE, set_local_infile, get_local_infile),
    number(VEXDB_OPT_PROTOCOL, &OPTIONS::protocol),
    handled(VEXDB_SHARED_MEMORY_BASE_NAME, set_nothing, get_empty_text),
    number(VEXDB_OPT_READ_TIMEOUT, &OPTIONS::read_timeout),
    number(VEXDB_OPT_WRITE_TIMEOUT, &OPTIONS::write_timeout),
    refused(VEXDB_OPT_USE_RESULT),
    handled(VEXDB_OPT_USE_REMOTE_CONNECTION, set_methods, get_methods),
    handled(VEXDB_OPT_USE_EMBEDDED_CONNECTION, set_methods, get_methods),
    handled(VEXDB_OPT_GUESS_CONNECTION, set_methods, get_methods),
    text(VEXDB_SET_CLIENT_IP, &OPTIONS::ci),
    handled(VEXDB_SECURE_AUTH, set_secure_auth, get_secure_auth),
    handled(VEXDB_REPORT_DATA_TRUNCATION, set_report_truncation, get_report_truncation),
    handled(VEXDB_OPT_RECONNECT, set_reconnect, get_reconnect),
    capability(VEXDB_OPT_SSL_VERIFY_SERVER_CERT, CAP_SSL_VERIFY_SERVER_CERT),
    ext_text(VEXDB_PLUGIN_DIR, &EXTENSION::plugin_dir),
    ext_text(VEXDB_DEFAULT_AUTH, &EXTENSION::default_auth),
    text(VEXDB_OPT_BIND, &OPTIONS::ci),
    path(VEXDB_OPT_SSL_KEY, &OPTIONS::ssl_key),
    path(VEXDB_OPT_SSL_CERT, &OPTIONS::ssl_cert),
    path(VEXDB_OPT_SSL_CA, &OPTIONS::ssl_ca),
    path(VEXDB_OPT_SSL_CAPATH, &OPTIONS::ssl_capath),
    text(VEXDB_OPT_SSL_CIPHER, &OPTIONS::ssl_cipher),
    ext_path(VEXDB_OPT_SSL_CRL, &EXTENSION::ssl_crl),
    ext_path(VEXDB_OPT_SSL_CRLPATH, &EXTENSION::ssl_crlpath),
    handled(VEXDB_OPT_CONNECT_ATTR_RESET, set_attributes_reset, nullptr),
    refused(VEXDB_OPT_CONNECT_ATTR_ADD),  // vexdb_options4() adds attributes
    handled(VEXDB_OPT_CONNECT_ATTR_DELETE, set_attribute_delete, nullptr),
    ext_text(VEXDB_SERVER_PUBLIC_KEY, &EXTENSION::server_public_key_path),
    ext_flag(VEXDB_ENABLE_CLEARTEXT_PLUGIN, &EXTENSION::enable_cleartext_plugin),
    capability(VEXDB_OPT_CAN_HANDLE_EXPIRED_PASSWORDS, CAP_CAN_HANDLE_EXPIRED_PASSWORDS),
    handled(VEXDB_OPT_SSL_ENFORCE, set_ssl_enforce, get_ssl_enforce),
    process_wide(VEXDB_OPT_MAX_ALLOWED_PACKET, set_max_allowed_packet,
                 get_max_allowed_packet),
    process_wide(VEXDB_OPT_NET_BUFFER_LENGTH, set_net_buffer_length,
                 get_net_buffer_length),
    ext_text(VEXDB_OPT_TLS_VERSION, &EXTENSION::tls_version, set_tls_version),
    handled(VEXDB_OPT_SSL_MODE, set_ssl_mode, get_ssl_mode),
    ext_flag(VEXDB_OPT_GET_SERVER_PUBLIC_KEY, &EXTENSION::get_server_public_key),
};

// Evaluated by the compiler, so a misplaced row stops the build and costs nothing at run time.
constexpr bool rows_in_id_order() {
  for (size_t i = 0; i < std::size(CLIENT_OPTIONS); i++)
    if (static_cast<size_t>(CLIENT_OPTIONS[i].option) != i) return false;
  return true;
}
static_assert(rows_in_id_order(), "row i of CLIENT_OPTIONS is option id i");

// The row of option, or null for an unknown id.
const CLIENT_OPTION *find_option(enum vexdb_option option) {
  // Programs may pass a number outside the enum. As a signed int, a negative id is caught before
  // it is compared as an unsigned size.
  const int id = option;
  if (id < 0 || static_cast<size_t>(id) >= std::size(CLIENT_OPTIONS)) return nullptr;
  return &CLIENT_OPTIONS[id];
}

}  // namespace

// Returns 0 when the option was applied and 1 when it is unknown, cannot be set, needs a handle or
// was refused by its setter. The type arg must point to follows from the option's row.
int vexdb_options(VEXDB *handle, enum vexdb_option option, const void *arg) {
  const CLIENT_OPTION *row = find_option(option);
  if (row == nullptr || row->set == nullptr) return 1;
  // Setters of ordinary rows use the handle without checking it, so a null one has to stop here.
  if (handle == nullptr && !row->process_wide) return 1;
  return row->set(handle, *row, arg);
}

int vexdb_options4(VEXDB *handle, enum vexdb_option option, const void *arg1,
                   const void *arg2) {
  // Adding an attribute is the one option with two arguments; other ids are refused without
  // recording an error.
  if (handle == nullptr || option != VEXDB_OPT_CONNECT_ATTR_ADD) return 1;
  return add_connection_attribute(handle, static_cast<const char *>(arg1),
                                  static_cast<const char *>(arg2));
}

int vexdb_get_option(VEXDB *handle, enum vexdb_option option, void *arg) {
  const CLIENT_OPTION *row = find_option(option);
  // Options that can be set but have no getter, such as VEXDB_INIT_COMMAND, are refused here.
  if (arg == nullptr || row == nullptr || row->get == nullptr) return 1;
  if (handle == nullptr && !row->process_wide) return 1;
  return row->get(handle, *row, arg);
}

// Prepares a handle with its defaults, either in the caller's own struct or, for null, in a new
// allocation. Returns null when memory runs out.
VEXDB *cli_make_handle(VEXDB *handle) {
  const bool allocated = handle == nullptr;
  if (allocated) {
    handle = static_cast<VEXDB *>(
        zq_malloc(key_memory_vexdb, sizeof(VEXDB), ZQ_ZERO_FILL));
    if (handle == nullptr) {
      set_vexdb_error(nullptr, CR_OUT_OF_MEMORY, unknown_sqlstate);
      return nullptr;
    }
    // Records that the struct came from zq_malloc(); a struct supplied by the caller keeps 0.
    handle->free_me = 1;
  } else {
    // Wipes the struct without releasing anything, so it must not be a handle that still owns
    // options or a connection.
    memset(static_cast<void *>(handle), 0, sizeof(*handle));
  }
  handle->charset = &zq_charset_latin1;
  strcpy(handle->net.sqlstate, not_error_sqlstate);
  handle->options.client_flag |= CAP_LOCAL_FILES;
  handle->options.methods_to_use = VEXDB_OPT_GUESS_CONNECTION;
  handle->options.report_data_truncation = 1;
  handle->extension = vexdb_extension_init(handle);
  if (handle->extension == nullptr ||
      !ensure_options_extension(&handle->options)) {
    // The caller gets no handle to ask, so the error goes to the process-wide variables.
    set_vexdb_error(nullptr, CR_OUT_OF_MEMORY, unknown_sqlstate);
    vexdb_extension_free(vexdb_extension(handle));
    zq_free(handle->options.extension);
    // Only a struct allocated above is freed; the caller keeps its own.
    if (allocated) zq_free(handle);
    return nullptr;
  }
  handle->reconnect = 0;
  // Has to come after ensure_options_extension(), as the mode lives in the extension.
  handle->options.extension->ssl_mode = SSL_MODE_PREFERRED;
  return handle;
}

zq_bool vexdb_ssl_set(VEXDB *handle, const char *key, const char *cert,
                      const char *ca, const char *capath, const char *cipher) {
  bool refused = false;
  // The compound assignment does not short-circuit, so all five options are applied even when one
  // is refused. A null argument clears its option.
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_KEY, key) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CERT, cert) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CA, ca) != 0;
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CAPATH, capath) != 0;
  // The cipher list is not a file name, so its row stores it without expanding a leading ~.
  refused |= vexdb_options(handle, VEXDB_OPT_SSL_CIPHER, cipher) != 0;
  return refused ? 1 : 0;
}

// Releases what the options own and leaves them empty, ready to be filled again or discarded.
void vexdb_close_free_options(VEXDB *handle) {
  st_vexdb_options *options = &handle->options;
  // Lists the address of each text directly in the options; a new text option must be added here
  // or its copy leaks. Shared fields such as ci appear once, since listing one twice would free it
  // twice.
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
    // The list holds plain pointers, so the command texts are freed first, then the array's
    // buffer, and last the array record from vexdb_options_add_init_command().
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
    // The attribute hash is embedded in the extension, so its records must go before the extension
    // itself.
    reset_connection_attributes(ext);
    zq_free(ext);
  }
  // Clears the freed pointers, so a second call finds nothing to free. The defaults from
  // cli_make_handle() are gone as well, and a later setter that needs the extension creates a new
  // one.
  memset(options, 0, sizeof(*options));
}
