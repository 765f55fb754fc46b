/*
  The public interface of the VexDB client library.

  A program creates a connection handle (VEXDB) with vexdb_init(), sets its
  options with vexdb_options(), connects with vexdb_real_connect(), sends
  statements with vexdb_query()/vexdb_real_query() and reads their results
  either all at once (vexdb_store_result) or row by row (vexdb_use_result),
  and finally closes the handle with vexdb_close().

  Conventions every function follows:
  - Functions returning int or zq_bool return 0/false on success and non-zero
    on failure; functions returning a pointer return null on failure.
  - Every failure is recorded on the handle: vexdb_errno(), vexdb_error() and
    vexdb_sqlstate() read it back.  The library never prints.
  - A handle and its results are used by one thread at a time.

  The first member of VEXDB is the packet layer's NET record, which also holds
  the handle's error state (last_errno, last_error, sqlstate).
*/
#ifndef VEXDB_INCLUDED
#define VEXDB_INCLUDED

#include <cstdint>
#include <cstring>

#include "native_password.h"
#include "vexdb_com.h"
#include "vexdb_errmsg.h"
#include "vexdb_net.h"
#include "zq_alloc.h"
#include "zq_global.h"

// Records of the runtime that the handle only points at.
struct CHARSET_INFO;
struct DYNAMIC_ARRAY;
struct LIST;

/* ---------------------------------------------------------------------- */
/* Version of the library                                                  */

#define VEXDB_CLIENT_VERSION_TEXT "5.7.32"
#define VEXDB_CLIENT_VERSION_ID 50732UL
#define VEXDB_PROTOCOL_VERSION 10
#define VEXDB_DEFAULT_PORT 3306
#define VEXDB_DEFAULT_UNIX_ADDR "/tmp/vexdb.sock"

// Longest user name, database name and plugin name sent in the handshake.
#define USERNAME_CHAR_LENGTH 96
#define NAME_CHAR_LEN 64
#define NAME_LEN (NAME_CHAR_LEN * 3)

/* ---------------------------------------------------------------------- */
/* Capability flags (client_flag, server_capabilities)                    */

#define CAP_LONG_PASSWORD 0x00000001UL
#define CAP_FOUND_ROWS 0x00000002UL
#define CAP_LONG_FLAG 0x00000004UL
#define CAP_CONNECT_WITH_DB 0x00000008UL
#define CAP_NO_SCHEMA 0x00000010UL
#define CAP_COMPRESS 0x00000020UL
#define CAP_ODBC 0x00000040UL
#define CAP_LOCAL_FILES 0x00000080UL
#define CAP_IGNORE_SPACE 0x00000100UL
#define CAP_PROTOCOL_41 0x00000200UL
#define CAP_INTERACTIVE 0x00000400UL
#define CAP_SSL 0x00000800UL
#define CAP_IGNORE_SIGPIPE 0x00001000UL
#define CAP_TRANSACTIONS 0x00002000UL
#define CAP_RESERVED 0x00004000UL
#define CAP_SECURE_CONNECTION 0x00008000UL
#define CAP_MULTI_STATEMENTS 0x00010000UL
#define CAP_MULTI_RESULTS 0x00020000UL
#define CAP_PS_MULTI_RESULTS 0x00040000UL
#define CAP_PLUGIN_AUTH 0x00080000UL
#define CAP_CONNECT_ATTRS 0x00100000UL
#define CAP_PLUGIN_AUTH_LENENC_DATA 0x00200000UL
#define CAP_CAN_HANDLE_EXPIRED_PASSWORDS 0x00400000UL
#define CAP_SESSION_TRACK 0x00800000UL
#define CAP_DEPRECATE_EOF 0x01000000UL
#define CAP_SSL_VERIFY_SERVER_CERT 0x40000000UL
#define CAP_REMEMBER_OPTIONS 0x80000000UL

// Requested on every connection (the server may lack some of them).
#define CAP_ALWAYS_REQUESTED                                                  \
  (CAP_LONG_PASSWORD | CAP_LONG_FLAG | CAP_PROTOCOL_41 | CAP_TRANSACTIONS |   \
   CAP_SECURE_CONNECTION | CAP_MULTI_RESULTS | CAP_PS_MULTI_RESULTS |          \
   CAP_PLUGIN_AUTH | CAP_CONNECT_ATTRS | CAP_PLUGIN_AUTH_LENENC_DATA |         \
   CAP_SESSION_TRACK | CAP_DEPRECATE_EOF)

