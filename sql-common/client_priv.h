/*
  Internal interface of the client library: the pieces that the connect,
  authentication, command and result code share but that programs do not
  call.  Everything here works on the records of vexdb.h.
*/
#ifndef VEXDB_CLIENT_PRIV_INCLUDED
#define VEXDB_CLIENT_PRIV_INCLUDED

#include <cstdint>

#include "native_password.h"
#include "vexdb.h"
#include "zq_charset.h"
#include "zq_containers.h"
#include "zq_hash.h"
#include "zq_list.h"
#include "vexdb_pack.h"
#include "vexdb_plugin.h"

// Purpose key of the library's allocations (not instrumented).
constexpr PSI_memory_key key_memory_vexdb = 0;

// Memory blocks of result arenas.
constexpr size_t RESULT_ARENA_BLOCK = 8192;
// affected_rows while no command has counted any.
constexpr uint64_t NO_AFFECTED_ROWS = ~static_cast<uint64_t>(0);
// Largest attribute block a handle may carry.
constexpr size_t CONNECT_ATTRS_MAX_LENGTH = 65536;
// First byte of an EOF packet, and of the OK packet that ends the rows
// under CAP_DEPRECATE_EOF.
constexpr unsigned char END_OF_DATA_MARKER = 0xFE;
// An EOF packet: marker, warnings (2), status (2).
constexpr unsigned long EOF_PACKET_LENGTH = 5;
// Collation number of latin1_swedish_ci, the default client character set.
constexpr unsigned DEFAULT_CLIENT_COLLATION = 8;
#define DEFAULT_CLIENT_CHARSET "latin1"

/* ---- Options extension ---- */

// Options that are set less often; created on first need.  Programs reach
// them only through vexdb_options() and vexdb_get_option().
struct st_vexdb_options_extention {
  char *plugin_dir;
  char *default_auth;
  char *ssl_crl;
  char *ssl_crlpath;
  HASH connection_attributes;  // set up on the first added attribute
  char *server_public_key_path;
  size_t connection_attributes_length;  // encoded size of all attributes
  zq_bool enable_cleartext_plugin;
  zq_bool get_server_public_key;
  char *tls_version;
  long ssl_ctx_flags;     // the TLS transport's parse of tls_version
  unsigned int ssl_mode;  // enum vexdb_ssl_mode; SSL_MODE_PREFERRED by default
};

/* ---- Process-wide state ---- */

// Limits of new NET records (VEXDB_OPT_MAX_ALLOWED_PACKET and
// VEXDB_OPT_NET_BUFFER_LENGTH on a null handle), handed to the packet layer
// when a connection is opened.
extern unsigned long vexdb_max_allowed_packet;
extern unsigned long vexdb_net_buffer_length;

/* ---- Handle extension: session state of the last OK packet ---- */

// One announced session-state entry (a node's data).
struct SESSION_STATE_ENTRY {
  char *str;
  size_t length;
};

struct STATE_INFO {
  LIST *info_list[SESSION_TRACK_END + 1];
  LIST *current[SESSION_TRACK_END + 1];
};

/* ---- Handle extension: queries sent ahead of their replies ---- */

// The replies still to be read for the queries sent with vexdb_send_query,
// oldest first.  Each reply continues the sequence count of its own
// query: a query carried by k packets (plain, or compressed frames) is
// answered from number k on, whatever was sent after it.
struct SENT_QUERIES {
  unsigned char reply_number[VEXDB_MAX_SENT_QUERIES];
  unsigned first;  // slot of the oldest unread reply
  unsigned count;  // replies not yet read
};

struct VEXDB_EXTENSION {
  STATE_INFO state_change;
  SENT_QUERIES sent;
};

inline VEXDB_EXTENSION *vexdb_extension(VEXDB *handle) {
  return static_cast<VEXDB_EXTENSION *>(handle->extension);
}

// Allocates a zeroed extension; null when out of memory.
VEXDB_EXTENSION *vexdb_extension_init(VEXDB *handle);
// Frees the extension and its lists; null is ignored.
void vexdb_extension_free(VEXDB_EXTENSION *ext);
// Empties the six session-state lists.
void free_state_change_info(VEXDB_EXTENSION *ext);
// Appends a copy of one entry to list type (in reverse until finished).
// False when out of memory.
bool add_session_state_entry(VEXDB *handle, int type, const char *data,
                             size_t length);
// Puts every list into arrival order and rewinds its reader.
void finish_session_state_lists(VEXDB *handle);

