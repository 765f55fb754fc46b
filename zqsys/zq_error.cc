/*
  Reporting: numbered and formatted errors are formatted into a 512-byte
  buffer and handed to error_handler_hook; level-tagged messages go to
  local_message_hook.  The default hooks write one line to standard error
  behind the program's name.  Reporting takes no lock: each report formats
  into its own stack buffer.
*/
#include <cstdio>
#include <cstring>

#include "zq_error.h"
#include "zqsys_priv.h"

const char *zq_progname = nullptr;

zq_error_hook error_handler_hook = zq_message_stderr;
zq_error_hook fatal_error_handler_hook = zq_message_stderr;
zq_local_message_hook local_message_hook = zq_message_local_stderr;

namespace {

size_t format_message(char *to, size_t n, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  size_t length = zqsys_format_message(Message_charset::latin1, to, n, fmt, args);
  va_end(args);
  return length;
}

const char *level_tag(enum loglevel ll) {
  switch (ll) {
    case ERROR_LEVEL:
      return "ERROR";
    case WARNING_LEVEL:
      return "Warning";
    default:
      return "Note";
  }
}

}  // namespace

void zq_error(int nr, zqf flags, ...) {
  char buffer[ZQ_ERRMSG_SIZE];
  const char *format = zq_get_err_msg(nr);
  if (format != nullptr) {
    va_list args;
    va_start(args, flags);
    zqsys_format_message(Message_charset::utf8, buffer, sizeof(buffer), format, args);
    va_end(args);
  } else {
    format_message(buffer, sizeof(buffer), "Unknown error %d", nr);
  }
  error_handler_hook(static_cast<uint>(nr), buffer, flags);
}

namespace {

void report_formatted(Message_charset cs, uint error, const char *format,
                      zqf flags, va_list ap) {
  char buffer[ZQ_ERRMSG_SIZE];
  zqsys_format_message(cs, buffer, sizeof(buffer), format, ap);
  error_handler_hook(error, buffer, flags);
}

}  // namespace

void zq_printv_error(uint error, const char *format, zqf flags, va_list ap) {
  report_formatted(Message_charset::latin1, error, format, flags, ap);
}

void zq_printf_error(uint error, const char *format, zqf flags, ...) {
  va_list args;
  va_start(args, flags);
  report_formatted(Message_charset::utf8, error, format, flags, args);
  va_end(args);
}

void zq_message(uint error, const char *str, zqf flags) {
  error_handler_hook(error, str, flags);
}

void zq_message_local(enum loglevel ll, const char *format, ...) {
  va_list args;
  va_start(args, format);
  local_message_hook(ll, format, args);
  va_end(args);
}

void zq_message_stderr(uint, const char *str, zqf flags) {
  fflush(stdout);
  if (flags & ZQ_ERR_BELL) fputc('\007', stderr);
  if (zq_progname != nullptr) {
    const char *slash = strrchr(zq_progname, '/');
    const char *name = slash ? slash + 1 : zq_progname;
    fwrite(name, 1, strlen(name), stderr);
    fputs(": ", stderr);
  }
  fputs(str, stderr);
  fputc('\n', stderr);
  fflush(stderr);
}

void zq_message_local_stderr(enum loglevel ll, const char *format, va_list args) {
  char buffer[ZQ_LOCAL_MSG_SIZE];
  size_t length = format_message(buffer, sizeof(buffer), "[%s] ", level_tag(ll));
  zqsys_format_message(Message_charset::latin1, buffer + length, sizeof(buffer) - length,
                       format, args);
  zq_message_stderr(0, buffer, 0);
}