/* ---------------------------------------------------------------------- */
/* Server status bits (server_status)                                     */

#define STATUS_IN_TRANS 0x0001U
#define STATUS_AUTOCOMMIT 0x0002U
#define STATUS_MORE_RESULTS 0x0008U
#define STATUS_NO_BACKSLASH_ESCAPES 0x0200U
#define STATUS_SESSION_STATE_CHANGED 0x4000U

/* ---------------------------------------------------------------------- */
/* Columns                                                                 */

enum enum_field_types {
  VEXDB_TYPE_DECIMAL = 0,
  VEXDB_TYPE_TINY = 1,
  VEXDB_TYPE_SHORT = 2,
  VEXDB_TYPE_LONG = 3,
  VEXDB_TYPE_FLOAT = 4,
  VEXDB_TYPE_DOUBLE = 5,
  VEXDB_TYPE_NULL = 6,
  VEXDB_TYPE_TIMESTAMP = 7,
  VEXDB_TYPE_LONGLONG = 8,
  VEXDB_TYPE_INT24 = 9,
  VEXDB_TYPE_DATE = 10,
  VEXDB_TYPE_TIME = 11,
  VEXDB_TYPE_DATETIME = 12,
  VEXDB_TYPE_YEAR = 13,
  VEXDB_TYPE_NEWDATE = 14,
  VEXDB_TYPE_VARCHAR = 15,
  VEXDB_TYPE_BIT = 16,
  VEXDB_TYPE_TIMESTAMP2 = 17,
  VEXDB_TYPE_DATETIME2 = 18,
  VEXDB_TYPE_TIME2 = 19,
  VEXDB_TYPE_JSON = 245,
  VEXDB_TYPE_NEWDECIMAL = 246,
  VEXDB_TYPE_ENUM = 247,
  VEXDB_TYPE_SET = 248,
  VEXDB_TYPE_TINY_BLOB = 249,
  VEXDB_TYPE_MEDIUM_BLOB = 250,
  VEXDB_TYPE_LONG_BLOB = 251,
  VEXDB_TYPE_BLOB = 252,
  VEXDB_TYPE_VAR_STRING = 253,
  VEXDB_TYPE_STRING = 254,
  VEXDB_TYPE_GEOMETRY = 255
};

// Set by the client in VEXDB_FIELD::flags for the numeric column types.
#define FIELD_IS_NUMERIC 0x8000U
// Collation number of the binary character set.
#define BINARY_CHARSET_NUMBER 63

// Metadata of one result column.  All texts are NUL-terminated copies owned
// by the result (or, while a result is pending, by the handle).
struct VEXDB_FIELD {
  char *name;       // column name or alias
  char *org_name;   // original column name (null with the old protocol)
  char *table;      // table name or alias
  char *org_table;  // original table name
  char *db;         // database ("" with the old protocol)
  char *catalog;    // catalog ("" with the old protocol)
  char *def;        // default value: only from vexdb_list_fields(), else null
  unsigned long length;      // declared display length
  unsigned long max_length;  // longest value of a stored result, else 0
  unsigned int name_length;
  unsigned int org_name_length;
  unsigned int table_length;
  unsigned int org_table_length;
  unsigned int db_length;
  unsigned int catalog_length;
  unsigned int def_length;
  unsigned int flags;     // server's column flags plus FIELD_IS_NUMERIC
  unsigned int decimals;  // number of decimals
  unsigned int charsetnr; // collation number (63 = binary)
  enum enum_field_types type;
  void *extension;
};

// One row: an array of value pointers, null for SQL NULL.  Every value is
// followed by a NUL byte but may contain NUL bytes itself: take lengths from
// vexdb_fetch_lengths().
typedef char **VEXDB_ROW;
typedef unsigned int VEXDB_FIELD_OFFSET;

// A stored row.  data has one slot more than there are columns; it points
// just past the last value.
struct VEXDB_ROWS {
  VEXDB_ROWS *next;
  VEXDB_ROW data;
  unsigned long length;
};
typedef VEXDB_ROWS *VEXDB_ROW_OFFSET;

// All rows of a stored result, in one arena.
struct VEXDB_DATA {
  VEXDB_ROWS *data;
  void *embedded_info;
  MEM_ROOT alloc;
  uint64_t rows;
  unsigned int fields;
  void *extension;
};

/* ---------------------------------------------------------------------- */
/* Options                                                                 */

