/*
  Helpers shared by the sources of the runtime library and by nothing else:
  the one formatter of numbered messages, and the common report of a failed
  file call.
*/
#ifndef ZQSYS_PRIV_INCLUDED
#define ZQSYS_PRIV_INCLUDED

#include <cstdarg>
#include <cstddef>

#include "zq_file.h"
#include "zq_global.h"

// Which character set decides where a formatted message may cut a string.
enum class Message_charset { latin1, utf8 };

// Formats a message of the numbered-error layer into to (n bytes, always
// terminated when n > 0) and returns the bytes written without the NUL.
// Every numbered and formatted message of the library goes through here.
size_t zqsys_format_message(Message_charset cs, char *to, size_t n,
                            const char *fmt, va_list ap);

// Whether a file function's flags ask for its failure to be reported.
inline bool zqsys_wants_report(zqf flags, zqf extra_bits = 0) {
  return (flags & (ZQ_EXIT_ON_ERROR | ZQ_REPORT_ERROR | extra_bits)) != 0;
}

// Reports global error nr of a failed file call: the file name (none when
// name is null: the message has no name), the system error number and its
// text.  The caller has already set the thread error number.
void zqsys_report_file_error(int nr, const char *name, int errno_value);

// Enters an open descriptor (or a stream's descriptor) in the open-file
// table under THR_LOCK_open and counts it in *counter (zq_file_opened or
// zq_stream_opened); a descriptor beyond the table is only counted.  False
// when the name could not be copied (nothing is entered or counted).
bool zqsys_enter_file(File fd, const char *name, enum file_type type, zqf flags,
                      uint *counter);

#endif  // ZQSYS_PRIV_INCLUDED
