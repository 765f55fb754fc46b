/*
  Reading a password from the terminal, for programs that were given a
  password option without a value.
*/
#include <unistd.h>

#include "vexdb.h"
#include "zq_strings.h"

namespace {

// Longest password kept from the terminal.
constexpr size_t TTY_PASSWORD_MAX = 79;

}  // namespace

char *get_tty_password(const char *prompt) {
  const char *typed = getpass(prompt != nullptr ? prompt : "Enter password: ");
  char password[TTY_PASSWORD_MAX + 1];
  strmake(password, typed != nullptr ? typed : "", TTY_PASSWORD_MAX);
  return zq_strdup(0, password, ZQ_EXIT_ON_ERROR);
}