// A fixed underlying type, so that any number a caller passes is a valid
// value (unknown ids are refused, not undefined).
enum vexdb_option : int {
  VEXDB_OPT_CONNECT_TIMEOUT = 0,
  VEXDB_OPT_COMPRESS = 1,
  VEXDB_OPT_NAMED_PIPE = 2,
  VEXDB_INIT_COMMAND = 3,
  VEXDB_READ_DEFAULT_FILE = 4,
  VEXDB_READ_DEFAULT_GROUP = 5,
  VEXDB_SET_CHARSET_DIR = 6,
  VEXDB_SET_CHARSET_NAME = 7,
  VEXDB_OPT_LOCAL_INFILE = 8,
  VEXDB_OPT_PROTOCOL = 9,
  VEXDB_SHARED_MEMORY_BASE_NAME = 10,
  VEXDB_OPT_READ_TIMEOUT = 11,
  VEXDB_OPT_WRITE_TIMEOUT = 12,
  VEXDB_OPT_USE_RESULT = 13,
  VEXDB_OPT_USE_REMOTE_CONNECTION = 14,
  VEXDB_OPT_USE_EMBEDDED_CONNECTION = 15,
  VEXDB_OPT_GUESS_CONNECTION = 16,
  VEXDB_SET_CLIENT_IP = 17,
  VEXDB_SECURE_AUTH = 18,
  VEXDB_REPORT_DATA_TRUNCATION = 19,
  VEXDB_OPT_RECONNECT = 20,
  VEXDB_OPT_SSL_VERIFY_SERVER_CERT = 21,
  VEXDB_PLUGIN_DIR = 22,
  VEXDB_DEFAULT_AUTH = 23,
  VEXDB_OPT_BIND = 24,
  VEXDB_OPT_SSL_KEY = 25,
  VEXDB_OPT_SSL_CERT = 26,
  VEXDB_OPT_SSL_CA = 27,
  VEXDB_OPT_SSL_CAPATH = 28,
  VEXDB_OPT_SSL_CIPHER = 29,
  VEXDB_OPT_SSL_CRL = 30,
  VEXDB_OPT_SSL_CRLPATH = 31,
  VEXDB_OPT_CONNECT_ATTR_RESET = 32,
  VEXDB_OPT_CONNECT_ATTR_ADD = 33,
  VEXDB_OPT_CONNECT_ATTR_DELETE = 34,
  VEXDB_SERVER_PUBLIC_KEY = 35,
  VEXDB_ENABLE_CLEARTEXT_PLUGIN = 36,
  VEXDB_OPT_CAN_HANDLE_EXPIRED_PASSWORDS = 37,
  VEXDB_OPT_SSL_ENFORCE = 38,
  VEXDB_OPT_MAX_ALLOWED_PACKET = 39,
  VEXDB_OPT_NET_BUFFER_LENGTH = 40,
  VEXDB_OPT_TLS_VERSION = 41,
  VEXDB_OPT_SSL_MODE = 42,
  VEXDB_OPT_GET_SERVER_PUBLIC_KEY = 43
};

// Values of VEXDB_OPT_PROTOCOL.
enum vexdb_protocol_type {
  VEXDB_PROTOCOL_DEFAULT = 0,
  VEXDB_PROTOCOL_TCP = 1,
  VEXDB_PROTOCOL_SOCKET = 2,
  VEXDB_PROTOCOL_PIPE = 3,
  VEXDB_PROTOCOL_MEMORY = 4
};

// Values of VEXDB_OPT_SSL_MODE.
enum vexdb_ssl_mode {
  SSL_MODE_DISABLED = 1,
  SSL_MODE_PREFERRED = 2,
  SSL_MODE_REQUIRED = 3,
  SSL_MODE_VERIFY_CA = 4,
  SSL_MODE_VERIFY_IDENTITY = 5
};

// Options that are set less often, created on first need; the library's
// own (client_priv.h).
struct st_vexdb_options_extention;

// The connection options of a handle.  Texts are owned copies; vexdb_close()
// frees them.
struct st_vexdb_options {
  unsigned int connect_timeout, read_timeout, write_timeout;  // 0 = not set
  unsigned int port;                                          // 0 = not set
  unsigned int protocol;      // enum vexdb_protocol_type
  unsigned long client_flag;  // CAP_* bits requested by options
  char *host, *user, *password, *unix_socket, *db;
  DYNAMIC_ARRAY *init_commands;  // of char*, statements run after connecting
  char *zq_cnf_file, *zq_cnf_group;  // option file and group read at connect
  char *charset_dir, *charset_name;
  char *ssl_key, *ssl_cert, *ssl_ca, *ssl_capath, *ssl_cipher;
  unsigned long max_allowed_packet;  // 0 = the process-wide value
  zq_bool compress;
  enum vexdb_option methods_to_use;
  char *ci;  // bind address of the client side of TCP connections
  zq_bool report_data_truncation;
  // Handler for server requests to send a local file.
  int (*local_infile_init)(void **, const char *, void *);
  int (*local_infile_read)(void *, char *, unsigned int);
  void (*local_infile_end)(void *);
  int (*local_infile_error)(void *, char *, unsigned int);
  void *local_infile_userdata;
  st_vexdb_options_extention *extension;
};

