/*
  The one formatter of the runtime's numbered and formatted messages: the
  character-set library's bounded printer, so that a cut message never
  splits a character and the runtime's own conversions ("%`s", "%b") work
  in messages.
*/
#include "zq_printf.h"
#include "zqsys_priv.h"

size_t zqsys_format_message(Message_charset, char *to, size_t n,
                            const char *fmt, va_list ap) {
  return zq_vsnprintf(to, n, fmt, ap);
}
