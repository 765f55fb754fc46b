/*
  Files and paths of the runtime library.

  The file functions wrap the system calls so that every failure is handled
  alike: the thread error number (zq_errno) is set from errno first, and when
  the caller's flags ask for it a numbered global message (zq_error.h) names
  the file, the system error number and its text.  Open descriptors carry
  the name they were opened with in the open-file table, for later messages.

  The path toolkit builds file names in 512-byte buffers (FN_REFLEN: at most
  511 characters plus NUL, never more; a component at most 255): directory
  and extension splitting, "~" expansion, clean-up of "." and "..",
  relative-path resolution and the general builder fn_format.  Unless noted,
  the output buffer may be the input buffer.
*/
#ifndef ZQ_FILE_INCLUDED
#define ZQ_FILE_INCLUDED

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>

#include "zq_global.h"

/* ---------------------------------------------------------------------
   File flags (ZQ_EXIT_ON_ERROR and ZQ_REPORT_ERROR are in zq_global.h)
   --------------------------------------------------------------------- */

constexpr zqf ZQ_NOT_FOUND_ERROR = 1;     // a failing open is reported
constexpr zqf ZQ_ALL_BYTES_REPORT = 2;    // all bytes or -1, short transfer reported
constexpr zqf ZQ_ALL_BYTES = 4;           // all bytes or -1, not reported
constexpr zqf ZQ_OPEN_REPORT_MASK = ZQ_NOT_FOUND_ERROR | ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR;
constexpr zqf ZQ_SYNC_IGNORE_BADFD = 32;  // zq_sync: EBADF, EINVAL, EROFS are success
constexpr zqf ZQ_DIR_UNSORTED = 512;      // zq_dir: directory order
constexpr zqf ZQ_DIR_WITH_STAT = 1024;    // zq_dir: stat entries, drop unreadable ones
constexpr zqf ZQ_SYNC_DIRECTORY = 8192;   // flush the directory after delete
// The file layer reads its own bits beside the shared ones in one word.
static_assert(((ZQ_NOT_FOUND_ERROR | ZQ_ALL_BYTES_REPORT | ZQ_ALL_BYTES) &
               (ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR)) == 0);

/* ---------------------------------------------------------------------
   Open-file table
   --------------------------------------------------------------------- */

enum file_type {
  UNOPEN = 0,
  FILE_BY_OPEN = 1,
  FILE_BY_CREATE = 2,
  STREAM_BY_FOPEN = 3,
  STREAM_BY_FDOPEN = 4,
  FILE_BY_MKSTEMP = 5,
  FILE_BY_DUP = 6
};

struct st_zq_file_info {
  char *name;      // heap copy of the name at open time
  enum file_type type;
};

// Descriptors below zq_file_limit have a slot; higher ones are only counted.
constexpr uint ZQ_FILE_LIMIT = 64;
extern const uint zq_file_limit;
extern st_zq_file_info zq_file_info[ZQ_FILE_LIMIT];
// Guarded by THR_LOCK_open: open descriptors, open streams, descriptors
// ever opened.
extern uint zq_file_opened;
extern uint zq_stream_opened;
extern uint zq_file_total_opened;

// Creation modes of zq_open and of directories (set by zq_init, overridden
// by "UMASK" and "UMASK_DIR").
extern int zq_umask;
extern int zq_umask_dir;

// The last known working directory with a trailing "/", or empty.
extern char curr_dir[FN_REFLEN];
// The home directory ("HOME" through intern_filename), or null.
extern char *home_dir;

/* ---------------------------------------------------------------------
   Descriptors and streams
   --------------------------------------------------------------------- */

// A file position; -1 is the failure value of the seek functions.
typedef int64 zq_off_t;
constexpr zq_off_t ZQ_FILEPOS_ERROR = -1;

// open(FileName, Flags, zq_umask), entered in the table.  Returns the
// descriptor or -1 (reported with ZQ_OPEN_REPORT_MASK bits: error 29, or 23
// when too many files are open).
File zq_open(const char *FileName, int Flags, zqf flags);

// Enters an already obtained descriptor (fd < 0: a failed open) in the
// table.  Returns fd, or -1 when fd was negative or its name could not be
// copied (fd is then closed); failures are reported as by zq_open with
// error_message_number in place of 29.
File zq_register_filename(File fd, const char *FileName,
                          enum file_type type_of_file,
                          uint error_message_number, zqf flags);

// Closes fd (retrying on EINTR) and clears its slot whatever the result.
// Returns 0 or -1 (error 4 with ZQ_EXIT_ON_ERROR or ZQ_REPORT_ERROR).
int zq_close(File fd, zqf flags);