/* ---------------------------------------------------------------------- */
/* Handle and result                                                       */

enum vexdb_status {
  VEXDB_STATUS_READY = 0,
  VEXDB_STATUS_GET_RESULT = 1,
  VEXDB_STATUS_USE_RESULT = 2,
  VEXDB_STATUS_STATEMENT_GET_RESULT = 3
};

// Kinds of session state a server may announce in an OK packet.
enum enum_session_state_type : int {
  SESSION_TRACK_SYSTEM_VARIABLES = 0,
  SESSION_TRACK_SCHEMA = 1,
  SESSION_TRACK_STATE_CHANGE = 2,
  SESSION_TRACK_GTIDS = 3,
  SESSION_TRACK_TRANSACTION_CHARACTERISTICS = 4,
  SESSION_TRACK_TRANSACTION_STATE = 5
};
#define SESSION_TRACK_BEGIN SESSION_TRACK_SYSTEM_VARIABLES
#define SESSION_TRACK_END SESSION_TRACK_TRANSACTION_STATE

struct VEXDB;
struct VEXDB_RES;
struct st_vexdb_methods;

// The connection handle.  Pointers are owned by the handle unless noted.
struct VEXDB {
  NET net;             // packet layer and error state; must stay first
  void *connector_fd;  // TLS connector context, null without TLS
  // host, host_info, unix_socket and server_version share one allocation.
  char *host, *user, *passwd, *unix_socket, *server_version, *host_info;
  char *info;  // not owned: info text of the last OK packet
  char *db;    // current default database
  const CHARSET_INFO *charset;  // not owned: connection character set
  VEXDB_FIELD *fields;          // metadata of the pending result
  MEM_ROOT field_alloc;         // arena of fields
  uint64_t affected_rows;
  uint64_t insert_id;
  uint64_t extra_info;
  unsigned long thread_id;
  unsigned long packet_length;  // length of the last reply read by a command
  unsigned int port;
  unsigned long client_flag;          // CAP_* bits used on this connection
  unsigned long server_capabilities;  // CAP_* bits announced by the server
  unsigned int protocol_version;
  unsigned int field_count;
  unsigned int server_status;
  unsigned int server_language;
  unsigned int warning_count;
  st_vexdb_options options;
  enum vexdb_status status;
  zq_bool free_me;    // allocated by vexdb_init, freed by vexdb_close
  zq_bool reconnect;  // reconnect when a command finds the connection gone
  char scramble[SCRAMBLE_LENGTH + 1];  // the challenge, NUL-terminated
  LIST *stmts;
  const st_vexdb_methods *methods;  // null until connected
  zq_bool *unbuffered_fetch_owner;  // cancel flag of the row-by-row result
  char *info_buffer;
  void *extension;  // session state and library-private data
};

// A result set.  A stored result (vexdb_store_result) owns its rows; a
// row-by-row result (vexdb_use_result) borrows the connection until its last
// row is read or it is freed, and each row lives only until the next fetch.
struct VEXDB_RES {
  uint64_t row_count;    // rows stored, or fetched so far
  VEXDB_FIELD *fields;
  VEXDB_DATA *data;      // null for a row-by-row result
  VEXDB_ROWS *data_cursor;
  unsigned long *lengths;  // field_count entries, right behind the record
  VEXDB *handle;           // row-by-row result while it is being read
  const st_vexdb_methods *methods;
  VEXDB_ROW row;           // row-by-row: pointers of the current row
  VEXDB_ROW current_row;
  MEM_ROOT field_alloc;    // owns fields
  unsigned int field_count, current_field;
  zq_bool eof;             // no more rows will be read from the wire
  zq_bool unbuffered_fetch_cancelled;
  void *extension;
};

