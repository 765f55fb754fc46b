/*
  vexdbload: replays SQL scripts (such as a dump of vexdbdump) into a
  VexDB server.

  The run sequence: the options (no connection; a refusal ends the run
  with status 1), the main connection, then each script in turn, cut into
  statements by the scanner and sent in script order on the main
  connection, or, with --parallel above 1, handed to the cut of a parallel
  load.  The first failure decides the status: 2 for a refused statement
  or a lost or refused connection, 3 for a script that cannot be read or
  ends inside a statement.
*/
#include "vexdbload.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "load_cut.h"
#include "load_input.h"
#include "load_options.h"
#include "load_parallel.h"
#include "load_progress.h"
#include "load_scanner.h"
#include "load_session.h"
#include "load_statement_kind.h"
#include "zq_sys.h"
#include "zq_thread.h"

namespace {

struct RUN {
  VEXDB record;
  VEXDB *main = nullptr;
  int status = 0;
  bool ended = false;  // a failure ends the run: no more scripts
  LOAD_PARALLEL *parallel = nullptr;
  std::unique_ptr<LoadCut> cut;

  void record_status(int value) {
    if (!status) status = value;
  }
};

// The progress line names the table a statement works on.
void show_table(const LOAD_STATEMENT &statement, const CHARSET_INFO *cs) {
  LOAD_STATEMENT_INFO info;
  load_classify(statement.text, statement.length, cs, &info);
  if ((info.kind == LOAD_CREATE_TABLE || info.kind == LOAD_TABLE_WORK) && info.name[0])
    load_progress_table(info.name);
}

// Sends the statements of one script; the run's status records failures.
void load_script(RUN *run, const char *name) {
  LOAD_INPUT *input = load_input_open(name);
  if (!input) {
    run->record_status(LOAD_EXIT_SCRIPT);
    run->ended = true;
    return;
  }
  const char *file = load_input_name(input);
  load_progress_script(file);
  if (load_verbose) load_message("loading %s", file);
  const CHARSET_INFO *cs = get_charset_by_csname(default_charset, CS_STATE_PRIMARY, 0);
  LOAD_SCANNER *scanner = load_scanner_open(load_input_reader(input), cs);
  if (!scanner) {
    load_message("%s: no memory to read the script", file);
    run->record_status(LOAD_EXIT_SCRIPT);
    run->ended = true;
    load_input_close(input);
    return;
  }
  if (run->parallel) load_parallel_file(run->parallel, file);
  bool failed = false, lost = false;
  for (;;) {
    const CHARSET_INFO *statement_cs = load_scanner_charset(scanner);
    LOAD_STATEMENT statement;
    load_scan_result result = load_scanner_next(scanner, &statement);
    load_progress_offset(load_scanner_offset(scanner));
    if (result == LOAD_SCAN_STATEMENT) {
      int stop;
      if (run->cut) {
        stop = run->cut->feed(statement, statement_cs);
      } else {
        stop = load_run(run->main, file, statement, &failed, &lost);
        if (load_progress_on()) show_table(statement, statement_cs);
        load_progress_tick();
      }
      if (stop) {
        run->ended = true;
        break;
      }
      continue;
    }
    // The statements cut before the end are loaded before it is reported,
    // as they were sent before it in script order.
    if (run->cut && run->cut->finish()) run->ended = true;
    if (result == LOAD_SCAN_UNFINISHED && !run->ended) {
      unsigned long line;
      const char *what = load_scanner_failure(scanner, &line);
      load_message("%s:%lu: the script ends inside a %s; it is not sent", file, line, what);
    } else if (result == LOAD_SCAN_READ_ERROR && !run->ended) {
      load_message("%s: %s", file, load_input_error(input));
    } else if (result == LOAD_SCAN_NO_MEMORY && !run->ended) {
      load_message("%s: a statement is too large for the memory of the program", file);
    }
    if (result != LOAD_SCAN_END && !run->ended) {
      run->record_status(LOAD_EXIT_SCRIPT);
      run->ended = true;
    }
    break;
  }
  if (failed || (run->parallel && load_parallel_status(run->parallel)))
    run->record_status(LOAD_EXIT_SERVER);
  if (lost) run->ended = true;
  load_scanner_close(scanner);
  load_input_close(input);
}

int run_load(RUN *run, int argc, char **argv) {
  load_progress_start();
  run->main = load_connect(&run->record);
  if (!run->main) return LOAD_EXIT_SERVER;
  if (load_parallel > 1) {
    run->parallel = load_parallel_open(run->main);
    if (!run->parallel) {
      vexdb_close(run->main);
      return LOAD_EXIT_SERVER;
    }
    run->cut = std::make_unique<LoadCut>(load_parallel_sink(run->parallel));
  }
  static char standard_input[] = "-";
  char *only_input[] = {standard_input};
  if (argc == 0) {
    argc = 1;
    argv = only_input;
  }
  try {
    for (int i = 0; i < argc && !run->ended; i++) load_script(run, argv[i]);
  } catch (const std::exception &) {
    load_message("no memory to go on with the load");
    run->record_status(LOAD_EXIT_SCRIPT);
  }
  load_progress_end();
  run->cut.reset();
  load_parallel_close(run->parallel);
  run->parallel = nullptr;
  vexdb_close(run->main);
  return run->status;
}

}  // namespace

int vexdbload_main(int argc, char **argv) {
  zq_progname = "vexdbload";
  zq_init();
  if (int status = load_get_options(&argc, &argv)) {
    load_release_options();
    return status;
  }
  RUN run;
  int status = run_load(&run, argc, argv);
  load_release_options();
  zq_end(0);
  return status;
}
