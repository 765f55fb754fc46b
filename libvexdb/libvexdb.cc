/*
  Library set-up and the small public calls that need no connection logic:
  initialisation and shutdown, handle creation, the handle and result
  accessors, and the escaping and hex helpers.
*/
#include <netdb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "vexdb.h"
#include "vexdb_handle.h"
#include "vexdb_plugin.h"
#include "vio.h"
#include "zq_charset.h"
#include "zq_strings.h"
#include "zq_sys.h"

namespace {

// Holds the process-wide start-up state of the client library and the public calls that need only
// a handle, a result or a buffer. vexdb_init runs vexdb_server_init before it makes a handle, so
// the first handle brings up the runtime, the error messages, the plugins and the default
// addresses, and vexdb_server_end takes them down again. Two flags link that pair: one says
// whether there is anything to end, the other who owns the runtime. The accessors read the handle
// or result directly and expect a non-null pointer, while the seek, tell and fetch calls share the
// cursors kept in the result.
bool library_initialised = false;
// Whether the program had initialised the runtime before the library did;
// if so, the runtime is the program's to end.
bool runtime_was_initialised = false;

// The TCP port used when neither the caller nor the options give one: the
// service entry "vexdb/tcp", overridden by VEXDB_TCP_PORT.
unsigned int default_tcp_port() {
  unsigned int port = VEXDB_DEFAULT_PORT;
  // s_port is in network byte order. Without ntohs a little-endian machine would read port 4000
  // (0x0FA0) as 40975 (0xA00F).
  if (const servent *entry = getservbyname("vexdb", "tcp"))
    port = ntohs(static_cast<uint16_t>(entry->s_port));
  // Base 10 is fixed, so "04000" gives 4000 and is not taken as octal.
  if (const char *env = getenv("VEXDB_TCP_PORT"))
    port = static_cast<unsigned int>(strtoul(env, nullptr, 10));
  return port;
}

}  // namespace

int vexdb_server_init(int, char **, char **) {
  // Every further vexdb_init comes through here too, and then only the calling thread is set up.
  if (library_initialised) return zq_thread_init() ? 1 : 0;
  // Must be read before zq_init runs; afterwards the flag could no longer tell whether the program
  // had set the runtime up itself.
  runtime_was_initialised = zq_init_done;
  if (zq_init()) return 1;
  init_client_errs();
  if (vexdb_client_plugin_init()) return 1;
  ssl_start();
  // A port the program has already stored is kept; 0 means that none was chosen.
  if (vexdb_port == 0) vexdb_port = default_tcp_port();
  if (vexdb_unix_port == nullptr) {
    // Only the pointer is stored, so vexdb_unix_port may refer to the environment or to a constant
    // and must not be freed or written through.
    const char *env = getenv("VEXDB_UNIX_PORT");
    vexdb_unix_port = const_cast<char *>(env ? env : VEXDB_DEFAULT_UNIX_ADDR);
  }
  // A server that goes away must show up as a failed write, not kill the
  // program.
  signal(SIGPIPE, SIG_IGN);
  library_initialised = true;
  return 0;
}

void vexdb_server_end(void) {
  if (!library_initialised) return;
  vexdb_client_plugin_deinit();
  finish_client_errs();
  vio_end();
  // When the program owns the runtime, only the character sets and this thread's state are
  // released. Otherwise zq_end releases everything, and the 0 asks for neither of its reports.
  if (runtime_was_initialised) {
    free_charsets();
    zq_thread_end();
  } else {
    zq_end(0);
  }
  // Lets a later vexdb_server_init go through the whole set-up again.
  library_initialised = false;
}

VEXDB *vexdb_init(VEXDB *handle) {
  // The three arguments are ignored by vexdb_server_init, so empty ones are enough.
  if (vexdb_server_init(0, nullptr, nullptr)) return nullptr;
  return cli_make_handle(handle);
}

/* ---- Handle accessors ---- */

const char *vexdb_get_server_info(VEXDB *handle) {
  return handle->server_version;
}
const char *vexdb_get_host_info(VEXDB *handle) { return handle->host_info; }
unsigned int vexdb_get_proto_info(VEXDB *handle) {
  return handle->protocol_version;
}
unsigned long vexdb_thread_id(VEXDB *handle) { return handle->thread_id; }
const char *vexdb_get_client_info(void) { return VEXDB_CLIENT_VERSION_TEXT; }
unsigned long vexdb_get_client_version(void) {
  return VEXDB_CLIENT_VERSION_ID;
}
unsigned int vexdb_thread_safe(void) { return 1; }
zq_bool vexdb_embedded(void) { return 0; }
unsigned int vexdb_field_count(VEXDB *handle) { return handle->field_count; }
uint64_t vexdb_affected_rows(VEXDB *handle) { return handle->affected_rows; }
uint64_t vexdb_insert_id(VEXDB *handle) { return handle->insert_id; }
unsigned int vexdb_warning_count(VEXDB *handle) {
  return handle->warning_count;
}
const char *vexdb_info(VEXDB *handle) { return handle->info; }
zq_bool vexdb_more_results(VEXDB *handle) {
  return (handle->server_status & STATUS_MORE_RESULTS) ? 1 : 0;
}

