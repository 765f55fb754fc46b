/*
  Fuzz target of the option-file reader and the login-path file reader.
  The first input byte chooses which; the rest is written to a file that the
  loader then reads (as the one file named with a directory part, or as the
  login-path file with every other file switched off).  The loader's
  messages are dropped; the sanitizers judge every read of the line buffer.
*/
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "zq_default.h"
#include "zq_error.h"

namespace {

void drop_message(enum loglevel, const char *, va_list) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  local_message_hook = drop_message;
  const bool login = data[0] & 1;
  const std::string name = fuzz_directory() + "input.cnf";
  fuzz_write_file(name, data + 1, size - 1);

  char prog[] = "fuzz";
  char no_defaults[] = "--no-defaults";
  char *args[] = {prog, no_defaults, nullptr};
  int argc = login ? 2 : 1;
  char **argv = args;
  const char *groups[] = {"client", "vexdbdump", nullptr};
  if (login) {
    setenv("VEXDB_TEST_LOGIN_FILE", name.c_str(), 1);
    zq_defaults_read_login_file = true;
  } else {
    zq_defaults_read_login_file = false;
  }
  if (zq_load_defaults(login ? "zq" : name.c_str(), groups, &argc, &argv,
                       nullptr) == 0)
    free_defaults(argv);
  return 0;
}
