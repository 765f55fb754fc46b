/*
  Numbered error messages and the message hooks of the runtime library.

  An error number is turned into its text through a list of registered
  number ranges (the global errors 1..34 first, the client library's range
  after it), formatted with the arguments into a 512-byte buffer and handed
  to error_handler_hook, which by default writes one line to standard error
  prefixed with the program's name.  Level-tagged messages without a number
  ("[ERROR] ", "[Warning] ", "[Note] ") go through local_message_hook.
  zq_strerror gives the text of a system error number for file messages.

  The formats are those of zq_vsnprintf (zq_printf.h), not the C library's,
  so the variadic functions carry no format attribute.
*/
#ifndef ZQ_ERROR_INCLUDED
#define ZQ_ERROR_INCLUDED

#include <cstdarg>
#include <cstddef>

#include "zq_global.h"

/* ---------------------------------------------------------------------
   Global error numbers (their texts are in globerrs)
   --------------------------------------------------------------------- */

constexpr int EE_ERROR_FIRST = 1;
constexpr int EE_CANT_CREATE_FILE = 1;      // '%s' (Errcode: %d - %s)
constexpr int EE_READ = 2;
constexpr int EE_WRITE = 3;
constexpr int EE_BAD_CLOSE = 4;
constexpr int EE_OUT_OF_MEMORY = 5;         // (Needed %u bytes)
constexpr int EE_DELETE = 6;
constexpr int EE_RENAME = 7;
constexpr int EE_UNUSED_8 = 8;              // empty: printed as "Unknown error 8"
constexpr int EE_EOF = 9;
constexpr int EE_CANT_LOCK = 10;
constexpr int EE_CANT_UNLOCK = 11;
constexpr int EE_DIR = 12;
constexpr int EE_STAT = 13;
constexpr int EE_CANT_CHANGE_SIZE = 14;
constexpr int EE_CANT_OPEN_STREAM = 15;
constexpr int EE_GETWD = 16;
constexpr int EE_SETWD = 17;
constexpr int EE_LINK_WARNING = 18;
constexpr int EE_OPEN_WARNING = 19;         // files and streams left open
constexpr int EE_DISK_FULL = 20;
constexpr int EE_CANT_MKDIR = 21;
constexpr int EE_UNKNOWN_CHARSET = 22;      // character set name, file name
constexpr int EE_OUT_OF_FILE_RESOURCES = 23;
constexpr int EE_CANT_READLINK = 24;
constexpr int EE_CANT_SYMLINK = 25;
constexpr int EE_REALPATH = 26;
constexpr int EE_SYNC = 27;
constexpr int EE_UNKNOWN_COLLATION = 28;    // collation name, file name
constexpr int EE_FILE_NOT_FOUND = 29;
constexpr int EE_FILE_NOT_CLOSED = 30;
constexpr int EE_CHANGE_OWNERSHIP = 31;
constexpr int EE_CHANGE_PERMISSIONS = 32;
constexpr int EE_CANT_SEEK = 33;
constexpr int EE_CAPACITY_EXCEEDED = 34;    // (capacity %llu bytes)
constexpr int EE_ERROR_LAST = 34;

// Message texts of the global errors: globerrs[nr - 1]; an empty text means
// the number is unused.
extern const char *const globerrs[EE_ERROR_LAST];

// The text of global error nr (REQUIRES: 1 <= nr <= EE_ERROR_LAST).
const char *get_global_errmsg(int nr);

/* ---------------------------------------------------------------------
   Registered ranges
   --------------------------------------------------------------------- */

// Function from an error number of its range to the message text (may
// return null).
typedef const char *(*zq_get_errmsg_func)(int nr);

struct zq_err_head {
  zq_err_head *meh_next;
  zq_get_errmsg_func get_errmsg;
  int meh_first;  // inclusive bounds
  int meh_last;
};

// Head of the range list, sorted by range and free of overlaps; its first
// record is zq_errmsgs_globerrs (1..34).
extern zq_err_head *zq_errmsgs_list;
extern zq_err_head zq_errmsgs_globerrs;

// Registers the range first..last.  Returns 0, or 1 (list unchanged) when the
// range shares a number with a registered one or on out of memory.
int zq_error_register(zq_get_errmsg_func get_errmsg, int first, int last);

// Removes the range with exactly these bounds: 0 if one was removed, else 1.
zq_bool zq_error_unregister(int first, int last);

// Drops every range but the global one.
void zq_error_unregister_all();

// The message text of nr, or null when no range holds it or its text is
// empty.
const char *zq_get_err_msg(int nr);

/* ---------------------------------------------------------------------
   Reporting
   --------------------------------------------------------------------- */

// Size of the buffer a numbered or formatted error is formatted into; longer
// messages are cut to ZQ_ERRMSG_SIZE - 1 bytes.
constexpr size_t ZQ_ERRMSG_SIZE = 512;
// Size of the buffer of a level-tagged message.
constexpr size_t ZQ_LOCAL_MSG_SIZE = 1024;

enum loglevel { ERROR_LEVEL = 0, WARNING_LEVEL = 1, INFORMATION_LEVEL = 2 };

// The program name of message prefixes (its last path component is used);
// null: no prefix.  Set by the program from its first argument.
extern const char *zq_progname;

typedef void (*zq_error_hook)(uint error, const char *str, zqf flags);
typedef void (*zq_local_message_hook)(enum loglevel ll, const char *format,
                                      va_list args);

// Receives every numbered or formatted error (default zq_message_stderr).
extern zq_error_hook error_handler_hook;
// Installed as error_handler_hook by zq_malloc before it reports a failure
// under ZQ_EXIT_ON_ERROR (default zq_message_stderr).
extern zq_error_hook fatal_error_handler_hook;
// Receives level-tagged messages (default zq_message_local_stderr).
extern zq_local_message_hook local_message_hook;

// Reports error nr with its message formatted with the arguments; a number
// without a text prints "Unknown error %d".  Never fatal by itself.
void zq_error(int nr, zqf flags, ...);

// Reports a message given as a format (formatted as by zq_error).
void zq_printf_error(uint error, const char *format, zqf flags, ...);
void zq_printv_error(uint error, const char *format, zqf flags, va_list ap);

// Hands a ready text to error_handler_hook.
void zq_message(uint error, const char *str, zqf flags);

// Hands a level and a format with its arguments to local_message_hook.
void zq_message_local(enum loglevel ll, const char *format, ...);

// Default hooks.  zq_message_stderr flushes standard output, writes BEL with
// ZQ_ERR_BELL, the program-name prefix "name: ", str and a newline to
// standard error and flushes it; error is not printed.
// zq_message_local_stderr formats "[level] " and the message into 1024 bytes
// and passes it to zq_message_stderr.
void zq_message_stderr(uint error, const char *str, zqf flags);
void zq_message_local_stderr(enum loglevel ll, const char *format,
                             va_list args);

// Writes the text of system error nr into buf (at most len - 1 characters
// and a NUL; "unknown error" when there is none; 120..202 are the storage
// handler's texts) and returns buf.  REQUIRES: len > 0.
char *zq_strerror(char *buf, size_t len, int nr);

// Buffer size for the system error text of a file error message.
constexpr size_t ZQ_ERRNO_TEXT_SIZE = 128;

#endif  // ZQ_ERROR_INCLUDED
