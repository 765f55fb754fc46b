/*
  Tests of the option-file loader: search order, groups and suffixes, the
  line syntax, include directives, the special leading arguments, the
  printed reports, and the refusal of damaged files.
*/
#include <unistd.h>

#include <cstring>

#include "options_test_home.h"
#include "zq_default.h"
#include "zq_strings.h"

namespace {

using Args = std::vector<std::string>;

// Checks the argument vector that the option-file loader builds from small files written into a
// temporary home directory. A typical test writes its files, sets environment variables, calls
// load() and compares the whole result: program name, file options in reading order, the
// separator, then what is left of the command line. The files and variables have to be in place
// before the load, because that is when they are read. Tests of failures and reports also compare
// captured messages, in which "E:" marks an error and "W:" a warning.
class DefaultsTest : public TempHome {};

// The expected order is the VEXDB_HOME file, then the extra file, then the one in the home
// directory. The options of [other] are dropped because that group is not asked for.
TEST_F(DefaultsTest, FilesInOrderThenSeparatorThenCommandLine) {
  write_file(".zq.cnf",
             "[client]\nhost=home\n[other]\nskipped=1\n[vexdbdump]\nuser=u\n");
  write_file("vh/zq.cnf", "[client]\nhost=vexdb-home\nport=1\n");
  write_file("extra.cnf", "[vexdbdump]\nhost=extra\n");
  setenv("VEXDB_HOME", path("vh").c_str(), 1);
  Args result;
  ASSERT_EQ(0, load({"--defaults-extra-file=" + path("extra.cnf"), "db",
                     "--host=cmd"},
                    &result));
  // The loader does not merge repeated options: --host appears four times, and it is left to the
  // option parser to let the last one win.
  EXPECT_EQ((Args{"prog", "--host=vexdb-home", "--port=1", "--host=extra",
                  "--host=home", "--user=u", "<separator>", "db",
                  "--host=cmd"}),
            result);
}

// Runs loader and parser together. The vector holds port 1, then port 2, then the typed 3, and
// since the parser stores values from left to right, 3 is what remains.
TEST_F(DefaultsTest, CommandLineOverridesEveryFile) {
  write_file(".zq.cnf", "[client]\nport=2\n");
  write_file("vh/zq.cnf", "[client]\nport=1\n");
  setenv("VEXDB_HOME", path("vh").c_str(), 1);
  ArgVector vector({"prog", "--port=3"});
  int argc = vector.argc();
  char **argv = vector.argv();
  const char *groups[] = {"client", nullptr};
  ASSERT_EQ(0, load_defaults("zq", groups, &argc, &argv));
  // handle_options receives the address of argv and may move it, so the pointer that load_defaults
  // returned is kept for free_defaults.
  char **loaded = argv;
  uint32 port = 0;
  // The entry with a null name ends the table; the parser has no other way to learn its length.
  zq_option table[] = {
      {"port", 'P', nullptr, &port, nullptr, nullptr, VAR_UINT, REQUIRED_ARG,
       0, 0, 0, 0, 0, nullptr},
      {nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, NO_ARG, 0, 0, 0, 0,
       0, nullptr}};
  EXPECT_EQ(0, handle_options(&argc, &argv, table, nullptr));
  EXPECT_EQ(3u, port);
  free_defaults(loaded);
}

// With the switch off, file options and typed arguments follow each other without a mark, so a
// later reader cannot tell where the command line begins.
TEST_F(DefaultsTest, NoSeparatorUnlessAsked) {
  write_file(".zq.cnf", "[client]\nhost=h\n");
  zq_getopt_use_args_separator = false;
  Args result;
  ASSERT_EQ(0, load({"db"}, &result));
  EXPECT_EQ((Args{"prog", "--host=h", "db"}), result);
}

// The home file also has a [client] group, so its missing host shows that --defaults-file replaces
// the normal search. The special argument itself is removed from the result.
TEST_F(DefaultsTest, DefaultsFileIsTheOnlyFile) {
  write_file(".zq.cnf", "[client]\nhost=home\n");
  write_file("only.cnf", "[client]\nhost=only\n");
  Args result;
  ASSERT_EQ(0, load({"--defaults-file=" + path("only.cnf")}, &result));
  EXPECT_EQ((Args{"prog", "--host=only", "<separator>"}), result);
}

TEST_F(DefaultsTest, RelativeNamesAreTakenFromTheWorkingDirectory) {
  write_file("sub/extra.cnf", "[client]\nhost=extra\n");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the first assertion that could leave the test early.
  const std::string saved = std::filesystem::current_path();
  const std::string saved_cache = curr_dir;
  // curr_dir still holds text for the old directory. It is emptied so that a relative name cannot
  // be completed with that stale text after the change.
  curr_dir[0] = '\0';
  std::filesystem::current_path(path("sub"));
  Args result;
  const int res = load({"--defaults-extra-file=extra.cnf"}, &result);
  std::filesystem::current_path(saved);
  // The length passed is one less than the buffer size, which leaves room for the terminating
  // null.
  strmake(curr_dir, saved_cache.c_str(), sizeof(curr_dir) - 1);
  ASSERT_EQ(0, res);
  // The global keeps the completed absolute name, so it stays usable after the working directory
  // has changed.
  EXPECT_EQ(path("sub/extra.cnf"), zq_defaults_extra_file);
  EXPECT_EQ((Args{"prog", "--host=extra", "<separator>"}), result);
}

TEST_F(DefaultsTest, MissingRequiredFileIsFatal) {
  for (const char *option : {"--defaults-file=", "--defaults-extra-file="}) {
    // These globals outlive a load. Without the reset, the second round could start from the file
    // name and state that the first one left behind.
    defaults_already_read = false;
    zq_defaults_file = zq_defaults_extra_file = nullptr;
    MessageCapture capture;
    Args result;
    EXPECT_EQ(1, load({option + path("missing.cnf")}, &result)) << option;
    // Two messages are expected in this order: the specific cause, then the general one that goes
    // with the return value 1.
    EXPECT_EQ("E:Could not open required defaults file: " + path("missing.cnf") +
                  "\nE:Fatal error in defaults handling. Program aborted!\n",
              capture.all())
        << option;
  }
}

TEST_F(DefaultsTest, NoDefaultsOnlyAsFirstArgument) {
  write_file(".zq.cnf", "[client]\nhost=home\n");
  Args result;
  // The name x is not opened as an option file: once --no-defaults has been taken, the argument
  // after it is passed through and the load still succeeds.
  ASSERT_EQ(0, load({"--no-defaults", "--defaults-file=x", "db"}, &result));
  // With --no-defaults, --defaults-file= is an ordinary option.
  EXPECT_EQ((Args{"prog", "<separator>", "--defaults-file=x", "db"}), result);
  // Behind an ordinary argument --no-defaults has lost its meaning, so the home file is read and
  // the text stays in the vector.
  ASSERT_EQ(0, load({"db", "--no-defaults"}, &result));
  EXPECT_EQ((Args{"prog", "--host=home", "<separator>", "db", "--no-defaults"}),
            result);
}

TEST_F(DefaultsTest, SpecialArgumentsAreTakenOnceAndOnlyInFront) {
  write_file(".zq.cnf", "[client]\nhost=home\n");
  Args result;
  // The first --login-path is taken. The second is a repeat and ends the run of special arguments,
  // so the suffix option behind it is passed through too, although it would have been accepted
  // further in front.
  ASSERT_EQ(0, load({"--login-path=a", "--login-path=b",
                     "--defaults-group-suffix=_s"},
                    &result));
  EXPECT_EQ((Args{"prog", "--host=home", "<separator>", "--login-path=b",
                  "--defaults-group-suffix=_s"}),
            result);
}

TEST_F(DefaultsTest, GroupSuffixAddsSuffixedGroups) {
  write_file(".zq.cnf",
             "[client_s]\nhost=s\n[client]\nhost=plain\n[vexdbdump_s]\nuser=s\n"
             "[client_t]\nhost=t\n");
  Args result;
  ASSERT_EQ(0, load({"--defaults-group-suffix=_s"}, &result));
  // Options come in the order of the file, not in the order of the group list: [client_s] stands
  // first in the file, so its host precedes the plain one. [client_t] does not match the suffix
  // _s.
  EXPECT_EQ((Args{"prog", "--host=s", "--host=plain", "--user=s", "<separator>"}),
            result);
  // Without the option on the command line, the suffix is taken from this environment variable.
  // The second result contains nothing from the _s groups.
  setenv("VEXDB_GROUP_SUFFIX", "_t", 1);
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--host=plain", "--host=t", "<separator>"}), result);
}

// Case and blanks before the closing bracket are ignored, as is text after it. A leading blank
// counts as part of the name, so "[ client]" does not match and b=2 is lost; "[clientx]" shows
// that a common beginning is not enough.
TEST_F(DefaultsTest, GroupNamesMatchWholeAndWithoutCase) {
  write_file(".zq.cnf",
             "[Client]\na=1\n[ client]\nb=2\n[client  ]  rest ignored\nc=3\n"
             "[clientx]\nd=4\n[vexdbdump]\ne=5\n");
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--a=1", "--c=3", "--e=5", "<separator>"}), result);
}

TEST_F(DefaultsTest, OptionLineSyntax) {
  // The C++ literals add one level of escaping: the last case is text=\\n in the file, and its
  // value is a backslash followed by the letter n. Outer quotes are cut when the same quote
  // character stands at both ends, and a single quote character is not a pair. Inside an open
  // quote # does not start a comment, so an unterminated quote keeps the rest of the line.
  struct {
    const char *line;
    const char *option;
  } cases[] = {
      {"host = \"a#b\"", "--host=a#b"},
      {"host = a#b", "--host=a"},
      {"host='quoted'", "--host=quoted"},
      {"host='mixed\"", "--host='mixed\""},
      {"host=\"", "--host=\""},
      {"host=un\"terminated # still a comment?", "--host=un\"terminated # still a comment?"},
      {"  name  ", "--name"},
      {"name  # comment", "--name"},
      {"key = a=b=c  ", "--key=a=b=c"},
      {"key =", "--key="},
      {"text=a\\sb\\tc", "--text=a b\tc"},
      {"text=a\\qb", "--text=a\\qb"},
      {"text=\"a\\\"b\"", "--text=a\"b"},
      {"text=end\\", "--text=end\\"},
      {"text=\\\\n", "--text=\\n"},
  };
  for (const auto &c : cases) {
    // The lines in front of the group also show that comments and blank lines are allowed there,
    // where an option would be fatal.
    write_file(".zq.cnf", std::string("# comment\n; other comment\n\n[client]\n") +
                              c.line + "\n");
    Args result;
    ASSERT_EQ(0, load({}, &result)) << c.line;
    EXPECT_EQ((Args{"prog", c.option, "<separator>"}), result) << c.line;
  }
}

TEST_F(DefaultsTest, IncludeDirectives) {
  write_file("conf.d/b.cnf", "[client]\nfrom=b\n");
  write_file("conf.d/a.cnf", "[client]\nfrom=a\n");
  write_file("conf.d/c.txt", "[client]\nfrom=c\n");
  write_file("single.cnf", "[client]\nfrom=single\n");
  write_file(".zq.cnf", "[client]\nfirst=1\n!includedir " + path("conf.d") +
                            "  \n!include " + path("single.cnf") +
                            "\n!include " + path("missing.cnf") +
                            "\n!unknown directive\nlast=1\n");
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--first=1", "--from=a", "--from=b", "--from=single",
                  "--last=1", "<separator>"}),
            result);
}

