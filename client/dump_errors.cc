/*
  Error routines of vexdbdump: the fatal and the forgivable report, the
  reporting query, verbose progress lines, the checked growing-string
  operations and the one release routine of every exit path.

  The policy lives here and nowhere else: the first recorded status wins,
  --force lets every forgivable failure pass, --ignore-error only those whose
  server error number it lists.
*/
#include "dump_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "dump_ahead.h"
#include "dump_globals.h"
#include "dump_options.h"
#include "dump_parallel.h"
#include "dump_row_pipeline.h"
#include "dump_result_file.h"
#include "vexdb_errmsg.h"
#include "zq_default.h"
#include "zq_printf.h"

namespace {

// Longest message text; a longer one is cut.
constexpr size_t DUMP_MESSAGE_LEN = 1000;

void print_message(const char *format, va_list args) {
  char buffer[DUMP_MESSAGE_LEN];
  zq_vsnprintf(buffer, sizeof(buffer), format, args);
  // Only a message bound for standard error flushes the output first; one that goes to a worker's
  // own buffer skips this, because its place in the order is settled later.
  if (!dump_messages) flush_output_before_message();
  FILE *messages = message_stream();
  fprintf(messages, "%s: %s\n", zq_progname, buffer);
  fflush(messages);
}

// The connection's last server-side error number; 0 before any connection.
uint last_error_number() { return vexdb_errno(&vexdb_connection); }

// Scans the list linearly. Zero is refused before the search, so a failure that carries no server
// error number cannot be forgiven by the list, only by --force.
bool error_is_ignored(uint error_number) {
  if (error_number == 0) return false;
  for (size_t i = 0; i < ignore_error.elements; i++) {
    uint32 listed;
    get_dynamic(&ignore_error, &listed, i);
    if (listed == error_number) return true;
  }
  return false;
}

// The order matters: threads stop first, then the connection closes, then the shared data goes.
// The process ends with the status passed here, not with first_error.
[[noreturn]] void close_and_exit(int error_num) {
  if (in_parallel_worker()) end_parallel_worker(error_num);
  stop_parallel_workers();
  // The row path's helpers read the character sets released below.
  if (!in_parallel_worker()) stop_row_helpers();
  // Null until connected, so a failure before that point skips the close.
  if (vexdb) {
    vexdb_close(vexdb);
    vexdb = nullptr;
  }
  free_resources();
  exit(error_num);
}

// Decides, after a forgivable failure has been reported, whether the run
// goes on.
void continue_or_exit(int error_num, unsigned error_number) {
  // Recorded before forgiveness is decided, so a run that continues under --force still remembers
  // its failure. If status 2 is followed by status 5, first_error stays 2.
  record_first_error(error_num);
  if (failure_is_forgiven(error_number)) return;
  close_and_exit(error_num);
}

}  // namespace

void die(int error_num, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_message(format, args);
  va_end(args);
  record_first_error(error_num);
  // A worker leaves before the lines below because opt_force and the ignore list are shared by all
  // threads, unlike first_error, which is per thread.
  if (in_parallel_worker()) end_parallel_worker(error_num);
  // The workers read the settings below while they render: they are
  // stopped before the settings change.
  stop_parallel_workers();
  // From here failure_is_forgiven answers false for every number, so a failure reported during the
  // shutdown cannot let the run go on.
  opt_force = false;
  if (opt_ignore_error) {
    zq_free(opt_ignore_error);
    // free_resources frees this pointer again, so it must be null by then.
    opt_ignore_error = nullptr;
  }
  // Only the count is reset; free_resources releases the array itself.
  ignore_error.elements = 0;
  close_and_exit(error_num);
}

// The exit status and the number checked against the list are separate: with status 2 and a last
// server error of 1146, this returns if 1146 is listed.
void maybe_die(int error_num, const char *format, ...) {
  va_list args;
  va_start(args, format);
  print_message(format, args);
  va_end(args);
  continue_or_exit(error_num, last_error_number());
}

void maybe_exit(int error_num) { continue_or_exit(error_num, last_error_number()); }

// For a caller that already holds the error number, instead of reading it from this thread's
// connection.
void maybe_exit_after_error(int error_num, unsigned error_number) {
  continue_or_exit(error_num, error_number);
}

bool failure_is_forgiven(unsigned error_number) {
  return opt_force || (ignore_error.elements > 0 && error_is_ignored(error_number));
}

// Unlike die, prints nothing and leaves the --force and --ignore-error settings alone.
void exit_with_status(int error_num) {
  record_first_error(error_num);
  close_and_exit(error_num);
}

