/*
  The common report of a failed file call: a global message naming the
  file, the system error number and its text.
*/
#include "zq_error.h"
#include "zqsys_priv.h"

void zqsys_report_file_error(int nr, const char *name, int errno_value) {
  char errbuf[ZQ_ERRNO_TEXT_SIZE];
  zq_strerror(errbuf, sizeof(errbuf), errno_value);
  if (name != nullptr)
    zq_error(nr, 0, name, errno_value, errbuf);
  else
    zq_error(nr, 0, errno_value, errbuf);
}
