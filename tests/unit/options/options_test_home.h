/*
  A temporary home directory for the option-file tests: HOME (and the
  runtime's home directory) point at it, the loader's environment variables
  are cleared, and the loader's once-per-process settings are reset, so no
  test reads the real home or another test's files.
*/
#ifndef OPTIONS_TEST_HOME_INCLUDED
#define OPTIONS_TEST_HOME_INCLUDED

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "options_test_util.h"
#include "zq_default.h"
#include "zq_file.h"

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vexdb-options-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    for (const char *name :
         {"VEXDB_HOME", "VEXDB_GROUP_SUFFIX", "VEXDB_TEST_LOGIN_FILE"})
      unsetenv(name);
    saved_home_dir_ = home_dir;
    snprintf(home_dir_buffer_, sizeof(home_dir_buffer_), "%s/", home_.c_str());
    home_dir = home_dir_buffer_;
    defaults_already_read = false;
    zq_defaults_file = nullptr;
    zq_defaults_extra_file = nullptr;
    zq_getopt_use_args_separator = true;
  }
  void TearDown() override {
    zq_getopt_use_args_separator = false;
    home_dir = saved_home_dir_;
    std::filesystem::remove_all(home_);
  }

  // Path of name below the temporary home.
  std::string path(const std::string &name) const { return home_ + "/" + name; }

  // Writes content to name below the home (directories made as needed).
  std::string write_file(const std::string &name, const std::string &content,
                         mode_t mode = 0644) {
    const std::string full = path(name);
    std::filesystem::create_directories(
        std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    chmod(full.c_str(), mode);
    return full;
  }

  /*
    Loads the options for the groups vexdbdump and client with the command
    line prog + args.  Returns the loader's result; on success result holds
    the assembled vector as texts.
  */
  int load(const std::vector<std::string> &args,
           std::vector<std::string> *result) {
    std::vector<std::string> all{"prog"};
    all.insert(all.end(), args.begin(), args.end());
    ArgVector vector(all);
    int argc = vector.argc();
    char **argv = vector.argv();
    const char *groups[] = {"vexdbdump", "client", nullptr};
    const int res = load_defaults("zq", groups, &argc, &argv);
    if (res == 0) {
      *result = args_of(argc, argv);
      free_defaults(argv);
    }
    return res;
  }

  std::string home_;

 private:
  char *saved_home_dir_ = nullptr;
  char home_dir_buffer_[FN_REFLEN];
};

#endif  // OPTIONS_TEST_HOME_INCLUDED