// Notes the query vexdb_send_query has just written: its reply is read
// after those of the queries sent before it.  REQUIRES: fewer than
// VEXDB_MAX_SENT_QUERIES unread.
void note_sent_query(VEXDB *handle);
// The replies not yet read of queries sent ahead (0 without an extension).
unsigned sent_queries_unread(VEXDB *handle);
// Prepares the connection for reading the reply of the oldest query sent
// ahead: its sequence number, and the error state, info, affected rows
// and session state cleared as its sending cleared them.  Nothing when no
// query is unread.  True, with 2014 recorded, while an earlier result is
// still being read (a pending result set, or more results of a
// multi-statement query).
bool start_sent_reply(VEXDB *handle);
// Forgets every reply still expected: the connection that would have
// carried them is gone.
void forget_sent_queries(VEXDB *handle);

/* ---- Errors and replies ---- */

// Reads one server reply.  Error packets are decoded into the handle; a
// failed read closes the connection and records 2013 or 2020.  With
// parse_ok an OK packet is decoded into the handle.  *is_data_packet (if
// given) tells a row from an end-of-data packet.  Returns the length, or
// NET_PACKET_ERROR.
unsigned long cli_safe_read_with_ok(VEXDB *handle, bool parse_ok,
                                    bool *is_data_packet);
unsigned long cli_safe_read(VEXDB *handle, bool *is_data_packet);

// Replaces a lost-connection error by 2055's text naming the stage.
void set_lost_connection_stage(VEXDB *handle, const char *stage);

/* ---- Commands ---- */

extern const st_vexdb_methods client_methods;

zq_bool cli_advanced_command(VEXDB *handle, enum enum_server_command command,
                             const unsigned char *header, size_t header_length,
                             const unsigned char *arg, size_t arg_length,
                             zq_bool skip_check, void *stmt);

// A command through the handle's operation table; 2014 without one.
zq_bool simple_command(VEXDB *handle, enum enum_server_command command,
                       const unsigned char *arg, size_t length,
                       zq_bool skip_check);

/* ---- Results ---- */

zq_bool cli_read_query_result(VEXDB *handle);
VEXDB_DATA *cli_read_rows(VEXDB *handle, VEXDB_FIELD *fields,
                          unsigned int columns);
VEXDB_RES *cli_use_result(VEXDB *handle);
void cli_fetch_lengths(unsigned long *to, VEXDB_ROW column,
                       unsigned int field_count);
void cli_flush_use_result(VEXDB *handle, zq_bool flush_all_results);
VEXDB_FIELD *cli_list_fields(VEXDB *handle);
const char *cli_read_statistics(VEXDB *handle);
int cli_read_change_user_result(VEXDB *handle);
void free_rows(VEXDB_DATA *cur);

// Decodes the OK packet of length bytes at net.read_pos into the handle.
// Returns true, with 2027 (or 2008) recorded, when a length in it runs past
// the packet; what was decoded before stays.
zq_bool read_ok_ex(VEXDB *handle, unsigned long length);
// Takes the counters of the packet of length bytes at net.read_pos that
// ended the rows: an OK packet under CAP_DEPRECATE_EOF, else an EOF packet.
// True when it is a malformed OK packet (error recorded).
bool read_end_of_rows(VEXDB *handle, unsigned long length);
// Reads the packet of the next row off the wire, undecoded: 0 with
// *packet at it in the receive buffer and *length its length, 1 at the end
// of the rows (the end packet taken), -1 on error (recorded).
int read_row_packet(VEXDB *handle, unsigned char **packet, unsigned long *length);
// Decodes the row packet of `length` bytes at pos, in place, into
// row/lengths (columns + 1 and columns entries), writing a NUL behind each
// value (the last one at pos + length).  Returns 0 or the client error
// number of a malformed row.  REQUIRES: columns > 0.
unsigned int unpack_row(unsigned char *pos, unsigned long length, unsigned int columns,
                        VEXDB_ROW row, unsigned long *lengths);
// Reads one row off the wire into row/lengths (columns + 1 and columns
// entries).  REQUIRES: columns > 0.  0 row, 1 end, -1 error.
int read_one_row(VEXDB *handle, unsigned int columns, VEXDB_ROW row,
                 unsigned long *lengths);
// Values of a column definition: 7 in the long layout (CAP_PROTOCOL_41),
// else 5, and one more with a default value (field listings).
unsigned int column_definition_values(unsigned long server_capabilities,
                                      bool default_value);
// Reads count column definitions of columns values each into alloc.
VEXDB_FIELD *cli_read_metadata_ex(VEXDB *handle, MEM_ROOT *alloc,
                                  unsigned long count, unsigned int columns);
