/*
  The handler of the signals that end a run: one message, the private
  temporary directory removed, the default action restored and the signal
  raised again.  A second signal that arrives meanwhile (on another
  thread) returns at once: the first one ends the process.
*/
#include "dump_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "dump_progress.h"
#include "dump_spool.h"
#include "zq_sys.h"

namespace {

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Room of the message: the program name, the number and the text.
constexpr size_t SIGNAL_MESSAGE_SIZE = 256;

std::atomic<bool> ending{false};

// Appends `text` at `to` within `end`; returns the new end of the text.
char *put_text(char *to, char *end, const char *text) {
  while (*text && to < end) *to++ = *text++;
  return to;
}

char *put_number(char *to, char *end, int number) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0 && to < end) *to++ = digits[--count];
  return to;
}

void on_ending_signal(int number) {
  if (ending.exchange(true)) return;
  char message[SIGNAL_MESSAGE_SIZE];
  char *end = message + sizeof(message);
  char *to = put_text(message, end, progress_erase_text());
  to = put_text(to, end, zq_progname);
  to = put_text(to, end, ": Got signal ");
  to = put_number(to, end, number);
  to = put_text(to, end, ": the dump is incomplete\n");
  // Nothing to do when the message cannot be written: the status tells.
  for (const char *from = message; from < to;) {
    ssize_t written = write(STDERR_FILENO, from, static_cast<size_t>(to - from));
    if (written <= 0) break;
    from += written;
  }
  spool_remove_directory_at_signal();
  signal(number, SIG_DFL);
  raise(number);
}

}  // namespace

void catch_ending_signals() {
  for (int number : ENDING_SIGNALS) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESTART;
    // While one of them is handled, the others wait on this thread.
    sigemptyset(&action.sa_mask);
    for (int other : ENDING_SIGNALS) sigaddset(&action.sa_mask, other);
    sigaction(number, &action, nullptr);
  }
}