TEST_F(DefaultsTest, IncludeCycleStopsAtTheDepthLimit) {
  const std::string self = path(".zq.cnf");
  write_file(".zq.cnf", "[client]\nx=1\n!include " + self + "\n");
  MessageCapture capture;
  Args result;
  ASSERT_EQ(0, load({}, &result));
  // The sum is the program name, eleven copies of --x=1 and the separator.
  EXPECT_EQ(1 + 11 + 1u, result.size());  // read at depths 0 to 10
  EXPECT_EQ("W:skipping '!include " + self +
                "' directive as maximum includerecursion level was reached "
                "in file " + self + " at line 3!\n",
            capture.all());
}

TEST_F(DefaultsTest, DamagedFilesAreFatalWithFileAndLine) {
  const std::string file = path(".zq.cnf");
  const std::string too_long(5000, 'x');
  // The content is a std::string with an explicit length of 18 in the NUL case; built from the
  // bare literal it would end after "host=a" and the damage would be gone.
  struct {
    std::string content;
    std::string message;
  } cases[] = {
      {"[client\n", "Wrong group definition in config file " + file + " at line 1!"},
      {"# c\nhost=a\n", "Found option without preceding group in config file " +
                            file + " at line 2!"},
      {"[client]\n!include   \n", "Wrong '!include' directive in config file " +
                                       file + " at line 2!"},
      {"[client]\n!includedir\n", "Wrong '!includedir' directive in config file " +
                                      file + " at line 2!"},
      {std::string("[client]\nhost=a\0b\n", 18),
       "Found a NUL byte in config file " + file + " at line 2!"},
      {"[client]\nhost=" + too_long + "\n",
       "Line too long in config file " + file + " at line 2!"},
  };
  for (const auto &c : cases) {
    write_file(".zq.cnf", c.content);
    MessageCapture capture;
    Args result;
    EXPECT_EQ(1, load({}, &result)) << c.message;
    EXPECT_EQ("E:" + c.message +
                  "\nE:Fatal error in defaults handling. Program aborted!\n",
              capture.all());
  }
}