VEXDB_FIELD *cli_read_metadata(VEXDB *handle, unsigned long count,
                               unsigned int columns);
// Reads the column definitions of a result set of count columns into the
// handle, which then waits for vexdb_store_result()/vexdb_use_result().
// True on failure (error recorded, the definitions read so far released).
zq_bool cli_read_result_metadata(VEXDB *handle, uint64_t count);
// Decodes one column definition row.  Returns true with 2027 on a bad row.
zq_bool unpack_field(VEXDB *handle, MEM_ROOT *alloc, bool default_value,
                     unsigned long server_capabilities, VEXDB_ROWS *row,
                     VEXDB_FIELD *field);
VEXDB_FIELD *unpack_fields(VEXDB *handle, VEXDB_ROWS *data, MEM_ROOT *alloc,
                           unsigned int fields, bool default_value,
                           unsigned long server_capabilities);
// A zeroed result with room for the lengths of the handle's field_count
// columns; null with 2008 recorded.
VEXDB_RES *cli_new_result(VEXDB *handle);
// Moves the pending metadata and its arena from the handle to res.
void cli_take_metadata(VEXDB *handle, VEXDB_RES *res);
// Replaces an owned option text by a copy of value (null clears it).
void vexdb_set_option_text(char **field, const char *value);
// Frees the metadata of the previous result and resets the counters.
void free_old_query(VEXDB *handle);
// Reads packets up to the end of the current result.  Returns true when a
// read failed.
bool flush_one_result(VEXDB *handle);

/* ---- Connection ---- */

// Closes the transport and ends the NET; errno is kept as it was.
void end_server(VEXDB *handle);
int vexdb_init_character_set(VEXDB *handle);
// Sends the handshake reply carrying data as the authentication response.
int send_client_reply_packet(struct VCPVIO_EXT *vpvio,
                             const unsigned char *data, int data_len);
// Writes the connection attributes at buf; returns the position after them.
unsigned char *send_client_connect_attrs(VEXDB *handle, unsigned char *buf);
// The operating-system user name, cut to USERNAME_CHAR_LENGTH characters,
// into name (USERNAME_CHAR_LENGTH + 1 bytes).
void read_user_name(char *name);
// Frees every option of the handle and zero-fills the options record.
void vexdb_close_free_options(VEXDB *handle);
// Frees the connection facts (host, user, password, db, extension).
void vexdb_close_free(VEXDB *handle);
// Appends a copy of command to the init commands.  True when out of memory.
bool vexdb_options_add_init_command(st_vexdb_options *options,
                                    const char *command);
// Creates the options extension when missing; false when out of memory.
bool ensure_options_extension(st_vexdb_options *options);
// Deletes a connection attribute by name (no effect when absent).
void delete_connection_attribute(VEXDB *handle, const char *name);

/* ---- Authentication ---- */

// The framework's side of the plugin packet interface; the three
// operations come first so that it can be handed out as st_plugin_vio.
struct VCPVIO_EXT {
  int (*read_packet)(st_plugin_vio *vio, unsigned char **buf);
  int (*write_packet)(st_plugin_vio *vio, const unsigned char *data,
                      int length);
  void (*info)(st_plugin_vio *vio, st_plugin_vio_info *info);
  VEXDB *vexdb;
  st_vexdb_client_plugin_AUTHENTICATION *plugin;
  const char *db;
  struct {
    unsigned char *pkt;
    unsigned int pkt_len;
  } cached_server_reply;
  int packets_read, packets_written;
  int vexdb_change_user;
  int last_read_packet_len;
};

// Runs the authentication exchange.  data/data_len is the greeting's
// challenge, data_plugin the plugin the server named for it (null for a
// change of user), db the database for the reply.  0 when authenticated.
int run_plugin_auth(VEXDB *handle, char *data, unsigned int data_len,
                    const char *data_plugin, const char *db);
int client_vpvio_read_packet(st_plugin_vio *vio, unsigned char **buf);
int client_vpvio_write_packet(st_plugin_vio *vio, const unsigned char *data,
                              int length);
void client_vpvio_info(st_plugin_vio *vio, st_plugin_vio_info *info);
void vpvio_info(Vio *vio, st_plugin_vio_info *info);

int native_password_auth_client(st_plugin_vio *vio, VEXDB *handle);
int clear_password_auth_client(st_plugin_vio *vio, VEXDB *handle);

// The built-in authentication plugins.
extern st_vexdb_client_plugin_AUTHENTICATION native_password_client_plugin;
extern st_vexdb_client_plugin_AUTHENTICATION clear_password_client_plugin;

#endif  // VEXDB_CLIENT_PRIV_INCLUDED
