/*
  The hook of the operator's options: --progress and --compress-level are
  stored by the option engine like any other option; this hook only notes
  that they were given, then lets get_one_option do the work of the rest.
*/
#include "dump_operator_options.h"

#include "dump_options.h"
#include "dump_progress.h"
#include "dump_result_file.h"

bool get_dump_option(int optid, const struct zq_option *opt, char *argument) {
  if (opt->value == &opt_progress) opt_progress_given = true;
  if (opt->value == &opt_compress_level) opt_compress_level_given = true;
  return get_one_option(optid, opt, argument);
}
