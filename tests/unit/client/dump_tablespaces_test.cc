/*
  Tests of reading the undo buffer size out of the EXTRA column of a
  logfile group's row.
*/
#include "dump_tablespaces.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UndoBufferSizeTest, TextAfterTheKeyUpToTheNextSemicolon) {
  struct {
    const char *extra;
    const char *expected;  // null: no size
  } cases[] = {
      {"CLUSTER_NODE=1;UNDO_BUFFER_SIZE=8388608;X", "8388608"},
      {"UNDO_BUFFER_SIZE=64M", "64M"},
      {"CLUSTER_NODE=1;UNDO_BUFFER_SIZE=1;UNDO_BUFFER_SIZE=2", "1"},
      {"CLUSTER_NODE=2", nullptr},
      {"UNDO_BUFFER_SIZE=;X", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto &c : cases) {
    const char *size = nullptr;
    size_t length = 0;
    bool found = find_undo_buffer_size(c.extra, &size, &length);
    const char *name = c.extra ? c.extra : "null";
    ASSERT_EQ(found, c.expected != nullptr) << name;
    if (found) {
      EXPECT_EQ(std::string(size, length), c.expected) << name;
    }
  }
}

}  // namespace