// Operation table of a connection; every command goes through it.
struct st_vexdb_methods {
  zq_bool (*read_query_result)(VEXDB *handle);
  zq_bool (*advanced_command)(VEXDB *handle, enum enum_server_command command,
                              const unsigned char *header,
                              size_t header_length, const unsigned char *arg,
                              size_t arg_length, zq_bool skip_check,
                              void *stmt);
  VEXDB_DATA *(*read_rows)(VEXDB *handle, VEXDB_FIELD *fields,
                           unsigned int columns);
  VEXDB_RES *(*use_result)(VEXDB *handle);
  void (*fetch_lengths)(unsigned long *to, VEXDB_ROW column,
                        unsigned int field_count);
  void (*flush_use_result)(VEXDB *handle, zq_bool flush_all_results);
  int (*read_change_user_result)(VEXDB *handle);
  VEXDB_FIELD *(*list_fields)(VEXDB *handle);
  zq_bool (*read_prepare_result)(VEXDB *handle, void *stmt);
  int (*stmt_execute)(void *stmt);
  int (*read_binary_rows)(void *stmt);
  int (*unbuffered_fetch)(VEXDB *handle, char **row);
  void (*free_embedded_thd)(VEXDB *handle);
  const char *(*read_statistics)(VEXDB *handle);
  zq_bool (*next_result)(VEXDB *handle);
  int (*read_rows_from_cursor)(void *stmt);
  void (*free_rows)(VEXDB_DATA *cur);
};

// Character-set facts of a connection (vexdb_get_character_set_info).
struct ZQ_CHARSET_INFO {
  unsigned int number;
  unsigned int state;
  const char *csname;
  const char *name;
  const char *comment;
  const char *dir;
  unsigned int mbminlen;
  unsigned int mbmaxlen;
};

/* ---------------------------------------------------------------------- */
/* Process-wide state                                                      */

extern unsigned int vexdb_port;    // default TCP port
extern char *vexdb_unix_port;      // default local socket path
// Error of a failure that happened without a handle.
extern unsigned int vexdb_server_last_errno;
extern char vexdb_server_last_error[VEXDB_ERRMSG_SIZE];

/* ---------------------------------------------------------------------- */
/* Library, handle and options                                             */

// Initialises the library once per process (later calls initialise only the
// calling thread).  The arguments are not used.  Returns 0 on success.
int vexdb_server_init(int argc, char **argv, char **groups);
// Releases what vexdb_server_init() set up.
void vexdb_server_end(void);
#define vexdb_library_init vexdb_server_init
#define vexdb_library_end vexdb_server_end

// Prepares a handle with default options: the given one (zero-filled) or a
// newly allocated one that vexdb_close() frees.  Null when out of memory
// (error 2008 recorded without a handle).
VEXDB *vexdb_init(VEXDB *handle);

// Sets one option.  Returns 0 when applied, 1 when refused.  Only
// VEXDB_OPT_MAX_ALLOWED_PACKET and VEXDB_OPT_NET_BUFFER_LENGTH accept a null
// handle (they then set the process-wide defaults).
int vexdb_options(VEXDB *handle, enum vexdb_option option, const void *arg);
// Two-argument options; only VEXDB_OPT_CONNECT_ATTR_ADD (name, value).
// Returns 0 when added, 1 with error 2034, 2008 or 2060 recorded.
int vexdb_options4(VEXDB *handle, enum vexdb_option option, const void *arg1,
                   const void *arg2);
// Writes the current value of an option to *arg (a pointer of the type the
// setter takes: unsigned int, unsigned long, zq_bool or const char*).
// Returns 0, or 1 for options that cannot be read and for a null arg.
int vexdb_get_option(VEXDB *handle, enum vexdb_option option, void *arg);
// Sets the five TLS texts (key, cert, ca, capath, cipher; null clears).
// Returns true if any of them was refused.
zq_bool vexdb_ssl_set(VEXDB *handle, const char *key, const char *cert,
                      const char *ca, const char *capath, const char *cipher);
// Reads the library's own options from option files: the groups "client" and
// group (if given), from filename and the standard files.
void vexdb_read_default_options(st_vexdb_options *options,
                                const char *filename, const char *group);

// Reads a password from the terminal without echo ("Enter password: " when
// prompt is null).  Returns a heap copy of at most 79 characters that the
// caller frees with zq_free(); the process exits when out of memory.
char *get_tty_password(const char *prompt);

/* ---------------------------------------------------------------------- */
/* Errors                                                                  */