TEST_F(DefaultsTest, LineOfExactlyTheLimitIsAccepted) {
  // The name and equals sign take 5 characters and the value 4089, which makes a line of 4094
  // without its newline. The port line behind it shows that reading goes on correctly at the next
  // line.
  const std::string value(4094 - strlen("host="), 'v');
  write_file(".zq.cnf", "[client]\nhost=" + value + "\nport=1\n");
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "--host=" + value, "--port=1", "<separator>"}), result);
}

TEST_F(DefaultsTest, MissingIncludeDirectoryIsFatal) {
  write_file(".zq.cnf", "[client]\n!includedir " + path("nodir") + "\n");
  MessageCapture capture;
  // The cause is written straight to standard error while the final message goes through the
  // message routine, so two captures are needed.
  testing::internal::CaptureStderr();
  Args result;
  EXPECT_EQ(1, load({}, &result));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, errors.find("Can't read dir of '" + path("nodir")))
      << errors;
  EXPECT_EQ("E:Fatal error in defaults handling. Program aborted!\n",
            capture.all());
}

TEST_F(DefaultsTest, WorldWritableFileIsIgnored) {
  // Mode 0666 lets other users write to the file. The load then skips it with a warning and still
  // returns 0.
  const std::string file = write_file(".zq.cnf", "[client]\nhost=h\n", 0666);
  MessageCapture capture;
  Args result;
  ASSERT_EQ(0, load({}, &result));
  EXPECT_EQ((Args{"prog", "<separator>"}), result);
  EXPECT_EQ("W:World-writable config file '" + file + "' is ignored.\n",
            capture.all());
}

