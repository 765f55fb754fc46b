/*
  Tests of the dump's options: the settings that options imply for one
  another, the --compatible and --ignore-error parsers, the ignored-table
  list, and the password taken out of the argument vector.
*/
#include "dump_options.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dump_test_support.h"
#include "zq_default.h"

namespace {

// A writable argument vector, as the options may overwrite arguments.
class Argv {
 public:
  // The test's arguments end up behind two fixed ones: {"--xml", "db"} becomes vexdbdump,
  // --no-defaults, --xml, db. The pointers are taken after both insertions, because an insertion
  // moves the strings and would leave earlier pointers dangling.
  explicit Argv(std::vector<std::string> args) : storage_(std::move(args)) {
    storage_.insert(storage_.begin(), "--no-defaults");
    storage_.insert(storage_.begin(), "vexdbdump");
    for (std::string &arg : storage_) pointers_.push_back(arg.data());
    pointers_.push_back(nullptr);
  }
  int argc = 0;
  char **argv = nullptr;
  // Points argc and argv at the full vector again. get_options receives their addresses and
  // changes them, so parse() calls this first. The closing null pointer is not counted in argc.
  void reset() {
    argc = static_cast<int>(storage_.size());
    argv = pointers_.data();
  }
  // The i-th argument as the test passed it, skipping the two fixed ones. It reads the same bytes
  // the parser was given, so text overwritten there shows here.
  const std::string &stored(size_t i) const { return storage_[i + 2]; }

 private:
  std::vector<std::string> storage_;
  // Points into storage_, which must not change once the constructor is done. A copied Argv would
  // still point into the original's strings.
  std::vector<char *> pointers_;
};

class OptionsTest : public DumpTest {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    // The path names no file, and the final 1 replaces a value already set in the environment.
    setenv("VEXDB_TEST_LOGIN_FILE", "/nonexistent/vexdbdump-test-login.cnf", 1);
    // Clearing before the test as well as after it keeps the test independent of what ran earlier
    // in the process.
    forget_run_state();
  }
  void TearDown() override { forget_run_state(); }

  // What one run of get_options leaves behind, and the settings only hooks
  // write (a real run parses once, so nothing else resets them).
  static void forget_run_state() {
    // This also runs before the first parse, when the hash may not have been set up, hence the
    // check.
    if (zq_hash_inited(&ignore_table)) zq_hash_free(&ignore_table);
    free_defaults(defaults_argv);
    // Cleared after the free, like opt_password below, because this function runs several times
    // per test and must not free the same block twice.
    defaults_argv = nullptr;
    delete_dynamic(&ignore_error);
    release_option_copies();
    zq_free(opt_password);
    opt_password = nullptr;
    opt_compatible_mode = 0;
    compatible_mode_normal_str[0] = '\0';
    opt_comments_used = ssl_mode_set_explicitly = tty_password = false;
    using_opt_enable_cleartext_plugin = false;
    opt_ssl_mode = DUMP_SSL_MODE_PREFERRED;
    opt_protocol = 0;
    opt_set_gtid_purged_mode = SET_GTID_PURGED_AUTO;
    default_charset = const_cast<char *>(dump_default_charset_name);
  }

  // Returns what get_options returns, 0 for an accepted command line. Afterwards args.argc and
  // args.argv describe the arguments left over.
  int parse(Argv &args) {
    args.reset();
    return get_options(&args.argc, &args.argv);
  }
};

// One command line and the check to run after parsing it. The check takes no parameters because
// the parser leaves its results in globals.
struct ImpliedCase {
  std::vector<std::string> args;
  std::function<void()> check;
};