// Error number of the last failure on the handle (0 = none); for a null
// handle, of the last failure without a handle.
unsigned int vexdb_errno(VEXDB *handle);
// Message of the last failure ("" = none).  Valid until the next command.
const char *vexdb_error(VEXDB *handle);
// SQLSTATE of the last failure; "08001" for a null handle.
const char *vexdb_sqlstate(VEXDB *handle);
// Clears the error state of a NET: number 0, empty text, SQLSTATE "00000".
void net_clear_error(NET *net);

/* ---------------------------------------------------------------------- */
/* Connection                                                              */

// Connects and authenticates.  Null arguments are taken from the options
// (and passwd from the environment variable VEXDB_PWD).  Returns the handle,
// or null with the error recorded on it.
VEXDB *vexdb_real_connect(VEXDB *handle, const char *host, const char *user,
                          const char *passwd, const char *db,
                          unsigned int port, const char *unix_socket,
                          unsigned long client_flag);
// Sends COM_QUIT (when connected), ends the connection and frees everything
// the handle owns, and the handle itself when vexdb_init allocated it.
// A null handle is ignored.
void vexdb_close(VEXDB *handle);
// Changes the default database.  Returns 0 on success.
int vexdb_select_db(VEXDB *handle, const char *db);
// Re-establishes a lost connection when the reconnect option is on and no
// transaction was open.  Returns true on failure.
zq_bool vexdb_reconnect(VEXDB *handle);
// Changes the connection character set (SET NAMES when connected).  Returns
// 0 or the error number.
int vexdb_set_character_set(VEXDB *handle, const char *csname);

const char *vexdb_get_server_info(VEXDB *handle);
const char *vexdb_get_host_info(VEXDB *handle);
unsigned int vexdb_get_proto_info(VEXDB *handle);
unsigned long vexdb_thread_id(VEXDB *handle);
const char *vexdb_character_set_name(VEXDB *handle);
void vexdb_get_character_set_info(VEXDB *handle, ZQ_CHARSET_INFO *info);
const char *vexdb_get_client_info(void);
unsigned long vexdb_get_client_version(void);
// Name of the TLS cipher in use, null without TLS.
const char *vexdb_get_ssl_cipher(VEXDB *handle);
unsigned int vexdb_thread_safe(void);
zq_bool vexdb_embedded(void);
// Server version as major*10000 + minor*100 + patch; 0 with error 2014 when
// the handle has no server version.
unsigned long vexdb_get_server_version(VEXDB *handle);

/* ---------------------------------------------------------------------- */
/* Statements and results                                                  */

// Statements may be sent ahead of the replies of those before them: each
// vexdb_send_query() writes its statement at once (its own packets, and its
// own compressed frame on a compressed connection), and each
// vexdb_read_query_result() reads the first reply of the oldest statement
// whose reply has not been read.  The server runs them in the order sent,
// one after the other, whatever the replies of the earlier ones: a
// statement sent behind one that fails runs all the same.  Before the next
// reply is read, the result of the one before must be read or freed (and
// every further result of a multi-statement query read), else 2014.  The
// unread replies wait in the server's and the client's socket buffers:
// keep them small (the server stops reading statements while it cannot
// send), or read them before sending more.  While replies are unread, only
// vexdb_send_query() (up to VEXDB_MAX_SENT_QUERIES unread) and
// vexdb_close() may use the connection; any other command fails with 2014.
// A lost connection loses the replies not yet read: each read then fails
// with 2013.
constexpr unsigned VEXDB_MAX_SENT_QUERIES = 64;

// Sends a statement without reading the reply.  Returns 0 on success; 1
// with 2014 recorded (nothing sent) when VEXDB_MAX_SENT_QUERIES replies are
// unread, or with the error of the write: with replies unread 2006 (they
// can still be read, a failed read ends the connection), with none unread
// after the reconnect any command tries.
int vexdb_send_query(VEXDB *handle, const char *query, unsigned long length);
// vexdb_send_query() of count statements, in order, with one write where
// the connection allows (plain framing, no reconnect): each is a command
// of its own all the same, and its reply is read with
// vexdb_read_query_result().  Returns the number of statements sent, whose
// replies are to be read: count, or fewer with the error of the first one
// not sent recorded.  A write that fails once all are framed leaves them
// sent, with 2006 recorded: the reads of their replies fail as the
// connection does.
int vexdb_send_queries(VEXDB *handle, const char *const *queries,
                       const unsigned long *lengths, unsigned count);