TEST_F(DefaultsTest, PrintDefaultsText) {
  write_file(".zq.cnf", "[client]\npassword=secret\nhost=h\n");
  const std::string out_file = path("out.txt");
  // Printing the arguments ends the process, so this runs in the child process of EXPECT_EXIT. The
  // child's standard output goes to a file because the death test itself can match nothing but
  // standard error.
  auto run = [&] {
    // Status 3 differs from the expected 0, so a failed redirection cannot pass as success.
    if (freopen(out_file.c_str(), "w", stdout) == nullptr) exit(3);
    ArgVector vector({"prog", "--print-defaults", "--password-x", "db"});
    int argc = vector.argc();
    char **argv = vector.argv();
    const char *groups[] = {"vexdbdump", "client", nullptr};
    load_defaults("zq", groups, &argc, &argv);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  std::ifstream in(out_file);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  // Anything that starts with --password is printed as the masked form, even --password-x, whose
  // own name is lost. The separator is left out of the text.
  EXPECT_EQ(
      "prog would have been started with the following arguments:\n"
      "--password=***** --host=h --password=***** db \n",
      text);
}

// After --no-defaults the print request is removed from the vector but does not end the process,
// so load() returns normally.
TEST_F(DefaultsTest, PrintDefaultsAfterNoDefaultsIsConsumedSilently) {
  Args result;
  ASSERT_EQ(0, load({"--no-defaults", "--print-defaults", "db"}, &result));
  EXPECT_EQ((Args{"prog", "<separator>", "db"}), result);
}

TEST_F(DefaultsTest, PrintDefaultsReport) {
  // The directory from the environment is /etc/ here, and the expected list names /etc/zq.cnf
  // once, just before the home file.
  setenv("VEXDB_HOME", "/etc/", 1);
  // No load runs in this test, so the suffix is set by hand. It makes the report list the plain
  // groups first and the suffixed ones after them, and it is cleared before the comparison.
  zq_defaults_group_suffix = "_x";
  const char *groups[] = {"vexdbdump", "client", nullptr};
  testing::internal::CaptureStdout();
  print_defaults("zq", groups);
  const std::string out = testing::internal::GetCapturedStdout();
  zq_defaults_group_suffix = nullptr;
  EXPECT_EQ(
      "\nDefault options are read from the following files in the given "
      "order:\n"
      "/etc/vexdb/zq.cnf /usr/local/vexdb/etc/zq.cnf /etc/zq.cnf ~/.zq.cnf \n"
      "The following groups are read: vexdbdump client vexdbdump_x client_x\n"
      "The following options may be given as the first argument:\n"
      "--print-defaults        Print the program argument list and exit.\n"
      "--no-defaults           Don't read default options from any option "
      "file,\n"
      "                        except for login file.\n"
      "--defaults-file=#       Only read default options from the given file "
      "#.\n"
      "--defaults-extra-file=# Read this file after the global files are "
      "read.\n"
      "--defaults-group-suffix=#\n"
      "                        Also read groups with concat(group, suffix)\n"
      "--login-path=#          Read this path from the login file.\n",
      out);
}

}  // namespace