TEST_F(OptionsTest, ImpliedSettings) {
  const ImpliedCase cases[] = {
      {{"--delete-master-logs", "db"},
       [] {
         // The option is enough by itself to set master data to 2, where a plain --master-data
         // gives 1 (see below).
         EXPECT_EQ(opt_master_data, 2u);
         EXPECT_TRUE(opt_lock_all_tables);
         EXPECT_FALSE(lock_tables);
       }},
      {{"--dump-slave", "--master-data", "--delete-master-logs", "db"},
       [] {
         // The slave option wins over both master options: the values they asked for are set back
         // to off.
         EXPECT_EQ(opt_slave_data, 1u);
         EXPECT_EQ(opt_master_data, 0u);
         EXPECT_FALSE(opt_delete_master_logs);
         EXPECT_TRUE(opt_lock_all_tables);
       }},
      {{"--dump-slave=2", "--single-transaction", "db"},
       [] {
         EXPECT_EQ(opt_slave_data, 2u);
         // A single transaction replaces the lock on all tables that --dump-slave brings in the
         // case above.
         EXPECT_FALSE(opt_lock_all_tables);
         EXPECT_FALSE(lock_tables);
       }},
      {{"--single-transaction", "--master-data", "db"},
       [] {
         EXPECT_EQ(opt_master_data, 1u);
         EXPECT_FALSE(opt_lock_all_tables);
         EXPECT_FALSE(lock_tables);
       }},
      {{"--compact", "--opt", "db"},
       [] {
         // An --opt after --compact turns its whole group on again, but the comments stay off.
         EXPECT_TRUE(opt_drop && opt_lock && create_options && quick && extended_insert &&
                     lock_tables && opt_set_charset && opt_disable_keys);
         EXPECT_FALSE(opt_comments);
       }},
      {{"--compact", "--add-drop-table", "db"},
       [] {
         EXPECT_TRUE(opt_drop);
         EXPECT_FALSE(opt_lock || opt_disable_keys || opt_set_charset || opt_comments);
       }},
      {{"--skip-opt", "db"},
       [] {
         EXPECT_FALSE(opt_drop || opt_lock || create_options || quick || extended_insert ||
                      lock_tables || opt_set_charset || opt_disable_keys);
       }},
      {{"--xml", "db"},
       [] {
         EXPECT_TRUE(opt_xml);
         EXPECT_FALSE(extended_insert || opt_drop || opt_lock || opt_disable_keys ||
                      opt_autocommit || opt_create_db);
         // Tells a --comments written on the command line from comments that are on by default;
         // the next case gives it explicitly.
         EXPECT_FALSE(opt_comments_used);
       }},
      {{"--xml", "--comments", "db"}, [] { EXPECT_TRUE(opt_comments_used); }},
      {{"--compatible=ansi,mssql", "db"},
       [] {
         // The names come out in the parser's own order, not in the order typed.
         EXPECT_STREQ(compatible_mode_normal_str, "MSSQL,ANSI");
         EXPECT_EQ(opt_compatible_mode, COMPAT_MSSQL | COMPAT_ANSI);
         // A compatible mode changes the default character set to latin1 unless one is named, as
         // the next case does.
         EXPECT_STREQ(default_charset, "latin1");
         EXPECT_TRUE(opt_quoted);
         EXPECT_FALSE(opt_set_charset);
       }},
      {{"--default-character-set=utf8", "--compatible=ansi", "db"},
       [] { EXPECT_STREQ(default_charset, "utf8"); }},
      {{"--compatible=foo,", "db"},
       [] {
         // No mode is left once the empty element clears the error, yet giving the option still
         // selects latin1.
         EXPECT_EQ(opt_compatible_mode, 0u);
         EXPECT_STREQ(compatible_mode_normal_str, "");
         EXPECT_STREQ(default_charset, "latin1");
       }},
      {{"--ignore-error=1146,abc,0,1049", "db"},
       [] {
         // "abc" and 0 are dropped and the other two keep their order. A failed ASSERT leaves just
         // this lambda, before elements that may not exist are read.
         ASSERT_EQ(ignore_error.elements, 2u);
         EXPECT_EQ(*static_cast<uint32 *>(dynamic_element(&ignore_error, 0)), 1146u);
         EXPECT_EQ(*static_cast<uint32 *>(dynamic_element(&ignore_error, 1)), 1049u);
       }},
      {{"--ignore-error=5", "--ignore-error=7", "db"},
       [] {
         // A second --ignore-error replaces the list of the first instead of adding to it.
         ASSERT_EQ(ignore_error.elements, 1u);
         EXPECT_EQ(*static_cast<uint32 *>(dynamic_element(&ignore_error, 0)), 7u);
       }},
      {{"--ssl-ca=/x/ca.pem", "db"}, [] { EXPECT_EQ(opt_ssl_mode, DUMP_SSL_MODE_VERIFY_CA); }},
      {{"--ssl-mode=required", "--ssl-capath=/x", "db"},
       [] { EXPECT_EQ(opt_ssl_mode, DUMP_SSL_MODE_REQUIRED); }},
      {{"--ssl", "db"}, [] { EXPECT_EQ(opt_ssl_mode, DUMP_SSL_MODE_REQUIRED); }},
      {{"--skip-ssl", "db"}, [] { EXPECT_EQ(opt_ssl_mode, DUMP_SSL_MODE_DISABLED); }},
      {{"--ssl-verify-server-cert", "db"},
       [] { EXPECT_EQ(opt_ssl_mode, DUMP_SSL_MODE_VERIFY_IDENTITY); }},
      {{"--tab=/tmp", "db"}, [] { EXPECT_FALSE(opt_disable_keys); }},
      {{"--protocol=socket", "--set-gtid-purged=off", "db"},
       [] {
         EXPECT_EQ(opt_protocol, 2u);
         EXPECT_EQ(opt_set_gtid_purged_mode, static_cast<uint>(SET_GTID_PURGED_OFF));
       }},
      {{"-B", "--tables", "db", "t1"}, [] { EXPECT_FALSE(opt_databases); }},
      {{"--net_buffer_length=8192", "db"}, [] { EXPECT_EQ(opt_net_buffer_length, 8192u); }},
  };
  for (const ImpliedCase &c : cases) {
    std::string line;
    for (const std::string &arg : c.args) line += arg + " ";
    // The checks are lambdas far from this loop, so the trace is what ties a failure to its
    // command line.
    SCOPED_TRACE(line);
    forget_run_state();
    Argv args(c.args);
    // Stops the whole table at a refused command line, since its check would read settings that
    // were not fully worked out.
    ASSERT_EQ(parse(args), 0);
    c.check();
  }
}

