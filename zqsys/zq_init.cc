/*
  Start-up and shutdown of the runtime library.  zq_init runs once per
  process while it has one thread: creation modes (with "UMASK" and
  "UMASK_DIR"), the instrumented standard input, the thread machinery and
  the home directory.  zq_end reverses it and, when asked, reports files
  left open and the process's resource usage.
*/
#include <sys/resource.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "zq_alloc.h"
#include "zq_charset.h"
#include "zq_error.h"
#include "zq_file.h"
#include "zq_psi.h"
#include "zq_thread.h"
#include "zqsys_priv.h"

bool zq_init_done = false;

namespace {

constexpr int DEFAULT_FILE_MODE = 0640;
constexpr int DEFAULT_DIR_MODE = 0750;
constexpr int FILE_MODE_FORCED = 0600;
constexpr int DIR_MODE_FORCED = 0700;

char home_dir_buff[FN_REFLEN];

// A mode from the environment: octal when its first digit is "0", else
// decimal; leading white space is skipped.  False when the variable is unset.
bool mode_from_env(const char *name, int *mode) {
  const char *value = getenv(name);
  if (value == nullptr) return false;
  while (isspace(static_cast<uchar>(*value))) value++;
  *mode = static_cast<int>(strtol(value, nullptr, *value == '0' ? 8 : 10));
  return true;
}

size_t format_open_warning(char *to, size_t n, ...) {
  va_list args;
  va_start(args, n);
  size_t length = zqsys_format_message(Message_charset::utf8, to, n,
                                       globerrs[EE_OPEN_WARNING - 1], args);
  va_end(args);
  return length;
}

void print_resource_usage() {
  struct rusage rus;
  if (getrusage(RUSAGE_SELF, &rus) != 0) return;
  auto hundredths = [](const struct timeval &t) {
    return static_cast<double>(t.tv_sec * 100 + t.tv_usec / 10000) / 100.0;
  };
  fprintf(stderr,
          "\nUser time %.2f, System time %.2f\n"
          "                              Maximum resident set size %ld, "
          "Integral resident set size %ld\n"
          "Non-physical pagefaults %ld, Physical pagefaults %ld, Swaps %ld\n"
          "Blocks in %ld out %ld, Messages in %ld out %ld, Signals %ld\n"
          "Voluntary context switches %ld, Involuntary context switches %ld\n",
          hundredths(rus.ru_utime), hundredths(rus.ru_stime), rus.ru_maxrss,
          rus.ru_idrss, rus.ru_minflt, rus.ru_majflt, rus.ru_nswap, rus.ru_inblock,
          rus.ru_oublock, rus.ru_msgsnd, rus.ru_msgrcv, rus.ru_nsignals, rus.ru_nvcsw,
          rus.ru_nivcsw);
}

}  // namespace

zq_bool zq_init() {
  if (zq_init_done) return false;
  zq_init_done = true;
  zq_umask = DEFAULT_FILE_MODE;
  zq_umask_dir = DEFAULT_DIR_MODE;
  int mode;
  if (mode_from_env("UMASK", &mode)) zq_umask = mode | FILE_MODE_FORCED;
  if (mode_from_env("UMASK_DIR", &mode)) zq_umask_dir = mode | DIR_MODE_FORCED;

  zq_stdin->m_file = stdin;
  zq_stdin->m_psi = nullptr;

  if (zq_thread_global_init() || zq_thread_init()) return true;

  const char *home = getenv("HOME");
  home_dir = nullptr;
  if (home != nullptr) home_dir = intern_filename(home_dir_buff, home);
  return false;
}

void zq_end(int infoflag) {
  if (!zq_init_done) return;
  if ((infoflag & ZQ_CHECK_ERROR) && (zq_file_opened | zq_stream_opened)) {
    char errbuff[ZQ_ERRMSG_SIZE];
    format_open_warning(errbuff, sizeof(errbuff), zq_file_opened, zq_stream_opened);
    zq_message_stderr(EE_OPEN_WARNING, errbuff, 0);
  }
  free_charsets();
  zq_error_unregister_all();
  zq_once_free();
  if (infoflag & ZQ_GIVE_INFO) print_resource_usage();
  zq_thread_end();
  zq_thread_global_end();
  zq_init_done = false;
}
