/*
  Tests of the dump's error policy: the first recorded status wins, --force
  forgives every failure but die, --ignore-error only the listed server
  error numbers, and the message form of every report.
*/
#include "dump_errors.h"

#include "dump_test_support.h"

namespace {

class ErrorPolicyTest : public DumpTest {
 protected:
  void SetUp() override {
    DumpTest::SetUp();
    first_error = 0;
    opt_force = false;
    vexdb = nullptr;
    vexdb_connection.net.last_errno = 0;
    delete_dynamic(&ignore_error);
  }
  void TearDown() override {
    delete_dynamic(&ignore_error);
    vexdb_connection.net.last_errno = 0;
    first_error = 0;
  }
  void ignore_errors(std::initializer_list<uint32> numbers) {
    delete_dynamic(&ignore_error);
    zq_init_dynamic_array(&ignore_error, 0, sizeof(uint32), nullptr, 12, 12);
    for (uint32 n : numbers) insert_dynamic(&ignore_error, &n);
  }
};

using ErrorPolicyDeathTest = ErrorPolicyTest;

TEST_F(ErrorPolicyTest, ForceLetsTheRunGoOnAndTheFirstStatusWins) {
  opt_force = true;
  maybe_die(3, "first %s", "failure");
  maybe_die(2, "second failure");
  maybe_exit(6);
  EXPECT_EQ(first_error, 3);
}

TEST_F(ErrorPolicyTest, ListedServerErrorIsForgiven) {
  ignore_errors({1049, 1146});
  vexdb_connection.net.last_errno = 1146;
  maybe_die(2, "Couldn't execute '%s': %s (%d)", "SELECT 1", "no table", 1146);
  EXPECT_EQ(first_error, 2);
}

TEST_F(ErrorPolicyDeathTest, UnlistedOrClientSideErrorEndsTheRun) {
  ignore_errors({1049});
  vexdb_connection.net.last_errno = 1146;
  EXPECT_EXIT(maybe_die(2, "Couldn't execute '%s': %s (%d)", "SELECT 1", "no table", 1146),
              ::testing::ExitedWithCode(2),
              "^vexdbdump: Couldn't execute 'SELECT 1': no table \\(1146\\)\n$");
  // A failure that did not come from the server never matches the list.
  vexdb_connection.net.last_errno = 0;
  ignore_errors({0});
  EXPECT_EXIT(maybe_exit(2), ::testing::ExitedWithCode(2), "^$");
}

TEST_F(ErrorPolicyDeathTest, DieIgnoresForceAndKeepsTheFirstStatusOutOfTheExit) {
  opt_force = true;
  EXPECT_EXIT(die(5, "Got errno %d on write", 28), ::testing::ExitedWithCode(5),
              "^vexdbdump: Got errno 28 on write\n$");
  EXPECT_EXIT(
      {
        maybe_die(2, "earlier");
        die(5, "later");
      },
      ::testing::ExitedWithCode(5), "earlier\nvexdbdump: later\n");
}

TEST_F(ErrorPolicyDeathTest, LongMessagesAreCut) {
  std::string name(5000, 'n');
  EXPECT_EXIT(die(2, "%s", name.c_str()), ::testing::ExitedWithCode(2), "^vexdbdump: n{999}\n$");
}

}  // namespace