thread_local FILE *dump_messages = nullptr;

FILE *message_stream() { return dump_messages ? dump_messages : stderr; }

void record_first_error(int status) {
  if (!first_error) first_error = status;
}

void DB_error(VEXDB *connection, const char *when) {
  maybe_die(DUMP_EXIT_SERVER_ERROR, "Got error: %d: %s %s", vexdb_errno(connection),
            vexdb_error(connection), when);
}

int vexdb_query_with_error_report(VEXDB *connection, VEXDB_RES **res, const char *query) {
  bool failed = dump_query(connection, query) != 0;
  if (!failed && res) {
    *res = vexdb_store_result(connection);
    // A null result counts as a failure even though the statement itself was accepted, so pass res
    // only for statements that return rows.
    failed = *res == nullptr;
  }
  if (!failed) return 0;
  report_failed_statement(connection, query);
  return 1;
}

bool is_client_error(VEXDB *connection) {
  unsigned number = vexdb_errno(connection);
  return number >= CR_ERROR_FIRST && number <= CR_ERROR_LAST;
}

void report_failed_statement(VEXDB *connection, const char *query) {
  maybe_die(DUMP_EXIT_SERVER_ERROR, "Couldn't execute '%s': %s (%d)", query,
            vexdb_error(connection), vexdb_errno(connection));
}

// The text goes out as formatted, without the program name or the length limit of print_message.
void verbose_msg(const char *format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  FILE *messages = message_stream();
  vfprintf(messages, format, args);
  va_end(args);
  fflush(messages);
}

void die_dynamic_string() {
  die(DUMP_EXIT_SERVER_ERROR, "Couldn't perform DYNAMIC_STRING operation");
}

void die_out_of_memory() { die(DUMP_EXIT_SERVER_ERROR, "Couldn't allocate memory"); }

void die_of_exception() {
  try {
    // Rethrows the exception being handled so that its type can be examined. Call this only from
    // inside a catch block; with no active exception, throw ends the process through
    // std::terminate.
    throw;
  } catch (const std::bad_alloc &) {
    // Must precede the std::exception handler, which would also catch std::bad_alloc, its derived
    // class.
    die_out_of_memory();
  } catch (const std::exception &failure) {
    die(DUMP_EXIT_SERVER_ERROR, "Unexpected failure: %s", failure.what());
  } catch (...) {
    die(DUMP_EXIT_SERVER_ERROR, "Unexpected failure");
  }
}

void init_dynamic_string_checked(DYNAMIC_STRING *str, const char *init_str, size_t init_alloc,
                                 size_t alloc_increment) {
  // The runtime's string operations return true on failure, here and in the wrappers below.
  if (init_dynamic_string(str, init_str, init_alloc, alloc_increment)) die_dynamic_string();
}

void dynstr_append_checked(DYNAMIC_STRING *dest, const char *src) {
  if (dynstr_append(dest, src)) die_dynamic_string();
}

void dynstr_set_checked(DYNAMIC_STRING *str, const char *init_str) {
  if (dynstr_set(str, init_str)) die_dynamic_string();
}

void dynstr_append_mem_checked(DYNAMIC_STRING *str, const char *append, size_t length) {
  if (dynstr_append_mem(str, append, length)) die_dynamic_string();
}

void dynstr_realloc_checked(DYNAMIC_STRING *str, size_t additional_size) {
  if (dynstr_realloc(str, additional_size)) die_dynamic_string();
}

// Pointers are nulled and flags cleared after each release, which makes a repeated call harmless.
// The result file and insert_pat are per thread, so only the calling thread's copies are released.
void free_resources() {
  static bool runtime_ended = false;
  if (md_result_file && md_result_file != stdout) {
    close_result_file(md_result_file);
    md_result_file = nullptr;
  }
  zq_free(opt_password);
  opt_password = nullptr;
  if (zq_hash_inited(&ignore_table)) zq_hash_free(&ignore_table);
  if (insert_pat_inited) {
    dynstr_free(&insert_pat);
    insert_pat_inited = false;
  }
  if (defaults_argv) {
    free_defaults(defaults_argv);
    defaults_argv = nullptr;
  }
  zq_free(opt_ignore_error);
  opt_ignore_error = nullptr;
  delete_dynamic(&ignore_error);
  release_option_copies();
  // The runtime library ends last, since the releases above still use its functions, and the
  // static flag keeps it from being ended twice.
  if (!runtime_ended) {
    runtime_ended = true;
    zq_end(0);
  }
}