// Sends a statement and reads the first reply (OK, error or the metadata of
// a result set).  Returns 0 on success; 1 with 2014 while replies of
// statements sent ahead are unread.
int vexdb_real_query(VEXDB *handle, const char *query, unsigned long length);
// vexdb_real_query() of a NUL-terminated statement.
int vexdb_query(VEXDB *handle, const char *query);
// Reads the first reply of the oldest statement sent with
// vexdb_send_query() whose reply has not been read.  Returns 0 on success,
// 1 with the error recorded (the server's error of that statement, 2013
// when the connection is lost, 2014 while an earlier result is unread).
zq_bool vexdb_read_query_result(VEXDB *handle);

// Reads the whole pending result into memory.  Null without error when the
// statement returned no result set; null with an error on failure.
VEXDB_RES *vexdb_store_result(VEXDB *handle);
// Starts reading the pending result row by row; the connection is busy
// until the last row has been fetched or the result is freed.
VEXDB_RES *vexdb_use_result(VEXDB *handle);
// Next row, or null at the end (or on error: check vexdb_errno).  A row of
// a row-by-row result is valid until the next fetch.
VEXDB_ROW vexdb_fetch_row(VEXDB_RES *res);
// The row-by-row form for a reader that decodes its rows elsewhere (on
// other threads): the next row's packet, undecoded.  0 with *packet at it
// (valid until the next read on the connection) and *length its length; 1
// at the end of the rows; -1 on error (check vexdb_errno).  After 1 or -1
// the result is at its end, as after vexdb_fetch_row returned null.
// REQUIRES: a row-by-row result (vexdb_use_result).
int vexdb_fetch_row_packet(VEXDB_RES *res, const unsigned char **packet,
                           unsigned long *length);
// Row records, the form in which vexdb_fetch_row_packets copies packets:
// the packet's length (VEXDB_ROW_RECORD_HEADER bytes, host order), its
// bytes and one byte of room for vexdb_unpack_row, the next record at the
// following multiple of 8.
constexpr size_t VEXDB_ROW_RECORD_HEADER = sizeof(uint64_t);
constexpr size_t vexdb_row_record_size(size_t length) {
  return (VEXDB_ROW_RECORD_HEADER + length + 1 + 7) & ~size_t{7};
}
// What a record needs besides its packet's bytes, at most.
constexpr size_t VEXDB_ROW_RECORD_SLACK = 16;
// Writes the record of a packet at `to` (room for its record size);
// returns the record size.
inline size_t vexdb_put_row_record(unsigned char *to, const unsigned char *packet,
                                   unsigned long length) {
  const uint64_t header = length;
  memcpy(to, &header, sizeof(header));
  memcpy(to + VEXDB_ROW_RECORD_HEADER, packet, length);
  return vexdb_row_record_size(length);
}
// Copies the packets of the next rows that are already whole in the
// connection's read-ahead buffer to `to` (room bytes, 8-aligned) as row
// records, as many as fit; no packet is read off the wire.  Returns the
// bytes used and sets *rows to the records written; 0 when none could be
// taken (then vexdb_fetch_row_packet takes the next).  REQUIRES: a
// row-by-row result.
size_t vexdb_fetch_row_packets(VEXDB_RES *res, unsigned char *to, size_t room,
                               unsigned long *rows);
// Decodes a copy of a row packet of `length` bytes into the value pointers
// (columns + 1 entries) and lengths vexdb_fetch_row gives for it: the
// values stay in the copy, each followed by a NUL, so the copy needs one
// byte of room after the packet.  Touches nothing but its arguments, so
// any thread may call it.  Returns 0, or the client error number of a
// malformed row.  REQUIRES: columns > 0.
unsigned int vexdb_unpack_row(unsigned char *packet, unsigned long length,
                              unsigned int columns, VEXDB_ROW row,
                              unsigned long *lengths);
// Records on the handle an error vexdb_unpack_row returned, as
// vexdb_fetch_row records it for the same row.
void vexdb_set_row_error(VEXDB *handle, unsigned int error);
// Lengths of the values of the current row; null without a current row.
unsigned long *vexdb_fetch_lengths(VEXDB_RES *res);
// Frees a result, first draining the rest of a row-by-row result.  Null is
// ignored.
void vexdb_free_result(VEXDB_RES *res);
// 0: another result is ready; -1: no more results; above 0: error.
int vexdb_next_result(VEXDB *handle);
zq_bool vexdb_more_results(VEXDB *handle);