// Reads up to Count bytes.  Returns the count read; with ZQ_ALL_BYTES or
// ZQ_ALL_BYTES_REPORT 0 when all were read and -1 (as size_t) on a short
// read (zq_errno 175); -1 on failure.  Errors 2 and 9 are reported with
// ZQ_ALL_BYTES_REPORT, ZQ_EXIT_ON_ERROR or ZQ_REPORT_ERROR.
size_t zq_read(File Filedes, uchar *Buffer, size_t Count, zqf flags);

// fopen with a mode derived from the system open flags (O_WRONLY: "w", or
// "a" with O_APPEND; O_RDWR: "w+" with O_CREAT or O_TRUNC, else "a+" with
// O_APPEND, else "r+"; else "r").  Null on failure, reported with the
// ZQ_OPEN_REPORT_MASK bits as error 29 (flags 0) or 1 (otherwise).
FILE *zq_fopen(const char *filename, int flags, zqf zq_flags);

// Wraps an open descriptor in a stream (mode as zq_fopen).  Null on
// failure (error 15 when reported).
FILE *zq_fdopen(File Filedes, const char *name, int Flags, zqf flags);

// fclose; the slot is cleared in any case.  Returns fclose's result (error
// 4 reported on failure with ZQ_EXIT_ON_ERROR or ZQ_REPORT_ERROR).
int zq_fclose(FILE *fd, zqf flags);

// Stream read and write with the transfer rules of zq_read (errors 2, 9 and
// 3 when reported).  zq_fwrite resumes after an interrupted write.
size_t zq_fread(FILE *stream, uchar *Buffer, size_t Count, zqf flags);
size_t zq_fwrite(FILE *stream, const uchar *Buffer, size_t Count, zqf flags);

// The new position, or ZQ_FILEPOS_ERROR.
zq_off_t zq_fseek(FILE *stream, zq_off_t pos, int whence, zqf flags);
zq_off_t zq_ftell(FILE *stream, zqf flags);
File zq_fileno(FILE *f);

// fdatasync (retried on EINTR) between the two sync-wait callbacks.
// Returns 0 or the failing result; with ZQ_SYNC_IGNORE_BADFD a descriptor
// that cannot be synced (pipe, terminal, read-only file system) counts as
// success; error 27 is reported with ZQ_REPORT_ERROR.
int zq_sync(File fd, zqf flags);
// Syncs a directory ("" means "."): 0, or 1 open failed, 2 sync failed,
// 3 close failed.
int zq_sync_dir(const char *dir_name, zqf flags);
// zq_sync_dir of the directory part of file_name.
int zq_sync_dir_by_file(const char *file_name, zqf flags);
// Installs callbacks run before and after every zq_sync wait (either null).
void thr_set_sync_wait_callback(void (*before_wait)(), void (*after_wait)());

// unlink; -1 on failure (error 6 when reported).  With ZQ_SYNC_DIRECTORY
// the directory is then synced, and a failure there also returns -1.
int zq_delete(const char *name, zqf flags);

// stat into stat_area, or into a new zq_malloc'ed area (the caller frees)
// when stat_area is null.  Returns the area, or null (error 13 reported).
struct stat *zq_stat(const char *path, struct stat *stat_area, zqf flags);
// fstat without reporting: 0 or -1.
int zq_fstat(File Filedes, struct stat *stat_area, zqf flags);

/* ---------------------------------------------------------------------
   Directory listings
   --------------------------------------------------------------------- */

struct FILEINFO {
  char *name;
  struct stat *mystat;  // with ZQ_DIR_WITH_STAT, else null
};

struct ZQ_DIR {
  FILEINFO *dir_entry;
  uint number_off_files;
};

// Lists path ("" means "."), "." and ".." included, sorted by name unless
// ZQ_DIR_UNSORTED.  Null on failure (error 12 when reported).  The caller
// releases the listing with zq_dirend.
ZQ_DIR *zq_dir(const char *path, zqf flags);
void zq_dirend(ZQ_DIR *buffer);

/* ---------------------------------------------------------------------
   Names of open and linked files, working directory
   --------------------------------------------------------------------- */

// Canonical path of filename into to (512 bytes): 0; on failure -1 (error
// 26 with ZQ_REPORT_ERROR) and to gets zq_load_path(filename).
int zq_realpath(char *to, const char *filename, zqf flags);

// Target of symbolic link filename into to (512 bytes): 0; 1 and the name
// itself when it is no link; -1 on other failures (error 24 with
// ZQ_REPORT_ERROR).
int zq_readlink(char *to, const char *filename, zqf flags);