TEST_F(OptionsTest, RemainingArgumentsAreTheNames) {
  // The -v between the names shows that options are picked out wherever they stand; argc drops to
  // 2, without the program name.
  Argv args({"--databases", "db1", "-v", "db2"});
  ASSERT_EQ(parse(args), 0);
  ASSERT_EQ(args.argc, 2);
  EXPECT_STREQ(args.argv[0], "db1");
  EXPECT_STREQ(args.argv[1], "db2");
}

TEST_F(OptionsTest, IgnoredTablesMatchWithoutRegardToCase) {
  Argv args({"--ignore-table=Shop.Orders", "shop"});
  ASSERT_EQ(parse(args), 0);
  // The last two names were not on the command line: parsing puts them on the list itself.
  for (const char *key : {"shop.orders", "SHOP.ORDERS", "vexdb.schema", "vexdb.slow_log"})
    EXPECT_NE(zq_hash_search(&ignore_table, reinterpret_cast<const uchar *>(key), strlen(key)),
              nullptr)
        << key;
  // Same database, other table: the whole "database.table" key has to match.
  const char *other = "shop.items";
  EXPECT_EQ(zq_hash_search(&ignore_table, reinterpret_cast<const uchar *>(other), strlen(other)),
            nullptr);
}

TEST_F(OptionsTest, PasswordIsTakenOutOfTheArgumentVector) {
  Argv args({"--password=secret", "db"});
  ASSERT_EQ(parse(args), 0);
  EXPECT_STREQ(opt_password, "secret");
  // Compared through c_str() because the parser shortens the text in place: the std::string keeps
  // its old length of 17, while the text now ends after the x.
  EXPECT_EQ(args.stored(0).c_str(), std::string("--password=x"));
  EXPECT_FALSE(tty_password);

  // A second parse in the same test needs the state of the first one released.
  forget_run_state();
  Argv short_form({"-ps3cr3t", "db"});
  ASSERT_EQ(parse(short_form), 0);
  EXPECT_STREQ(opt_password, "s3cr3t");
  EXPECT_EQ(short_form.stored(0).c_str(), std::string("-px"));

  forget_run_state();
  Argv skipped({"--password=old", "--skip-password", "db"});
  ASSERT_EQ(parse(skipped), 0);
  // A later --skip-password leaves an empty password, not a null pointer and not "old".
  EXPECT_STREQ(opt_password, "");
}

TEST_F(OptionsTest, CompatibleModeParser) {
  // Elements after a bad one still count: "ansi,foo,db2" fails, reports foo and yet returns both
  // known modes.
  const struct {
    const char *text;
    int result;
    ulonglong modes;
    const char *error;
  } cases[] = {
      {"ansi", 0, COMPAT_ANSI, ""},
      {"ANSI,mssql", 0, COMPAT_ANSI | COMPAT_MSSQL, ""},
      {"no_key", 0, COMPAT_NO_KEY_OPTIONS, ""},
      {"  ", 0, 0, ""},
      {"ansi  ", 0, COMPAT_ANSI, ""},
      {"foo", 1, 0, "foo"},
      {"ansi,foo,db2", 1, COMPAT_ANSI | COMPAT_DB2, "foo"},
      {"no", 1, 0, "no"},  // ambiguous prefix
      {"foo,", 0, 0, ""},  // the empty element clears the error
      {",,ansi", 0, COMPAT_ANSI, ""},
  };
  for (const auto &c : cases) {
    // Left unset on purpose of the check: the parser has to fill all three outputs on success as
    // well as on failure.
    ulonglong modes;
    const char *error;
    size_t error_length;
    EXPECT_EQ(parse_compatible_modes(c.text, &modes, &error, &error_length), c.result) << c.text;
    EXPECT_EQ(modes, c.modes) << c.text;
    // The error points into the text without a terminator of its own, so its length must cut it: 3
    // for the foo in "ansi,foo,db2". A null error needs length 0.
    EXPECT_EQ(std::string(error ? error : "", error_length), c.error) << c.text;
  }
  char text[COMPATIBLE_MODE_STR_LEN];
  // With every bit set, each known mode is named once and bits without a name add nothing.
  make_compatible_mode_text(~0ULL, text, sizeof(text));
  EXPECT_STREQ(text,
               "VEXDB323,VEXDB40,POSTGRESQL,DRAMON,MSSQL,DB2,MAXDB,NO_KEY_OPTIONS,"
               "NO_TABLE_OPTIONS,NO_FIELD_OPTIONS,ANSI");
}

}  // namespace