uint64_t vexdb_num_rows(VEXDB_RES *res);
unsigned int vexdb_num_fields(VEXDB_RES *res);
zq_bool vexdb_eof(VEXDB_RES *res);
// Next column, or null after the last.
VEXDB_FIELD *vexdb_fetch_field(VEXDB_RES *res);
// Column n (not checked).
VEXDB_FIELD *vexdb_fetch_field_direct(VEXDB_RES *res, unsigned int n);
VEXDB_FIELD *vexdb_fetch_fields(VEXDB_RES *res);
VEXDB_FIELD_OFFSET vexdb_field_seek(VEXDB_RES *res, VEXDB_FIELD_OFFSET n);
VEXDB_FIELD_OFFSET vexdb_field_tell(VEXDB_RES *res);
// Stored results: the next fetch returns row n (from 0); past the end null.
void vexdb_data_seek(VEXDB_RES *res, uint64_t n);
VEXDB_ROW_OFFSET vexdb_row_seek(VEXDB_RES *res, VEXDB_ROW_OFFSET position);
VEXDB_ROW_OFFSET vexdb_row_tell(VEXDB_RES *res);

unsigned int vexdb_field_count(VEXDB *handle);
uint64_t vexdb_affected_rows(VEXDB *handle);
uint64_t vexdb_insert_id(VEXDB *handle);
unsigned int vexdb_warning_count(VEXDB *handle);
// Info text of the last OK packet, or null; valid until the next command.
const char *vexdb_info(VEXDB *handle);

// Session state announced by the last OK packet, one entry at a time.
// Returns 0 with the entry, or 1 (outputs null and 0) when there is none.
int vexdb_session_track_get_first(VEXDB *handle,
                                  enum enum_session_state_type type,
                                  const char **data, size_t *length);
int vexdb_session_track_get_next(VEXDB *handle,
                                 enum enum_session_state_type type,
                                 const char **data, size_t *length);

/* ---------------------------------------------------------------------- */
/* Text helpers                                                            */

// Escapes length bytes of from into to (room for 2*length+1 bytes) for use
// between quote characters: doubling quote when it is a backtick or the
// server has STATUS_NO_BACKSLASH_ESCAPES, else backslash escaping, in the
// connection character set.  Returns the output length.
unsigned long vexdb_real_escape_string_quote(VEXDB *handle, char *to,
                                             const char *from,
                                             unsigned long length, char quote);
// As above with a single quote; refused (error 2062, result all ones) when
// the server has STATUS_NO_BACKSLASH_ESCAPES.
unsigned long vexdb_real_escape_string(VEXDB *handle, char *to,
                                       const char *from,
                                       unsigned long length);
// Backslash escaping in latin1, without a connection.
unsigned long vexdb_escape_string(char *to, const char *from,
                                  unsigned long length);
// Two upper-case hex digits per byte and a NUL; returns 2*length.
unsigned long vexdb_hex_string(char *to, const char *from,
                               unsigned long length);

/* ---------------------------------------------------------------------- */
/* Catalogue and administration                                            */

VEXDB_RES *vexdb_list_dbs(VEXDB *handle, const char *wild);
VEXDB_RES *vexdb_list_tables(VEXDB *handle, const char *wild);
VEXDB_RES *vexdb_list_fields(VEXDB *handle, const char *table,
                             const char *wild);
VEXDB_RES *vexdb_list_processes(VEXDB *handle);
int vexdb_ping(VEXDB *handle);
const char *vexdb_stat(VEXDB *handle);
int vexdb_kill(VEXDB *handle, unsigned long pid);
int vexdb_refresh(VEXDB *handle, unsigned int refresh_options);
int vexdb_shutdown(VEXDB *handle, unsigned int shutdown_level);
int vexdb_dump_debug_info(VEXDB *handle);
int vexdb_set_server_option(VEXDB *handle, unsigned int option);
int vexdb_reset_connection(VEXDB *handle);
zq_bool vexdb_autocommit(VEXDB *handle, zq_bool auto_mode);
zq_bool vexdb_commit(VEXDB *handle);
zq_bool vexdb_rollback(VEXDB *handle);

// Flags of vexdb_refresh().
#define REFRESH_GRANT 1
#define REFRESH_LOG 2
#define REFRESH_TABLES 4
#define REFRESH_HOSTS 8
#define REFRESH_STATUS 16
#define REFRESH_THREADS 32
#define REFRESH_SLAVE 64
#define REFRESH_MASTER 128

// Options of vexdb_set_server_option().
#define VEXDB_OPTION_MULTI_STATEMENTS_ON 0
#define VEXDB_OPTION_MULTI_STATEMENTS_OFF 1

#endif  // VEXDB_INCLUDED
