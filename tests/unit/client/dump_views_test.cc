/*
  Tests of the view text work: the first-occurrence replacement and the
  split of a CREATE VIEW text into version comments for its CHECK OPTION
  and DEFINER/SQL SECURITY clauses, with the quoting setting the dump
  uses for names.
*/
#include "dump_views.h"

#include <cstring>
#include <string>

#include "dump_errors.h"
#include "dump_test_support.h"

namespace {

// A growing string holding `text`, freed when it goes out of scope.
class Text {
 public:
  explicit Text(const std::string &text) {
    init_dynamic_string_checked(&str_, "", text.size() + 1, 1024);
    dynstr_append_mem_checked(&str_, text.data(), text.size());
  }
  ~Text() { dynstr_free(&str_); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;

  DYNAMIC_STRING *get() { return &str_; }
  std::string value() const { return std::string(str_.str, str_.length); }

 private:
  DYNAMIC_STRING str_;
};

TEST_F(DumpTest, ReplaceChangesOnlyTheFirstOccurrence) {
  Text text("a-b-a-b");
  EXPECT_EQ(replace(text.get(), "b", 1, "[BB]", 4), 0);
  EXPECT_EQ(text.value(), "a-[BB]-a-b");
  EXPECT_EQ(replace(text.get(), "zz", 2, "y", 1), 1);
  EXPECT_EQ(text.value(), "a-[BB]-a-b");
  EXPECT_EQ(replace(text.get(), "a-[BB]-", 7, "", 0), 0);
  EXPECT_EQ(text.value(), "a-b");
}

const char kView[] =
    "CREATE ALGORITHM=MERGE DEFINER=`root`@`localhost` SQL SECURITY INVOKER VIEW `v2` AS "
    "select `v1`.`id` AS `id` from `v1`";

TEST_F(DumpTest, ViewClausesGetVersionCommentsOfTheirOwn) {
  struct Case {
    const char *name;
    std::string text;
    const char *check_option, *definer, *security;
    std::string expected;
  } cases[] = {
      {"no check option", kView, "NONE", "root@localhost", "INVOKER",
       "CREATE ALGORITHM=MERGE */\n/*!50013 DEFINER=`root`@`localhost` SQL SECURITY INVOKER */\n"
       "/*!50001 VIEW `v2` AS select `v1`.`id` AS `id` from `v1`"},
      {"cascaded check option", std::string(kView) + " WITH CASCADED CHECK OPTION", "CASCADED",
       "root@localhost", "INVOKER",
       "CREATE ALGORITHM=MERGE */\n/*!50013 DEFINER=`root`@`localhost` SQL SECURITY INVOKER */\n"
       "/*!50001 VIEW `v2` AS select `v1`.`id` AS `id` from `v1` */\n"
       "/*!50002 WITH CASCADED CHECK OPTION"},
      // The clause ends the text: the same words in a literal of the query
      // stay as they are.
      {"check option words inside the query",
       "CREATE VIEW `w` AS select 'WITH LOCAL CHECK OPTION' AS `x` WITH LOCAL CHECK OPTION",
       "LOCAL", nullptr, nullptr,
       "CREATE VIEW `w` AS select 'WITH LOCAL CHECK OPTION' AS `x` */\n"
       "/*!50002 WITH LOCAL CHECK OPTION"},
      {"a definer of the form a@b@host", "CREATE DEFINER=`a@b`@`host` SQL SECURITY DEFINER VIEW x",
       "NONE", "a@b@host", "DEFINER",
       "CREATE */\n/*!50013 DEFINER=`a@b`@`host` SQL SECURITY DEFINER */\n/*!50001 VIEW x"},
      {"a backtick inside the user is doubled as the server writes it",
       "CREATE DEFINER=`o``k`@`%` SQL SECURITY DEFINER VIEW x", "NONE", "o`k@%", "DEFINER",
       "CREATE */\n/*!50013 DEFINER=`o``k`@`%` SQL SECURITY DEFINER */\n/*!50001 VIEW x"},
      {"a definer written otherwise stays in the text",
       "CREATE DEFINER='root'@'localhost' SQL SECURITY DEFINER VIEW x", "NONE", "root@localhost",
       "DEFINER", "CREATE DEFINER='root'@'localhost' SQL SECURITY DEFINER VIEW x"},
  };
  for (const Case &c : cases) {
    Text text(c.text);
    cover_view_clauses(text.get(), c.check_option, c.definer, c.security);
    EXPECT_EQ(text.value(), c.expected) << c.name;
  }
}

TEST_F(DumpTest, ViewDefinerIsSearchedAsTheDumpQuotesNames) {
  opt_quoted = false;
  Text text(kView);
  cover_view_clauses(text.get(), "NONE", "root@localhost", "INVOKER");
  // Unquoted names do not match the server's quoted clause.
  EXPECT_EQ(text.value(), kView);

  Text bare("CREATE DEFINER=root@localhost SQL SECURITY INVOKER VIEW v AS select 1");
  cover_view_clauses(bare.get(), "NONE", "root@localhost", "INVOKER");
  EXPECT_EQ(bare.value(),
            "CREATE */\n/*!50013 DEFINER=root@localhost SQL SECURITY INVOKER */\n"
            "/*!50001 VIEW v AS select 1");
}

}  // namespace
