/*
  zq_strerror: the text of a system error number for file messages.  The
  numbers 120..202 are the storage handler's own error numbers and are shown
  with its texts (they shadow the few operating-system numbers in that range).
*/
#include <cstring>
#include <iterator>

#include "zq_error.h"

namespace {

// The number of the first table entry: entry i holds the text of number 120 + i.
constexpr int HANDLER_ERROR_FIRST = 120;

// The position of a text is its error number, so entries must not be reordered or dropped. Numbers
// without a meaning of their own keep a filler: index 5 is "Undefined handler error 125" and index
// 9 is the one for 129.
const char *const handler_error_messages[] = {
    "Didn't find key on read or update",
    "Duplicate key on write or update",
    "Internal (unspecified) error in handler",
    "Someone has changed the row since it was read (while the table was locked to prevent it)",
    "Wrong index given to function",
    "Undefined handler error 125",
    "Index file is crashed",
    "Record file is crashed",
    "Out of memory in engine",
    "Undefined handler error 129",
    "Incorrect file format",
    "Command not supported by database",
    "Old database file",
    "No record read before update",
    "Record was already deleted (or record file crashed)",
    "No more room in record file",
    "No more room in index file",
    "No more records (read after end of file)",
    "Unsupported extension used for table",
    "Too big row",
    "Wrong create options",
    "Duplicate unique key or constraint on write or update",
    "Unknown character set used in table",
    "Conflicting table definitions in sub-tables of MERGE table",
    "Table is crashed and last repair failed",
    "Table was marked as crashed and should be repaired",
    "Lock timed out; Retry transaction",
    "Lock table is full;  Restart program with a larger locktable",
    "Updates are not allowed under a read only transactions",
    "Lock deadlock; Retry transaction",
    "Foreign key constraint is incorrectly formed",
    "Cannot add a child row",
    "Cannot delete a parent row",
    "No savepoint with that name",
    "Non unique key block size",
    "The table does not exist in engine",
    "The table already existed in storage engine",
    "Could not connect to storage engine",
    "Unexpected null pointer found when using spatial index",
    "The table changed in storage engine",
    "There's no partition in table for the given value",
    "Row-based binlogging of row failed",
    "Index needed in foreign key constraint",
    "Upholding foreign key constraints would lead to a duplicate key error in some other table",
    "Table needs to be upgraded before it can be used",
    "Table is read only",
    "Failed to get next auto increment value",
    "Failed to set row auto increment value",
    "Unknown (generic) error from engine",
    "Record is the same",
    "It is not possible to log this statement",
    "The event was corrupt, leading to illegal data being read",
    "The table is of a new format not supported by this version",
    "The event could not be processed no other hanlder error happened",
    "Got a fatal error during initialzaction of handler",
    "File to short; Expected more data in file",
    "Read page with wrong checksum",
    "Too many active concurrent transactions",
    "Record not matching the given partition set",
    "Index column length exceeds limit",
    "Index corrupted",
    "Undo record too big",
    "Invalid Ferrox FTS Doc ID",
    "Table is being used in foreign key check",
    "Tablespace already exists",
    "Too many columns",
    "Row in wrong partition",
    "Ferrox is in read only mode",
    "FTS query exceeds result cache memory limit",
    "Temporary file write failure",
    "Operation not allowed when ferrox_forced_recovery > 0",
    "Too many words in a FTS phrase or proximity search",
    "Foreign key cascade delete/update exceeds max depth",
    "Required Create option missing",
    "Out of memory in storage engine",
    "Table corrupted",
    "Query interrupted",
    "Tablespace cannot be accessed",
    "Tablespace is not empty",
    "Incorrect file name",
    "Operation is not allowed",
    "Compute generate value failed",
    "Too many nested sub-expressions in a full-text search",
};
// Derived from the table size, so the range test in zq_strerror cannot run past the table: 83
// entries give 120 + 83 - 1 = 202.
constexpr int HANDLER_ERROR_LAST =
    HANDLER_ERROR_FIRST + static_cast<int>(std::size(handler_error_messages)) - 1;
// Stops the build when an entry is added or lost, also through a forgotten comma, which would join
// two neighbouring texts into one. It does not notice two entries that changed places.
static_assert(HANDLER_ERROR_LAST == 202);

// Copies text into buf, cut to len - 1 characters.
void copy_cut(char *buf, size_t len, const char *text) {
  // len must be at least 1, because len - 1 is unsigned and would wrap at 0. With len 16 at most
  // 15 characters are taken, which leaves room for the NUL.
  size_t length = strnlen(text, len - 1);
  // memcpy needs text and buf not to overlap; the callers pass constant texts, or a system text
  // only after comparing it with buf.
  memcpy(buf, text, length);
  buf[length] = '\0';
}

// The GNU strerror_r returns a pointer (possibly to a static text); the
// POSIX one fills the buffer.  Either way the text ends up in buf.
[[maybe_unused]] void take_system_text(char *buf, size_t len, const char *text) {
  // When strerror_r wrote into buf and returned buf itself, the text is already in place, and
  // copying it would make memcpy overlap.
  if (text != buf) copy_cut(buf, len, text);
}
// Chosen when strerror_r returns an int. The status is dropped: the text is in buf already, and a
// buffer left empty gets the fallback text in zq_strerror.
[[maybe_unused]] void take_system_text(char *, size_t, int) {}

// The C library writes "Unknown error N" for numbers it has no text for;
// those get the runtime's own "unknown error".
bool has_system_text(int nr) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  // strerrorname_np exists from glibc 2.32 on, hence the version test, and returns null for a
  // number it does not know.
  return strerrorname_np(nr) != nullptr;
#else
  (void)nr;
  // Without that lookup every number counts as known, and whatever strerror_r writes for it is
  // shown.
  return true;
#endif
}

}  // namespace

// Tries the handler table, then the system, then a fixed text, and returns buf so that the call
// can stand directly in an argument list. A text longer than len - 1 is cut.
char *zq_strerror(char *buf, size_t len, int nr) {
  // An empty buffer means that no text has been found yet. It has to be set first, since a number
  // that has_system_text rejects reaches the last test with nothing else written.
  buf[0] = '\0';
  if (nr >= HANDLER_ERROR_FIRST && nr <= HANDLER_ERROR_LAST) {
    // For nr 150 the index is 150 - 120 = 30, "Foreign key constraint is incorrectly formed".
    copy_cut(buf, len, handler_error_messages[nr - HANDLER_ERROR_FIRST]);
  } else if (has_system_text(nr)) {
    // The return type of strerror_r, a pointer or an int, selects the take_system_text overload at
    // compile time, so no platform test is needed here.
    take_system_text(buf, len, strerror_r(nr, buf, len));
  }
  if (buf[0] == '\0') copy_cut(buf, len, "unknown error");
  return buf;
}
