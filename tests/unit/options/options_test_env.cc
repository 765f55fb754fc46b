/*
  Process set-up shared by the option tests: the program name that prefixes
  the engine's messages.
*/
#include "zq_error.h"

namespace {
const bool progname_set = (zq_progname = "prog", true);
}  // namespace