const char *vexdb_character_set_name(VEXDB *handle) {
  return handle->charset->csname;
}

// Fills info with pointers into the character set, not copies of its texts. The directory is the
// handle's own option when set, else the global charsets_dir.
void vexdb_get_character_set_info(VEXDB *handle, ZQ_CHARSET_INFO *info) {
  const CHARSET_INFO *cs = handle->charset;
  info->number = cs->number;
  info->state = cs->state;
  info->csname = cs->csname;
  info->name = cs->name;
  info->comment = cs->comment;
  info->dir = handle->options.charset_dir ? handle->options.charset_dir
                                          : charsets_dir;
  info->mbminlen = cs->mbminlen;
  info->mbmaxlen = cs->mbmaxlen;
}

/* ---- Result accessors ---- */

uint64_t vexdb_num_rows(VEXDB_RES *res) { return res->row_count; }
unsigned int vexdb_num_fields(VEXDB_RES *res) { return res->field_count; }
zq_bool vexdb_eof(VEXDB_RES *res) { return res->eof; }
// n counts from 0 and is not checked, so it must be below field_count.
VEXDB_FIELD *vexdb_fetch_field_direct(VEXDB_RES *res, unsigned int n) {
  return &res->fields[n];
}
VEXDB_FIELD *vexdb_fetch_fields(VEXDB_RES *res) { return res->fields; }
VEXDB_FIELD_OFFSET vexdb_field_tell(VEXDB_RES *res) {
  return res->current_field;
}
VEXDB_ROW_OFFSET vexdb_row_tell(VEXDB_RES *res) { return res->data_cursor; }

// Steps through the columns: with 3 fields the fourth call returns null and leaves current_field
// at 3.
VEXDB_FIELD *vexdb_fetch_field(VEXDB_RES *res) {
  if (res->current_field >= res->field_count) return nullptr;
  return &res->fields[res->current_field++];
}

VEXDB_FIELD_OFFSET vexdb_field_seek(VEXDB_RES *res, VEXDB_FIELD_OFFSET n) {
  VEXDB_FIELD_OFFSET previous = res->current_field;
  res->current_field = n;
  return previous;
}

// Moves the cursor to a position such as vexdb_row_tell returns, and hands back the old one so
// that the caller can restore it. current_row is cleared because it belonged to the old position.
VEXDB_ROW_OFFSET vexdb_row_seek(VEXDB_RES *res, VEXDB_ROW_OFFSET position) {
  VEXDB_ROW_OFFSET previous = res->data_cursor;
  res->current_row = nullptr;
  res->data_cursor = position;
  return previous;
}

// Walks the row list from its head, so the cost grows with n: 0 is the first row, 2 the third. An
// n at or past the end, or a result without stored rows, leaves the cursor null.
void vexdb_data_seek(VEXDB_RES *res, uint64_t n) {
  VEXDB_ROWS *row = res->data != nullptr ? res->data->data : nullptr;
  for (; row != nullptr && n > 0; n--) row = row->next;
  res->current_row = nullptr;
  res->data_cursor = row;
}

/* ---- Text helpers ---- */

unsigned long vexdb_real_escape_string_quote(VEXDB *handle, char *to,
                                             const char *from,
                                             unsigned long length,
                                             char quote) {
  // Where a backslash is an ordinary character it cannot protect a quote, so these cases go to the
  // routine that is told which quote is in use.
  if (quote == '`' || (handle->server_status & STATUS_NO_BACKSLASH_ESCAPES))
    return escape_quotes_for_vexdb(handle->charset, to, 0, from, length,
                                   quote);
  return escape_string_for_vexdb(handle->charset, to, 0, from, length);
}

unsigned long vexdb_real_escape_string(VEXDB *handle, char *to,
                                       const char *from,
                                       unsigned long length) {
  if (handle->server_status & STATUS_NO_BACKSLASH_ESCAPES) {
    set_vexdb_extended_error(handle, CR_INSECURE_API_ERR, unknown_sqlstate,
                             get_client_errmsg(CR_INSECURE_API_ERR),
                             "vexdb_real_escape_string",
                             "vexdb_real_escape_string_quote");
    // The largest unsigned long marks the error, and nothing has been written to `to`; callers
    // must test for it before using the result as a length.
    return ~0UL;
  }
  return vexdb_real_escape_string_quote(handle, to, from, length, '\'');
}

unsigned long vexdb_escape_string(char *to, const char *from,
                                  unsigned long length) {
  // There is no handle to ask, so the text is taken as latin1, where each byte is one character.
  return escape_string_for_vexdb(&zq_charset_latin1, to, 0, from, length);
}

unsigned long vexdb_hex_string(char *to, const char *from,
                               unsigned long length) {
  return zq_hex_upper(to, from, length);
}
