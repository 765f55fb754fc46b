/*
  Helpers of the option tests: a mutable argument vector built from
  strings, and a capture of the messages the engine and the loader report.
*/
#ifndef OPTIONS_TEST_UTIL_INCLUDED
#define OPTIONS_TEST_UTIL_INCLUDED

#include <cstdarg>
#include <string>
#include <vector>

#include "zq_error.h"
#include "zq_getopt.h"

// Owns writable copies of the arguments and a null-ended vector of them.
class ArgVector {
 public:
  explicit ArgVector(std::vector<std::string> args) : texts_(std::move(args)) {
    for (std::string &text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  // Inserts the separator object before the argument at index.
  void insert_separator(size_t index) {
    pointers_.insert(pointers_.begin() + static_cast<long>(index),
                     zq_args_separator);
  }
  int argc() const { return static_cast<int>(pointers_.size() - 1); }
  char **argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char *> pointers_;
};

// The texts of an argument vector (up to its null end or argc entries).
inline std::vector<std::string> args_of(int argc, char **argv) {
  std::vector<std::string> out;
  for (int i = 0; i < argc && argv[i] != nullptr; i++)
    out.push_back(zq_getopt_is_args_separator(argv[i]) ? "<separator>"
                                                        : argv[i]);
  return out;
}

/*
  While alive, collects every message of the engine's reporter and of the
  level-tagged channel as "LEVEL:text" (E, W, I) instead of printing it.
*/
class MessageCapture {
 public:
  MessageCapture() {
    saved_reporter_ = zq_getopt_error_reporter;
    saved_hook_ = local_message_hook;
    active_ = this;
    zq_getopt_error_reporter = report;
    local_message_hook = hook;
  }
  ~MessageCapture() {
    zq_getopt_error_reporter = saved_reporter_;
    local_message_hook = saved_hook_;
    active_ = nullptr;
  }
  const std::vector<std::string> &messages() const { return messages_; }
  std::string all() const {
    std::string out;
    for (const std::string &m : messages_) out += m + "\n";
    return out;
  }

 private:
  static void add(enum loglevel level, const char *format, va_list args) {
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    const char *tag = level == ERROR_LEVEL     ? "E:"
                      : level == WARNING_LEVEL ? "W:"
                                               : "I:";
    active_->messages_.push_back(std::string(tag) + buffer);
  }
  static void report(enum loglevel level, const char *format, ...) {
    va_list args;
    va_start(args, format);
    add(level, format, args);
    va_end(args);
  }
  static void hook(enum loglevel level, const char *format, va_list args) {
    add(level, format, args);
  }

  static inline MessageCapture *active_ = nullptr;
  zq_error_reporter saved_reporter_;
  zq_local_message_hook saved_hook_;
  std::vector<std::string> messages_;
};

#endif  // OPTIONS_TEST_UTIL_INCLUDED