// Working directory with a trailing "/" into buf (size bytes, cut to
// size - 1): 0, or -1 (error 16 with ZQ_REPORT_ERROR).  Cached in curr_dir.
int zq_getwd(char *buf, size_t size, zqf flags);
// chdir ("" means "/"): 0, or -1 (error 17 with ZQ_REPORT_ERROR).
int zq_setwd(const char *dir, zqf flags);

// The name fd was opened with; "UNKNOWN" at or above the table limit,
// "UNOPENED" for a negative descriptor or an empty slot.
const char *zq_filename(File fd);

/* ---------------------------------------------------------------------
   Paths (outputs are 512-byte buffers)
   --------------------------------------------------------------------- */

// Flag bits of fn_format.
constexpr uint FN_REPLACE_DIR = 1;       // always use dir
constexpr uint FN_REPLACE_EXT = 2;       // replace an extension by extension
constexpr uint FN_UNPACK = 4;            // expand "~" in the directory
constexpr uint FN_PACK = 8;              // shorten the directory
constexpr uint FN_RESOLVE_SYMLINKS = 16; // resolve a symbolic link
constexpr uint FN_REAL_PATH = 32;        // canonical path
constexpr uint FN_SAFE_PATH = 64;        // null instead of a cut result
constexpr uint FN_RELATIVE_PATH = 128;   // relative directory of name is under dir
constexpr uint FN_APPEND_EXT = 256;      // append extension even after one
// Callers combine them freely (FN_UNPACK | FN_SAFE_PATH): nine distinct bits.
static_assert((FN_REPLACE_DIR | FN_REPLACE_EXT | FN_UNPACK | FN_PACK | FN_RESOLVE_SYMLINKS |
               FN_REAL_PATH | FN_SAFE_PATH | FN_RELATIVE_PATH | FN_APPEND_EXT) == 511);

// Length up to and including the last "/" (0 when none).
size_t dirname_length(const char *name);

// The directory part of name through convert_dirname into to; returns its
// length within name and stores the length written in *to_res_length.
size_t dirname_part(char *to, const char *name, size_t *to_res_length);

// Copies from (up to from_end, or its NUL when from_end is null; at most 510
// characters) and appends "/" unless the result is empty or ends with one.
// Returns the end of the result.
char *convert_dirname(char *to, const char *from, const char *from_end);

// The last "." of the last path component, or the end of name.
char *fn_ext(char *name);
const char *fn_ext(const char *name);

// Length of str without trailing spaces.
size_t strlength(const char *str);

// Directory part converted plus file part (to may be from).  Returns to.
char *intern_filename(char *to, const char *from);

// Copies at most 511 characters; returns the length.
size_t system_filename(char *to, const char *from);

// Normalises doubled "/", "." and ".." components; returns the length.
size_t cleanup_dirname(char *to, const char *from);

// intern_filename, a trailing "/" added, cleanup_dirname; returns the length.
size_t normalize_dirname(char *to, const char *from);

// normalize_dirname and expansion of a leading "~/" or "~user"; a user that
// is not found leaves the path as it is.  Returns the length.
size_t unpack_dirname(char *to, const char *from);

// unpack_dirname of the directory part plus the file part when it fits,
// else a copy of from.  Returns the length.
size_t unpack_filename(char *to, const char *from);

// Makes from absolute, cleans it, writes a leading home directory as "~" and
// a name inside the working directory relative to it.
void pack_dirname(char *to, const char *from);

// A path beginning with "./" or ".." gets the working directory in front; a
// relative other path gets own_path_prefix (if given) in front.  Always
// NUL-terminated within 512 bytes.  Returns to.
char *zq_load_path(char *to, const char *path, const char *own_path_prefix);

// Whether dir_name is absolute ("/...", or "~/..." with an absolute home).
bool test_if_hard_path(const char *dir_name);
// Whether name contains "/".
zq_bool has_path(const char *name);
// Converts separators to "/" in place (nothing to do on this platform).
void to_unix_path(char *to);

// Builds directory + file part + extension of name in to (512 bytes; to may
// be name), as the FN_* flag bits direct.  A result of 512 characters or
// more, or a file part of 256 or more, is refused: with FN_SAFE_PATH the
// result is null, otherwise to gets name itself (cut to 511 characters).
// Returns to, or null.
char *fn_format(char *to, const char *name, const char *dir,
                const char *extension, uint flag);

#endif  // ZQ_FILE_INCLUDED
